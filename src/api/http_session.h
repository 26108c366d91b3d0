#pragma once

// One libcurl session for the life of an ApiClient. Filled in by the
// service client work.
class HttpSession {
public:
    HttpSession() = default;
};
