#include "sandbox_server.h"

#include "pages.h"
#include "shop.h"
#include "wav.h"

#include <httplib.h>

#include <atomic>
#include <cctype>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <fstream>
#include <mutex>
#include <random>
#include <thread>

namespace sandbox {

namespace {

using Clock = std::chrono::steady_clock;

const char* SESSION_COOKIE = "korvana_session";
const size_t MAX_SESSIONS = 2000;
const size_t MAX_TOKENS_PER_SESSION = 64;
const size_t MAX_REQUESTS_KEPT = 10000;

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

std::string dump(const Json& j) { return j.dump(-1, ' ', false, Json::error_handler_t::replace); }

void send_json(httplib::Response& res, const Json& body, int status = 200) {
    res.status = status;
    res.set_content(dump(body), "application/json; charset=utf-8");
}

void send_html(httplib::Response& res, const std::string& html, int status = 200) {
    res.status = status;
    res.set_content(html, "text/html; charset=UTF-8");
}

std::string query_of(const httplib::Request& req) {
    auto q = req.target.find('?');
    return q == std::string::npos ? std::string() : req.target.substr(q + 1);
}

bool is_admin(const std::string& path) { return path.rfind("/__sandbox/", 0) == 0; }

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
        if (used != text.size()) return std::nullopt;
        return v;
    } catch (...) {
        return std::nullopt;
    }
}

// The store switch of a JSON body {"open": bool}; nothing when the body is not that.
std::optional<bool> open_flag(const std::string& body) {
    Json j = Json::parse(body, nullptr, false);
    if (!j.is_object() || !j.contains("open") || !j["open"].is_boolean()) return std::nullopt;
    return j["open"].get<bool>();
}

bool loopback(const std::string& host) {
    return host == "localhost" || host == "::1" || host.rfind("127.", 0) == 0;
}

// The sign-in password never goes into a log that leaves the process.
std::string redacted_body(const std::string& path, const std::string& body) {
    if (path != "/login-submit") return body;
    std::string out;
    size_t pos = 0;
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
        headers[key] = value;
    }
    j["headers"] = std::move(headers);
    return j;
}

} // namespace

