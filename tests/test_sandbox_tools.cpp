// What the sandbox offers tests and the demo: planned faults, the request
// log, the simulated customer and the program's command line.
#include "sandbox_server.h"
#include "support/sandbox_browser.h"

#include <gtest/gtest.h>
#include <httplib.h>
#include <curl/curl.h>

#include <QApplication>
#include <QProcess>
#include <QRegularExpression>

#include <chrono>
#include <fstream>
#include <set>
#include <sstream>

using sandbox::Options;
using sandbox::SandboxServer;
using namespace sandbox_browser;

// The blocks set a fault, then use it up or clear it, so that none is left over for the block that
// follows. The first half uses the C++ calls, the second the admin endpoints.
TEST_F(SandboxTest, FaultsHitTheNamedPathForTheGivenCount) {
    Browser b(port);
    ASSERT_TRUE(b.sign_in());

    // Status 503 for two answers, with a Retry-After of 3. The loop uses up both, so the next
    // request to the same path, at the end of the block, gets 200. The path is matched without its
    // query, which the requests carry and the fault does not name.
    server->inject_status("/api/orders/list", 503, 2, 3);
    for (int i = 0; i < 2; ++i) {
        auto r = b.get("/api/orders/list?status=all&limit=50");
        EXPECT_EQ(r->status, 503);
        EXPECT_EQ(r->get_header_value("Retry-After"), "3");
    }
    EXPECT_EQ(b.get("/api/deliverymen/list")->status, 200) << "another path is untouched";
    EXPECT_EQ(b.get("/api/orders/list?status=all&limit=50")->status, 200);

    // An HTML fault keeps status 200, so a client that looks at the status alone would take the
    // page for data. With exceptions turned off the parser returns a discarded value for it, and
    // the second request, the fault being spent, gets JSON again.
    server->inject_html("/api/kitchen/accepted-orders", 1);
    auto html = b.get("/api/kitchen/accepted-orders");
    EXPECT_EQ(html->status, 200);
    EXPECT_TRUE(Json::parse(html->body, nullptr, false).is_discarded());
    EXPECT_NE(html->get_header_value("Content-Type").find("text/html"), std::string::npos);
    EXPECT_TRUE(Json::parse(b.get("/api/kitchen/accepted-orders")->body, nullptr, false).is_object());

    // A status fault on a write answers before the write happens.
    server->inject_status("/tenant/orders/update-api", 500, 1);
    // The answer is 500 and the order must still be pending. Had the write gone through first, a
    // client that tries again would act on an order already moved on.
    Json failed = update(b, {{"order_id", "1048"}, {"status", "accepted"}});
    EXPECT_EQ(failed["_status"], 500);
    EXPECT_EQ(order(1048)["status"], "pending");
    EXPECT_EQ(update(b, {{"order_id", "1048"}, {"status", "accepted"}})["success"], true)
        << "the connection stays usable after a fault on a request with a body";

    // The delay holds back a normal answer: the status stays 200 and at least 300 ms pass. No
    // upper bound is checked, so a slow machine cannot fail this.
    server->inject_delay("/api/deliverymen/list", 300, 1);
    auto t0 = std::chrono::steady_clock::now();
    EXPECT_EQ(b.get("/api/deliverymen/list")->status, 200);
    EXPECT_GE(std::chrono::steady_clock::now() - t0, std::chrono::milliseconds(300));

    // The star is not tied to one path: the dashboard, which no fault names, gets it. Its count
    // runs down like any other, one 502 and then 200.
    server->inject_status("*", 502, 1);
    EXPECT_EQ(b.get("/tenant/dashboard")->status, 502);
    EXPECT_EQ(b.get("/tenant/dashboard")->status, 200);

    // None of the five faults has been used when they are cleared, so the 200 shows that
    // clear_faults() drops what is left of a count.
    server->inject_status("/tenant/orders", 504, 5);
    server->clear_faults();
    EXPECT_EQ(b.get("/tenant/orders")->status, 200);

    // The same over the admin endpoints, without a session.
    httplib::Client admin("127.0.0.1", port);
    auto set = admin.Post("/__sandbox/fault",
                          Json{{"path", "/api/orders/list"}, {"kind", "status"}, {"status", 429}, {"count", 1}, {"retry_after", 2}}.dump(),
                          "application/json");
    ASSERT_EQ(set->status, 200);
    // The state lists the faults still waiting: one entry now, none once the 429 has been
    // answered. A spent fault leaves the list.
    EXPECT_EQ(Json::parse(admin.Get("/__sandbox/state")->body)["faults"].size(), 1u);
    auto limited = b.get("/api/orders/list");
    EXPECT_EQ(limited->status, 429);
    EXPECT_EQ(limited->get_header_value("Retry-After"), "2");
    EXPECT_TRUE(Json::parse(admin.Get("/__sandbox/state")->body)["faults"].empty());
    // Besides a number of seconds, retry_after takes a text, which must reach the header
    // unchanged. HTTP allows a date there.
    const std::string date = "Wed, 21 Oct 2065 07:28:00 GMT";
    admin.Post("/__sandbox/fault", Json{{"path", "/login"}, {"kind", "status"}, {"status", 503}, {"retry_after", date}}.dump(),
               "application/json");
    EXPECT_EQ(b.get("/login")->get_header_value("Retry-After"), date);
    server->inject_status_retry_text("/login", 503, 1, date);
    EXPECT_EQ(b.get("/login")->get_header_value("Retry-After"), date);
    EXPECT_EQ(admin.Post("/__sandbox/fault", R"({"kind":"bogus"})", "application/json")->status, 400);
    // Three HTML faults for every path are set and cleared before the next request, so that
    // request would fail to give JSON if the clear had done nothing.
    admin.Post("/__sandbox/fault", Json{{"path", "*"}, {"kind", "html"}, {"count", 3}}.dump(), "application/json");
    admin.Post("/__sandbox/clear-faults", "", "application/json");
    EXPECT_EQ(b.json("/api/deliverymen/list")["success"], true);

    auto added = admin.Post("/__sandbox/orders", Json{{"customer_name", "Cliente Admin"}, {"payment_method", "pix"}}.dump(),
                            "application/json");
    // The answer carries the new order's id, and the checks look the order up by it. It starts as
    // pending although the request named no status.
    Json created = Json::parse(added->body);
    EXPECT_EQ(order(created["id"])["customer_name"], "Cliente Admin");
    EXPECT_EQ(order(created["id"])["status"], "pending");
}

