#pragma once

// What the sandbox server keeps between requests (sessions, planned faults,
// the request log) and the answer helpers its routes share.

#include "sandbox_server.h"
#include "shop.h"

#include <httplib.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <fstream>
#include <mutex>
#include <thread>

namespace sandbox {

using Clock = std::chrono::steady_clock;

inline constexpr const char* SESSION_COOKIE = "korvana_session";

void send_json(httplib::Response& res, const Json& body, int status = 200);
void send_html(httplib::Response& res, const std::string& html, int status = 200);
bool is_admin(const std::string& path);
std::string cookie(const httplib::Request& req, const std::string& name);
std::optional<long> to_long(const std::string& text);
// The store switch of a JSON body {"open": bool}; nothing when the body is not that.
std::optional<bool> open_flag(const std::string& body);
bool loopback(const std::string& host);
Json record_json(const RequestRecord& r);


struct Fault {
    enum class Kind { Status, Delay, Html, Trickle };
    std::string path;
    Kind kind = Kind::Status;
    int status = 500;
    int remaining = 1;
    std::optional<int> retry_after_s;
    std::string retry_after_text; // an HTTP date, sent verbatim
    int delay_ms = 0;  // a Delay's wait; how long a Trickle goes on (0: two minutes)
};

struct Session {
    bool authenticated = false;
    std::deque<std::string> tokens;
    int failed_logins = 0;
    Clock::time_point last_seen = Clock::now();
};

struct SandboxServer::Impl {
    Options options;
    Shop shop;

    mutable std::mutex mutex; // guards everything below
    std::map<std::string, Session> sessions;
    std::vector<Fault> faults;
    std::vector<RequestRecord> requests;
    bool stopping = false;
    std::condition_variable wake; // cuts delays and the customer loop short on stop

    std::unique_ptr<httplib::Server> server;
    std::thread listener;
    std::atomic<bool> listener_done{false};
    std::thread customer;
    int port = -1;
    std::string host = "127.0.0.1";

    std::mutex log_mutex;
    std::ofstream log_file;

    explicit Impl(Options o) : options(std::move(o)), shop(options.seed_orders) {}

    // --- sessions (mutex held) ---
    Session* session_of(const httplib::Request& req);
    Session* signed_in(const httplib::Request& req);
    std::string open_session(httplib::Response& res, bool authenticated);
    static std::string issue_token(Session& s);
    static bool token_valid(const Session& s, const std::string& token);
    void csrf_refused(httplib::Response& res);

    // --- faults ---
    struct Planned {
        int delay_ms = 0;
        std::optional<Fault> answer;
    };
    Planned take_faults(const std::string& path);
    void add_fault(Fault f);
    // Applies the faults planned for this request; true when one answered it.
    bool apply_faults(const httplib::Request& req, httplib::Response& res);

    // --- request log ---
    void record(const httplib::Request& req, const httplib::Response& res);

    void install_routes(httplib::Server& svr);
    void install_admin_routes(httplib::Server& svr);
};

} // namespace sandbox
