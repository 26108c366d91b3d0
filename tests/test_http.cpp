// The HTTP session (headers, cookies, redirects, retries, certificates),
// exercised against real loopback servers.
#include <gtest/gtest.h>

#include "api/client.h"
#include "api/http_session.h"
#include "support/loopback_server.h"
#include "support/session_fixture.h"

#include <QApplication>
#include <QDateTime>
#include <QElapsedTimer>
#include <QLocale>
#include <QLoggingCategory>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimeZone>

#include <httplib.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

using namespace std::chrono_literals;
using namespace session_fixture;

namespace {

// ---------------------------------------------------------------- headers, cookies, connections

TEST_F(SessionTest, SendsTheDefaultHeadersAndLetsARequestReplaceOne) {
    // The route answers both requests alike, so seen[0] and seen[1] differ only by what the client
    // sent, in the order it was sent.
    g_server->on("GET", "/echo", [](auto&, auto& res) { reply(res, 200); });

    session.get(url("/echo"), 5);
    // Accept is among the session's defaults and Referer is not, so this one call covers both
    // replacing a default and adding a header.
    session.get(url("/echo"), 5, true, {{"Accept", "application/json"}, {"Referer", "http://x/"}});

    const auto seen = g_server->seen("GET", "/echo");
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[0].header("User-Agent"), "Velquorin/2.0");
    EXPECT_EQ(seen[0].header("Accept"), "text/html,application/xhtml+xml,application/xml;q=0.9,*/*;q=0.8");
    EXPECT_EQ(seen[0].header("Accept-Language"), "pt-BR,pt;q=0.9,en;q=0.8");
    EXPECT_EQ(seen[0].header("X-Requested-With"), "XMLHttpRequest");
    // The count matters as well as the value: a session that appended the caller's Accept after
    // its own would send two, and reading one of them would not show it.
    EXPECT_EQ(seen[1].header_count("Accept"), 1u);
    EXPECT_EQ(seen[1].header("Accept"), "application/json");
    EXPECT_EQ(seen[1].header("Referer"), "http://x/");
    EXPECT_EQ(seen[1].header("User-Agent"), "Velquorin/2.0");
}

// The cookie arrives on the redirect answer itself, so the session has to store it before it
// requests /after. The separate call to /later then shows that it outlives the redirect chain.
TEST_F(SessionTest, KeepsCookiesInMemoryAndSendsThemBackAcrossRedirects) {
    g_server->on("GET", "/set", [](auto&, auto& res) {
        res.set_header("Set-Cookie", "sessao=abc123; Path=/; HttpOnly");
        res.set_redirect("/after");
    });
    g_server->on("GET", "/after", [](auto&, auto& res) { reply(res, 200); });
    g_server->on("GET", "/later", [](auto&, auto& res) { reply(res, 200); });

    session.get(url("/set"), 5);
    session.get(url("/later"), 5);

    // Only the name and value go back to the server; Path and HttpOnly are instructions to the
    // client and have no place in the Cookie header.
    EXPECT_EQ(g_server->seen("GET", "/after").at(0).header("Cookie"), "sessao=abc123");
    EXPECT_EQ(g_server->seen("GET", "/later").at(0).header("Cookie"), "sessao=abc123");
    // Created after the first session has received its cookie, so a store common to both would
    // already show it here.
    ApiClient other;
    EXPECT_TRUE(other.session().cookies().isEmpty()); // nothing shared, nothing on disk
}

TEST_F(SessionTest, ReusesOneConnectionForRepeatedRequests) {
    g_server->on("GET", "/poll", [](auto&, auto& res) { reply(res, 200, "{}", "application/json"); });
    g_server->on("POST", "/write", [](auto&, auto& res) { reply(res, 200, "{}", "application/json"); });

    // GET and POST alternate so that the connection has to survive a change of method too: 5
    // rounds of 2 requests give the 10 expected below.
    for (int i = 0; i < 5; ++i) {
        session.get(url("/poll"), 5);
        session.post(url("/write"), "a=1", 5);
    }

    const auto seen = g_server->seen();
    ASSERT_EQ(seen.size(), 10u);
    // The remote port is the client's end of the connection as the server sees it. Equal ports on
    // the server side and the session's own counter must agree on a single connection.
    for (const Seen& s : seen)
        EXPECT_EQ(s.remote_port, seen.front().remote_port) << s.path;
    EXPECT_EQ(session.connections_opened(), 1);
}

// ---------------------------------------------------------------- redirects

