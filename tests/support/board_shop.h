#pragma once

// A scripted order service on 127.0.0.1 for the board tests and the poll
// benchmark: every answer is set by the test, every request is recorded.

#include "api/json.h"

#include <httplib.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <utility>
#include <vector>

class BoardShop {
public:
    struct Request {
        std::string method;
        std::string path;
        std::string query;
        std::string body;
        std::map<std::string, std::string> form;
        std::string cookie;
    };

    BoardShop() {
        _server.Get("/api/orders/list", [this](const httplib::Request& req, httplib::Response& res) {
            record(req);
            std::unique_lock lock(_mutex);
            if (!_orders_raw.empty()) {
                res.set_content(_orders_raw, "application/json; charset=utf-8");
                return;
            }
            lock.unlock();
            // Read now, sent after the hold: a list read before a write lands.
            const Json answer = take_orders_answer();
            if (const auto hold = std::chrono::milliseconds(_list_hold_ms.load()); hold.count() > 0) {
                ++_stalled;
                wait_for_release(hold);
            }
            reply_json(res, answer);
        });
        _server.Get("/api/orders/kanban-column", [this](const httplib::Request& req, httplib::Response& res) {
            record(req);
            std::lock_guard lock(_mutex);
            const auto it = _column_pages.find(req.get_param_value("status") + "|" + req.get_param_value("page"));
            res.set_content(it == _column_pages.end()
                                ? Json{{"success", true}, {"orders", Json::array()}, {"has_more", false}}.dump()
                                : it->second,
                            "application/json; charset=utf-8");
        });
        _server.Get("/tenant/dashboard", [this](const httplib::Request& req, httplib::Response& res) {
            record(req);
            res.set_content(
                "<html><head><meta name=\"csrf-token\" content=\"tok-board\"></head></html>",
                "text/html");
        });
        _server.Get("/tenant/orders", [this](const httplib::Request& req, httplib::Response& res) {
            record(req);
            if (_store_page_refused) {
                res.status = 503;
                res.set_header("Retry-After", std::to_string(_retry_after_s.load()));
                return;
            }
            std::lock_guard lock(_mutex);
            res.set_content(_store_page, "text/html");
        });
        _server.Post("/tenant/store/toggle", [this](const httplib::Request& req, httplib::Response& res) {
            record(req);
            reply_json(res, get(_toggle_answer));
        });
        _server.Post("/tenant/orders/update-api", [this](const httplib::Request& req, httplib::Response& res) {
            record(req);
            reply_json(res, take_update_answer());
        });
        _server.Post(R"(/api/orders/verify-payment/(\d+))",
                     [this](const httplib::Request& req, httplib::Response& res) {
                         record(req);
                         reply_json(res, get(_verify_answer));
                     });
        _server.Get("/api/kitchen/accepted-orders", [this](const httplib::Request& req, httplib::Response& res) {
            record(req);
            reply_json(res, get(_accepted_answer));
        });
        _server.Post(R"(/api/kitchen/mark-printed/(\d+))",
                     [this](const httplib::Request& req, httplib::Response& res) {
                         record(req);
                         reply_json(res, Json{{"success", true}});
                     });
        // One connection for a whole test, as a real web server keeps it;
        // no Nagle delay on the small answers.
        // Hard times: a dropped session sends every request to the sign-in
        // page; the order list can stall, or refuse with 503 at once.
        _server.set_pre_routing_handler([this](const httplib::Request& req, httplib::Response& res) {
            using Outcome = httplib::Server::HandlerResponse;
            if (req.path == "/login" || req.path == "/login-submit") return Outcome::Unhandled;
            // Whether the request finds the session gone is settled as it
            // arrives, even when its answer is held back.
            const bool lost = _session_dropped;
            if (lost && !(req.path == "/api/orders/list" && _list_stall_ms > 0)) {
                record(req);
                res.set_redirect("/login", 302);
                return Outcome::Handled;
            }
            if (req.path == "/tenant/orders/update-api" && _update_status > 0) {
                record(req);
                res.status = _update_status;
                res.set_content("<html>erro interno</html>", "text/html");
                return Outcome::Handled;
            }
            if (req.path == "/tenant/orders/update-api" && _update_stall_ms > 0) {
                wait_for_release(std::chrono::milliseconds(_update_stall_ms.load()));
            }
            if (req.path == "/api/orders/list") {
                const auto stall = std::chrono::milliseconds(_list_stall_ms.load());
                if (stall.count() > 0) {
                    ++_stalled;
                    wait_for_release(stall);
                }
                if (lost) {
                    record(req);
                    res.set_redirect("/login", 302);
                    return Outcome::Handled;
                }
                if (_list_refused) {
                    record(req);
                    res.status = 503;
                    res.set_header("Retry-After", std::to_string(_retry_after_s.load()));
                    return Outcome::Handled;
                }
            }
            return Outcome::Unhandled;
        });
        _server.Get("/login", [this](const httplib::Request& req, httplib::Response& res) {
            record(req);
            res.set_content("<form><input type=\"hidden\" name=\"csrf_token\" value=\"" +
                                std::string(64, 'c') + "\"></form>",
                            "text/html");
        });
        _server.Post("/login-submit", [this](const httplib::Request& req, httplib::Response& res) {
            record(req);
            _session_dropped = false;
            res.status = 302;
            res.set_header("Set-Cookie", "shop_session=renovada; Path=/");
            res.set_header("Location", "/tenant/dashboard");
        });
        _server.set_keep_alive_max_count(100000);
        _server.set_keep_alive_timeout(60);
        _server.set_tcp_nodelay(true);
        _server.set_logger([this](const httplib::Request& req, const httplib::Response&) {
            std::lock_guard lock(_mutex);
            _peers.insert(req.remote_addr + ":" + std::to_string(req.remote_port));
        });
    }

