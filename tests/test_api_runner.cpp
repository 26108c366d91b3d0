// The runner that carries the client's operations off the UI thread: the
// order of writes, the lanes, the shared cookies, the lost session, the
// context objects and the abort at exit; and the write-once retry rule.

#include "support/loopback_server.h"

#include "api/api_runner.h"
#include "api/client.h"
#include "api/http_session.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QSignalSpy>

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

using namespace std::chrono_literals;

namespace {

using loopback::LoopbackServer;
using loopback::closed_port;
using loopback::g_server;

void reply_json(httplib::Response& res, const Json& body) {
    res.set_content(body.dump(), "application/json");
}

// The page a write reads its token from: the traces below show it fetched before each POST.
const char* DASHBOARD = "<html><meta name=\"csrf-token\" content=\"tok-1\"></html>";

// Runs the event loop until `done` holds; fails after 20 s.
template <class Pred>
bool spin_until(Pred done) {
    QElapsedTimer timer;
    timer.start();
    // The condition is checked before the clock, so one that already holds passes without any
    // event being handled.
    while (!done()) {
        if (timer.elapsed() > 20000) return false;
        // Continuations are delivered through this thread's event loop, so sleeping here instead
        // would keep the awaited condition from coming true.
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }
    return true;
}

// A gate the server's handlers wait at until the test opens it. A handler
// the client gave up on may still be waking from it after the test ends:
// handlers hold it by a shared pointer.
struct Gate {
    std::mutex mutex;
    std::condition_variable cv;
    bool open = false;
    // Counts the handlers that have arrived and never goes down, so a test can wait for "one
    // request is at the server". It is atomic because the test thread reads it without the mutex.
    std::atomic<int> waiting = 0;
    void wait(std::chrono::milliseconds at_most) {
        // Counted before the lock is taken. A test that sees the count and releases at once still
        // lets this handler through, because `open` is checked under the lock before any sleep.
        ++waiting;
        std::unique_lock lock(mutex);
        // Returns when the gate opens or the time is up, without telling which, so a test that
        // fails early does not hold a server thread for good.
        cv.wait_for(lock, at_most, [this] { return open; });
    }
    void release() {
        std::lock_guard lock(mutex);
        // The gate stays open from here on: handlers that arrive later pass without waiting.
        open = true;
        cv.notify_all();
    }
};

// Each test gets a new client and a server with three working routes: the dashboard, the order
// list and the status update. A test that needs another answer registers the same method and path
// again, and the sign-in routes are added where they are used.
class RunnerTest : public ::testing::Test {
protected:
    void SetUp() override {
        g_server->reset();
        g_server->on("GET", "/tenant/dashboard",
                     [](auto&, auto& res) { res.set_content(DASHBOARD, "text/html"); });
        g_server->on("GET", "/api/orders/list", [](auto&, auto& res) {
            reply_json(res, Json{{"orders", Json::array()}, {"server_time", nullptr}});
        });
        g_server->on("POST", "/tenant/orders/update-api",
                     [](auto&, auto& res) { reply_json(res, Json{{"success", true}}); });
    }
    // Shared with the runners a test makes. It outlives them, so tests can also use it directly
    // before a runner exists and after it has closed.
    std::shared_ptr<ApiClient> client = std::make_shared<ApiClient>();
};

// All three writes are asked for before the event loop runs, so they queue on one lane. The
// server's record then shows whether the token read and the POST of one write stay together or mix
// with those of the next.
TEST_F(RunnerTest, WritesGoOutInTheOrderAskedEachTokenReadNextToItsPost) {
    ApiRunner runner(client);
    QObject context;
    std::vector<int> answered;
    for (int id : {1, 2, 3}) {
        runner.call(ApiRunner::Lane::Action, &context,
                    [id](ApiClient& api) { return api.update_order_status(id, "ready"); },
                    [&answered, id](const Json& env) {
                        EXPECT_EQ(env.value("success", false), true);
                        answered.push_back(id);
                    });
    }
    ASSERT_TRUE(spin_until([&] { return runner.is_idle(); }));
    EXPECT_EQ(answered, (std::vector<int>{1, 2, 3}));
    std::vector<std::string> trace;
    for (const auto& seen : g_server->seen()) {
        // "order_id=" is nine characters long, so nine past its start is the first digit of the
        // id: "order_id=2" gives "POST 2". One digit is enough for the ids 1 to 3.
        if (seen.method == "POST")
            trace.push_back("POST " + std::string(1, seen.body[seen.body.find("order_id=") + 9]));
        else
            trace.push_back(seen.method + " " + seen.path);
    }
    EXPECT_EQ(trace, (std::vector<std::string>{"GET /tenant/dashboard", "POST 1",
                                                "GET /tenant/dashboard", "POST 2",
                                                "GET /tenant/dashboard", "POST 3"}));
}

// One request is held at the server on its own lane, then a write is asked for on the action lane.
// The write has to finish while the other is still held, and both have to carry the cookie the
// client had before the runner was made.
TEST_F(RunnerTest, AnActionGoesOutWhileAPollOrAConfirmationIsStalledAndCookiesAreShared) {
    struct Case {
        const char* name;
        ApiRunner::Lane lane;
        std::string method, path;
        ApiRunner::Job job;
        Json answer;
    };
    const std::vector<Case> cases = {
        {"poll", ApiRunner::Lane::Poll, "GET", "/api/orders/list",
         [](ApiClient& api) { return api.fetch_orders(); }, Json{{"orders", Json::array()}}},
        {"confirm", ApiRunner::Lane::Confirm, "POST", "/api/kitchen/mark-printed/7",
         [](ApiClient& api) { return api.mark_as_printed(7); }, Json{{"success", true}}},
    };
    g_server->on("GET", "/set", [](auto&, auto& res) {
        res.set_header("Set-Cookie", "sessao=abc; Path=/");
        res.set_content("ok", "text/plain");
    });
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The server is reset per test, not per case, so the second case has to skip what the
        // first one left in the record.
        const std::size_t before = g_server->seen().size();
        const auto gate = std::make_shared<Gate>();
        g_server->on(c.method, c.path, [gate, answer = c.answer](auto&, auto& res) {
            gate->wait(20s);
            reply_json(res, answer);
        });
        // The signed-in client got its cookie before the runner existed.
        (void)client->session().get(QString::fromStdString(g_server->base() + "/set"), 5);

        ApiRunner runner(client);
        QObject context;
        bool stalled_done = false, acted = false;
        runner.call(c.lane, &context, c.job, [&](const Json&) { stalled_done = true; });
        // Waits until the request really is at the server. Otherwise the action might go out first
        // and the test would show nothing about overlap.
        ASSERT_TRUE(spin_until([&] { return gate->waiting.load() == 1; }));
        runner.call(ApiRunner::Lane::Action, &context,
                    [](ApiClient& api) { return api.update_order_status(9, "accepted"); },
                    [&](const Json& env) { acted = env.value("success", false) == true; });
        ASSERT_TRUE(spin_until([&] { return acted; }));
        EXPECT_FALSE(stalled_done);
        // A request that has been sent but not answered still counts as pending on its lane.
        EXPECT_EQ(runner.pending(c.lane), 1);
        gate->release();
        ASSERT_TRUE(spin_until([&] { return stalled_done; }));

        const auto seen = g_server->seen();
        for (std::size_t i = before; i < seen.size(); ++i) {
            // This request fetches the cookie, so it need not carry it yet. The others must,
            // including the dashboard read the action makes for its token.
            if (seen[i].path == "/set") continue;
            SCOPED_TRACE(seen[i].method + " " + seen[i].path);
            EXPECT_EQ(seen[i].header("Cookie"), "sessao=abc");
        }
    }
}