TEST_F(SessionTest, PostAnsweredWithARedirectIsFollowedWithAGetUnlessSaidOtherwise) {
    for (int status : {301, 302, 303}) {
        SCOPED_TRACE(status);
        // Counts below are per status, so the requests recorded for the previous one have to go
        // first. The handlers are registered again because they capture the current status.
        g_server->reset();
        g_server->on("POST", "/form", [status](auto&, auto& res) {
            res.status = status;
            res.set_header("Location", "/done");
        });
        g_server->on("GET", "/done", [](auto&, auto& res) { reply(res, 200, "feito"); });

        const HttpResponse followed = session.post(url("/form"), "x=1", 5);
        EXPECT_EQ(followed.status, 200);
        EXPECT_EQ(followed.body, "feito");
        // The response carries the address that finally answered, not the one that was posted to.
        EXPECT_EQ(followed.url, url("/done"));
        const auto done = g_server->seen("GET", "/done");
        ASSERT_EQ(done.size(), 1u);
        // The switch to GET must also drop the form: a body of x=1 arriving here would mean only
        // the method had changed.
        EXPECT_EQ(done[0].body, "");

        // With following turned off, the caller gets the 3xx answer itself. The lower-case lookup
        // finds the Location header, since header names ignore case.
        const HttpResponse kept = session.post(url("/form"), "x=1", 5, /*follow_redirects=*/false);
        EXPECT_EQ(kept.status, status);
        EXPECT_EQ(kept.header("location").value_or(""), "/done");
        // Still the one request from the followed post above; the second post must not have added
        // another.
        EXPECT_EQ(g_server->seen("GET", "/done").size(), 1u);
    }
}

// Unlike 301, 302 and 303, these two statuses require the same method and body at the new address,
// so the content type has to travel along with the body.
TEST_F(SessionTest, TemporaryRedirectsKeepThePostAndItsBody) {
    for (int status : {307, 308}) {
        SCOPED_TRACE(status);
        g_server->reset();
        g_server->on("POST", "/form", [status](auto&, auto& res) {
            res.status = status;
            res.set_header("Location", "/moved");
        });
        g_server->on("POST", "/moved", [](auto&, auto& res) { reply(res, 200, "recebido"); });
        const HttpResponse followed =
            session.post(url("/form"), "x=1", 5, true, {{"Content-Type", "application/x-www-form-urlencoded"}});
        EXPECT_EQ(followed.body, "recebido");
        const auto moved = g_server->seen("POST", "/moved");
        ASSERT_EQ(moved.size(), 1u);
        EXPECT_EQ(moved[0].body, "x=1");
        EXPECT_EQ(moved[0].header("Content-Type"), "application/x-www-form-urlencoded");
    }
}

TEST_F(SessionTest, ARetryRepeatsOnlyTheRedirectHopThatFailed) {
    // The write was answered; only the page it leads to is busy. Sending the
    // write again would register it twice.
    std::atomic<int> busy_hits = 0;
    g_server->on("POST", "/write", [](auto&, auto& res) {
        res.status = 302;
        res.set_header("Location", "/after-write");
    });
    // Hits 1 and 2 get a 503 and hit 3 a 200, which makes three requests with two waits between
    // them. The counter is atomic because the handler runs on a server thread.
    g_server->on("GET", "/after-write", [&busy_hits](auto&, auto& res) {
        if (++busy_hits <= 2)
            reply(res, 503);
        else
            reply(res, 200, "{}", "application/json");
    });
    const HttpResponse answer =
        session.post(url("/write"), "name=Rui", 5, true, {{"Content-Type", "application/x-www-form-urlencoded"}});
    EXPECT_EQ(answer.status, 200);
    EXPECT_EQ(answer.url, url("/after-write"));
    // The central check: restarting the whole chain on each 503 would have posted the form three
    // times.
    EXPECT_EQ(g_server->seen("POST", "/write").size(), 1u);
    const auto after = g_server->seen("GET", "/after-write");
    ASSERT_EQ(after.size(), 3u);
    EXPECT_EQ(after[0].header("Content-Type"), "<absent>"); // no body, no body type
    EXPECT_EQ(waits, (std::vector<long long>{0, 2000}));

    // Used-up retries on the redirect target still end as a transport failure.
    fresh();
    // The second half repeats the set-up with a target that never recovers. The 303 turns the post
    // into a GET, so the tries are counted on GET /down.
    g_server->on("POST", "/write", [](auto&, auto& res) { res.set_redirect("/down", 303); });
    g_server->on("GET", "/down", [](auto&, auto& res) { reply(res, 502); });
    EXPECT_THROW(session.post(url("/write"), "name=Rui", 5), TransportError);
    EXPECT_EQ(g_server->seen("POST", "/write").size(), 1u);
    // One first try and three retries, all on the redirect target, while the post above stays at
    // one.
    EXPECT_EQ(g_server->seen("GET", "/down").size(), 4u);
}

