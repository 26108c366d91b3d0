/*
 * Each handler records its request and then answers with JSON that the tests can replace through
 * the setters; only the dashboard page is fixed. Handlers run on the server's threads while tests
 * run on their own, so the recorded requests and the answers are shared under _mutex. Holding back
 * updates uses a separate mutex and condition variable, which leaves requests() usable while an
 * update waits. The Dialogs fixture resets the shop before each test and releases held updates
 * after it.
 */
#pragma once

// A shop on 127.0.0.1 that speaks the four endpoints the cancel, dispatch and
// quick courier dialogs use, and the fixture their tests share. main() in
// dialog_shop_main.cpp starts it before the first test.

#include "api/api_runner.h"
#include "api/client.h"
#include "api/json.h"
#include "api/models.h"

#include <gtest/gtest.h>
#include <httplib.h>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace dialog_shop {

inline const std::string TOKEN(64, 'a');

struct Request {
    std::string method;
    std::string path;
    std::multimap<std::string, std::string> form;
};

class Shop {
public:
    // The port is bound before the thread starts, so it is already known when start() returns.
    int start() {
        _server.Get("/tenant/dashboard", [this](const httplib::Request& req, httplib::Response& res) {
            record(req);
            res.set_content("<html><form><input type=\"hidden\" name=\"csrf_token\" value=\"" +
                                TOKEN + "\"></form></html>",
                            "text/html");
        });
        _server.Post("/tenant/orders/update-api",
                     [this](const httplib::Request& req, httplib::Response& res) {
                         record(req);
                         // The request is recorded before the wait, so a test can see it while its
                         // answer is held. The answer is read after the wait, so a set_update()
                         // made in the meantime still takes effect.
                         wait_while_held();
                         res.set_content(answer(_update).dump(), "application/json");
                     });
        _server.Get("/api/deliverymen/list", [this](const httplib::Request& req, httplib::Response& res) {
            record(req);
            std::lock_guard lock(_mutex);
            // Queued answers are used up one per load, then _list repeats. After set_list(A, {B})
            // the loads give A, B, B and so on, since _list is set to the last one.
            Json body = _lists.empty() ? _list : _lists.front();
            if (!_lists.empty())
                _lists.erase(_lists.begin());
            res.set_content(body.dump(), "application/json");
        });
        _server.Post("/tenant/deliverymen/quick-store",
                     [this](const httplib::Request& req, httplib::Response& res) {
                         record(req);
                         res.set_content(answer(_quick).dump(), "application/json");
                     });
        const int port = _server.bind_to_any_port("127.0.0.1");
        _thread = std::thread([this] { _server.listen_after_bind(); });
        return port;
    }
    // Held handlers are released first; otherwise the join could wait for their 20 s limit.
    void stop() {
        release_updates();
        _server.stop();
        if (_thread.joinable())
            _thread.join();
    }

    // Clears requests and restores successful answers, but does not touch the hold, which
    // release_updates() ends.
    void reset() {
        std::lock_guard lock(_mutex);
        _requests.clear();
        _list = Json{{"success", true}, {"deliverymen", Json::array()}};
        _lists.clear();
        _update = Json{{"success", true}};
        _quick = Json{{"success", true}, {"deliveryman", {{"id", 99}}}};
    }
    // The courier list answer; `then` are answers for the following loads.
    void set_list(const Json& first, const std::vector<Json>& then = {}) {
        std::lock_guard lock(_mutex);
        _lists.clear();
        _lists.push_back(first);
        for (const Json& j : then)
            _lists.push_back(j);
        _list = _lists.back();
    }
    // The status updates are recorded as they arrive and answered only once
    // release_updates() is called (or after 20 s).
    void hold_updates() {
        std::lock_guard lock(_hold_mutex);
        _held = true;
    }
    void release_updates() {
        std::lock_guard lock(_hold_mutex);
        _held = false;
        ++_releases;
        _hold_cv.notify_all();
    }
    void set_update(const Json& j) {
        std::lock_guard lock(_mutex);
        _update = j;
    }
    void set_quick(const Json& j) {
        std::lock_guard lock(_mutex);
        _quick = j;
    }
    std::vector<Request> requests(const std::string& path) const {
        std::lock_guard lock(_mutex);
        std::vector<Request> out;
        for (const Request& r : _requests)
            if (r.path == path)
                out.push_back(r);
        return out;
    }

private:
    void record(const httplib::Request& req) {
        Request r{req.method, req.path, {}};
        for (const auto& [k, v] : req.params)
            r.form.emplace(k, v);
        std::lock_guard lock(_mutex);
        _requests.push_back(std::move(r));
    }
    // Waits for the release counter to change rather than for _held to clear. If a test releases
    // and at once holds again, _held is true when the waiter wakes, but the counter has gone from
    // 0 to 1, so the old request still goes through.
    void wait_while_held() {
        std::unique_lock lock(_hold_mutex);
        if (!_held) return;
        const std::uint64_t began = _releases;
        _hold_cv.wait_for(lock, std::chrono::seconds(20), [&] { return _releases != began; });
    }
    // Takes a reference so that the copy is made here, under the lock, and not by the caller
    // before it.
    Json answer(const Json& j) {
        std::lock_guard lock(_mutex);
        return j;
    }

    httplib::Server _server;
    std::thread _thread;
    mutable std::mutex _mutex;
    std::vector<Request> _requests;
    Json _list;
    std::vector<Json> _lists;
    Json _update;
    Json _quick;
    std::mutex _hold_mutex;
    std::condition_variable _hold_cv;
    bool _held = false;
    std::uint64_t _releases = 0;
};

inline Shop* shop = nullptr; // the one main() starts

inline const std::string UPDATE = "/tenant/orders/update-api";
inline const std::string LIST = "/api/deliverymen/list";
inline const std::string QUICK = "/tenant/deliverymen/quick-store";

// A missing field gives "<absent>", which keeps it apart from one sent empty.
inline std::string field(const Request& r, const std::string& key) {
    auto it = r.form.find(key);
    return it == r.form.end() ? std::string("<absent>") : it->second;
}

inline OrderPtr make_order(qint64 id = 7, OptText name = QStringLiteral("Ana Lima"), double total = 1234.5) {
    auto o = std::make_shared<Order>();
    o->id = id;
    o->customer_name = std::move(name);
    o->total = total;
    o->status = QStringLiteral("ready");
    return o;
}

class Dialogs : public ::testing::Test {
protected:
    void SetUp() override { shop->reset(); }
    void TearDown() override { shop->release_updates(); }
    // Must stay declared before `api`, whose initializer uses it.
    std::shared_ptr<ApiClient> client = std::make_shared<ApiClient>();
    ApiRunner api{client};
};

} // namespace dialog_shop