    ~BoardShop() { stop(); }
    BoardShop(const BoardShop&) = delete;
    BoardShop& operator=(const BoardShop&) = delete;

    int start() {
        _port = _server.bind_to_any_port("127.0.0.1");
        if (_port <= 0) return -1;
        _thread = std::thread([this] { _server.listen_after_bind(); });
        for (int i = 0; i < 200 && !_server.is_running(); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        return _port;
    }
    void stop() {
        if (_thread.joinable()) {
            _server.stop();
            _thread.join();
        }
    }
    std::string base_url() const { return "http://127.0.0.1:" + std::to_string(_port); }

    // Back to the defaults: no orders, every write accepted, shop open.
    void reset() {
        std::lock_guard lock(_mutex);
        _orders_answer = Json{{"orders", Json::array()}, {"server_time", nullptr}};
        _orders_raw.clear();
        _update_answers.clear();
        _store_page = "<script>window.store = { isOpen: true };</script>";
        _toggle_answer = Json{{"success", true}};
        _verify_answer = Json{{"success", true}};
        _accepted_answer = Json{{"success", true}, {"orders", Json::array()}};
        _column_pages.clear();
        _requests.clear();
        _session_dropped = false;
        _list_refused = false;
        _list_stall_ms = 0;
        _list_hold_ms = 0;
        _update_stall_ms = 0;
        _update_status = 0;
        _store_page_refused = false;
        _stalled = 0;
    }

    // Every request of the session is sent to the sign-in page until a
    // sign-in, which sets the cookie "shop_session=renovada".
    void drop_session() { _session_dropped = true; }
    // The order list answers only after `ms` (or release_stall()).
    void stall_list(int ms) {
        std::lock_guard lock(_stall_mutex);
        _list_stall_ms = ms;
    }
    // No stall any more; a later stall holds until the next release.
    void reset_stall() {
        std::lock_guard lock(_stall_mutex);
        _update_stall_ms = 0;
        _list_stall_ms = 0;
    }
    // The status updates answer with this HTTP status (0: normally).
    void fail_updates_with(int status) { _update_status = status; }
    // The order list answers what it held when asked, only after `ms` (or
    // release_stall()): a list read before a later write landed.
    void hold_list_answers(int ms) {
        std::lock_guard lock(_stall_mutex);
        _list_hold_ms = ms;
    }
    // The status updates answer only after `ms` (or release_stall()).
    void stall_updates(int ms) {
        std::lock_guard lock(_stall_mutex);
        _update_stall_ms = ms;
    }
    // Order list requests that met a stall so far.
    int stalled() const { return _stalled; }
    void release_stall() {
        std::lock_guard lock(_stall_mutex);
        ++_releases;
        _list_stall_ms = 0;
        _list_hold_ms = 0;
        _update_stall_ms = 0;
        _stall_cv.notify_all();
    }
    // The order list answers 503 with a Retry-After of `retry_after_s`.
    void refuse_list(bool refused, int retry_after_s = 0) {
        _retry_after_s = retry_after_s;
        _list_refused = refused;
    }
    // The page with the shop's state answers 503 with a Retry-After.
    void refuse_store_page(bool refused, int retry_after_s = 0) {
        _retry_after_s = retry_after_s;
        _store_page_refused = refused;
    }

    // The order list answer, for every poll from now on.
    void set_orders(const Json& records) {
        set_orders_answer(Json{{"orders", records}, {"server_time", "2026-01-01 12:00:00"}});
    }
    void set_orders_answer(const Json& answer) {
        std::lock_guard lock(_mutex);
        _orders_answer = answer;
        _orders_raw.clear();
    }
    // The order list answer as these bytes, whatever they hold.
    void set_orders_body(std::string body) {
        std::lock_guard lock(_mutex);
        _orders_raw = std::move(body);
    }
    // A busy shop: the list answers the first `limit` records, and the
    // status columns page through all of them, 20 a page, as the service does.
    void set_board(const Json& records, std::size_t limit = 50) {
        Json list = Json::array();
        for (std::size_t i = 0; i < records.size() && i < limit; ++i) list.push_back(records[i]);
        set_orders(list);
        std::map<std::string, Json> by_status;
        for (const Json& r : records) {
            auto& bucket = by_status[r.value("status", "")];
            if (bucket.is_null()) bucket = Json::array();
            bucket.push_back(r);
        }
        std::map<std::string, std::string> pages;
        for (const auto& [status, all] : by_status) {
            const std::size_t count = all.size();
            for (std::size_t page = 1; (page - 1) * 20 < count; ++page) {
                Json chunk = Json::array();
                for (std::size_t i = (page - 1) * 20; i < count && i < page * 20; ++i) chunk.push_back(all[i]);
                pages[status + "|" + std::to_string(page)] =
                    Json{{"success", true}, {"orders", chunk}, {"page", page}, {"per_page", 20},
                         {"total", count}, {"has_more", page * 20 < count}}
                        .dump();
            }
        }
        std::lock_guard lock(_mutex);
        _column_pages = std::move(pages);
    }
    // Answers for the next update-api posts, one each; afterwards `success` true.
    void queue_update_answer(const Json& answer) {
        std::lock_guard lock(_mutex);
        _update_answers.push_back(answer);
    }
    void set_store_page(const std::string& html) {
        std::lock_guard lock(_mutex);
        _store_page = html;
    }
    void set_toggle_answer(const Json& a) { set(_toggle_answer, a); }
    void set_verify_answer(const Json& a) { set(_verify_answer, a); }
    void set_accepted_answer(const Json& a) { set(_accepted_answer, a); }

    std::vector<Request> requests() const {
        std::lock_guard lock(_mutex);
        return _requests;
    }
    std::vector<Request> requests_to(const std::string& path) const {
        std::vector<Request> out;
        for (auto& r : requests())
            if (r.path == path) out.push_back(r);
        return out;
    }
    std::vector<Request> requests_starting(const std::string& prefix) const {
        std::vector<Request> out;
        for (auto& r : requests())
            if (r.path.rfind(prefix, 0) == 0) out.push_back(r);
        return out;
    }
    void clear_requests() {
        std::lock_guard lock(_mutex);
        _requests.clear();
    }
    // Distinct client sockets (address:port) seen so far: one per TCP connection.
    std::size_t connections() const {
        std::lock_guard lock(_mutex);
        return _peers.size();
    }

private:
    void record(const httplib::Request& req) {
        Request r{req.method, req.path, {}, req.body, {}, req.get_header_value("Cookie")};
        const auto mark = req.target.find('?');
        if (mark != std::string::npos) r.query = req.target.substr(mark + 1);
        if (req.get_header_value("Content-Type").find("application/x-www-form-urlencoded") !=
            std::string::npos) {
            httplib::Params params;
            httplib::detail::parse_query_text(req.body, params);
            for (const auto& [k, v] : params) r.form[k] = v;
        }
        std::lock_guard lock(_mutex);
        _requests.push_back(std::move(r));
    }
    static void reply_json(httplib::Response& res, const Json& body) {
        // With a charset the server leaves the body uncompressed: its brotli
        // at full quality costs ~60 ms per answer, which would swamp every
        // measurement of the client and the board.
        res.set_content(body.dump(), "application/json; charset=utf-8");
    }
    Json take_orders_answer() {
        std::lock_guard lock(_mutex);
        return _orders_answer;
    }
    Json take_update_answer() {
        std::lock_guard lock(_mutex);
        if (_update_answers.empty()) return Json{{"success", true}};
        Json a = _update_answers.front();
        _update_answers.erase(_update_answers.begin());
        return a;
    }
    Json get(const Json& field) const {
        std::lock_guard lock(_mutex);
        return field;
    }
    void set(Json& field, const Json& value) {
        std::lock_guard lock(_mutex);
        field = value;
    }

    std::string _orders_raw;
    httplib::Server _server;
    std::thread _thread;
    int _port = -1;
    mutable std::mutex _mutex;
    Json _orders_answer = Json{{"orders", Json::array()}, {"server_time", nullptr}};
    std::vector<Json> _update_answers;
    std::string _store_page = "<script>window.store = { isOpen: true };</script>";
    Json _toggle_answer = Json{{"success", true}};
    Json _verify_answer = Json{{"success", true}};
    Json _accepted_answer = Json{{"success", true}, {"orders", Json::array()}};
    std::vector<Request> _requests;
    std::map<std::string, std::string> _column_pages;  // "status|page" -> answer
    std::set<std::string> _peers;
    std::atomic<bool> _session_dropped{false};
    std::atomic<bool> _list_refused{false};
    std::atomic<int> _list_stall_ms{0};
    std::atomic<int> _list_hold_ms{0};
    std::atomic<bool> _store_page_refused{false};
    std::atomic<int> _update_stall_ms{0};
    std::atomic<int> _update_status{0};
    std::atomic<int> _retry_after_s{0};
    std::atomic<int> _stalled{0};
    std::mutex _stall_mutex;
    std::condition_variable _stall_cv;
    // Bumped by release_stall(): a stall ends at the first release after
    // it began, whatever the tests set up meanwhile.
    std::uint64_t _releases = 0;

    void wait_for_release(std::chrono::milliseconds at_most) {
        std::unique_lock lock(_stall_mutex);
        const std::uint64_t began = _releases;
        _stall_cv.wait_for(lock, at_most, [&] { return _releases != began; });
    }
};

// An order record as the order list sends it.
inline Json order_record(int id, const std::string& status = "pending",
                         const std::string& payment = "pix", const std::string& name = "Cliente") {
    return Json{
        {"id", id},
        {"customer_name", name},
        {"customer_phone", "11999990000"},
        {"delivery_method", "delivery"},
        {"payment_method", payment},
        {"payment_status", "pending"},
        {"status", status},
        {"subtotal", "30,00"},
        {"delivery_fee", "5,00"},
        {"total", "35,00"},
        {"is_scheduled", false},
        {"created_at", "2026-01-01 12:00:00"},
        {"items", Json::array({Json{{"id", id * 10},
                                    {"product_id", 1},
                                    {"product_name", "X-Burguer"},
                                    {"quantity", 1},
                                    {"unit_price", "30,00"},
                                    {"total_price", "30,00"}}})},
    };
}

// Process set-up shared by the board tests, run first thing in main(), before
// anything reads the base URL or the sound object exists:
// - the service base URL points at `shop`;
// - the chime's cache file is already there, so nothing is downloaded;
// - a recording `paplay` comes first on PATH and appends one line per play
//   to the returned log file.
#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QString>
#include <QtGlobal>

// For a shop already listening elsewhere (another process, say), at `base_url`.
inline QString prepare_board_process(const std::string& base_url) {
    qputenv("KORVANA_BASE_URL", QByteArray::fromStdString(base_url));

    const QString tmp = QDir::tempPath();
    QDir().mkpath(tmp + "/Korvana");
    QFile wav(tmp + "/Korvana/notify.wav");
    if (wav.open(QIODevice::WriteOnly)) wav.write("RIFF0000WAVEfmt ");
    wav.close();

    const QString bin = tmp + "/board-bin";
    QDir().mkpath(bin);
    const QString log = tmp + "/paplay.log";
    QFile::remove(log);
    QFile script(bin + "/paplay");
    if (script.open(QIODevice::WriteOnly)) {
        script.write(QStringLiteral("#!/bin/sh\necho \"$@\" >> '%1'\n").arg(log).toUtf8());
        script.close();
    }
    script.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    qputenv("PATH", (bin + ":" + qEnvironmentVariable("PATH")).toUtf8());
    return log;
}

inline QString prepare_board_process(BoardShop& shop) {
    if (shop.start() <= 0) qFatal("test shop did not start");
    return prepare_board_process(shop.base_url());
}

inline int count_lines(const QString& path) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) return 0;
    return static_cast<int>(f.readAll().count('\n'));
}

// The shop and the chime log of an executable whose main() is
// support/board_shop_main.cpp.
namespace board_shop {
inline BoardShop* g_shop = nullptr;
inline QString g_paplay_log;
} // namespace board_shop
