/*
 * Keeps the state behind the sandbox's requests: sessions with their CSRF tokens, planned faults
 * and the request log, next to the helpers that read requests and write JSON or HTML answers. A
 * cookie leads to a session, and the session's token list decides whether a write may go through.
 * The session helpers expect the caller to hold `mutex`. Adding, taking and applying faults and
 * recording a request lock it themselves, so calling those with it held would deadlock, as the
 * mutex is not recursive.
 */
#include "server_impl.h"

#include "pages.h"

#include <random>

namespace sandbox {

namespace {

const size_t MAX_SESSIONS = 2000;
const size_t MAX_TOKENS_PER_SESSION = 64;
// Passing this limit drops the oldest tenth in one go: record 10001 leaves 9001, so the next trim
// is 1000 requests away instead of shifting the vector on each request.
const size_t MAX_REQUESTS_KEPT = 10000;

// One draw gives eight hex digits, lowest four bits first, so a 40-digit session id takes five
// draws and a 64-digit token eight. The device is per thread because threads may not share one
// without a lock.
std::string random_hex(size_t n) {
    static thread_local std::random_device device;
    static const char* digits = "0123456789abcdef";
    std::string out;
    out.reserve(n);
    while (out.size() < n) {
        unsigned int v = device();
        for (int i = 0; i < 8 && out.size() < n; ++i, v >>= 4) out += digits[v & 0xF];
    }
    return out;
}

// Bytes that are not valid UTF-8 become the replacement character. With the default handler a
// request body holding such bytes would make the dump throw.
std::string dump(const Json& j) { return j.dump(-1, ' ', false, Json::error_handler_t::replace); }

std::string query_of(const httplib::Request& req) {
    auto q = req.target.find('?');
    return q == std::string::npos ? std::string() : req.target.substr(q + 1);
}

// The sign-in password never goes into a log that leaves the process.
std::string redacted_body(const std::string& path, const std::string& body) {
    if (path != "/login-submit") return body;
    std::string out;
    size_t pos = 0;
    // `<=` allows one more round for the empty pair after a trailing '&', so "a=1&" comes back
    // unchanged. The last pair leaves pos at size + 1, which ends the loop.
    while (pos <= body.size()) {
        size_t end = body.find('&', pos);
        if (end == std::string::npos) end = body.size();
        std::string pair = body.substr(pos, end - pos);
        if (pair.rfind("password=", 0) == 0) pair = "password=***";
        if (!out.empty()) out += '&';
        out += pair;
        pos = end + 1;
    }
    return out;
}

} // namespace

void send_json(httplib::Response& res, const Json& body, int status) {
    res.status = status;
    res.set_content(dump(body), "application/json; charset=utf-8");
}

void send_html(httplib::Response& res, const std::string& html, int status) {
    res.status = status;
    res.set_content(html, "text/html; charset=UTF-8");
}

bool is_admin(const std::string& path) { return path.rfind("/__sandbox/", 0) == 0; }

// Splits every Cookie header at ';', drops leading spaces and returns the first match. The value
// starts after the first '=', so `b` in "a=1; b=2=3" gives "2=3". A missing cookie and an empty
// one both give empty text.
std::string cookie(const httplib::Request& req, const std::string& name) {
    for (size_t i = 0; i < req.get_header_value_count("Cookie"); ++i) {
        std::string header = req.get_header_value("Cookie", i);
        size_t pos = 0;
        while (pos < header.size()) {
            size_t end = header.find(';', pos);
            if (end == std::string::npos) end = header.size();
            std::string pair = header.substr(pos, end - pos);
            size_t first = pair.find_first_not_of(' ');
            if (first != std::string::npos) pair = pair.substr(first);
            size_t eq = pair.find('=');
            if (eq != std::string::npos && pair.substr(0, eq) == name) return pair.substr(eq + 1);
            pos = end + 1;
        }
    }
    return {};
}

std::optional<long> to_long(const std::string& text) {
    if (text.empty()) return std::nullopt;
    try {
        size_t used = 0;
        long v = std::stol(text, &used);
        // The whole text has to be the number: "12abc" stops at 2 of 5 characters and is refused.
        // Text without digits and values too large for a long throw, and end up as nullopt too.
        if (used != text.size()) return std::nullopt;
        return v;
    } catch (...) {
        return std::nullopt;
    }
}

std::optional<bool> open_flag(const std::string& body) {
    // With exceptions off, malformed text parses to a discarded value, which fails the is_object
    // test below like any other wrong body.
    Json j = Json::parse(body, nullptr, false);
    if (!j.is_object() || !j.contains("open") || !j["open"].is_boolean()) return std::nullopt;
    return j["open"].get<bool>();
}

bool loopback(const std::string& host) {
    return host == "localhost" || host == "::1" || host.rfind("127.", 0) == 0;
}

Json record_json(const RequestRecord& r) {
    Json j = Json::object();
    j["method"] = r.method;
    j["path"] = r.path;
    j["query"] = r.query;
    j["status"] = r.status;
    j["body"] = redacted_body(r.path, r.body);
    Json headers = Json::object();
    for (const auto& [key, value] : r.headers) {
        if (key == "Cookie") continue;
        // A JSON object holds one value per name, so of a repeated header the last one stays.
        headers[key] = value;
    }
    j["headers"] = std::move(headers);
    return j;
}

// The pointer leads into the map and stays good until that session is erased, so use it only while
// the mutex is held. The lookup also refreshes last_seen, which decides whom open_session evicts.
Session* SandboxServer::Impl::session_of(const httplib::Request& req) {
    std::string id = cookie(req, SESSION_COOKIE);
    if (id.empty()) return nullptr;
    auto it = sessions.find(id);
    if (it == sessions.end()) return nullptr;
    it->second.last_seen = Clock::now();
    return &it->second;
}

Session* SandboxServer::Impl::signed_in(const httplib::Request& req) {
    Session* s = session_of(req);
    return s && s->authenticated ? s : nullptr;
}

std::string SandboxServer::Impl::open_session(httplib::Response& res, bool authenticated) {
    // A full map gives up the session unseen for longest before the new one goes in. A Session
    // pointer obtained earlier may be the one erased, so look it up again after this call.
    if (sessions.size() >= MAX_SESSIONS) {
        auto oldest = sessions.begin();
        for (auto it = sessions.begin(); it != sessions.end(); ++it)
            if (it->second.last_seen < oldest->second.last_seen) oldest = it;
        sessions.erase(oldest);
    }
    std::string id = random_hex(40);
    sessions[id].authenticated = authenticated;
    res.set_header("Set-Cookie", std::string(SESSION_COOKIE) + "=" + id +
                                     "; Path=/; HttpOnly; SameSite=Lax");
    return id;
}

// Older tokens stay valid beside the new one, so several open pages can each submit theirs. The
// 65th token pushes out the first, and checking a token does not use it up.
std::string SandboxServer::Impl::issue_token(Session& s) {
    std::string token = random_hex(64);
    s.tokens.push_back(token);
    while (s.tokens.size() > MAX_TOKENS_PER_SESSION) s.tokens.pop_front();
    return token;
}

bool SandboxServer::Impl::token_valid(const Session& s, const std::string& token) {
    if (token.empty()) return false;
    for (const std::string& t : s.tokens)
        if (t == token) return true;
    return false;
}

void SandboxServer::Impl::csrf_refused(httplib::Response& res) {
    Json body = Json::object();
    body["success"] = false;
    body["error"] = "Sessão expirada ou token de segurança inválido. Recarregue a página e tente novamente.";
    body["message"] = "CSRF token mismatch.";
    send_json(res, body, options.csrf_failure_status);
}

// One pass picks at most one delay and one answer, in the order they were planned. With a delay
// and two status faults on a path, the first request gets the delay and the first status; the
// second status waits for the next request.
SandboxServer::Impl::Planned SandboxServer::Impl::take_faults(const std::string& path) {
    std::lock_guard lock(mutex);
    Planned plan;
    for (Fault& f : faults) {
        if (f.remaining <= 0 || (f.path != "*" && f.path != path)) continue;
        if (f.kind == Fault::Kind::Delay) {
            if (plan.delay_ms == 0) {
                plan.delay_ms = f.delay_ms;
                --f.remaining;
            }
        } else if (!plan.answer) {
            // Copied, because the erase below may remove the fault once its count is used up.
            plan.answer = f;
            --f.remaining;
        }
    }
    std::erase_if(faults, [](const Fault& f) { return f.remaining <= 0; });
    return plan;
}

void SandboxServer::Impl::add_fault(Fault f) {
    std::lock_guard lock(mutex);
    if (f.remaining > 0) faults.push_back(std::move(f));
}

// Applies the faults planned for this request; true when one answered it.
bool SandboxServer::Impl::apply_faults(const httplib::Request& req, httplib::Response& res) {
    Planned plan = take_faults(req.path);
    if (plan.delay_ms > 0) {
        std::unique_lock lock(mutex);
        // Waiting releases the mutex, so other requests go on meanwhile. Setting `stopping` and
        // notifying `wake` ends the delay early.
        wake.wait_for(lock, std::chrono::milliseconds(plan.delay_ms), [this] { return stopping; });
    }
    if (!plan.answer) return false;
    const Fault& f = *plan.answer;
    if (f.kind == Fault::Kind::Html) {
        send_html(res, maintenance_page());
    } else if (f.kind == Fault::Kind::Trickle) {
        // Status and headers at once, then the body a byte a second: fast
        // enough for a low-speed check, never done within a time-out. Not a
        // type the server compresses: its compressor would hold the bytes back.
        const auto until = std::chrono::steady_clock::now() +
                           std::chrono::milliseconds(f.delay_ms > 0 ? f.delay_ms : 120000);
        // Runs after apply_faults has returned and its plan is gone, so the deadline is captured
        // by value.
        res.set_chunked_content_provider("application/octet-stream", [this, until](size_t, httplib::DataSink& sink) {
            std::unique_lock lock(mutex);
            if (stopping || std::chrono::steady_clock::now() >= until) {
                lock.unlock();
                sink.done();
                return true;
            }
            wake.wait_for(lock, std::chrono::seconds(1), [this] { return stopping; });
            // Unlocked before writing, or a slow client would block everything else that needs the
            // mutex. A failed write returns false and ends the stream.
            lock.unlock();
            return sink.write(" ", 1);
        });
    } else {
        send_html(res, error_page(f.status), f.status);
        if (!f.retry_after_text.empty()) res.set_header("Retry-After", f.retry_after_text);
        else if (f.retry_after_s) res.set_header("Retry-After", std::to_string(*f.retry_after_s));
    }
    return true;
}

void SandboxServer::Impl::record(const httplib::Request& req, const httplib::Response& res) {
    RequestRecord r;
    r.method = req.method;
    r.path = req.path;
    r.query = query_of(req);
    r.body = req.body;
    for (const auto& [key, value] : req.headers) {
        // httplib adds these entries for the connection itself; the client did not send them.
        if (key == "REMOTE_ADDR" || key == "REMOTE_PORT" || key == "LOCAL_ADDR" ||
            key == "LOCAL_PORT")
            continue;
        r.headers.emplace(key, value);
    }
    // httplib leaves the status at -1 until something sets it; that is logged as 200.
    r.status = res.status == -1 ? 200 : res.status;
    {
        // The file has its own lock, so disk writes do not hold up the shop. It is released before
        // `mutex` is taken, and the line must be written before the record is moved away below.
        std::lock_guard lock(log_mutex);
        if (log_file.is_open()) {
            Json line = record_json(r);
            line["time"] = server_time_text();
            log_file << dump(line) << '\n';
            log_file.flush();
        }
    }
    std::lock_guard lock(mutex);
    requests.push_back(std::move(r));
    if (requests.size() > MAX_REQUESTS_KEPT)
        requests.erase(requests.begin(), requests.begin() + static_cast<long>(MAX_REQUESTS_KEPT / 10));
}

} // namespace sandbox
