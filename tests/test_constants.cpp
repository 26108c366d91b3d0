// The endpoint table and a base URL given with a trailing slash. The base URL
// is read once per process, so this runs in a process of its own whose main()
// sets the variable before anything reads it.
#include <gtest/gtest.h>

#include "api/client.h"
#include "support/loopback_server.h"
#include "utils/constants.h"

#include <QApplication>

#include <cstdlib>
#include <map>
#include <string>

namespace {

// Points at the server on main()'s stack. main() sets it before RUN_ALL_TESTS(), and it stays
// valid while the tests run, so they share one server and its list of seen requests.
loopback::LoopbackServer* g_server = nullptr;

// Builds the same string that main() puts into KORVANA_BASE_URL, so comparing with it shows that
// the slash was not trimmed.
std::string base_with_slash() { return g_server->base() + "/"; }

TEST(Constants, BaseUrlIsTakenVerbatim) {
    EXPECT_EQ(constants::BASE_URL().toStdString(), base_with_slash());
}

TEST(Constants, EveryEndpointIsTheBaseUrlFollowedByItsPath) {
    const std::map<std::string, std::string> paths = {
        {"LOGIN_PAGE", "/login"},
        {"LOGIN_SUBMIT", "/login-submit"},
        {"ORDERS_LIST", "/api/orders/list"},
        {"ACCEPTED_ORDERS", "/api/kitchen/accepted-orders"},
        {"MARK_PRINTED", "/api/kitchen/mark-printed"},
        {"UPDATE_ORDER", "/tenant/orders/update-api"},
        {"VERIFY_PAYMENT", "/api/orders/verify-payment"},
        {"ORDER_DETAILS", "/api/orders/details"},
        {"QUICK_DELIVERYMAN", "/tenant/deliverymen/quick-store"},
        {"TOGGLE_STORE", "/tenant/store/toggle"},
        {"KANBAN_COLUMN", "/api/orders/kanban-column"},
        {"DELIVERYMEN_LIST", "/api/deliverymen/list"},
    };
    const auto& api = constants::API();
    // The equal size makes the check work both ways: a new endpoint not listed here fails on the
    // count, and a listed one that is gone fails in the loop.
    EXPECT_EQ(api.size(), static_cast<qsizetype>(paths.size()));
    for (const auto& [key, path] : paths) {
        SCOPED_TRACE(key);
        ASSERT_TRUE(api.contains(QString::fromStdString(key)));
        // The slash of the base and the slash of the path both stay.
        EXPECT_EQ(api.value(QString::fromStdString(key)).toStdString(), base_with_slash() + path);
    }
}

TEST(Constants, RequestsGoToTheUncorrectedAddress) {
    // The handlers are registered with two slashes because the base ends in one and each path
    // begins with one: base "/" and "/tenant/dashboard" give "//tenant/dashboard".
    g_server->on("GET", "//tenant/dashboard", [](auto&, httplib::Response& res) {
        res.set_content("<meta name=\"csrf-token\" content=\"tok\">", "text/html");
    });
    g_server->on("POST", "//tenant/orders/update-api", [](auto&, httplib::Response& res) {
        res.set_content(R"({"success":true})", "application/json");
    });
    g_server->on("GET", "//tenant/orders", [](auto&, httplib::Response& res) {
        res.set_content("isOpen: true", "text/html");
    });

    ApiClient client;
    EXPECT_EQ(client.update_order_status(4, QStringLiteral("ready"))["success"], true);
    EXPECT_EQ(client.fetch_store_status(), (Json{{"success", true}, {"is_open", true}}));

    std::vector<std::string> targets;
    for (const loopback::Seen& s : g_server->seen())
        targets.push_back(s.method + " " + s.path);
    // The order matters too: the page with the csrf-token is fetched before the POST, and the
    // store status is read last.
    EXPECT_EQ(targets, (std::vector<std::string>{"GET //tenant/dashboard", "POST //tenant/orders/update-api",
                                                 "GET //tenant/orders"}));
}

} // namespace

int main(int argc, char** argv) {
    // The server comes first because its address goes into the variable. It also outlives the
    // application object, which is destroyed before it.
    loopback::LoopbackServer server;
    g_server = &server;
    ::setenv("KORVANA_BASE_URL", (server.base() + "/").c_str(), 1);
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