// Each answer points back to the same address, so only the session's own limit ends the chain.
TEST_F(SessionTest, ARedirectLoopEndsAsATransportFailure) {
    g_server->on("GET", "/loop", [](auto&, auto& res) { res.set_redirect("/loop"); });
    EXPECT_THROW(session.get(url("/loop"), 5), TransportError);
    // The first request is not a redirect, hence the one added to the limit. The exact count also
    // shows that the loop is not started over by the retry policy.
    EXPECT_EQ(g_server->seen("GET", "/loop").size(),
              static_cast<size_t>(HttpSession::MAX_REDIRECTS + 1));
    EXPECT_TRUE(waits.empty());
}

// ---------------------------------------------------------------- retry policy

TEST_F(SessionTest, RetriedStatusesAreTriedFourTimesWithBackoffThenFail) {
    // Five statuses times two methods. A plain POST is retried like a GET when the server answers
    // with one of these statuses.
    for (int status : {429, 500, 502, 503, 504}) {
        for (const char* method : {"GET", "POST"}) {
            SCOPED_TRACE(std::to_string(status) + " " + method);
            g_server->reset();
            // Resetting the server does not touch the recorded waits, which belong to the fixture;
            // left alone, they would pile up from one combination to the next.
            waits.clear();
            g_server->on(method, "/busy", [status](auto&, auto& res) { reply(res, status, "ocupado"); });

            // Built by hand and passed to send(), so that the method can come from the loop; get()
            // and post() each settle it by name.
            HttpRequest request;
            request.method = method;
            request.url = url("/busy");
            if (request.method == "POST")
                request.body = "order_id=7&csrf_token=abc";
            try {
                session.send(request);
                ADD_FAILURE() << "no failure";
            } catch (const TransportError& e) {
                // The exception is the only thing the caller gets once the tries are used up, so
                // its text has to name the last status.
                EXPECT_TRUE(e.description().contains(QString::number(status))) << e.what();
            }
            const auto seen = g_server->seen(method, "/busy");
            ASSERT_EQ(seen.size(), 4u);
            // Each try must carry the complete body again, not an empty or half-consumed one.
            for (const Seen& s : seen)
                EXPECT_EQ(s.body, request.method == "POST" ? "order_id=7&csrf_token=abc" : "");
            // Three waits lie between four tries: none for the first retry, then 2 s and 4 s.
            // Nothing is waited for after the last try.
            EXPECT_EQ(waits, (std::vector<long long>{0, 2000, 4000}));
        }
    }
}

TEST_F(SessionTest, OtherStatusesAreHandedOverAtOnce) {
    // 501 and 505 are in the list because retrying goes by particular statuses, not by the whole
    // 5xx range.
    for (int status : {400, 401, 404, 501, 505}) {
        SCOPED_TRACE(status);
        g_server->reset();
        g_server->on("GET", "/x", [status](auto&, auto& res) { reply(res, status, "resposta"); });
        const HttpResponse response = session.get(url("/x"), 5);
        EXPECT_EQ(response.status, status);
        EXPECT_EQ(response.body, "resposta");
        EXPECT_EQ(g_server->seen().size(), 1u);
    }
    // Checked once after the loop; the waits are not cleared in between, so this covers all the
    // statuses.
    EXPECT_TRUE(waits.empty());
}

TEST_F(SessionTest, ARecoveringServerEndsTheRetries) {
    std::atomic<int> hits = 0;
    g_server->on("GET", "/flaky", [&hits](auto&, auto& res) {
        if (++hits <= 2)
            reply(res, 502);
        else
            reply(res, 200, "enfim");
    });
    const HttpResponse response = session.get(url("/flaky"), 5);
    EXPECT_EQ(response.status, 200);
    EXPECT_EQ(response.body, "enfim");
    // Two failures cost the first two waits, and the 4 s one is not reached because the third try
    // succeeds.
    EXPECT_EQ(waits, (std::vector<long long>{0, 2000}));
}