TEST_F(SandboxTest, ATrickledAnswerComesAByteASecondForAsLongAsAsked) {
    Browser b(port);
    ASSERT_TRUE(b.sign_in());
    // One answer, trickled for 2500 ms. At a byte a second that makes two or three blanks,
    // depending on whether one goes out at the start; the limit of four below leaves room for
    // timing.
    server->inject_trickle("/api/orders/list", 1, 2500);
    auto slow = b.get("/api/orders/list");
    ASSERT_TRUE(slow);
    EXPECT_EQ(slow->status, 200);
    // A few blanks, one a second, then the end: never the list itself.
    EXPECT_FALSE(slow->body.empty());
    EXPECT_LE(slow->body.size(), 4u);
    EXPECT_EQ(slow->body.find_first_not_of(' '), std::string::npos);
    EXPECT_TRUE(Json::parse(b.get("/api/orders/list")->body, nullptr, false).is_object());
    httplib::Client admin("127.0.0.1", port);
    EXPECT_EQ(admin.Post("/__sandbox/fault", Json{{"path", "/login"}, {"kind", "trickle"}}.dump(),
                         "application/json")->status, 200);
    // Nothing has asked for /login since the fault was set, so it is still waiting when the state
    // is read.
    EXPECT_EQ(Json::parse(admin.Get("/__sandbox/state")->body)["faults"][0]["kind"], "trickle");
}

