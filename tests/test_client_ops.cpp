// Order and store operations of the service client against a loopback service.
#include <gtest/gtest.h>

#include "api/client.h"
#include "api/http_session.h"
#include "support/loopback_server.h"

#include <QApplication>
#include <QLoggingCategory>

#include <httplib.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

namespace {

using loopback::LoopbackServer;
using loopback::Seen;

using loopback::g_server;

// Guards g_log, because Qt runs the message handler on whichever thread logs. capture,
// errors_logged and ClientOps::fresh take it around their access to the list. Both are globals
// since qInstallMessageHandler takes a plain function pointer, which cannot carry the fixture with
// it.
std::mutex g_log_mutex;
QStringList g_log;

// Stands in for Qt's own handler from SetUp to TearDown. It keeps critical messages and drops the
// other types without passing them on, so a warning neither shows up in the test output nor breaks
// a check that nothing was logged.
void capture(QtMsgType type, const QMessageLogContext&, const QString& message) {
    std::lock_guard lock(g_log_mutex);
    if (type == QtCriticalMsg)
        g_log << message;
}

// Returns a copy made under the lock, so callers can loop over it or join it without holding the
// mutex while another thread logs.
QStringList errors_logged() {
    std::lock_guard lock(g_log_mutex);
    return g_log;
}

// For messages whose tail the test does not fix, such as a transport error text. Where the whole
// line is known, the tests use contains() on the list instead, which compares complete lines.
bool logged_starting_with(const QString& prefix) {
    for (const QString& line : errors_logged())
        if (line.startsWith(prefix))
            return true;
    return false;
}

void reply(httplib::Response& res, int status, const std::string& body,
           const std::string& type = "application/json") {
    res.status = status;
    res.set_content(body, type.c_str());
}

// The lambda captures by value, so the handler owns its status, body and type and can be built
// from temporaries: it runs later, when a request arrives. It gives the same answer on each call,
// which is how a 503 or 500 lasts through all the retries.
httplib::Server::Handler answer(int status, std::string body, std::string type = "application/json") {
    return [=](const httplib::Request&, httplib::Response& res) { reply(res, status, body, type); };
}

// Pads the number on the left with 'f' to 64 characters: 7 gives 63 f's and "7", 99 gives 62 f's
// and "99". Different numbers give different tokens, so a request body shows which dashboard visit
// its token came from.
std::string token_for(int n) {
    std::string t = std::to_string(n);
    return std::string(64 - t.size(), 'f') + t;
}

// googletest builds a new fixture for each test, so client, waits and dashboards start anew there.
// g_server and g_log outlive a test, which is why SetUp ends with fresh(). Table tests that count
// requests or log lines per row call fresh() again for each row; the client and its session are
// kept between those rows.
class ClientOps : public ::testing::Test {
protected:
    void SetUp() override {
        _previous_handler = qInstallMessageHandler(capture);
        // The replacement sleeper notes the wait in milliseconds and returns at once, so the rows
        // that use up their retries do not spend real time on the pauses.
        client.session().set_sleeper([this](std::chrono::milliseconds w) { waits.push_back(w.count()); });
        fresh();
    }
    // Empty server, log and waits; each dashboard visit hands out a new token.
    void fresh() {
        // The reset has to come before the dashboard route is set, as it empties the server. For
        // the same reason a test that calls fresh() must register its own routes afterwards.
        g_server->reset();
        {
            std::lock_guard lock(g_log_mutex);
            g_log.clear();
        }
        waits.clear();
        dashboards = 0;
        // Counts the visit and hands out the token of that number, so the first write after
        // fresh() carries token_for(1). The number is taken once into n, so the token matches the
        // visit even if another request comes in meanwhile.
        g_server->on("GET", "/tenant/dashboard", [this](auto&, auto& res) {
            const int n = ++dashboards;
            reply(res, 200,
                  "<form><input type=\"hidden\" name=\"csrf_token\" value=\"" + token_for(n) + "\"></form>",
                  "text/html");
        });
    }
    // Puts back the handler found in SetUp, so messages logged after this test no longer land in
    // g_log.
    void TearDown() override { qInstallMessageHandler(_previous_handler); }

    // Takes the place of the dashboard route set by fresh(), so it must be called after it. This
    // answer does not advance dashboards.
    void no_token_on_dashboard() {
        g_server->on("GET", "/tenant/dashboard", answer(200, "<p>painel sem token</p>", "text/html"));
    }

