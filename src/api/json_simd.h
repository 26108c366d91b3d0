#pragma once

// The fast path of the answer reader (json.cpp): simdjson reads the text and
// its document is copied into the one JSON type. Only json.cpp uses it.

#include "api/json.h"

#include <string_view>

namespace json_read::simd {

// The text read into `out`, exactly as the event reader would read it. False
// (and `out` unspecified) for every text that reader must read itself: any
// text simdjson refuses (syntax errors, integers beyond 64 bits, a byte order
// mark, nesting deeper than MAX_DEPTH), an integer written "-0", which
// simdjson cannot tell from "0", and texts of more than a few megabytes.
bool read(std::string_view text, Json& out);

// Whether the bytes are valid UTF-8.
bool valid_utf8(std::string_view bytes);

} // namespace json_read::simd