struct Fault {
    enum class Kind { Status, Delay, Html };
    std::string path;
    Kind kind = Kind::Status;
    int status = 500;
    int remaining = 1;
    std::optional<int> retry_after_s;
    std::string retry_after_text; // an HTTP date, sent verbatim
    int delay_ms = 0;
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
    Session* session_of(const httplib::Request& req) {
        std::string id = cookie(req, SESSION_COOKIE);
        if (id.empty()) return nullptr;
        auto it = sessions.find(id);
        if (it == sessions.end()) return nullptr;
        it->second.last_seen = Clock::now();
        return &it->second;
    }
    Session* signed_in(const httplib::Request& req) {
        Session* s = session_of(req);
        return s && s->authenticated ? s : nullptr;
    }
    std::string open_session(httplib::Response& res, bool authenticated) {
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
    static std::string issue_token(Session& s) {
        std::string token = random_hex(64);
        s.tokens.push_back(token);
        while (s.tokens.size() > MAX_TOKENS_PER_SESSION) s.tokens.pop_front();
        return token;
    }
    static bool token_valid(const Session& s, const std::string& token) {
        if (token.empty()) return false;
        for (const std::string& t : s.tokens)
            if (t == token) return true;
        return false;
    }
    void csrf_refused(httplib::Response& res) {
        Json body = Json::object();
        body["success"] = false;
        body["error"] = "Sessão expirada ou token de segurança inválido. Recarregue a página e tente novamente.";
        body["message"] = "CSRF token mismatch.";
        send_json(res, body, options.csrf_failure_status);
    }

    // --- faults ---
    struct Planned {
        int delay_ms = 0;
        std::optional<Fault> answer;
    };
    Planned take_faults(const std::string& path) {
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
                plan.answer = f;
                --f.remaining;
            }
        }
        std::erase_if(faults, [](const Fault& f) { return f.remaining <= 0; });
        return plan;
    }
    void add_fault(Fault f) {
        std::lock_guard lock(mutex);
        if (f.remaining > 0) faults.push_back(std::move(f));
    }
    // Applies the faults planned for this request; true when one answered it.
    bool apply_faults(const httplib::Request& req, httplib::Response& res) {
        Planned plan = take_faults(req.path);
        if (plan.delay_ms > 0) {
            std::unique_lock lock(mutex);
            wake.wait_for(lock, std::chrono::milliseconds(plan.delay_ms), [this] { return stopping; });
        }
        if (!plan.answer) return false;
        const Fault& f = *plan.answer;
        if (f.kind == Fault::Kind::Html) {
            send_html(res, maintenance_page());
        } else {
            send_html(res, error_page(f.status), f.status);
            if (!f.retry_after_text.empty()) res.set_header("Retry-After", f.retry_after_text);
            else if (f.retry_after_s) res.set_header("Retry-After", std::to_string(*f.retry_after_s));
        }
        return true;
    }

    // --- request log ---
    void record(const httplib::Request& req, const httplib::Response& res) {
        RequestRecord r;
        r.method = req.method;
        r.path = req.path;
        r.query = query_of(req);
        r.body = req.body;
        for (const auto& [key, value] : req.headers) {
            if (key == "REMOTE_ADDR" || key == "REMOTE_PORT" || key == "LOCAL_ADDR" ||
                key == "LOCAL_PORT")
                continue;
            r.headers.emplace(key, value);
        }
        r.status = res.status == -1 ? 200 : res.status;
        {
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

    void install_routes(httplib::Server& svr);
    void install_admin_routes(httplib::Server& svr);
};

namespace {

using Req = const httplib::Request&;
using Res = httplib::Response&;

} // namespace

void SandboxServer::Impl::install_routes(httplib::Server& svr) {
    // Every endpoint goes through the fault plan first; pages and JSON endpoints
    // then need a signed-in session, or the visitor is sent to the sign-in page.
    auto open_route = [this](std::function<void(Req, Res)> handler) {
        return [this, handler](Req req, Res res) {
            if (apply_faults(req, res)) return;
            handler(req, res);
        };
    };
    auto guarded = [this](std::function<void(Req, Res, Session&)> handler) {
        return [this, handler](Req req, Res res) {
            if (apply_faults(req, res)) return;
            std::unique_lock lock(mutex);
            Session* s = signed_in(req);
            if (!s) {
                res.set_redirect("/login", 302);
                return;
            }
            handler(req, res, *s);
        };
    };
    // Writes also need one of the session's CSRF tokens.
    auto write = [this, guarded](std::function<void(Req, Res, Session&)> handler,
                                 bool token_in_json = false) {
        return guarded([this, handler, token_in_json](Req req, Res res, Session& s) {
            std::string token = req.get_param_value("csrf_token");
            if (token_in_json) {
                Json body = Json::parse(req.body, nullptr, false);
                if (body.is_object() && body.contains("csrf_token") && body["csrf_token"].is_string())
                    token = body["csrf_token"].get<std::string>();
            }
            if (token.empty()) token = req.get_header_value("X-CSRF-TOKEN");
            if (!token_valid(s, token)) {
                csrf_refused(res);
                return;
            }
            handler(req, res, s);
        });
    };

    svr.Get("/", open_route([this](Req req, Res res) {
        std::lock_guard lock(mutex);
        res.set_redirect(signed_in(req) ? "/tenant/dashboard" : "/login", 302);
    }));

    svr.Get("/login", open_route([this](Req req, Res res) {
        std::lock_guard lock(mutex);
        Session* s = session_of(req);
        if (s && s->authenticated) {
            res.set_redirect("/tenant/dashboard", 302);
            return;
        }
        if (!s) s = &sessions[open_session(res, false)];
        send_html(res, login_page(issue_token(*s), req.get_param_value("error")));
    }));

    svr.Post("/login-submit", open_route([this](Req req, Res res) {
        std::lock_guard lock(mutex);
        std::string old_id = cookie(req, SESSION_COOKIE);
        Session* s = session_of(req);
        if (!s || !token_valid(*s, req.get_param_value("csrf_token"))) {
            res.set_redirect("/login?error=invalid_csrf", 302);
            return;
        }
        if (options.login_attempts_limit > 0 && s->failed_logins >= options.login_attempts_limit) {
            res.set_redirect("/login?error=too_many_attempts", 302);
            return;
        }
        auto lower = [](std::string t) {
            for (char& c : t) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
            return t;
        };
        bool ok = lower(req.get_param_value("email")) == lower(options.email) &&
                  req.get_param_value("password") == options.password;
        if (!ok) {
            ++s->failed_logins;
            res.set_redirect("/login?error=invalid_credentials", 302);
            return;
        }
        // A new session id on sign-in, so a planted guest cookie is worthless.
        sessions.erase(old_id);
        open_session(res, true);
        res.set_redirect("/tenant/dashboard", 302);
    }));

    svr.Post("/logout", guarded([this](Req req, Res res, Session&) {
        sessions.erase(cookie(req, SESSION_COOKIE));
        res.set_redirect("/login", 302);
    }));

    svr.Get("/tenant/dashboard", guarded([this](Req, Res res, Session& s) {
        send_html(res, dashboard_page(issue_token(s), shop));
    }));

    svr.Get("/tenant/orders", guarded([this](Req, Res res, Session& s) {
        send_html(res, orders_page(issue_token(s), shop));
    }));

    svr.Get("/tenant/orders/print/(\\d+)", guarded([this](Req req, Res res, Session&) {
        auto id = to_long(req.matches[1]);
        const Json* order = id ? shop.find(static_cast<int>(*id)) : nullptr;
        if (!order) {
            send_html(res, error_page(404), 404);
            return;
        }
        send_html(res, print_page(shop.print_payload(*order), shop.store()));
    }));

    svr.Get("/api/orders/list", guarded([this](Req req, Res res, Session&) {
        std::string status = req.has_param("status") ? req.get_param_value("status") : "all";
        int limit = static_cast<int>(to_long(req.get_param_value("limit")).value_or(50));
        limit = std::clamp(limit, 1, 200);
        send_json(res, shop.list(status, limit));
    }));

    svr.Get("/api/orders/kanban-column", guarded([this](Req req, Res res, Session&) {
        int page = static_cast<int>(std::clamp(to_long(req.get_param_value("page")).value_or(1), 1L, 100000L));
        send_json(res, shop.kanban_column(req.get_param_value("status"), page));
    }));

    svr.Get("/api/orders/details/(\\d+)", guarded([this](Req req, Res res, Session&) {
        auto id = to_long(req.matches[1]);
        Json answer = shop.details(id ? static_cast<int>(*id) : 0);
        send_json(res, answer, answer.value("success", false) ? 200 : 404);
    }));

    svr.Get("/api/kitchen/accepted-orders", guarded([this](Req, Res res, Session&) {
        send_json(res, shop.accepted_orders());
    }));

    // The kitchen printer confirms without a token, like the rest of the kitchen API.
    svr.Post("/api/kitchen/mark-printed/(\\d+)", guarded([this](Req req, Res res, Session&) {
        auto id = to_long(req.matches[1]);
        Json answer = shop.mark_printed(id ? static_cast<int>(*id) : 0);
        send_json(res, answer, answer.value("success", false) ? 200 : 404);
    }));

    svr.Post("/tenant/orders/update-api", write([this](Req req, Res res, Session&) {
        auto id = to_long(req.get_param_value("order_id"));
        std::string status = req.get_param_value("status");
        if (!id || status.empty()) {
            send_json(res, Json{{"success", false}, {"error", "Informe o pedido e o novo status."}});
            return;
        }
        std::optional<long> courier = to_long(req.get_param_value("deliveryman_id"));
        if (courier && *courier == 0) courier.reset();
        send_json(res, shop.update_status(static_cast<int>(*id), status, courier,
                                          req.get_param_value("cancel_reason_code"),
                                          req.get_param_value("custom_cancel_reason")));
    }));

    svr.Post("/api/orders/verify-payment/(\\d+)", write([this](Req req, Res res, Session&) {
        auto id = to_long(req.matches[1]);
        send_json(res, shop.verify_payment(id ? static_cast<int>(*id) : 0));
    }));

    svr.Post("/tenant/deliverymen/quick-store", write([this](Req req, Res res, Session&) {
        auto trim = [](std::string t) {
            size_t a = t.find_first_not_of(" \t\r\n");
            size_t b = t.find_last_not_of(" \t\r\n");
            return a == std::string::npos ? std::string() : t.substr(a, b - a + 1);
        };
        send_json(res, shop.add_deliveryman(trim(req.get_param_value("name")),
                                            trim(req.get_param_value("phone")),
                                            req.get_param_value("receives_delivery_fee") != "0",
                                            req.get_param_value("is_temporary") == "1"));
    }));

    svr.Post("/tenant/store/toggle", write(
        [this](Req req, Res res, Session&) {
            std::optional<bool> open = open_flag(req.body);
            if (!open) {
                send_json(res, Json{{"success", false}, {"error", "Requisição inválida."}}, 422);
                return;
            }
            shop.set_open(*open);
            send_json(res, Json{{"success", true},
                                {"is_open", *open},
                                {"message", *open ? "Loja aberta!" : "Loja fechada."}});
        },
        true));

    svr.Get("/api/deliverymen/list", guarded([this](Req, Res res, Session&) {
        send_json(res, Json{{"success", true}, {"deliverymen", shop.deliverymen()}});
    }));

    // Public: fetched by the desktop outside the signed-in session.
    svr.Get("/assets/audio/notify.wav", open_route([](Req, Res res) {
        static const std::string wav = notification_wav();
        res.set_content(wav, "audio/wav");
    }));
}

void SandboxServer::Impl::install_admin_routes(httplib::Server& svr) {
    auto bad = [](Res res, const std::string& why) {
        send_json(res, Json{{"success", false}, {"error", why}}, 400);
    };

    svr.Post("/__sandbox/fault", [this, bad](Req req, Res res) {
        Json body = Json::parse(req.body, nullptr, false);
        if (!body.is_object()) return bad(res, "JSON body expected");
        Fault f;
        f.path = body.value("path", std::string("*"));
        std::string kind = body.value("kind", std::string("status"));
        if (kind == "status") f.kind = Fault::Kind::Status;
        else if (kind == "delay") f.kind = Fault::Kind::Delay;
        else if (kind == "html") f.kind = Fault::Kind::Html;
        else return bad(res, "kind must be status, delay or html");
        f.status = body.value("status", 500);
        f.remaining = body.value("count", 1);
        f.delay_ms = body.value("delay_ms", 0);
        if (body.contains("retry_after") && body["retry_after"].is_number_integer())
            f.retry_after_s = body["retry_after"].get<int>();
        if (body.contains("retry_after") && body["retry_after"].is_string())
            f.retry_after_text = body["retry_after"].get<std::string>();
        if (f.kind == Fault::Kind::Status && (f.status < 100 || f.status > 599))
            return bad(res, "status out of range");
        add_fault(f);
        send_json(res, Json{{"success", true}});
    });
    // Admin resets: empty one of the guarded lists and confirm.
    auto clearing = [this](auto& items) {
        return [this, &items](Req, Res res) {
            std::lock_guard lock(mutex);
            items.clear();
            send_json(res, Json{{"success", true}});
        };
    };
    svr.Post("/__sandbox/clear-faults", clearing(faults));
    svr.Get("/__sandbox/requests", [this](Req, Res res) {
        Json out = Json::array();
        std::lock_guard lock(mutex);
        for (const RequestRecord& r : requests) out.push_back(record_json(r));
        send_json(res, out);
    });
    svr.Post("/__sandbox/clear-requests", clearing(requests));
    svr.Post("/__sandbox/orders", [this, bad](Req req, Res res) {
        Json body = req.body.empty() ? Json::object() : Json::parse(req.body, nullptr, false);
        if (!body.is_object()) return bad(res, "JSON object expected");
        std::lock_guard lock(mutex);
        send_json(res, shop.add_order(body));
    });
    svr.Post("/__sandbox/store", [this, bad](Req req, Res res) {
        std::optional<bool> open = open_flag(req.body);
        if (!open) return bad(res, "{\"open\": bool} expected");
        std::lock_guard lock(mutex);
        shop.set_open(*open);
        send_json(res, Json{{"success", true}});
    });
    svr.Post("/__sandbox/drop-sessions", clearing(sessions));
    svr.Get("/__sandbox/state", [this](Req, Res res) {
        std::lock_guard lock(mutex);
        Json state = Json::object();
        state["store_open"] = shop.open();
        state["store"] = shop.store();
        state["orders"] = shop.orders();
        Json printed = Json::array();
        for (const Json& o : state["orders"])
            if (shop.printed(o.value("id", 0))) printed.push_back(o["id"]);
        state["printed"] = std::move(printed);
        state["deliverymen"] = shop.deliverymen();
        int signed_in_count = 0;
        for (const auto& [id, s] : sessions) signed_in_count += s.authenticated ? 1 : 0;
        state["sessions"] = signed_in_count;
        Json pending_faults = Json::array();
        for (const Fault& f : faults) {
            static const char* kinds[] = {"status", "delay", "html"};
            pending_faults.push_back(Json{{"path", f.path},
                                          {"kind", kinds[static_cast<int>(f.kind)]},
                                          {"status", f.status},
                                          {"count", f.remaining},
                                          {"delay_ms", f.delay_ms}});
        }
        state["faults"] = std::move(pending_faults);
        send_json(res, state);
    });
}

SandboxServer::SandboxServer(Options options) : _impl(std::make_unique<Impl>(std::move(options))) {}

SandboxServer::~SandboxServer() { stop(); }

int SandboxServer::start(int port, const std::string& host) {
    Impl& d = *_impl;
    if (d.server) return d.port;
    if (!loopback(host)) return -1; // a test double never listens beyond this machine
    auto svr = std::make_unique<httplib::Server>();
    // Short keep-alive so stop() never waits long on an idle client connection.
    svr->set_keep_alive_timeout(1);
    svr->set_read_timeout(5, 0);
    svr->set_payload_max_length(4 * 1024 * 1024);
    d.install_routes(*svr);
    d.install_admin_routes(*svr);
    svr->set_post_routing_handler([&d](Req req, Res res) {
        if (!is_admin(req.path)) d.record(req, res);
    });
    svr->set_error_handler(httplib::Server::HandlerWithResponse([](Req, Res res) {
        if (!res.body.empty()) return httplib::Server::HandlerResponse::Unhandled;
        send_html(res, error_page(res.status), res.status);
        return httplib::Server::HandlerResponse::Handled;
    }));
    svr->set_exception_handler([](Req, Res res, std::exception_ptr) {
        send_json(res, Json{{"success", false}, {"error", "Erro interno do servidor."}}, 500);
    });

    int bound = -1;
    if (port == 0) bound = svr->bind_to_any_port(host);
    else if (svr->bind_to_port(host, port)) bound = port;
    if (bound <= 0) return -1;

    if (!d.options.request_log_path.empty()) {
        std::lock_guard lock(d.log_mutex);
        d.log_file.open(d.options.request_log_path, std::ios::app);
    }
    {
        std::lock_guard lock(d.mutex);
        d.stopping = false;
    }
    d.server = std::move(svr);
    d.port = bound;
    d.host = host;
    d.listener_done = false;
    d.listener = std::thread([&d, server = d.server.get()] {
        server->listen_after_bind();
        d.listener_done = true;
    });
    // stop() is a no-op until the accept loop runs, so wait for it here.
    for (int i = 0; i < 5000 && !d.server->is_running() && !d.listener_done; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));

    if (d.options.customer_interval_s > 0) {
        d.customer = std::thread([&d] {
            std::mt19937 rng(std::random_device{}());
            std::unique_lock lock(d.mutex);
            while (!d.stopping) {
                if (d.wake.wait_for(lock, std::chrono::seconds(d.options.customer_interval_s),
                                    [&d] { return d.stopping; }))
                    break;
                d.shop.add_random_order(rng);
            }
        });
    }
    return bound;
}