// Priority reorders only what is still queued on the lane. A request already under way is not
// overtaken, and within one priority the order of asking stays.
TEST_F(RunnerTest, OnALaneTheOperatorsRequestsGoBeforeQueuedAutomaticOnes) {
    // The first write is held at the service; behind it wait two automatic
    // writes, then the operator asks for two of their own.
    const auto gate = std::make_shared<Gate>();
    g_server->on("POST", "/tenant/orders/update-api", [gate](auto&, auto& res) {
        // Only the first write is held: by the time the later ones arrive the count is already 1,
        // so they are answered at once.
        if (gate->waiting.load() == 0) gate->wait(20s);
        reply_json(res, Json{{"success", true}});
    });
    ApiRunner runner(client);
    QObject context;
    using Priority = ApiRunner::Priority;
    auto write = [&](int id, Priority priority) {
        runner.call(ApiRunner::Lane::Action, &context,
                    [id](ApiClient& api) { return api.update_order_status(id, "accepted"); },
                    [](const Json&) {}, priority);
    };
    write(1, Priority::Automatic);
    // Write 1 has to be at the server before the others are queued. Were it still waiting in the
    // queue, the operator's writes could pass it and the expected order would not hold.
    ASSERT_TRUE(spin_until([&] { return gate->waiting.load() == 1; }));
    write(2, Priority::Automatic);
    write(3, Priority::Automatic);
    write(4, Priority::Operator);
    write(5, Priority::Operator);
    gate->release();
    ASSERT_TRUE(spin_until([&] { return runner.is_idle(); }));
    std::vector<char> order;
    for (const auto& seen : g_server->seen("POST", "/tenant/orders/update-api"))
        order.push_back(seen.body[seen.body.find("order_id=") + 9]);
    // Write 1 was under way, 4 and 5 are the operator's, and 2 and 3 are the automatic ones that
    // were asked for earlier but had to let them pass.
    EXPECT_EQ(order, (std::vector<char>{'1', '4', '5', '2', '3'}));
}