    ApiClient client;
    std::vector<long long> waits;
    // Atomic because the request handler increments it while the test body reads it from its own
    // thread.
    std::atomic<int> dashboards = 0;

private:
    QtMessageHandler _previous_handler = nullptr;
};

// ---------------------------------------------------------------- fetch_orders

TEST_F(ClientOps, FetchOrdersTurnsEachAnswerIntoAnEnvelope) {
    // An explicit empty array: a default Json is null, and null does not equal [].
    const Json empty = Json::array();
    // One row per kind of answer. A 503 is tried four times, the first request and three retries,
    // while 404, 202 and a body that is not JSON are tried once. Any status other than 200 counts
    // as an error, even 202 with a well-formed list.
    struct Case {
        const char* what;
        int status;
        std::string body;
        std::string type;
        Json expected;          // null: transport failure, compared by shape
        std::string log_prefix; // empty: nothing logged
        size_t tries;
    } cases[] = {
        {"orders with server time", 200, R"({"orders":[{"id":7,"status":"pending"}],"server_time":"2024-05-01 12:00:00"})",
         "application/json",
         Json{{"success", true}, {"orders", Json::parse(R"([{"id":7,"status":"pending"}])")}, {"server_time", "2024-05-01 12:00:00"}},
         "", 1},
        {"empty list, no server time", 200, R"({"orders":[]})", "application/json",
         Json{{"success", true}, {"orders", empty}, {"server_time", nullptr}}, "", 1},
        {"error first", 200, R"({"orders":[{"id":1}],"error":"Loja não encontrada"})", "application/json",
         Json{{"success", false}, {"orders", empty}, {"error", "Loja não encontrada"}}, "", 1},
        {"neither key", 200, R"({"pedidos":[]})", "application/json",
         Json{{"success", false}, {"orders", empty}, {"error", "Formato de resposta inválido"}},
         R"(Resposta inesperada: {"pedidos":[]})", 1},
        {"a list", 200, R"([{"id":1}])", "application/json",
         Json{{"success", false}, {"orders", empty}, {"error", "Formato de resposta inválido"}},
         "Resposta inesperada: ", 1},
        {"orders not a list", 200, R"({"orders":"nenhum"})", "application/json",
         Json{{"success", false}, {"orders", empty}, {"error", "Formato de resposta inválido"}},
         "Resposta inesperada: ", 1},
        {"not found", 404, R"({"orders":[]})", "application/json",
         Json{{"success", false}, {"orders", empty}, {"error", "HTTP 404"}}, "Erro HTTP 404", 1},
        {"accepted but not OK", 202, R"({"orders":[]})", "application/json",
         Json{{"success", false}, {"orders", empty}, {"error", "HTTP 202"}}, "Erro HTTP 202", 1},
        {"unavailable until the retries run out", 503, "{}", "application/json", Json(), "Erro ao buscar pedidos: ", 4},
        {"not JSON", 200, "<html>login</html>", "text/html", Json(), "Erro ao buscar pedidos: ", 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Without this, the requests and log lines of earlier rows would add to this row's counts.
        fresh();
        g_server->on("GET", "/api/orders/list", answer(c.status, c.body, c.type));

        const Json result = client.fetch_orders();

        // The text of a transport failure is not fixed by the table, so this branch checks the
        // shape of the envelope and then that the logged line is exactly the prefix followed by
        // the same text the caller got.
        if (c.expected.is_null()) {
            EXPECT_EQ(result["success"], false);
            EXPECT_EQ(result["orders"], empty);
            ASSERT_TRUE(result["error"].is_string());
            const QString error = QString::fromStdString(result["error"].get<std::string>());
            EXPECT_FALSE(error.isEmpty());
            EXPECT_FALSE(error.startsWith(QLatin1String("Erro ao"))); // the description alone
            EXPECT_TRUE(errors_logged().contains(QString::fromStdString(c.log_prefix) + error))
                << errors_logged().join('\n').toStdString();
        } else {
            // Compares the whole envelope, so a missing or extra member fails too. With no server
            // time in the answer, for example, server_time must still be there, as null.
            EXPECT_EQ(result, c.expected) << result.dump();
        }
        // An empty prefix stands for a row that must log no critical message.
        if (c.log_prefix.empty()) {
            EXPECT_TRUE(errors_logged().isEmpty()) << errors_logged().join('\n').toStdString();
        } else {
            EXPECT_TRUE(logged_starting_with(QString::fromStdString(c.log_prefix)))
                << errors_logged().join('\n').toStdString();
        }
        const auto seen = g_server->seen("GET", "/api/orders/list");
        // Asserted rather than expected, since the next line reads seen[0]. The target there also
        // shows the default arguments of fetch_orders: status "all" and limit 50.
        ASSERT_EQ(seen.size(), c.tries);
        EXPECT_EQ(seen[0].target, "/api/orders/list?status=all&limit=50");
    }
}

// Also pins the default page of fetch_kanban_column, which is 1, and the form encoding of the
// query, where the space in "em preparo" becomes a plus.
TEST_F(ClientOps, ReadOperationsSendTheirQueryInOrder) {
    g_server->on("GET", "/api/orders/list", answer(200, R"({"orders":[]})"));
    g_server->on("GET", "/api/orders/kanban-column", answer(200, R"({"success":true})"));
    client.fetch_orders(QStringLiteral("pending"), 1);
    client.fetch_kanban_column(QStringLiteral("em preparo"), 3);
    client.fetch_kanban_column(QStringLiteral("ready"));
    // Takes the requests of all routes, so the count of three also shows that these reads visit no
    // dashboard for a token and send nothing twice.
    const auto seen = g_server->seen();
    ASSERT_EQ(seen.size(), 3u);
    EXPECT_EQ(seen[0].target, "/api/orders/list?status=pending&limit=1");
    EXPECT_EQ(seen[1].target, "/api/orders/kanban-column?status=em+preparo&page=3");
    EXPECT_EQ(seen[2].target, "/api/orders/kanban-column?status=ready&page=1");
    for (const Seen& s : seen) {
        EXPECT_EQ(s.header("Accept"), "text/html,application/xhtml+xml,application/xml;q=0.9,*/*;q=0.8");
        EXPECT_EQ(s.header("User-Agent"), "Velquorin/2.0");
    }
}

// ---------------------------------------------------------------- operations returning the service's object

struct Operation {
    const char* name;
    std::string method;
    std::string path;
    // Takes the client as an argument so that the table can be built without a fixture and run
    // against the client of whichever test uses it.
    std::function<Json(ApiClient&)> call;
    // Ends just before the error text: a failure must log this prefix followed directly by the
    // envelope's error.
    std::string log_prefix;
    bool order_list; // its failure carries an empty `orders`
    bool writes;     // reads a fresh token first
};

// The table behind the two tests below; a new operation of this kind gets both checks by adding a
// row. The id 42 appears in the call, the path and the log prefix and must agree in all three.
// mark_as_printed is a POST but has writes false: it reads no token, and it is retried on a server
// error as the reads are.
std::vector<Operation> operations() {
    return {
        {"fetch_accepted_orders", "GET", "/api/kitchen/accepted-orders",
         [](ApiClient& c) { return c.fetch_accepted_orders(); }, "Erro ao buscar pedidos para impressão: ", true, false},
        {"mark_as_printed", "POST", "/api/kitchen/mark-printed/42",
         [](ApiClient& c) { return c.mark_as_printed(42); }, "Erro ao marcar pedido #42 como impresso: ", false, false},
        {"update_order_status", "POST", "/tenant/orders/update-api",
         [](ApiClient& c) { return c.update_order_status(42, QStringLiteral("ready")); }, "Erro ao atualizar pedido #42: ",
         false, true},
        {"verify_payment", "POST", "/api/orders/verify-payment/42",
         [](ApiClient& c) { return c.verify_payment(42); }, "Erro ao verificar pagamento #42: ", false, true},
        {"fetch_order_details", "GET", "/api/orders/details/42",
         [](ApiClient& c) { return c.fetch_order_details(42); }, "Erro ao buscar detalhes do pedido #42: ", false, false},
        {"quick_store_deliveryman", "POST", "/tenant/deliverymen/quick-store",
         [](ApiClient& c) { return c.quick_store_deliveryman(QStringLiteral("Rui"), QStringLiteral("11 9")); },
         "Erro ao cadastrar entregador: ", false, true},
        {"toggle_store", "POST", "/tenant/store/toggle", [](ApiClient& c) { return c.toggle_store(true); },
         "Erro ao alternar status da loja: ", false, true},
        {"fetch_kanban_column", "GET", "/api/orders/kanban-column",
         [](ApiClient& c) { return c.fetch_kanban_column(QStringLiteral("ready")); }, "Erro ao carregar coluna ready: ",
         true, false},
        {"fetch_deliverymen", "GET", "/api/deliverymen/list", [](ApiClient& c) { return c.fetch_deliverymen(); },
         "Erro ao buscar entregadores: ", false, false},
    };
}

TEST_F(ClientOps, ServiceObjectIsReturnedUnchanged) {
    // Says success false under HTTP 200: a refusal by the service is an answer, not a failure, so
    // it passes through without being logged. The member z stands before a, and the nested list
    // mixes an integer, a fraction and null, so that sorting or converting members would change
    // the dump.
    const std::string body =
        R"({"success":false,"error":"Pedido já finalizado","z":1,"a":{"b":[1,2.5,null]},"message":"ok"})";
    for (const Operation& op : operations()) {
        SCOPED_TRACE(op.name);
        fresh();
        g_server->on(op.method, op.path, answer(200, body));
        const Json result = op.call(client);
        EXPECT_EQ(result.dump(), Json::parse(body).dump()); // same members, same order
        EXPECT_EQ(g_server->seen(op.method, op.path).size(), 1u);
        // A token is fetched once for each write and not at all for the other operations.
        EXPECT_EQ(g_server->seen("GET", "/tenant/dashboard").size(), op.writes ? 1u : 0u);
        EXPECT_TRUE(errors_logged().isEmpty());
    }
}

TEST_F(ClientOps, ServiceObjectFailuresBecomeEnvelopes) {
    struct Failure {
        const char* what;
        // A full handler rather than a status and body, so that a row can also redirect.
        std::function<void(const httplib::Request&, httplib::Response&)> handler;
        size_t tries;
        std::string error_contains;
        // Zero means the same number as tries. On a 500, fetch_order_details is sent four times
        // but update_order_status once.
        size_t write_tries = 0; // when a write is sent a different number of times
    } failures[] = {
        {"not found", answer(404, R"({"success":false})"), 1, "404"},
        // A write that may have been carried out is not sent again.
        {"server error until the retries run out", answer(500, R"({"success":true})"), 4, "500", 1},
        {"HTML instead of JSON", answer(200, "<html>Entrar</html>", "text/html"), 1, "JSON"},
        {"empty answer", answer(200, "", "application/json"), 1, "JSON"},
        {"a JSON list", answer(200, "[1,2]"), 1, "Resposta inválida do servidor"},
        {"a JSON number", answer(200, "7"), 1, "Resposta inválida do servidor"},
        {"session dropped: redirected to the sign-in page",
         [](auto&, auto& res) { res.set_redirect("/login"); }, 1, "JSON"},
    };
    // Runs each of the nine operations against each of the seven failures, 63 combinations, with
    // the server and the log emptied before each one.
    for (const Operation& op : operations()) {
        for (const Failure& f : failures) {
            SCOPED_TRACE(std::string(op.name) + ": " + f.what);
            fresh();
            g_server->on(op.method, op.path, f.handler);
            // Needed by the redirect row: the client follows the redirect, gets this page with
            // status 200, and the failure then shows up as a body that is not JSON.
            g_server->on("GET", "/login", answer(200, "<form>Entrar</form>", "text/html"));

            const Json result = op.call(client);

            ASSERT_TRUE(result.is_object());
            // The default is true, so an envelope without a success member fails here as well.
            EXPECT_EQ(result.value("success", true), false);
            // Must hold before the next statement, since converting a member that is not a string
            // would throw.
            ASSERT_TRUE(result.contains("error") && result["error"].is_string()) << result.dump();
            const std::string error = result["error"];
            EXPECT_NE(error.find(f.error_contains), std::string::npos) << error;
            // Checked in both directions: the list operations must carry orders, and the others
            // must not.
            EXPECT_EQ(result.contains("orders"), op.order_list);
            if (op.order_list) {
                EXPECT_EQ(result["orders"], Json::array());
            }
            EXPECT_TRUE(errors_logged().contains(QString::fromStdString(op.log_prefix + error)))
                << errors_logged().join('\n').toStdString();
            // write_tries applies if the operation reads a token and the row sets it. On a 500,
            // toggle_store is therefore expected once and mark_as_printed four times.
            EXPECT_EQ(g_server->seen(op.method, op.path).size(),
                      op.writes && f.write_tries ? f.write_tries : f.tries);
            }
    }
}

// ---------------------------------------------------------------- writes

TEST_F(ClientOps, UpdateOrderStatusFormFields) {
    struct Case {
        const char* what;
        std::function<Json(ApiClient&)> call;
        std::string fields; // before the token
    } cases[] = {
        {"status only", [](ApiClient& c) { return c.update_order_status(5, QStringLiteral("accepted")); },
         "order_id=5&status=accepted"},
        {"with courier", [](ApiClient& c) { return c.update_order_status(5, QStringLiteral("delivery"), 9); },
         "order_id=5&status=delivery&deliveryman_id=9"},
        {"courier zero", [](ApiClient& c) { return c.update_order_status(5, QStringLiteral("delivery"), 0); },
         "order_id=5&status=delivery"},
        {"cancel with reasons",
         [](ApiClient& c) {
             // The id does not fit in 32 bits, so it shows that the whole path down to the form
             // field keeps 64. The reason contains an ampersand, a semicolon and a percent sign,
             // which would split or corrupt the form body if they were not escaped.
             return c.update_order_status(123456789012, QStringLiteral("cancelled"), std::nullopt,
                                          QStringLiteral("outros"), QStringLiteral("Cliente desistiu & saiu; 100% certo"));
         },
         "order_id=123456789012&status=cancelled&cancel_reason_code=outros&custom_cancel_reason="
         "Cliente+desistiu+%26+saiu%3B+100%25+certo"},
        {"empty reasons left out",
         [](ApiClient& c) {
             // Null strings leave their fields out altogether rather than sending them empty, just
             // as courier 0 in an earlier row sends no deliveryman_id.
             return c.update_order_status(5, QStringLiteral("cancelled"), std::nullopt, QString(), QString());
         },
         "order_id=5&status=cancelled"},
        {"code only",
         [](ApiClient& c) {
             return c.update_order_status(5, QStringLiteral("cancelled"), 3, QStringLiteral("cliente_desistiu"));
         },
         "order_id=5&status=cancelled&deliveryman_id=3&cancel_reason_code=cliente_desistiu"},
    };
    // Set once, with no fresh() inside the loop: requests pile up over the rows, so n is at the
    // same time the number of posts and the number of the newest token.
    g_server->on("POST", "/tenant/orders/update-api", answer(200, R"({"success":true})"));
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The inner parentheses keep the commas of the Json initialiser from being read as macro
        // arguments.
        EXPECT_EQ(c.call(client), (Json{{"success", true}}));
        const auto posts = g_server->seen("POST", "/tenant/orders/update-api");
        // Increments n before the token check uses it. In the third row there must be three posts,
        // and the last must carry token_for(3).
        ASSERT_EQ(posts.size(), static_cast<size_t>(++n));
        // A fresh token per write: the one the latest dashboard visit gave.
        EXPECT_EQ(posts.back().body, c.fields + "&csrf_token=" + token_for(n));
        EXPECT_EQ(posts.back().header("Content-Type"), "application/x-www-form-urlencoded");
        EXPECT_EQ(posts.back().header("X-Requested-With"), "XMLHttpRequest");
    }
    // Six rows, six dashboard visits: no write reuses an earlier token or reads two.
    EXPECT_EQ(dashboards, n);
}

TEST_F(ClientOps, OtherWritesBodies) {
    g_server->on("POST", "/api/orders/verify-payment/8", answer(200, R"({"success":true,"message":"Pago"})"));
    g_server->on("POST", "/tenant/deliverymen/quick-store", answer(200, R"({"success":true})"));
    g_server->on("POST", "/tenant/store/toggle", answer(200, R"({"success":true})"));
    g_server->on("POST", "/api/kitchen/mark-printed/8", answer(200, R"({"success":true})"));

    // The order of these calls fixes the tokens expected below: verify_payment gets 1, the two
    // couriers 2 and 3, the two toggles 4 and 5. Moving or adding a write here shifts the numbers
    // after it.
    EXPECT_EQ(client.verify_payment(8)["message"], "Pago");
    client.quick_store_deliveryman(QStringLiteral("João Silva"), QStringLiteral("(11) 99999-0000"));
    client.quick_store_deliveryman(QStringLiteral("Ana"), QStringLiteral("1"), false);
    client.toggle_store(false);
    client.toggle_store(true);
    client.mark_as_printed(8);

    const auto verify = g_server->seen("POST", "/api/orders/verify-payment/8");
    ASSERT_EQ(verify.size(), 1u);
    EXPECT_EQ(verify[0].body, "csrf_token=" + token_for(1));
    EXPECT_EQ(verify[0].header("X-Requested-With"), "XMLHttpRequest");

    const auto couriers = g_server->seen("POST", "/tenant/deliverymen/quick-store");
    ASSERT_EQ(couriers.size(), 2u);
    // The third argument of quick_store_deliveryman defaults to true, hence
    // receives_delivery_fee=1 here and 0 for the second courier. Accented letters are sent as
    // percent-encoded UTF-8 and the brackets are escaped, while the hyphen stays as it is.
    EXPECT_EQ(couriers[0].body, "name=Jo%C3%A3o+Silva&phone=%2811%29+99999-0000&receives_delivery_fee=1&is_temporary=1"
                                "&csrf_token=" + token_for(2));
    EXPECT_EQ(couriers[1].body, "name=Ana&phone=1&receives_delivery_fee=0&is_temporary=1&csrf_token=" + token_for(3));

    const auto toggles = g_server->seen("POST", "/tenant/store/toggle");
    ASSERT_EQ(toggles.size(), 2u);
    EXPECT_EQ(toggles[0].header("Content-Type"), "application/json");
    EXPECT_EQ(toggles[0].header("X-Requested-With"), "XMLHttpRequest");
    const Json closing = Json::parse(toggles[0].body);
    // The service gets a real JSON boolean, not 0 or the string "false".
    EXPECT_TRUE(closing["open"].is_boolean());
    // Parsing and dumping again evens out any blanks in the body but keeps the member order, so
    // open must come before the token. Unlike the form writes, this one carries its token inside
    // the JSON object.
    EXPECT_EQ(closing.dump(), R"({"open":false,"csrf_token":")" + token_for(4) + "\"}");
    EXPECT_EQ(Json::parse(toggles[1].body)["open"], true);

