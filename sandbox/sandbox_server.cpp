/*
 * Runs a local HTTP server that imitates the shop's web service, plus admin routes under
 * /__sandbox for steering it. A shop request passes through a route wrapper that applies planted
 * faults and, where needed, checks session and token; its handler then reads or changes the shop,
 * and a post-routing hook records it. Sessions, shop, faults and recorded requests are shared
 * between request threads, a simulated customer thread and the public methods, under one mutex.
 * start() installs the routes, binds and then launches the threads; stop() ends and joins them
 * before the server object goes away.
 */
#include "server_impl.h"

#include "pages.h"
#include "wav.h"

#include <cctype>
#include <map>
#include <memory>
#include <random>

namespace sandbox {

namespace {

using Req = const httplib::Request&;
using Res = httplib::Response&;

} // namespace

void SandboxServer::Impl::install_routes(httplib::Server& svr) {
    // Every endpoint goes through the fault plan first; pages and JSON endpoints
    // then need a signed-in session, or the visitor is sent to the sign-in page.
    auto open_route = [this](std::function<void(Req, Res)> handler) {
        // The handler is captured by value because the returned function is stored in the server
        // and outlives this call.
        return [this, handler](Req req, Res res) {
            if (apply_faults(req, res)) return;
            handler(req, res);
        };
    };
    // Holds the mutex from the session lookup until the handler returns. The Session reference
    // points into the shared sessions, so it stays valid for that time, and the handlers wrapped
    // here use shop and sessions without locking themselves.
    auto guarded = [this](std::function<void(Req, Res, Session&)> handler) {
        return [this, handler](Req req, Res res) {
            // Faults come before the lock, so time spent in apply_faults is not spent holding this
            // lock.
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
        // The token is taken from the form or query field first, a string in the JSON body
        // replaces it when token_in_json is set, and the header is the last resort. A JSON body
        // without csrf_token therefore still passes if X-CSRF-TOKEN carries a valid one.
        return guarded([this, handler, token_in_json](Req req, Res res, Session& s) {
            std::string token = req.get_param_value("csrf_token");
            if (token_in_json) {
                // With exceptions turned off, malformed JSON gives a discarded value, which
                // is_object() rejects, so the header still gets its turn.
                Json body = Json::parse(req.body, nullptr, false);
                if (body.is_object() && body.contains("csrf_token") && body["csrf_token"].is_string())
                    token = body["csrf_token"].get<std::string>();
            }
            // The header is read just when no token was found; a wrong token in the form is not
            // rescued by a right one here.
            if (token.empty()) token = req.get_header_value("X-CSRF-TOKEN");
            if (!token_valid(s, token)) {
                csrf_refused(res);
                return;
            }
            handler(req, res, s);
        });
    };

    svr.Get("/", open_route([this](Req req, Res res) {
        // open_route takes no lock, so handlers under it that touch sessions must lock for
        // themselves.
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
        // A visitor who already has a guest session keeps it, and with it the failed sign-in
        // count. Otherwise open_session returns the id of a new one, and the token put into the
        // page belongs to that session, which the submit handler checks.
        if (!s) s = &sessions[open_session(res, false)];
        send_html(res, login_page(issue_token(*s), req.get_param_value("error")));
    }));

    // The checks run in a fixed order: token, attempt limit, credentials. Each failure goes back
    // to the sign-in page with its own error code in the query.
    svr.Post("/login-submit", open_route([this](Req req, Res res) {
        std::lock_guard lock(mutex);
        std::string old_id = cookie(req, SESSION_COOKIE);
        Session* s = session_of(req);
        if (!s || !token_valid(*s, req.get_param_value("csrf_token"))) {
            res.set_redirect("/login?error=invalid_csrf", 302);
            return;
        }
        // With a limit of 3, three wrong passwords bring the count to 3 and the fourth attempt is
        // turned away before its credentials are compared, even if they are right. A limit of 0 or
        // less switches this off.
        if (options.login_attempts_limit > 0 && s->failed_logins >= options.login_attempts_limit) {
            res.set_redirect("/login?error=too_many_attempts", 302);
            return;
        }
        // Used for the email alone, so "Ana" and "ana" match there while the password must match
        // exactly. The cast to unsigned char matters because std::tolower is undefined for
        // negative values, which accented bytes can be where char is signed.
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
        // The erase above may have destroyed the session s points to, so s must not be used from
        // here on.
        open_session(res, true);
        res.set_redirect("/tenant/dashboard", 302);
    }));

    svr.Post("/logout", guarded([this](Req req, Res res, Session&) {
        // This destroys the Session that guarded passed in, which is why the handler leaves that
        // parameter unnamed.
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
        // An id that to_long cannot deliver and an id without an order both end as a null pointer,
        // and so as the 404 page.
        const Json* order = id ? shop.find(static_cast<int>(*id)) : nullptr;
        if (!order) {
            send_html(res, error_page(404), 404);
            return;
        }
        send_html(res, print_page(shop.print_payload(*order), shop.store()));
    }));

    svr.Get("/api/orders/list", guarded([this](Req req, Res res, Session&) {
        // An absent status means "all", whereas a status that is present but empty is passed on as
        // it is.
        std::string status = req.has_param("status") ? req.get_param_value("status") : "all";
        int limit = static_cast<int>(to_long(req.get_param_value("limit")).value_or(50));
        // Keeps the list between 1 and 200 orders: limit=0 becomes 1 and limit=500 becomes 200,
        // while no usable number gives 50.
        limit = std::clamp(limit, 1, 200);
        send_json(res, shop.list(status, limit));
    }));

    svr.Get("/api/orders/kanban-column", guarded([this](Req req, Res res, Session&) {
        // Clamped while still a long, so the narrowing to int cannot overflow: page 0 becomes 1
        // and page 999999 becomes 100000.
        int page = static_cast<int>(std::clamp(to_long(req.get_param_value("page")).value_or(1), 1L, 100000L));
        send_json(res, shop.kanban_column(req.get_param_value("status"), page));
    }));

    svr.Get("/api/orders/details/(\\d+)", guarded([this](Req req, Res res, Session&) {
        auto id = to_long(req.matches[1]);
        // Id 0 stands in when the number could not be read. The answer's own "success" field picks
        // the HTTP status, and an answer without that field counts as a failure.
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
        // A courier id of 0 is treated like a missing field: no courier is passed to
        // update_status.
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
        // For "  Ana " the first kept index is 2 and the last is 4, so substr(2, 3) gives "Ana".
        // Blank text needs its own branch, because substr starting at npos would throw.
        auto trim = [](std::string t) {
            size_t a = t.find_first_not_of(" \t\r\n");
            size_t b = t.find_last_not_of(" \t\r\n");
            return a == std::string::npos ? std::string() : t.substr(a, b - a + 1);
        };
        // The two flags have opposite defaults: without receives_delivery_fee the courier does
        // receive the fee, since an empty text differs from "0", and without is_temporary the
        // courier is permanent.
        send_json(res, shop.add_deliveryman(trim(req.get_param_value("name")),
                                            trim(req.get_param_value("phone")),
                                            req.get_param_value("receives_delivery_fee") != "0",
                                            req.get_param_value("is_temporary") == "1"));
    }));

    svr.Post("/tenant/store/toggle", write(
        [this](Req req, Res res, Session&) {
            // The empty optional separates an unreadable body from a request to close the shop.
            // The trailing true below makes write look for the token in this JSON body too.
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
        // Built once, on the first request. Initialising a local static is thread-safe, and the
        // text is const afterwards, so concurrent requests can share it without the mutex.
        static const std::string wav = notification_wav();
        res.set_content(wav, "audio/wav");
    }));
}

// These routes bypass the wrappers above, so a planted fault cannot block the very call that
// clears it. Their handlers take the mutex themselves where they touch shared state.
void SandboxServer::Impl::install_admin_routes(httplib::Server& svr) {
    auto bad = [](Res res, const std::string& why) {
        send_json(res, Json{{"success", false}, {"error", why}}, 400);
    };
    // `curl -X POST URL` sends no body and no Content-Length, which the HTTP
    // server would wait on and refuse: the admin POSTs take such a request
    // before the body is read, as one with an empty body.
    auto admin_posts = std::make_shared<std::map<std::string, httplib::Server::Handler>>();
    // Registers the handler twice, in the server and in the map used by the pre-routing hook. The
    // map is filled before the server listens and is just read afterwards, so it needs no lock.
    // The hook shares ownership of it, which keeps it alive after this function returns.
    auto post = [&svr, admin_posts](const std::string& path, httplib::Server::Handler handler) {
        (*admin_posts)[path] = handler;
        svr.Post(path, std::move(handler));
    };
    svr.set_pre_routing_handler([admin_posts](Req req, Res res) {
        using Outcome = httplib::Server::HandlerResponse;
        // A request that declares a body goes on to normal routing, as do other methods and
        // unknown paths.
        if (req.method != "POST" || req.has_header("Content-Length") || req.has_header("Transfer-Encoding"))
            return Outcome::Unhandled;
        const auto it = admin_posts->find(req.path);
        if (it == admin_posts->end()) return Outcome::Unhandled;
        // The handler runs here with an empty req.body, so a handler given to post must cope with
        // that: the orders route reads it as an empty object, the fault route answers 400.
        it->second(req, res);
        return Outcome::Handled;
    });

    // Missing fields fall back to defaults, so {} plants one status 500 on path "*". A field of
    // the wrong type, such as a text for "count", makes value() throw, which ends in the exception
    // handler set by start().
    post("/__sandbox/fault", [this, bad](Req req, Res res) {
        Json body = Json::parse(req.body, nullptr, false);
        if (!body.is_object()) return bad(res, "JSON body expected");
        Fault f;
        f.path = body.value("path", std::string("*"));
        std::string kind = body.value("kind", std::string("status"));
        if (kind == "status") f.kind = Fault::Kind::Status;
        else if (kind == "delay") f.kind = Fault::Kind::Delay;
        else if (kind == "html") f.kind = Fault::Kind::Html;
        else if (kind == "trickle") f.kind = Fault::Kind::Trickle;
        else return bad(res, "kind must be status, delay, html or trickle");
        f.status = body.value("status", 500);
        f.remaining = body.value("count", 1);
        f.delay_ms = body.value("delay_ms", 0);
        // A whole number and a text go to different fields, so a Retry-After that is not a number
        // of seconds can be planted too.
        if (body.contains("retry_after") && body["retry_after"].is_number_integer())
            f.retry_after_s = body["retry_after"].get<int>();
        if (body.contains("retry_after") && body["retry_after"].is_string())
            f.retry_after_text = body["retry_after"].get<std::string>();
        // The range matters for the status kind alone: 599 is accepted and 600 refused, while a
        // delay fault may carry whatever status it was given.
        if (f.kind == Fault::Kind::Status && (f.status < 100 || f.status > 599))
            return bad(res, "status out of range");
        add_fault(f);
        send_json(res, Json{{"success", true}});
    });
    // Admin resets: empty one of the guarded lists and confirm.
    auto clearing = [this](auto& items) {
        // items refers to a member of Impl, not to a local, so the reference stays good after
        // clearing returns. The auto parameter lets one lambda serve containers of different
        // types.
        return [this, &items](Req, Res res) {
            std::lock_guard lock(mutex);
            items.clear();
            send_json(res, Json{{"success", true}});
        };
    };
    post("/__sandbox/clear-faults", clearing(faults));
    svr.Get("/__sandbox/requests", [this](Req, Res res) {
        Json out = Json::array();
        std::lock_guard lock(mutex);
        for (const RequestRecord& r : requests) out.push_back(record_json(r));
        send_json(res, out);
    });
    post("/__sandbox/clear-requests", clearing(requests));
    post("/__sandbox/orders", [this, bad](Req req, Res res) {
        // An empty body counts as {}, so a bare POST adds an order with no fields specified;
        // malformed JSON is still refused.
        Json body = req.body.empty() ? Json::object() : Json::parse(req.body, nullptr, false);
        if (!body.is_object()) return bad(res, "JSON object expected");
        std::lock_guard lock(mutex);
        send_json(res, shop.add_order(body));
    });
    post("/__sandbox/store", [this, bad](Req req, Res res) {
        std::optional<bool> open = open_flag(req.body);
        if (!open) return bad(res, "{\"open\": bool} expected");
        std::lock_guard lock(mutex);
        shop.set_open(*open);
        send_json(res, Json{{"success", true}});
    });
    post("/__sandbox/drop-sessions", clearing(sessions));
    svr.Get("/__sandbox/state", [this](Req, Res res) {
        // One lock spans the whole snapshot, so orders, printed ids, sessions and faults all
        // describe the same moment.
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
        // Guest sessions opened by the sign-in page are left out: two guests and one signed-in
        // user count as 1.
        for (const auto& [id, s] : sessions) signed_in_count += s.authenticated ? 1 : 0;
        state["sessions"] = signed_in_count;
        Json pending_faults = Json::array();
        for (const Fault& f : faults) {
            // Indexed by the enum's value, so the order of these names must follow the enumerators
            // of Fault::Kind.
            static const char* kinds[] = {"status", "delay", "html", "trickle"};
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

// The threads hold references into Impl, and destroying a std::thread that is still joinable ends
// the program, so both must be joined before the members go.
SandboxServer::~SandboxServer() { stop(); }

// Returns the bound port, or -1 if the host is not loopback or binding fails. Port 0 asks the
// system for a free one. Until the bind succeeds the new server is a local object, so a failed
// start leaves the state as it was and can be tried again.
int SandboxServer::start(int port, const std::string& host) {
    Impl& d = *_impl;
    // Already running: the current port is returned and the arguments are ignored.
    if (d.server) return d.port;
    if (!loopback(host)) return -1; // a test double never listens beyond this machine
    auto svr = std::make_unique<httplib::Server>();
    // Short keep-alive so stop() never waits long on an idle client connection.
    svr->set_keep_alive_timeout(1);
    svr->set_read_timeout(5, 0);
    svr->set_payload_max_length(4 * 1024 * 1024);
    // Each start builds a fresh server, so routes are installed again, while orders, sessions and
    // faults live in Impl and survive a stop and restart.
    d.install_routes(*svr);
    d.install_admin_routes(*svr);
    // Admin calls are kept out of the record, so requests() shows the client's traffic without the
    // calls that steer the sandbox.
    svr->set_post_routing_handler([&d](Req req, Res res) {
        if (!is_admin(req.path)) d.record(req, res);
    });
    // The explicit wrapper type selects the overload whose result tells the server whether the
    // error was handled. A body already written, such as a JSON 404, is kept; an unknown path has
    // none and gets the HTML error page.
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
        // Cleared before the customer thread starts; after an earlier stop() the flag is still
        // true and that thread would leave its loop at once.
        std::lock_guard lock(d.mutex);
        d.stopping = false;
    }
    // From here a non-null server means "running", which is what both start() and stop() test.
    d.server = std::move(svr);
    d.port = bound;
    d.host = host;
    d.listener_done = false;
    // Takes a raw pointer because d.server keeps ownership; stop() joins this thread before it
    // resets that pointer.
    d.listener = std::thread([&d, server = d.server.get()] {
        server->listen_after_bind();
        // Lets the wait below end early if listening fails at once, instead of using up its 5000
        // sleeps of 1 ms.
        d.listener_done = true;
    });
    // stop() is a no-op until the accept loop runs, so wait for it here.
    for (int i = 0; i < 5000 && !d.server->is_running() && !d.listener_done; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));

    if (d.options.customer_interval_s > 0) {
        d.customer = std::thread([&d] {
            std::mt19937 rng(std::random_device{}());
            // The lock is held except while wait_for sleeps. With an interval of 30, a timeout
            // after 30 seconds returns false and adds an order under the lock, while stop() wakes
            // the thread early and the true result leaves the loop.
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

// Does nothing when not running. It must not be called from a request handler, because joining the
// listener waits for running requests to finish.
void SandboxServer::stop() {
    Impl& d = *_impl;
    if (!d.server) return;
    {
        // Set under the mutex so the customer thread cannot check the flag, miss the notification
        // and then sleep a full interval.
        std::lock_guard lock(d.mutex);
        d.stopping = true;
    }
    d.wake.notify_all();
    // Makes listen_after_bind() return, without which the join below would wait forever.
    d.server->stop();
    if (d.listener.joinable()) d.listener.join();
    if (d.customer.joinable()) d.customer.join();
    // Safe to destroy only now that the listener, which uses the raw pointer, has ended.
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
    // The lock covers the copy, so the caller's list is unaffected by requests recorded later.
    std::lock_guard lock(_impl->mutex);
    return _impl->requests;
}

void SandboxServer::clear_requests() {
    std::lock_guard lock(_impl->mutex);
    _impl->requests.clear();
}

// The fault is set up for count uses. Without retry_after_s no delay in seconds is stored.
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

// Same as inject_status, but the retry value is kept as text, so it can be something that is not a
// number, such as "soon".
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

// The duration travels in delay_ms, the field a delay fault uses for its wait.
void SandboxServer::inject_trickle(const std::string& path, int count, int for_ms) {
    Fault f;
    f.path = path;
    f.kind = Fault::Kind::Trickle;
    f.delay_ms = for_ms;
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
    // Signed-in clients lose their session here, so their next guarded request is redirected to
    // the sign-in page.
    std::lock_guard lock(_impl->mutex);
    _impl->sessions.clear();
}

Json SandboxServer::accepted_orders() const {
    std::lock_guard lock(_impl->mutex);
    // Unwraps the list from the same answer the kitchen endpoint sends. The element is copied into
    // the return value before the temporary answer is destroyed.
    return _impl->shop.accepted_orders()["orders"];
}

bool SandboxServer::printed(int order_id) const {
    std::lock_guard lock(_impl->mutex);
    return _impl->shop.printed(order_id);
}

} // namespace sandbox