// A redirect to the sign-in page counts as a lost session only if the request left after the last
// sign-in. Otherwise a slow poll from the old session would throw the operator out of the new one.
TEST_F(RunnerTest, ALostAnswerToARequestSentBeforeTheLastSignInIsNoLoss) {
    // The order list is held until the sign-in is done, then sends the
    // request to the sign-in page: it left in the old session.
    const auto gate = std::make_shared<Gate>();
    g_server->on("GET", "/api/orders/list", [gate](auto&, auto& res) {
        gate->wait(20s);
        res.status = 302;
        res.set_header("Location", "/login");
    });
    g_server->on("GET", "/login", [](auto&, auto& res) {
        res.set_content("<form><input type=\"hidden\" name=\"csrf_token\" value=\"" + std::string(64, 'a') +
                            "\"></form>",
                        "text/html");
    });
    g_server->on("POST", "/login-submit", [](auto&, auto& res) {
        // The redirect target tells the outcome: the dashboard is a sign-in that worked, while
        // /login with an error, as in the jar test below, is a refusal.
        res.status = 302;
        res.set_header("Location", "/tenant/dashboard");
    });
    ApiRunner runner(client);
    QSignalSpy lost(&runner, &ApiRunner::session_was_lost);
    QObject context;
    std::string old_answer;
    runner.call(ApiRunner::Lane::Poll, &context, [](ApiClient& api) { return api.fetch_orders(); },
                [&](const Json& env) { old_answer = env.value("error", ""); });
    // The poll has to have left before the sign-in is asked for, or it would belong to the new
    // session.
    ASSERT_TRUE(spin_until([&] { return gate->waiting.load() == 1; }));
    bool signed_in = false;
    runner.sign_in(&context, "loja@exemplo.com", "segredo1",
                   [&](const Json& env) { signed_in = env.value("success", false) == true; });
    // The sign-in finishes while the poll is still held, so it does not wait for the poll lane.
    ASSERT_TRUE(spin_until([&] { return signed_in; }));
    gate->release();
    ASSERT_TRUE(spin_until([&] { return runner.is_idle(); }));
    EXPECT_EQ(old_answer, "Sessão expirada") << "its continuation hears what happened";
    // The stale answer reaches its own caller as an error but raises no signal and leaves the
    // runner's state alone.
    EXPECT_EQ(lost.count(), 0);
    EXPECT_FALSE(runner.session_lost());

    // A request sent after the sign-in that meets the sign-in page is a loss.
    runner.call(ApiRunner::Lane::Poll, &context, [](ApiClient& api) { return api.fetch_orders(); },
                [](const Json&) {});
    // The gate is still open, so this second fetch is redirected at once. The server's answer is
    // the same as before and only the time of sending differs.
    ASSERT_TRUE(spin_until([&] { return runner.is_idle(); }));
    EXPECT_EQ(lost.count(), 1);
    EXPECT_TRUE(runner.session_lost());
}