    const auto printed = g_server->seen("POST", "/api/kitchen/mark-printed/8");
    ASSERT_EQ(printed.size(), 1u);
    EXPECT_EQ(printed[0].body, "");
    // The empty post must still state its length of zero explicitly.
    EXPECT_EQ(printed[0].header("Content-Length"), "0");
    // One verification, two couriers and two toggles.
    EXPECT_EQ(dashboards, 5); // the print confirmation reads no token
}

// A missing token does not hold the write back, whether the page lacks one or cannot be loaded.
// The csrf_token field is then left out, not sent empty.
TEST_F(ClientOps, WritesWithoutATokenAreStillSent) {
    for (int variant = 0; variant < 2; ++variant) {
        SCOPED_TRACE(variant == 0 ? "dashboard without token" : "dashboard failing");
        fresh();
        if (variant == 0)
            no_token_on_dashboard();
        else
            g_server->on("GET", "/tenant/dashboard", answer(502, "fora", "text/html"));
        for (const char* path : {"/tenant/orders/update-api", "/api/orders/verify-payment/3",
                                 "/tenant/deliverymen/quick-store", "/tenant/store/toggle"})
            g_server->on("POST", path, answer(200, R"({"success":true})"));

        client.update_order_status(3, QStringLiteral("ready"));
        client.verify_payment(3);
        client.quick_store_deliveryman(QStringLiteral("Rui"), QStringLiteral("9"));
        client.toggle_store(false);

        EXPECT_EQ(g_server->seen("POST", "/tenant/orders/update-api").at(0).body, "order_id=3&status=ready");
        // The token is the sole field of this request, so without it there is no body, and no
        // Content-Type is sent either.
        const Seen verify = g_server->seen("POST", "/api/orders/verify-payment/3").at(0);
        EXPECT_EQ(verify.body, "");
        EXPECT_EQ(verify.header("Content-Type"), "<absent>");
        EXPECT_EQ(g_server->seen("POST", "/tenant/deliverymen/quick-store").at(0).body,
                  "name=Rui&phone=9&receives_delivery_fee=1&is_temporary=1");
        EXPECT_EQ(g_server->seen("POST", "/tenant/store/toggle").at(0).body, R"({"open":false})");
    }
}

