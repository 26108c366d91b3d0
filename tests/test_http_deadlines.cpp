// Every call of the service client against answers that trickle in at one
// byte a second, fast enough for the low-speed check: each try ends at its
// call's time-out, counted for the whole transfer, and the retry policy then
// applies. The deadlines are scaled down so that the table runs in seconds.
#include <gtest/gtest.h>

#include "api/client.h"
#include "api/http_session.h"
#include "support/loopback_server.h"
#include "support/session_fixture.h"

#include <httplib.h>

#include <chrono>
#include <functional>
#include <string>
#include <thread>
#include <vector>

using namespace std::chrono_literals;
using namespace session_fixture;

namespace {

// Every try's deadline is its call's time-out times this: 15 s become 300 ms.
constexpr double SCALE = 0.02;

// Headers at once, then one byte a second for as long as the client listens.
// Bounded, so that a client without a deadline still ends (and fails below).
void trickle(const httplib::Request&, httplib::Response& res) {
    const auto started = std::chrono::steady_clock::now();
    res.set_chunked_content_provider("application/octet-stream",
                                     [started](size_t, httplib::DataSink& sink) {
                                         if (std::chrono::steady_clock::now() - started > 30s) {
                                             sink.done();
                                             return true;
                                         }
                                         if (!sink.write(" ", 1)) return false;
                                         std::this_thread::sleep_for(1s);
                                         return true;
                                     });
}

struct Route {
    const char* method;
    const char* path;
};

// Every address the client reads or writes, the CSRF page and the shop's
// page included.
const Route ROUTES[] = {
    {"GET", "/login"},
    {"POST", "/login-submit"},
    {"GET", "/tenant/dashboard"},
    {"GET", "/tenant/orders"},
    {"GET", "/api/orders/list"},
    {"GET", "/api/kitchen/accepted-orders"},
    {"POST", "/api/kitchen/mark-printed/7"},
    {"POST", "/tenant/orders/update-api"},
    {"POST", "/api/orders/verify-payment/7"},
    {"GET", "/api/orders/details/7"},
    {"POST", "/tenant/deliverymen/quick-store"},
    {"POST", "/tenant/store/toggle"},
    {"GET", "/api/orders/kanban-column"},
    {"GET", "/api/deliverymen/list"},
};

class Deadlines : public SessionTest {
protected:
    void SetUp() override {
        HttpSession::scale_deadlines_for_tests(SCALE);
        SessionTest::SetUp();
    }
    void TearDown() override {
        HttpSession::scale_deadlines_for_tests(1.0);
        SessionTest::TearDown();
    }
    void install_routes() override {
        for (const Route& r : ROUTES) g_server->on(r.method, r.path, trickle);
    }
    // The warning of a try that ran out of time, for that address.
    static bool timed_out_at(const std::string& path) {
        for (const QString& line : logged())
            if (line.contains(QString::fromStdString(path) + QStringLiteral(" -> ")) &&
                line.contains(QLatin1String("timed out"), Qt::CaseInsensitive))
                return true;
        return false;
    }
};

bool failed(const Json& envelope) { return !envelope.value("success", false); }

TEST_F(Deadlines, EveryCallEndsAtItsTimeOutThenTheRetryPolicyApplies) {
    // A read and an unmarked POST are tried four times; a write whose bytes
    // went out is not repeated. Every write first reads the CSRF page, which
    // trickles too: no token, and the write still goes out.
    struct Try {
        const char* method;
        const char* path;
        int tries;
    };
    struct Call {
        const char* name;
        std::function<bool(ApiClient&)> fails;
        std::vector<Try> tries;
    };
    const Try token_page{"GET", "/tenant/dashboard", 4};
    const Call calls[] = {
        {"login", [](ApiClient& c) { return failed(c.login("a@b.c", "x")); }, {{"GET", "/login", 4}}},
        {"fetch_orders", [](ApiClient& c) { return failed(c.fetch_orders()); },
         {{"GET", "/api/orders/list", 4}}},
        {"fetch_accepted_orders", [](ApiClient& c) { return failed(c.fetch_accepted_orders()); },
         {{"GET", "/api/kitchen/accepted-orders", 4}}},
        {"mark_as_printed", [](ApiClient& c) { return failed(c.mark_as_printed(7)); },
         {{"POST", "/api/kitchen/mark-printed/7", 4}}},
        {"update_order_status",
         [](ApiClient& c) { return failed(c.update_order_status(7, QStringLiteral("accepted"))); },
         {token_page, {"POST", "/tenant/orders/update-api", 1}}},
        {"verify_payment", [](ApiClient& c) { return failed(c.verify_payment(7)); },
         {token_page, {"POST", "/api/orders/verify-payment/7", 1}}},
        {"fetch_order_details", [](ApiClient& c) { return failed(c.fetch_order_details(7)); },
         {{"GET", "/api/orders/details/7", 4}}},
        {"quick_store_deliveryman",
         [](ApiClient& c) { return failed(c.quick_store_deliveryman(QStringLiteral("Rui"), QStringLiteral("11"))); },
         {token_page, {"POST", "/tenant/deliverymen/quick-store", 1}}},
        {"toggle_store", [](ApiClient& c) { return failed(c.toggle_store(true)); },
         {token_page, {"POST", "/tenant/store/toggle", 1}}},
        {"fetch_kanban_column",
         [](ApiClient& c) { return failed(c.fetch_kanban_column(QStringLiteral("pending"))); },
         {{"GET", "/api/orders/kanban-column", 4}}},
        {"fetch_deliverymen", [](ApiClient& c) { return failed(c.fetch_deliverymen()); },
         {{"GET", "/api/deliverymen/list", 4}}},
        {"fetch_store_status", [](ApiClient& c) { return failed(c.fetch_store_status()); },
         {{"GET", "/tenant/orders", 4}}},
        {"_get_csrf_token_from_session",
         [](ApiClient& c) { return !c._get_csrf_token_from_session().has_value(); }, {token_page}},
    };
    for (const Call& call : calls) {
        SCOPED_TRACE(call.name);
        fresh();
        EXPECT_TRUE(call.fails(client));
        int retries = 0;
        for (const Try& t : call.tries) {
            SCOPED_TRACE(t.path);
            EXPECT_EQ(g_server->seen(t.method, t.path).size(), static_cast<std::size_t>(t.tries));
            EXPECT_TRUE(timed_out_at(t.path));
            retries += t.tries - 1;
        }
        // The policy's own waits between the tries: 0, 2 and 4 s per read.
        EXPECT_EQ(waits.size(), static_cast<std::size_t>(retries));
        for (const QString& line : logged())
            EXPECT_FALSE(line.contains(QLatin1String("too slow"), Qt::CaseInsensitive)) << line.toStdString();
    }
}

TEST_F(Deadlines, ASignInThatTricklesAtAnyStepEndsWithTheConnectionError) {
    // The page, the form post or the dashboard after it: whichever trickles,
    // the sign-in ends with the connection error, worded as a time-out.
    enum class Step { Page, Form, Dashboard };
    for (const Step step : {Step::Page, Step::Form, Step::Dashboard}) {
        SCOPED_TRACE(static_cast<int>(step));
        fresh();
        if (step != Step::Page)
            g_server->on("GET", "/login", [](auto&, auto& res) { reply(res, 200, login_page(), "text/html"); });
        if (step == Step::Dashboard)
            g_server->on("POST", "/login-submit", [](auto&, auto& res) {
                res.status = 302;
                res.set_header("Location", "/tenant/dashboard");
            });
        const Json result = client.login(QStringLiteral("loja@exemplo.com"), QStringLiteral("segredo"));
        EXPECT_FALSE(result.value("success", true));
        EXPECT_EQ(result.value("error", std::string()), "Erro de conexão: O servidor não respondeu a tempo");
    }
}

} // namespace