// The sign-in is refused on purpose, as its outcome does not matter here. What counts is the
// Cookie header on the request for the sign-in page, which shows whether the jar was emptied
// before that first step.
TEST_F(RunnerTest, ASignInKeepsOrEmptiesTheCookieJarAsAsked) {
    g_server->on("GET", "/set", [](auto&, auto& res) {
        res.set_header("Set-Cookie", "pagina=1; Path=/");
        res.set_content("ok", "text/plain");
    });
    g_server->on("GET", "/login", [](auto&, auto& res) {
        res.set_content("<form><input type=\"hidden\" name=\"csrf_token\" value=\"" + std::string(64, 'a') +
                            "\"></form>",
                        "text/html");
    });
    g_server->on("POST", "/login-submit", [](auto&, auto& res) {
        res.status = 302;
        res.set_header("Location", "/login?error=invalid_credentials");
    });
    for (const auto jar : {ApiRunner::Jar::Keep, ApiRunner::Jar::Empty}) {
        SCOPED_TRACE(jar == ApiRunner::Jar::Keep ? "keep" : "empty");
        // The record runs on through both passes, so the page requests are counted from here.
        const std::size_t before = g_server->seen("GET", "/login").size();
        (void)client->session().get(QString::fromStdString(g_server->base() + "/set"), 5);
        ApiRunner runner(client);
        QObject context;
        runner.sign_in(&context, "loja@exemplo.com", "errada", [](const Json&) {}, jar);
        ASSERT_TRUE(spin_until([&] { return runner.is_idle(); }));
        const auto pages = g_server->seen("GET", "/login");
        ASSERT_EQ(pages.size(), before + 1);
        // The server's record gives "<absent>" for a header that was not sent, which differs from
        // one sent empty.
        EXPECT_EQ(pages.back().header("Cookie"), jar == ApiRunner::Jar::Keep ? "pagina=1" : "<absent>");
    }
}

// The context is destroyed before the event loop runs again, so the answer cannot have been
// delivered by then. The runner must still become idle: a dropped answer counts as finished, or
// waiting for idle would never end.
TEST_F(RunnerTest, AnAnswerForAClosedContextIsDropped) {
    ApiRunner runner(client);
    bool called = false;
    {
        QObject context;
        runner.call(ApiRunner::Lane::Poll, &context,
                    [](ApiClient& api) { return api.fetch_orders(); },
                    [&called](const Json&) { called = true; });
    }
    ASSERT_TRUE(spin_until([&] { return runner.is_idle(); }));
    EXPECT_FALSE(called);
}

// Destroying the runner has to cut transfers that are under way on several lanes. The context
// outlives the runner here, so it is not a closed context that keeps the continuations from
// running.
TEST_F(RunnerTest, ClosingDuringStalledRequestsAbortsThemAndDeliversNothing) {
    const auto gate = std::make_shared<Gate>();
    g_server->on("GET", "/api/orders/list", [gate](auto&, auto& res) {
        gate->wait(30s);
        reply_json(res, Json{{"orders", Json::array()}});
    });
    QObject context;
    bool called = false;
    QElapsedTimer timer;
    {
        auto runner = std::make_unique<ApiRunner>(client);
        for (auto lane : {ApiRunner::Lane::Poll, ApiRunner::Lane::Action})
            runner->call(lane, &context, [](ApiClient& api) { return api.fetch_orders(); },
                         [&called](const Json&) { called = true; });
        // Both lanes fetch the order list and so meet at the same gate. Two waiting handlers mean
        // that both transfers are under way.
        ASSERT_TRUE(spin_until([&] { return gate->waiting.load() == 2; }));
        // Started as the last step of the block, so what it measures is the runner's destructor.
        // The 15 s limit below lies between a prompt abort and the handlers' 30 s stall.
        timer.start();
    }
    // The transfers were cut, not waited out: well inside the server's stall.
    EXPECT_LT(timer.elapsed(), 15000);
    // Gives an answer that was queued before the close the chance to arrive, so that a wrong
    // delivery would show up in the next check.
    QCoreApplication::processEvents();
    EXPECT_FALSE(called);
    gate->release();
    // The signed-in client works on after the runner is gone.
    g_server->on("GET", "/api/orders/list",
                 [](auto&, auto& res) { reply_json(res, Json{{"orders", Json::array()}}); });
    // The abort belongs to the closed runner and must not stick to the shared client, whose next
    // request has to succeed.
    EXPECT_EQ(client->fetch_orders().value("success", false), true);
}