TEST_F(ClientOps, WriteRedirectedToSignInPageFailsWithoutCrashing) {
    // The dashboard itself now leads to the sign-in page, which still has a form token.
    g_server->on("GET", "/tenant/dashboard", [](auto&, auto& res) { res.set_redirect("/login"); });
    // Token 99 is far from the numbers the dashboard counter would hand out, so finding it in the
    // posted body proves it was read from the page the redirect led to.
    g_server->on("GET", "/login",
                 answer(200, "<input type=\"hidden\" name=\"csrf_token\" value=\"" + token_for(99) + "\">", "text/html"));
    // The write is redirected too, so its final answer is the sign-in HTML. That has to become an
    // ordinary failure envelope and a log line rather than an exception.
    g_server->on("POST", "/tenant/orders/update-api", [](auto&, auto& res) { res.set_redirect("/login"); });

    const Json result = client.update_order_status(11, QStringLiteral("ready"));

    EXPECT_EQ(result["success"], false);
    EXPECT_NE(result["error"].get<std::string>().find("JSON"), std::string::npos) << result.dump();
    EXPECT_TRUE(logged_starting_with(QStringLiteral("Erro ao atualizar pedido #11: ")));
    EXPECT_EQ(g_server->seen("POST", "/tenant/orders/update-api").at(0).body,
              "order_id=11&status=ready&csrf_token=" + token_for(99));
}

