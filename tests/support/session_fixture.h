#pragma once

// What the HTTP session and sign-in tests share: one loopback service for the
// whole process (main() starts it), a log capture, a sign-in page, and the
// fixture that gives every test an empty server, log and list of waits.

#include "api/client.h"
#include "api/http_session.h"
#include "support/loopback_server.h"

#include <gtest/gtest.h>

#include <QLoggingCategory>
#include <QString>
#include <QStringList>

#include <httplib.h>

#include <chrono>
#include <mutex>
#include <string>
#include <vector>

namespace session_fixture {

using loopback::LoopbackServer;
using loopback::Seen;

using loopback::closed_port;
using loopback::g_server;

// ---------------------------------------------------------------- log capture

inline std::mutex g_log_mutex;
inline QStringList g_log;

inline void capture(QtMsgType, const QMessageLogContext&, const QString& message) {
    std::lock_guard lock(g_log_mutex);
    g_log << message;
}

inline QStringList logged() {
    std::lock_guard lock(g_log_mutex);
    return g_log;
}

inline const std::string TOKEN = "0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef";

inline std::string login_page(const std::string& token = TOKEN) {
    return "<html><body><form method=\"post\" action=\"/login-submit\">\n"
           "<input type=\"hidden\" name=\"csrf_token\" value=\"" +
           token + "\">\n<input name=\"email\"><input name=\"password\" type=\"password\">\n"
                   "</form></body></html>";
}

class SessionTest : public ::testing::Test {
protected:
    void SetUp() override {
        _previous_handler = qInstallMessageHandler(capture);
        QLoggingCategory::setFilterRules(QStringLiteral("korvana.*=true"));
        client.session().set_sleeper([this](std::chrono::milliseconds wait) { waits.push_back(wait.count()); });
        fresh();
    }
    void TearDown() override {
        QLoggingCategory::setFilterRules(QString());
        qInstallMessageHandler(_previous_handler);
    }
    // Empty server, log and waits; the routes every test of the fixture needs.
    void fresh() {
        g_server->reset();
        {
            std::lock_guard lock(g_log_mutex);
            g_log.clear();
        }
        waits.clear();
        install_routes();
    }
    virtual void install_routes() {}

    QString url(const std::string& path) const { return g_server->qbase() + QString::fromStdString(path); }

    ApiClient client;
    HttpSession& session = client.session();
    std::vector<long long> waits;

private:
    QtMessageHandler _previous_handler = nullptr;
};

inline void reply(httplib::Response& res, int status, const std::string& body = "ok",
           const std::string& type = "text/plain") {
    res.status = status;
    res.set_content(body, type.c_str());
}

} // namespace session_fixture