// The server asks for a wait of 60 s before the next try. Closing the runner has to end that wait
// early, and it must not send the request again on the way out.
TEST_F(RunnerTest, ARetryWaitIsCutShortAtClose) {
    g_server->on("GET", "/api/orders/list", [](auto&, auto& res) {
        res.status = 503;
        res.set_header("Retry-After", "60");
        res.set_content("ocupado", "text/plain");
    });
    QObject context;
    QElapsedTimer timer;
    {
        ApiRunner runner(client);
        runner.call(ApiRunner::Lane::Poll, &context, [](ApiClient& api) { return api.fetch_orders(); },
                    [](const Json&) {});
        // Once the server has seen the request, its 503 is on the way, and the runner is in the
        // retry wait or about to enter it.
        ASSERT_TRUE(spin_until([&] { return !g_server->seen("GET", "/api/orders/list").empty(); }));
        timer.start();
    }
    EXPECT_LT(timer.elapsed(), 15000);
    // One request in the record means that the interrupted wait was not followed by another try.
    EXPECT_EQ(g_server->seen("GET", "/api/orders/list").size(), 1u);
}

// Three requests on two lanes meet the lost session, two by a redirect and one by a 401. Each
// continuation gets its answer but the signal comes once, so a listener is not asked to sign in
// three times. The second half signs in again and checks that the state and the cookies are
// renewed.
TEST_F(RunnerTest, ARedirectToTheSignInPageIsALostSessionReportedOnce) {
    g_server->on("GET", "/api/orders/list", [](auto&, auto& res) {
        res.status = 302;
        res.set_header("Location", "/login");
    });
    g_server->on("GET", "/api/kitchen/accepted-orders", [](auto&, auto& res) {
        // The other form of a lost session: a plain 401 without a redirect. Its error text is not
        // the redirect's, which is why only two of the three errors are compared below.
        res.status = 401;
        res.set_content("{}", "application/json");
    });
    g_server->on("GET", "/login", [](auto&, auto& res) {
        res.set_content("<form><input type=\"hidden\" name=\"csrf_token\" value=\"" +
                            std::string(64, 'a') + "\"></form>",
                        "text/html");
    });
    ApiRunner runner(client);
    QSignalSpy lost(&runner, &ApiRunner::session_was_lost);
    QObject context;
    std::vector<std::string> errors;
    auto keep = [&errors](const Json& env) { errors.push_back(env.value("error", "")); };
    runner.call(ApiRunner::Lane::Poll, &context, [](ApiClient& api) { return api.fetch_orders(); }, keep);
    runner.call(ApiRunner::Lane::Poll, &context, [](ApiClient& api) { return api.fetch_orders(); }, keep);
    runner.call(ApiRunner::Lane::Print, &context,
                [](ApiClient& api) { return api.fetch_accepted_orders(); }, keep);
    ASSERT_TRUE(spin_until([&] { return runner.is_idle(); }));
    EXPECT_EQ(lost.count(), 1);
    EXPECT_TRUE(runner.session_lost());
    // The single signal does not replace the answers: all three callers still hear back.
    ASSERT_EQ(errors.size(), 3u);
    // The two lanes answer in either order; the redirected ones say why.
    EXPECT_EQ(std::count(errors.begin(), errors.end(), "Sessão expirada"), 2);

    // A sign-in that works ends the lost state and replaces the cookies.
    g_server->on("POST", "/login-submit", [](auto&, auto& res) {
        res.status = 302;
        res.set_header("Set-Cookie", "sessao=nova; Path=/");
        res.set_header("Location", "/tenant/dashboard");
    });
    g_server->on("GET", "/api/orders/list",
                 [](auto&, auto& res) { reply_json(res, Json{{"orders", Json::array()}}); });
    bool signed_in = false;
    runner.sign_in(&context, "loja@exemplo.com", "segredo1",
                   [&](const Json& env) { signed_in = env.value("success", false) == true; });
    ASSERT_TRUE(spin_until([&] { return runner.is_idle(); }));
    ASSERT_TRUE(signed_in);
    EXPECT_FALSE(runner.session_lost());
    // Empties the record, so the next fetch is the only entry and can be read at index 0.
    g_server->reset();
    g_server->on("GET", "/api/orders/list",
                 [](auto&, auto& res) { reply_json(res, Json{{"orders", Json::array()}}); });
    runner.call(ApiRunner::Lane::Poll, &context, [](ApiClient& api) { return api.fetch_orders(); },
                [](const Json&) {});
    ASSERT_TRUE(spin_until([&] { return runner.is_idle(); }));
    ASSERT_EQ(g_server->seen().size(), 1u);
    // The poll lane was already in use before the sign-in, so a lane that is running has to take
    // over the new cookie as well.
    EXPECT_EQ(g_server->seen()[0].header("Cookie"), "sessao=nova");
}

