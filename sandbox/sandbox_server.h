#pragma once

#include "api/json.h"

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace sandbox {

struct Options {
    std::string email = "demo@korvana.local";
    std::string password = "demo1234";
    bool seed_orders = true;      // start with the sample shop
    int customer_interval_s = 0;  // a simulated customer orders every N seconds (0 = off)
    std::string request_log_path; // append one JSON line per request (empty = off)
    int csrf_failure_status = 419; // status of a write whose CSRF token is missing or unknown
    int login_attempts_limit = 0;  // failed sign-ins per session before too_many_attempts (0 = off)
};

// One request as the sandbox received it.
struct RequestRecord {
    std::string method;
    std::string path;
    std::string query;   // raw query string, without '?'
    std::string body;
    std::multimap<std::string, std::string> headers;
    int status = 0;      // the status it was answered with
};

// A shop that speaks the order-service contract on 127.0.0.1.
class SandboxServer {
public:
    explicit SandboxServer(Options options = {});
    ~SandboxServer();
    SandboxServer(const SandboxServer&) = delete;
    SandboxServer& operator=(const SandboxServer&) = delete;

    // Listens on host:port in a background thread (port 0 = any free port)
    // and returns the bound port, or -1 on failure.
    int start(int port = 0, const std::string& host = "127.0.0.1");
    void stop();
    int port() const;
    std::string base_url() const;

    // Request log.
    std::vector<RequestRecord> requests() const;
    void clear_requests();

    // Faults for the next `count` requests whose path equals `path`
    // ("*" = any path).
    void inject_status(const std::string& path, int status, int count,
                       std::optional<int> retry_after_s = std::nullopt);
    // The same with a Retry-After text sent verbatim (e.g. an HTTP date).
    void inject_status_retry_text(const std::string& path, int status, int count,
                                  const std::string& retry_after);
    void inject_delay(const std::string& path, int delay_ms, int count);
    void inject_html(const std::string& path, int count);
    // The answer comes a byte a second for `for_ms` (0: two minutes), or
    // until the client leaves.
    void inject_trickle(const std::string& path, int count, int for_ms = 0);
    void clear_faults();

    // Shop state, for tests.
    Json orders() const;                    // every order record, any status
    void set_orders(const Json& records);   // replaces the shop's orders
    Json add_order(const Json& fields = Json::object()); // a new pending order; returns it
    bool store_open() const;
    void set_store_open(bool open);
    Json deliverymen() const;

    // Forgets every session, as the real service does when it expires them.
    void drop_sessions();
    // The print payloads of the accepted orders not yet marked printed.
    Json accepted_orders() const;
    bool printed(int order_id) const;

private:
    struct Impl;
    std::unique_ptr<Impl> _impl;
};

} // namespace sandbox