TEST_F(SessionTest, RetryAfterReplacesTheWait) {
    // HTTP dates use English day and month names and GMT, so the text is built with the C locale
    // from a UTC time, whatever language the machine is set to.
    const QString in_30s = QLocale::c().toString(QDateTime::currentDateTimeUtc().addSecs(30),
                                                 QStringLiteral("ddd, dd MMM yyyy HH:mm:ss 'GMT'"));
    const QString past = QStringLiteral("Sun, 06 Nov 1994 08:49:37 GMT");
    // A range instead of one value, because a date is turned into a wait relative to the moment it
    // is read. Formatting drops the fraction of a second and the earlier cases take time too, so
    // 30 s may come out as low as 27 s.
    struct Case {
        std::string retry_after;
        long long min_ms;
        long long max_ms;
    } cases[] = {
        {"7", 7000, 7000},
        {"0", 0, 0},
        {in_30s.toStdString(), 27000, 30000},
        {past.toStdString(), 0, 0},
        {"amanhã talvez", 0, 0}, // unreadable: the ordinary first wait
        {"3600", 60000, 60000},  // an hour would freeze the window: cut down
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.retry_after);
        g_server->reset();
        waits.clear();
        std::atomic<int> hits = 0;
        g_server->on("GET", "/limited", [&hits, &c](auto&, auto& res) {
            // Only the first answer asks for a wait, so each case records exactly one, and that
            // one comes from the header under test.
            if (++hits == 1) {
                res.set_header("Retry-After", c.retry_after);
                reply(res, 503);
            } else {
                reply(res, 200);
            }
        });
        EXPECT_EQ(session.get(url("/limited"), 5).status, 200);
        ASSERT_EQ(waits.size(), 1u);
        EXPECT_GE(waits[0], c.min_ms);
        EXPECT_LE(waits[0], c.max_ms);
    }

    // The third retry would wait 4 s; the answer asks for 1 s instead.
    g_server->reset();
    waits.clear();
    std::atomic<int> hits = 0;
    g_server->on("GET", "/limited", [&hits](auto&, auto& res) {
        // Answers 1 and 2 carry no header and lead to the ordinary 0 and 2000 ms. Answer 3
        // replaces 4000 with 1000, and answer 4 ends the tries.
        if (++hits == 3)
            res.set_header("Retry-After", "1");
        reply(res, 429);
    });
    EXPECT_THROW(session.get(url("/limited"), 5), TransportError);
    EXPECT_EQ(waits, (std::vector<long long>{0, 2000, 1000}));
}

TEST_F(SessionTest, TheDefaultSleeperReallyWaits) {
    session.set_sleeper(nullptr);
    // A new session with no sleeper set on it, so the pause is a real one. Inside this test the
    // name hides the fixture's fresh() function.
    HttpSession fresh; // real sleeping
    std::atomic<int> hits = 0;
    g_server->on("GET", "/slowdown", [&hits](auto&, auto& res) {
        if (++hits == 1) {
            // The ordinary first wait is 0 and could not be measured, so the server asks for one
            // second.
            res.set_header("Retry-After", "1");
            reply(res, 503);
        } else {
            reply(res, 200);
        }
    });
    QElapsedTimer timer;
    timer.start();
    EXPECT_EQ(fresh.get(url("/slowdown"), 5).status, 200);
    // Slightly under the full second, so that timer rounding cannot fail the test.
    EXPECT_GE(timer.elapsed(), 950);
    EXPECT_EQ(hits, 2);
}

TEST_F(SessionTest, NoAnswerIsRetriedAndDescribedInTheHttpClientsWords) {
    // Nothing listens on this port, so there is no HTTP status to report and the description has
    // to come from the failed connection.
    const QString dead = QStringLiteral("http://127.0.0.1:%1/x").arg(closed_port());
    try {
        session.post(dead, "a=1", 2);
        ADD_FAILURE() << "no failure";
    } catch (const TransportError& e) {
        EXPECT_TRUE(e.description().contains(QLatin1String("connect"), Qt::CaseInsensitive))
            << e.what();
    }
    EXPECT_EQ(waits, (std::vector<long long>{0, 2000, 4000}));
}

TEST_F(SessionTest, AnAddressWithoutSchemeFailsWithoutRetries) {
    // "/login" is what an empty KORVANA_BASE_URL makes of the sign-in page.
    for (const QString& bad : {QString(), QStringLiteral("/login"), QStringLiteral("tenant/dashboard")}) {
        SCOPED_TRACE(bad.toStdString());
        EXPECT_THROW(session.get(bad, 2), TransportError);
    }
    // An address that cannot be requested stays that way, so none of the three may have led to a
    // wait.
    EXPECT_TRUE(waits.empty());
}