void SandboxServer::stop() {
    Impl& d = *_impl;
    if (!d.server) return;
    {
        std::lock_guard lock(d.mutex);
        d.stopping = true;
    }
    d.wake.notify_all();
    d.server->stop();
    if (d.listener.joinable()) d.listener.join();
    if (d.customer.joinable()) d.customer.join();
    d.server.reset();
    d.port = -1;
    std::lock_guard lock(d.log_mutex);
    if (d.log_file.is_open()) d.log_file.close();
}

int SandboxServer::port() const { return _impl->port; }

std::string SandboxServer::base_url() const {
    if (_impl->port <= 0) return {};
    return "http://" + _impl->host + ":" + std::to_string(_impl->port);
}

std::vector<RequestRecord> SandboxServer::requests() const {
    std::lock_guard lock(_impl->mutex);
    return _impl->requests;
}

void SandboxServer::clear_requests() {
    std::lock_guard lock(_impl->mutex);
    _impl->requests.clear();
}

void SandboxServer::inject_status(const std::string& path, int status, int count,
                                  std::optional<int> retry_after_s) {
    Fault f;
    f.path = path;
    f.kind = Fault::Kind::Status;
    f.status = status;
    f.remaining = count;
    f.retry_after_s = retry_after_s;
    _impl->add_fault(std::move(f));
}