TEST_F(SandboxTest, RequestLogRecordsWhatTheClientSent) {
    std::string log_path = std::string(std::getenv("TMPDIR") ? std::getenv("TMPDIR") : "/tmp") + "/sandbox-requests.jsonl";
    // Removes the file of an earlier run, so that its lines cannot be taken for this run's.
    std::remove(log_path.c_str());
    Options o;
    o.request_log_path = log_path;
    start(o);
    Browser b(port);
    ASSERT_TRUE(b.sign_in());
    // Empties the log in memory, so the counts below start from zero. The file keeps what it has:
    // the sign-in must still be found there at the end.
    server->clear_requests();

    b.get("/api/orders/list?status=all&limit=50");
    std::vector<sandbox::RequestRecord> log = server->requests();
    ASSERT_EQ(log.size(), 1u) << "recorded before the answer reaches the client";
    EXPECT_EQ(log[0].method, "GET");
    EXPECT_EQ(log[0].path, "/api/orders/list");
    EXPECT_EQ(log[0].query, "status=all&limit=50");
    EXPECT_EQ(log[0].status, 200);
    auto xrw = log[0].headers.find("X-Requested-With");
    ASSERT_NE(xrw, log[0].headers.end());
    EXPECT_EQ(xrw->second, "XMLHttpRequest");

    server->inject_status("/api/orders/list", 503, 1);
    b.get("/api/orders/list");
    // fresh_token() fetches a page itself, so the log reads: the list with 200, the list with 503,
    // the dashboard for the token, then the POST. A request answered by a fault is recorded too,
    // with the status the client got.
    const std::string form = "order_id=1048&status=accepted&csrf_token=" + b.fresh_token();
    b.post_raw("/tenant/orders/update-api", form);
    log = server->requests();
    ASSERT_EQ(log.size(), 4u);
    EXPECT_EQ(log[1].status, 503);
    EXPECT_EQ(log[2].path, "/tenant/dashboard");
    EXPECT_EQ(log[3].method, "POST");
    EXPECT_EQ(log[3].body, form);
    EXPECT_EQ(log[3].status, 200);
    EXPECT_EQ(order(1048)["status"], "accepted");

    // Admin calls stay out of the log; the HTTP view matches the C++ one.
    httplib::Client admin("127.0.0.1", port);
    Json over_http = Json::parse(admin.Get("/__sandbox/requests")->body);
    ASSERT_EQ(over_http.size(), 4u);
    EXPECT_EQ(over_http[3]["path"], "/tenant/orders/update-api");
    EXPECT_EQ(server->requests().size(), 4u);

    // The file holds one JSON line per request, the password masked.
    server->stop();
    // Read after stop(), when the server has no more lines to add.
    std::ifstream in(log_path);
    std::string line, all;
    int lines = 0;
    bool saw_login = false;
    while (std::getline(in, line)) {
        Json j = Json::parse(line, nullptr, false);
        ASSERT_TRUE(j.is_object()) << line;
        ++lines;
        all += line;
        if (j["path"] == "/login-submit") {
            saw_login = true;
            EXPECT_NE(j["body"].get<std::string>().find("password=***"), std::string::npos);
        }
    }
    EXPECT_TRUE(saw_login);
    // The four requests above and at least two from signing in, which clear_requests() left in the
    // file.
    EXPECT_GE(lines, 6);
    // The lines are searched as one text, so the password would be found in any field, not just in
    // the login's body.
    EXPECT_EQ(all.find("demo1234"), std::string::npos);
}

namespace {
// A POST as `curl -X POST URL` sends it: no body and no Content-Length.
long bare_post(const std::string& url, std::string* body = nullptr) {
    CURL* curl = curl_easy_init();
    std::string received;
    curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
    // This changes the method word alone. libcurl otherwise sends what it would send for a GET,
    // which has no body and no Content-Length.
    curl_easy_setopt(curl, CURLOPT_CUSTOMREQUEST, "POST");
    // Ends the call if the server sits waiting for a body that does not come.
    curl_easy_setopt(curl, CURLOPT_TIMEOUT, 20L);
    // The plus sign turns the lambda into a plain function pointer, which a variadic C function
    // needs. Returning fewer bytes than were offered would make libcurl abort the transfer.
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, +[](char* data, size_t size, size_t count, void* out) {
        static_cast<std::string*>(out)->append(data, size * count);
        return size * count;
    });
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &received);
    long status = 0;
    // The status stays 0 when the transfer itself fails, so a caller comparing it with 200 or 400
    // sees a failure.
    if (curl_easy_perform(curl) == CURLE_OK) curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
    curl_easy_cleanup(curl);
    if (body) *body = received;
    return status;
}
} // namespace

