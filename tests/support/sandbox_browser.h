/*
 * Acts as a web page's client towards a sandbox shop: SandboxTest starts the server, and a Browser
 * made with its port carries the session cookie from one answer to the next request. The usual
 * order is sign_in, then a token from a page, then a form post; update() does the last two. Failed
 * requests come back as empty results, not as exceptions.
 */
#pragma once

// What the sandbox tests share: a minimal browser over real HTTP, and a
// fixture with a fresh sandbox shop on a free loopback port for every test.

#include "sandbox_server.h"

#include <gtest/gtest.h>
#include <httplib.h>

#include <QRegularExpression>

#include <memory>
#include <string>

namespace sandbox_browser {

using sandbox::Options;
using sandbox::SandboxServer;

// A minimal browser: one cookie jar, no automatic redirects, so every 302 is
// visible to the test.
class Browser {
public:
    explicit Browser(int port) : _cli("127.0.0.1", port) {
        _cli.set_connection_timeout(5, 0);
        _cli.set_read_timeout(10, 0);
    }

    httplib::Result get(const std::string& path) {
        auto r = _cli.Get(path.c_str(), headers());
        keep_cookies(r);
        return r;
    }
    httplib::Result post_form(const std::string& path, const httplib::Params& form) {
        auto r = _cli.Post(path.c_str(), headers(), form);
        keep_cookies(r);
        return r;
    }
    httplib::Result post_json(const std::string& path, const Json& body) {
        auto r = _cli.Post(path.c_str(), headers(), body.dump(), "application/json");
        keep_cookies(r);
        return r;
    }
    // Sends the body exactly as given, so a test can post forms that post_form's encoding could
    // not produce.
    httplib::Result post_raw(const std::string& path, const std::string& form_body) {
        auto r = _cli.Post(path.c_str(), headers(), form_body, "application/x-www-form-urlencoded");
        keep_cookies(r);
        return r;
    }
    httplib::Result post_empty(const std::string& path) {
        auto r = _cli.Post(path.c_str(), headers(), "", "application/x-www-form-urlencoded");
        keep_cookies(r);
        return r;
    }

    // The token in the first hidden csrf_token input of a page.
    static std::string token_in(const std::string& html) {
        // Attribute order and the 64 lowercase hex digits must match exactly; otherwise the token
        // is an empty string.
        QRegularExpression re(
            R"re(<input\s+type="hidden"\s+name="csrf_token"\s+value="([a-f0-9]{64})")re");
        auto m = re.match(QString::fromStdString(html));
        return m.hasMatch() ? m.captured(1).toStdString() : std::string();
    }

    std::string fresh_token() {
        auto r = get("/tenant/dashboard");
        return r && r->status == 200 ? token_in(r->body) : std::string();
    }

    bool sign_in(const std::string& email = "demo@korvana.local",
                 const std::string& password = "demo1234") {
        // Loading the page first supplies the token and stores any session cookie that came with
        // it, so the post carries both.
        auto page = get("/login");
        if (!page || page->status != 200) return false;
        auto r = post_form("/login-submit", {{"email", email},
                                             {"password", password},
                                             {"csrf_token", token_in(page->body)}});
        return r && r->status == 302 && r->get_header_value("Location") == "/tenant/dashboard";
    }

    Json json(const std::string& path) {
        auto r = get(path);
        if (!r || r->status != 200) return Json();
        // A body that is not JSON gives a discarded value instead of throwing; a failed request
        // gives null.
        return Json::parse(r->body, nullptr, false);
    }

    // Public, so a test can swap it or empty it; when empty, no Cookie header is sent.
    std::string session;
    std::string last_set_cookie;

private:
    httplib::Headers headers() const {
        httplib::Headers h{{"X-Requested-With", "XMLHttpRequest"}};
        if (!session.empty()) h.emplace("Cookie", "korvana_session=" + session);
        return h;
    }
    void keep_cookies(const httplib::Result& r) {
        if (!r) return;
        std::string c = r->get_header_value("Set-Cookie");
        if (c.empty()) return;
        last_set_cookie = c;
        const std::string prefix = "korvana_session=";
        // For "korvana_session=abc; Path=/" the prefix is 16 long and the semicolon stands at 19,
        // so 3 characters are taken. Without a semicolon the rest of the string is.
        if (c.rfind(prefix, 0) == 0) session = c.substr(prefix.size(), c.find(';') - prefix.size());
    }

    httplib::Client _cli;
};

class SandboxTest : public ::testing::Test {
protected:
    void SetUp() override { start(); }

    // A test may call this again with other options. That replaces the server and the port, so
    // browsers made earlier no longer reach it.
    void start(Options options = {}) {
        server = std::make_unique<SandboxServer>(options);
        port = server->start(0);
        ASSERT_GT(port, 0);
    }

    Json order(int id) const {
        for (const Json& o : server->orders())
            if (o["id"] == id) return o;
        return Json();
    }

    // The answer's HTTP status is added as "_status"; a body that is not an object becomes an
    // empty one to hold it. Null means that no answer came.
    Json update(Browser& b, httplib::Params form, bool with_token = true) {
        if (with_token) form.emplace("csrf_token", b.fresh_token());
        auto r = b.post_form("/tenant/orders/update-api", form);
        if (!r) return Json();
        Json j = Json::parse(r->body, nullptr, false);
        if (!j.is_object()) j = Json::object();
        j["_status"] = r->status;
        return j;
    }

    std::unique_ptr<SandboxServer> server;
    int port = -1;
};

} // namespace sandbox_browser