void SandboxServer::inject_status_retry_text(const std::string& path, int status, int count,
                                             const std::string& retry_after) {
    Fault f;
    f.path = path;
    f.kind = Fault::Kind::Status;
    f.status = status;
    f.remaining = count;
    f.retry_after_text = retry_after;
    _impl->add_fault(std::move(f));
}

void SandboxServer::inject_delay(const std::string& path, int delay_ms, int count) {
    Fault f;
    f.path = path;
    f.kind = Fault::Kind::Delay;
    f.delay_ms = delay_ms;
    f.remaining = count;
    _impl->add_fault(std::move(f));
}

void SandboxServer::inject_html(const std::string& path, int count) {
    Fault f;
    f.path = path;
    f.kind = Fault::Kind::Html;
    f.remaining = count;
    _impl->add_fault(std::move(f));
}

void SandboxServer::clear_faults() {
    std::lock_guard lock(_impl->mutex);
    _impl->faults.clear();
}

Json SandboxServer::orders() const {
    std::lock_guard lock(_impl->mutex);
    return _impl->shop.orders();
}

void SandboxServer::set_orders(const Json& records) {
    std::lock_guard lock(_impl->mutex);
    _impl->shop.set_orders(records);
}

Json SandboxServer::add_order(const Json& fields) {
    std::lock_guard lock(_impl->mutex);
    return _impl->shop.add_order(fields);
}

bool SandboxServer::store_open() const {
    std::lock_guard lock(_impl->mutex);
    return _impl->shop.open();
}

void SandboxServer::set_store_open(bool open) {
    std::lock_guard lock(_impl->mutex);
    _impl->shop.set_open(open);
}

Json SandboxServer::deliverymen() const {
    std::lock_guard lock(_impl->mutex);
    return _impl->shop.deliverymen();
}

void SandboxServer::drop_sessions() {
    std::lock_guard lock(_impl->mutex);
    _impl->sessions.clear();
}

Json SandboxServer::accepted_orders() const {
    std::lock_guard lock(_impl->mutex);
    return _impl->shop.accepted_orders()["orders"];
}

bool SandboxServer::printed(int order_id) const {
    std::lock_guard lock(_impl->mutex);
    return _impl->shop.printed(order_id);
}

} // namespace sandbox