// The counterpart of the test above: here the poll and print lanes have not run yet when the
// sign-in sets the cookie, so they have to pick it up when they start.
TEST_F(RunnerTest, LanesFirstUsedAfterASignInCarryItsCookies) {
    g_server->on("GET", "/login", [](auto&, auto& res) {
        res.set_content("<form><input type=\"hidden\" name=\"csrf_token\" value=\"" +
                            std::string(64, 'a') + "\"></form>",
                        "text/html");
    });
    g_server->on("POST", "/login-submit", [](auto&, auto& res) {
        res.status = 302;
        res.set_header("Set-Cookie", "sessao=primeira; Path=/");
        res.set_header("Location", "/tenant/dashboard");
    });
    g_server->on("GET", "/api/kitchen/accepted-orders",
                 [](auto&, auto& res) { reply_json(res, Json{{"orders", Json::array()}}); });
    // As the sign-in dialog does: only the action lane runs before the board
    // and the printer start theirs.
    ApiRunner runner(client);
    QObject context;
    bool signed_in = false;
    runner.sign_in(&context, "loja@exemplo.com", "segredo1",
                   [&](const Json& env) { signed_in = env.value("success", false) == true; });
    ASSERT_TRUE(spin_until([&] { return runner.is_idle(); }));
    ASSERT_TRUE(signed_in);
    // Drops the sign-in's own requests from the record, which leaves the first request of each new
    // lane to be checked.
    g_server->reset();
    g_server->on("GET", "/api/orders/list",
                 [](auto&, auto& res) { reply_json(res, Json{{"orders", Json::array()}}); });
    g_server->on("GET", "/api/kitchen/accepted-orders",
                 [](auto&, auto& res) { reply_json(res, Json{{"orders", Json::array()}}); });
    runner.call(ApiRunner::Lane::Poll, &context, [](ApiClient& api) { return api.fetch_orders(); },
                [](const Json&) {});
    runner.call(ApiRunner::Lane::Print, &context,
                [](ApiClient& api) { return api.fetch_accepted_orders(); }, [](const Json&) {});
    ASSERT_TRUE(spin_until([&] { return runner.is_idle(); }));
    // Exactly two: neither lane makes a request of its own, such as another sign-in, before its
    // first fetch.
    ASSERT_EQ(g_server->seen().size(), 2u);
    for (const auto& seen : g_server->seen()) {
        SCOPED_TRACE(seen.path);
        EXPECT_EQ(seen.header("Cookie"), "sessao=primeira");
    }
}

// Closing has to cope with lanes that never started, and it must leave the shared client usable in
// both cases.
TEST_F(RunnerTest, ARunnerClosedBeforeAnyRequestLeavesTheClientWorking) {
    {
        ApiRunner runner(client);
        EXPECT_TRUE(runner.is_idle());
    }
    {
        // Only the printer lane started: no client of the runner's was touched.
        ApiRunner runner(client);
        QObject context;
        bool ran = false;
        // run() takes a job that gets no client, unlike call(), and still delivers its result to a
        // continuation on the event loop.
        runner.run(&context, [] { return Json{{"success", true}}; }, [&](const Json&) { ran = true; });
        ASSERT_TRUE(spin_until([&] { return ran; }));
    }
    EXPECT_EQ(client->fetch_orders().value("success", false), true);
}

// ---------------------------------------------------------------- write once