// ---------------------------------------------------------------- fetch_store_status

TEST_F(ClientOps, StoreStatusFromThePageOrTheProbe) {
    // The marker is isOpen: with optional white space and a lower-case true or false, and the
    // first one on the page wins. Without a usable marker, or with a 404 page, the client probes
    // the order list instead: a readable list counts as open, a failing one as success false. A
    // 503 page ends the attempt with no probe, whatever marker its body holds.
    struct Case {
        const char* what;
        int page_status;
        std::string page;
        int orders_status; // 0: the order list is not configured
        Json expected;
        size_t probes;
    } cases[] = {
        {"open", 200, "<script>init({isOpen: true, id: 3})</script>", 200, Json{{"success", true}, {"is_open", true}}, 0},
        {"closed", 200, "x-data=\"{ isOpen: false }\"", 200, Json{{"success", true}, {"is_open", false}}, 0},
        {"no blank", 200, "{isOpen:true}", 200, Json{{"success", true}, {"is_open", true}}, 0},
        {"line break", 200, "isOpen:\n\t false", 200, Json{{"success", true}, {"is_open", false}}, 0},
        {"first marker taken", 200, "isOpen: false; isOpen: true", 200, Json{{"success", true}, {"is_open", false}}, 0},
        {"capitalised False, list readable", 200, "isOpen: False", 200, Json{{"success", true}, {"is_open", true}}, 1},
        {"capitalised False, list failing", 200, "isOpen: False", 404, Json{{"success", false}, {"is_open", false}}, 1},
        {"no marker, list readable", 200, "<p>Pedidos</p>", 200, Json{{"success", true}, {"is_open", true}}, 1},
        {"page not found, list readable", 404, "isOpen: false", 200, Json{{"success", true}, {"is_open", true}}, 1},
        {"page unreachable", 503, "isOpen: true", 200, Json{{"success", false}, {"is_open", false}}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fresh();
        g_server->on("GET", "/tenant/orders", answer(c.page_status, c.page, "text/html"));
        if (c.orders_status == 200)
            g_server->on("GET", "/api/orders/list", answer(200, R"({"orders":[]})"));
        else
            g_server->on("GET", "/api/orders/list", answer(c.orders_status, "{}"));

        EXPECT_EQ(client.fetch_store_status(), c.expected);

        const auto probes = g_server->seen("GET", "/api/orders/list");
        // Zero probes where the marker settled the matter or the page was unreachable, one
        // otherwise.
        ASSERT_EQ(probes.size(), c.probes);
        if (!probes.empty()) {
            // The probe asks for a single pending order, since whether the list can be read is
            // what counts, not its contents.
            EXPECT_EQ(probes[0].target, "/api/orders/list?status=pending&limit=1");
        }
        if (c.page_status == 503) {
            EXPECT_TRUE(logged_starting_with(QStringLiteral("Erro ao buscar status da loja: ")));
        }
    }
}

} // namespace