TEST_F(SandboxTest, TheDemosHintsWorkAsPrinted) {
    // Every `curl -X POST $URL/__sandbox/...` the demo prints.
    std::ifstream demo(std::string(KORVANA_TEST_DATA_DIR) + "/../../scripts/demo");
    ASSERT_TRUE(demo.is_open());
    std::stringstream text;
    text << demo.rdbuf();
    const QRegularExpression hint(QStringLiteral(R"(curl -X POST \$URL(/__sandbox/[a-z-]+))"));
    std::vector<std::string> paths;
    for (auto it = hint.globalMatch(QString::fromStdString(text.str())); it.hasNext();)
        paths.push_back(it.next().captured(1).toStdString());
    // The whole list is compared, so a new hint of this form in the demo script fails here until
    // it is added and tried below.
    ASSERT_EQ(paths, std::vector<std::string>{"/__sandbox/drop-sessions"});

    Browser b(port);
    ASSERT_TRUE(b.sign_in());
    ASSERT_EQ(b.get("/api/orders/list")->status, 200);
    const std::string base = "http://127.0.0.1:" + std::to_string(port);
    EXPECT_EQ(bare_post(base + paths[0]), 200);
    EXPECT_EQ(b.get("/api/orders/list")->status, 302) << "the session is gone";

    // The other admin POSTs take a bare request too: the resets do their
    // work, the ones that need a body say so in JSON.
    for (const char* reset : {"/__sandbox/clear-faults", "/__sandbox/clear-requests"})
        EXPECT_EQ(bare_post(base + reset), 200) << reset;
    std::string answer;
    EXPECT_EQ(bare_post(base + "/__sandbox/orders", &answer), 200);
    EXPECT_EQ(Json::parse(answer, nullptr, false).value("status", ""), "pending");
    for (const char* needs_body : {"/__sandbox/fault", "/__sandbox/store"}) {
        EXPECT_EQ(bare_post(base + needs_body, &answer), 400) << needs_body;
        // The default is true, so a JSON object without the field fails the check as well.
        EXPECT_EQ(Json::parse(answer, nullptr, false).value("success", true), false) << needs_body;
    }
}

TEST_F(SandboxTest, CustomerSimulatorAndProgram) {
    Options o;
    o.seed_orders = false;
    o.customer_interval_s = 1;
    start(o);
    // Waits up to about five seconds for two orders, which at one a second leaves some slack. With
    // seeding off, the orders seen can come from the simulated customer alone.
    for (int i = 0; i < 50 && server->orders().size() < 2; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    Json orders = server->orders();
    ASSERT_GE(orders.size(), 2u);
    for (const Json& order_record : orders) {
        EXPECT_EQ(order_record["status"], "pending");
        EXPECT_FALSE(order_record["items"].empty());
        EXPECT_FALSE(order_record["customer_name"].get<std::string>().empty());
    }
    server->stop();

    // The program: prints its address, serves, and ends cleanly on SIGTERM.
    QProcess p;
    // Port 0 lets the system choose a free port, so the test has to read the real one from the
    // program's first line.
    p.start(QString(KORVANA_BINARY_DIR) + "/sandbox/korvana-sandbox",
            {"--port", "0", "--no-seed", "--email", "caixa@loja.test", "--password", "s3nha"});
    ASSERT_TRUE(p.waitForStarted(5000));
    QString first;
    // The line may arrive in pieces, so the output is gathered until a line end is seen, for at
    // most 50 waits of 100 ms.
    for (int i = 0; i < 50 && !first.contains('\n'); ++i) {
        p.waitForReadyRead(100);
        first += QString::fromUtf8(p.readAllStandardOutput());
    }
    QRegularExpression re(R"(^korvana-sandbox listening on http://127\.0\.0\.1:(\d+)\n)");
    auto m = re.match(first);
    ASSERT_TRUE(m.hasMatch()) << first.toStdString();
    Browser b(m.captured(1).toInt());
    // The helper's default account must be refused once the command line names another one.
    EXPECT_FALSE(b.sign_in());
    EXPECT_TRUE(b.sign_in("caixa@loja.test", "s3nha"));
    EXPECT_TRUE(b.json("/api/orders/list?status=all&limit=50")["orders"].empty());
    // On Unix this sends SIGTERM. A program killed by the signal would count as crashed, so
    // NormalExit with code 0 shows that it handled the signal and returned.
    p.terminate();
    ASSERT_TRUE(p.waitForFinished(5000));
    EXPECT_EQ(p.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(p.exitCode(), 0);

    QProcess help;
    help.start(QString(KORVANA_BINARY_DIR) + "/sandbox/korvana-sandbox", {"--help"});
    ASSERT_TRUE(help.waitForFinished(5000));
    EXPECT_EQ(help.exitCode(), 0);
    EXPECT_TRUE(help.readAllStandardOutput().contains("--customer-interval"));
}