TEST(WriteOnce, AWriteIsRepeatedOnlyWhenItSurelyDidNotReachTheService) {
    // `sends` is how often the server should see the request: 1 means no repeat, 4 means the first
    // send and three repeats.
    struct Case {
        const char* name;
        std::function<void(httplib::Response&)> answer;
        bool is_write;
        std::size_t sends;
    };
    // After a time-out, a 500 or a 502 the service may already have done the work, so a write is
    // not sent again. A 503 or a 429 is taken as a refusal before any work, so even a write is
    // repeated. The slow answer takes 3.5 s against the request's time-out of 1 s.
    const Case cases[] = {
        {"slow answer, write", [](auto& res) { std::this_thread::sleep_for(3500ms); res.set_content("ok", "text/plain"); }, true, 1},
        {"500, write", [](auto& res) { res.status = 500; }, true, 1},
        {"502, write", [](auto& res) { res.status = 502; }, true, 1},
        {"500, read", [](auto& res) { res.status = 500; }, false, 4},
        {"503, write", [](auto& res) { res.status = 503; }, true, 4},
        {"429, write", [](auto& res) { res.status = 429; }, true, 4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        g_server->reset();
        g_server->on("POST", "/write", [&c](auto&, auto& res) { c.answer(res); });
        HttpSession session;
        // The waits between tries return at once, so the cases with four sends take no real
        // waiting time.
        session.set_sleeper([](std::chrono::milliseconds) {});
        HttpRequest request;
        // The "read" case is a POST too, so it is the is_write flag and not the method that
        // decides about the repeat.
        request.method = "POST";
        request.url = QString::fromStdString(g_server->base() + "/write");
        request.body = "a=1";
        request.timeout_s = 1;
        request.is_write = c.is_write;
        // Some cases end in an exception and others in a response. Either will do, as only the
        // number of sends is checked.
        try {
            (void)session.send(request);
        } catch (const TransportError&) {
        }
        EXPECT_EQ(g_server->seen("POST", "/write").size(), c.sends);
    }

    // Nobody listening: the write never left, so it is tried again.
    HttpSession session;
    std::vector<long long> waits;
    // Notes each wait instead of sleeping, so the schedule can be compared without spending the
    // time.
    session.set_sleeper([&waits](std::chrono::milliseconds w) { waits.push_back(w.count()); });
    HttpRequest request;
    request.method = "POST";
    request.url = QStringLiteral("http://127.0.0.1:%1/write").arg(closed_port());
    request.is_write = true;
    try {
        (void)session.send(request);
        ADD_FAILURE() << "no failure";
    } catch (const TransportError& e) {
        // The kind is what makes the repeat allowed: without a connection the service cannot have
        // received the write.
        EXPECT_EQ(e.kind(), TransportError::Kind::NoConnection);
        EXPECT_EQ(e.summary(), QStringLiteral("Sem conexão com o servidor"));
    }
    // Three waits stand for four tries: the first repeat follows at once, the second after 2 s and
    // the third after 4 s.
    EXPECT_EQ(waits, (std::vector<long long>{0, 2000, 4000}));
}

// The same rule seen through the client's own operation: a time-out leaves open whether the
// courier was stored, so the request must not go out twice. The handler counts the store first and
// only then holds its answer.
TEST(WriteOnce, ASlowQuickStoreRegistersTheCourierOnce) {
    g_server->reset();
    g_server->on("GET", "/tenant/dashboard",
                 [](auto&, auto& res) { res.set_content(DASHBOARD, "text/html"); });
    // The server holds its answer until the client has given up, however long
    // a loaded machine makes the client's 10 s time-out take to fire. The
    // handler may outlive the test, so what it shares is held by both.
    struct Stall {
        std::atomic<int> stored = 0;
        std::mutex mutex;
        std::condition_variable released;
        bool client_done = false;
    };
    const auto stall = std::make_shared<Stall>();
    g_server->on("POST", "/tenant/deliverymen/quick-store", [stall](auto&, auto& res) {
        ++stall->stored;
        std::unique_lock lock(stall->mutex);
        // The flag decides, not the notification, so a spurious wake-up does not send the answer
        // early. The 120 s only keep the thread from waiting for good.
        stall->released.wait_for(lock, 120s, [&] { return stall->client_done; });
        res.set_content("{\"success\":true}", "application/json");
    });
    ApiClient api;
    // If the client did try again, it would do so without delay and be counted below.
    api.session().set_sleeper([](std::chrono::milliseconds) {});
    // Runs on the test's thread and returns only once the client has given up, which is why the
    // handler can be released after it.
    const Json env = api.quick_store_deliveryman("Rui", "11999990000");
    {
        std::lock_guard lock(stall->mutex);
        // Set under the mutex, so the change cannot fall between the handler's check of the flag
        // and its sleep, where the notification would be missed.
        stall->client_done = true;
    }
    stall->released.notify_all();
    // The default is true, so an envelope without "success" fails the test instead of passing for
    // a reported error.
    EXPECT_EQ(env.value("success", true), false);
    EXPECT_EQ(env.value("error", ""), "O servidor não respondeu a tempo");
    EXPECT_EQ(stall->stored.load(), 1);
}

} // namespace