TEST_F(SessionTest, TheTimeOutEndsAStalledTryButNotASteadyTransferWithinIt) {
    // A first try that stalls longer than the time-out is retried. The first
    // answer is held until the retry arrives, however late a busy machine
    // makes the time-out fire; the handler may outlive the test, so what it
    // shares is held by both.
    struct Stall {
        // Guards hits. Waiting on the condition releases it, which lets the retry's handler in
        // while the first one is still held.
        std::mutex mutex;
        std::condition_variable retried;
        int hits = 0;
    };
    const auto stall = std::make_shared<Stall>();
    g_server->on("GET", "/stall", [stall](auto&, auto& res) {
        std::unique_lock lock(stall->mutex);
        // The first hit waits until a second one arrives, the second wakes it. The 120 s bound
        // lets the server thread finish even if no retry comes.
        if (++stall->hits == 1)
            stall->retried.wait_for(lock, 120s, [&] { return stall->hits > 1; });
        else
            stall->retried.notify_all();
        reply(res, 200, "acordei");
    });
    const HttpResponse after_stall = session.get(url("/stall"), 1);
    EXPECT_EQ(after_stall.body, "acordei");
    // A single wait of 0 means exactly one try timed out.
    EXPECT_EQ(waits, (std::vector<long long>{0}));

    // A slow transfer that keeps data flowing is not cut by the low-speed
    // check: 3 s of data in small steps, within a 6 s time-out (which also
    // bounds the whole try, see test_http_deadlines.cpp). The steps leave
    // wide slack so that a busy machine cannot make one wait look like a stall.
    waits.clear();
    g_server->on("GET", "/trickle", [](auto&, auto& res) {
        // Not a compressible type: the server would otherwise hold the bytes
        // back in its compressor until the end.
        res.set_chunked_content_provider("application/octet-stream", [](size_t offset,
                                                                         httplib::DataSink& sink) {
            // The offset is the number of bytes already sent: 12 single bytes at 250 ms each make
            // the 3 s. Returning true keeps the transfer going, and done() closes the body.
            if (offset >= 12) {
                sink.done();
                return true;
            }
            std::this_thread::sleep_for(250ms);
            sink.write("x", 1);
            return true;
        });
    });
    const HttpResponse trickled = session.get(url("/trickle"), 6);
    EXPECT_EQ(trickled.status, 200);
    EXPECT_EQ(trickled.body, QByteArray(12, 'x'));
    EXPECT_TRUE(waits.empty());
}

// ---------------------------------------------------------------- certificates

TEST(Certificates, ASelfSignedServerIsRefusedAndATrustedOneAccepted) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString cert = dir.filePath(QStringLiteral("cert.pem"));
    const QString key = dir.filePath(QStringLiteral("key.pem"));
    QProcess openssl;
    // Both the common name and the alternative name are the loopback address, because a
    // certificate for another host would be refused even when its issuer is trusted.
    openssl.start(QStringLiteral("openssl"),
                  {"req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", key, "-out", cert,
                   "-days", "2", "-subj", "/CN=127.0.0.1", "-addext", "subjectAltName=IP:127.0.0.1"});
    // False when openssl cannot be started or takes longer than 30 s, so the exit code is read
    // only from a finished process.
    ASSERT_TRUE(openssl.waitForFinished(30000));
    ASSERT_EQ(openssl.exitCode(), 0) << openssl.readAllStandardError().toStdString();

    LoopbackServer tls(cert.toStdString(), key.toStdString());
    tls.on("GET", "/secure", [](auto&, auto& res) { reply(res, 200, "seguro"); });

    HttpSession session;
    std::vector<long long> waits;
    // This test does not use the fixture, so it installs its own sleeper, which records each wait
    // in milliseconds instead of sleeping.
    session.set_sleeper([&waits](std::chrono::milliseconds w) { waits.push_back(w.count()); });
    try {
        session.get(QString::fromStdString(tls.base() + "/secure"), 5);
        ADD_FAILURE() << "self-signed certificate accepted";
    } catch (const TransportError& e) {
        EXPECT_TRUE(e.description().contains(QLatin1String("certificate"), Qt::CaseInsensitive))
            << e.what();
    }
    // The handshake fails before any request is written, so the handler has nothing to record.
    EXPECT_TRUE(tls.seen().empty());
    EXPECT_TRUE(waits.empty()); // a refused certificate does not change on a retry

    // A self-signed certificate is its own issuer, so the file doubles as the CA file. The same
    // session is used again, so the setting must take effect after an earlier refusal.
    session.set_ca_file(cert);
    const HttpResponse ok = session.get(QString::fromStdString(tls.base() + "/secure"), 5);
    EXPECT_EQ(ok.status, 200);
    EXPECT_EQ(ok.body, "seguro");
}

} // namespace
