// The HTTP session and sign-in, exercised against real loopback servers.
#include <gtest/gtest.h>

#include "api/client.h"
#include "api/http_session.h"
#include "support/loopback_server.h"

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

namespace {

using loopback::LoopbackServer;
using loopback::Seen;

LoopbackServer* g_server = nullptr;

// A loopback port with nobody listening.
int closed_port() {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = 0;
    ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    socklen_t len = sizeof addr;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
    ::close(fd);
    return ntohs(addr.sin_port);
}

// ---------------------------------------------------------------- log capture

std::mutex g_log_mutex;
QStringList g_log;

void capture(QtMsgType, const QMessageLogContext&, const QString& message) {
    std::lock_guard lock(g_log_mutex);
    g_log << message;
}

QStringList logged() {
    std::lock_guard lock(g_log_mutex);
    return g_log;
}

const std::string TOKEN = "0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef";

std::string login_page(const std::string& token = TOKEN) {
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

void reply(httplib::Response& res, int status, const std::string& body = "ok",
           const std::string& type = "text/plain") {
    res.status = status;
    res.set_content(body, type.c_str());
}

// ---------------------------------------------------------------- headers, cookies, connections

TEST_F(SessionTest, SendsTheDefaultHeadersAndLetsARequestReplaceOne) {
    g_server->on("GET", "/echo", [](auto&, auto& res) { reply(res, 200); });

    session.get(url("/echo"), 5);
    session.get(url("/echo"), 5, true, {{"Accept", "application/json"}, {"Referer", "http://x/"}});

    const auto seen = g_server->seen("GET", "/echo");
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[0].header("User-Agent"), "Velquorin/2.0");
    EXPECT_EQ(seen[0].header("Accept"), "text/html,application/xhtml+xml,application/xml;q=0.9,*/*;q=0.8");
    EXPECT_EQ(seen[0].header("Accept-Language"), "pt-BR,pt;q=0.9,en;q=0.8");
    EXPECT_EQ(seen[0].header("X-Requested-With"), "XMLHttpRequest");
    EXPECT_EQ(seen[1].header_count("Accept"), 1u);
    EXPECT_EQ(seen[1].header("Accept"), "application/json");
    EXPECT_EQ(seen[1].header("Referer"), "http://x/");
    EXPECT_EQ(seen[1].header("User-Agent"), "Velquorin/2.0");
}

TEST_F(SessionTest, KeepsCookiesInMemoryAndSendsThemBackAcrossRedirects) {
    g_server->on("GET", "/set", [](auto&, auto& res) {
        res.set_header("Set-Cookie", "sessao=abc123; Path=/; HttpOnly");
        res.set_redirect("/after");
    });
    g_server->on("GET", "/after", [](auto&, auto& res) { reply(res, 200); });
    g_server->on("GET", "/later", [](auto&, auto& res) { reply(res, 200); });

    session.get(url("/set"), 5);
    session.get(url("/later"), 5);

    EXPECT_EQ(g_server->seen("GET", "/after").at(0).header("Cookie"), "sessao=abc123");
    EXPECT_EQ(g_server->seen("GET", "/later").at(0).header("Cookie"), "sessao=abc123");
    ApiClient other;
    EXPECT_TRUE(other.session().cookies().isEmpty()); // nothing shared, nothing on disk
}

TEST_F(SessionTest, ReusesOneConnectionForRepeatedRequests) {
    g_server->on("GET", "/poll", [](auto&, auto& res) { reply(res, 200, "{}", "application/json"); });
    g_server->on("POST", "/write", [](auto&, auto& res) { reply(res, 200, "{}", "application/json"); });

    for (int i = 0; i < 5; ++i) {
        session.get(url("/poll"), 5);
        session.post(url("/write"), "a=1", 5);
    }

    const auto seen = g_server->seen();
    ASSERT_EQ(seen.size(), 10u);
    for (const Seen& s : seen)
        EXPECT_EQ(s.remote_port, seen.front().remote_port) << s.path;
    EXPECT_EQ(session.connections_opened(), 1);
}

// ---------------------------------------------------------------- redirects

TEST_F(SessionTest, PostAnsweredWithARedirectIsFollowedWithAGetUnlessSaidOtherwise) {
    for (int status : {301, 302, 303}) {
        SCOPED_TRACE(status);
        g_server->reset();
        g_server->on("POST", "/form", [status](auto&, auto& res) {
            res.status = status;
            res.set_header("Location", "/done");
        });
        g_server->on("GET", "/done", [](auto&, auto& res) { reply(res, 200, "feito"); });

        const HttpResponse followed = session.post(url("/form"), "x=1", 5);
        EXPECT_EQ(followed.status, 200);
        EXPECT_EQ(followed.body, "feito");
        EXPECT_EQ(followed.url, url("/done"));
        const auto done = g_server->seen("GET", "/done");
        ASSERT_EQ(done.size(), 1u);
        EXPECT_EQ(done[0].body, "");

        const HttpResponse kept = session.post(url("/form"), "x=1", 5, /*follow_redirects=*/false);
        EXPECT_EQ(kept.status, status);
        EXPECT_EQ(kept.header("location").value_or(""), "/done");
        EXPECT_EQ(g_server->seen("GET", "/done").size(), 1u);
    }
}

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
    EXPECT_EQ(g_server->seen("POST", "/write").size(), 1u);
    const auto after = g_server->seen("GET", "/after-write");
    ASSERT_EQ(after.size(), 3u);
    EXPECT_EQ(after[0].header("Content-Type"), "<absent>"); // no body, no body type
    EXPECT_EQ(waits, (std::vector<long long>{0, 2000}));

    // Used-up retries on the redirect target still end as a transport failure.
    fresh();
    g_server->on("POST", "/write", [](auto&, auto& res) { res.set_redirect("/down", 303); });
    g_server->on("GET", "/down", [](auto&, auto& res) { reply(res, 502); });
    EXPECT_THROW(session.post(url("/write"), "name=Rui", 5), TransportError);
    EXPECT_EQ(g_server->seen("POST", "/write").size(), 1u);
    EXPECT_EQ(g_server->seen("GET", "/down").size(), 4u);
}

TEST_F(SessionTest, ARedirectLoopEndsAsATransportFailure) {
    g_server->on("GET", "/loop", [](auto&, auto& res) { res.set_redirect("/loop"); });
    EXPECT_THROW(session.get(url("/loop"), 5), TransportError);
    EXPECT_EQ(g_server->seen("GET", "/loop").size(),
              static_cast<size_t>(HttpSession::MAX_REDIRECTS + 1));
    EXPECT_TRUE(waits.empty());
}

// ---------------------------------------------------------------- retry policy

TEST_F(SessionTest, RetriedStatusesAreTriedFourTimesWithBackoffThenFail) {
    for (int status : {429, 500, 502, 503, 504}) {
        for (const char* method : {"GET", "POST"}) {
            SCOPED_TRACE(std::to_string(status) + " " + method);
            g_server->reset();
            waits.clear();
            g_server->on(method, "/busy", [status](auto&, auto& res) { reply(res, status, "ocupado"); });

            HttpRequest request;
            request.method = method;
            request.url = url("/busy");
            if (request.method == "POST")
                request.body = "order_id=7&csrf_token=abc";
            try {
                session.send(request);
                ADD_FAILURE() << "no failure";
            } catch (const TransportError& e) {
                EXPECT_TRUE(e.description().contains(QString::number(status))) << e.what();
            }
            const auto seen = g_server->seen(method, "/busy");
            ASSERT_EQ(seen.size(), 4u);
            for (const Seen& s : seen)
                EXPECT_EQ(s.body, request.method == "POST" ? "order_id=7&csrf_token=abc" : "");
            EXPECT_EQ(waits, (std::vector<long long>{0, 2000, 4000}));
        }
    }
}

TEST_F(SessionTest, OtherStatusesAreHandedOverAtOnce) {
    for (int status : {400, 401, 404, 501, 505}) {
        SCOPED_TRACE(status);
        g_server->reset();
        g_server->on("GET", "/x", [status](auto&, auto& res) { reply(res, status, "resposta"); });
        const HttpResponse response = session.get(url("/x"), 5);
        EXPECT_EQ(response.status, status);
        EXPECT_EQ(response.body, "resposta");
        EXPECT_EQ(g_server->seen().size(), 1u);
    }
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
    EXPECT_EQ(waits, (std::vector<long long>{0, 2000}));
}

TEST_F(SessionTest, RetryAfterReplacesTheWait) {
    const QString in_30s = QLocale::c().toString(QDateTime::currentDateTimeUtc().addSecs(30),
                                                 QStringLiteral("ddd, dd MMM yyyy HH:mm:ss 'GMT'"));
    const QString past = QStringLiteral("Sun, 06 Nov 1994 08:49:37 GMT");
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
        if (++hits == 3)
            res.set_header("Retry-After", "1");
        reply(res, 429);
    });
    EXPECT_THROW(session.get(url("/limited"), 5), TransportError);
    EXPECT_EQ(waits, (std::vector<long long>{0, 2000, 1000}));
}

TEST_F(SessionTest, TheDefaultSleeperReallyWaits) {
    session.set_sleeper(nullptr);
    HttpSession fresh; // real sleeping
    std::atomic<int> hits = 0;
    g_server->on("GET", "/slowdown", [&hits](auto&, auto& res) {
        if (++hits == 1) {
            res.set_header("Retry-After", "1");
            reply(res, 503);
        } else {
            reply(res, 200);
        }
    });
    QElapsedTimer timer;
    timer.start();
    EXPECT_EQ(fresh.get(url("/slowdown"), 5).status, 200);
    EXPECT_GE(timer.elapsed(), 950);
    EXPECT_EQ(hits, 2);
}

TEST_F(SessionTest, NoAnswerIsRetriedAndDescribedInTheHttpClientsWords) {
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
    EXPECT_TRUE(waits.empty());
}

TEST_F(SessionTest, TheTimeOutBoundsEachWaitNotTheWholeTransfer) {
    // A first try that stalls longer than the time-out is retried. The first
    // answer is held until the retry arrives, however late a busy machine
    // makes the time-out fire; the handler may outlive the test, so what it
    // shares is held by both.
    struct Stall {
        std::mutex mutex;
        std::condition_variable retried;
        int hits = 0;
    };
    const auto stall = std::make_shared<Stall>();
    g_server->on("GET", "/stall", [stall](auto&, auto& res) {
        std::unique_lock lock(stall->mutex);
        if (++stall->hits == 1)
            stall->retried.wait_for(lock, 120s, [&] { return stall->hits > 1; });
        else
            stall->retried.notify_all();
        reply(res, 200, "acordei");
    });
    const HttpResponse after_stall = session.get(url("/stall"), 1);
    EXPECT_EQ(after_stall.body, "acordei");
    EXPECT_EQ(waits, (std::vector<long long>{0}));

    // A transfer longer than the time-out that keeps data flowing completes:
    // 3 s of data in small steps against a 2 s time-out. The steps leave wide
    // slack so that a busy machine cannot make one wait look like a stall.
    waits.clear();
    g_server->on("GET", "/trickle", [](auto&, auto& res) {
        // Not a compressible type: the server would otherwise hold the bytes
        // back in its compressor until the end.
        res.set_chunked_content_provider("application/octet-stream", [](size_t offset,
                                                                         httplib::DataSink& sink) {
            if (offset >= 12) {
                sink.done();
                return true;
            }
            std::this_thread::sleep_for(250ms);
            sink.write("x", 1);
            return true;
        });
    });
    const HttpResponse trickled = session.get(url("/trickle"), 2);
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
    openssl.start(QStringLiteral("openssl"),
                  {"req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", key, "-out", cert,
                   "-days", "2", "-subj", "/CN=127.0.0.1", "-addext", "subjectAltName=IP:127.0.0.1"});
    ASSERT_TRUE(openssl.waitForFinished(30000));
    ASSERT_EQ(openssl.exitCode(), 0) << openssl.readAllStandardError().toStdString();

    LoopbackServer tls(cert.toStdString(), key.toStdString());
    tls.on("GET", "/secure", [](auto&, auto& res) { reply(res, 200, "seguro"); });

    HttpSession session;
    std::vector<long long> waits;
    session.set_sleeper([&waits](std::chrono::milliseconds w) { waits.push_back(w.count()); });
    try {
        session.get(QString::fromStdString(tls.base() + "/secure"), 5);
        ADD_FAILURE() << "self-signed certificate accepted";
    } catch (const TransportError& e) {
        EXPECT_TRUE(e.description().contains(QLatin1String("certificate"), Qt::CaseInsensitive))
            << e.what();
    }
    EXPECT_TRUE(tls.seen().empty());
    EXPECT_TRUE(waits.empty()); // a refused certificate does not change on a retry

    session.set_ca_file(cert);
    const HttpResponse ok = session.get(QString::fromStdString(tls.base() + "/secure"), 5);
    EXPECT_EQ(ok.status, 200);
    EXPECT_EQ(ok.body, "seguro");
}

// ---------------------------------------------------------------- CSRF extraction

TEST_F(SessionTest, CsrfPatternsInOrder) {
    const std::string hex64 = TOKEN;
    const std::string upper64 = "0123456789ABCDEF0123456789ABCDEF0123456789ABCDEF0123456789ABCDEF";
    const std::string hex63 = hex64.substr(1);
    struct Case {
        const char* what;
        std::string html;
        std::optional<std::string> token;
        int method;
    } cases[] = {
        {"plain hidden input", "<input type=\"hidden\" name=\"csrf_token\" value=\"" + hex64 + "\">", hex64, 1},
        {"capitals and line breaks", "<INPUT\n\tTYPE=\"HIDDEN\"\r\n NAME=\"CSRF_TOKEN\"  VALUE=\"" + upper64 + "\"/>", upper64, 1},
        {"name before type", "<input name=\"csrf_token\" type=\"hidden\" value=\"" + hex64 + "\">", hex64, 2},
        {"63 digits", "<input type=\"hidden\" name=\"csrf_token\" value=\"" + hex63 + "\">", hex63, 2},
        {"65 digits", "<input type=\"hidden\" name=\"csrf_token\" value=\"" + hex64 + "f\">", hex64 + "f", 2},
        {"mixed quote marks", "<input name=\"csrf_token' value='tok-1\">", "tok-1", 2},
        {"value on a later line, nearest taken",
         "<input name='csrf_token'\n class=\"x\"\n value=\"perto\"><input value=\"longe\">", "perto", 2},
        {"pattern 1 wins over an earlier meta",
         "<meta name=\"csrf-token\" content=\"meta\"><input type=\"hidden\" name=\"csrf_token\" value=\"" + hex64 + "\">",
         hex64, 1},
        {"leftmost of two inputs",
         "<input type=\"hidden\" name=\"csrf_token\" value=\"" + hex64 + "\">"
         "<input type=\"hidden\" name=\"csrf_token\" value=\"" + upper64 + "\">",
         hex64, 1},
        {"meta only", "<head><meta charset=utf-8><META NAME='csrf-token' CONTENT=\"meta-tok\"></head>", "meta-tok", 3},
        {"meta attributes across lines, mixed quote marks", "<meta\n name=\"csrf-token\"\n content='m\">", "m", 3},
        {"meta with the content in another tag", "<meta name=\"csrf-token\"><div content=\"x\">", std::nullopt, 0},
        {"meta content before name", "<meta content=\"x\" name=\"csrf-token\">", std::nullopt, 0},
        {"meta underscore name is pattern 2's", "<meta name=\"csrf_token\" content=\"c\" value=\"v\">", "v", 2},
        {"script variable", "<script>window.csrf_token = '" + hex64 + "';</script>", hex64, 4},
        {"json member", "{\"csrf_token\": \"" + upper64 + "\"}", upper64, 4},
        {"next line", "csrf_token\n\"" + hex64 + "\"", hex64, 4},
        {"word glued on", "csrf_tokenx = '" + hex64 + "'", std::nullopt, 0},
        {"63 digits in a script", "csrf_token = '" + hex63 + "'", std::nullopt, 0},
        {"nothing", "<html><body>Entrar</body></html>", std::nullopt, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        {
            std::lock_guard lock(g_log_mutex);
            g_log.clear();
        }
        const auto token = client._extract_csrf_token(QString::fromStdString(c.html));
        if (!c.token) {
            EXPECT_FALSE(token.has_value()) << token->toStdString();
            EXPECT_TRUE(logged().contains(QStringLiteral("Nenhum CSRF token encontrado no HTML.")));
            continue;
        }
        ASSERT_TRUE(token.has_value());
        EXPECT_EQ(token->toStdString(), *c.token);
        const QString expected_line = QStringLiteral("CSRF token extraído (método %1): %2...")
                                          .arg(c.method)
                                          .arg(QString::fromStdString(c.token->substr(0, 10)));
        EXPECT_TRUE(logged().contains(expected_line)) << logged().join('\n').toStdString();
    }
}

TEST_F(SessionTest, MissingTokenLogsTheStartOfThePage) {
    const QString page = QStringLiteral("<p>") + QString(600, QLatin1Char('a')) + QStringLiteral("</p>");
    EXPECT_FALSE(client._extract_csrf_token(page).has_value());
    EXPECT_TRUE(logged().contains(QStringLiteral("Primeiros 500 caracteres do HTML: ") + page.left(500)));

    // Characters, not UTF-16 units: 500 emoji, none of them cut in half.
    const QString pizza = QStringLiteral("🍕");
    const QString emoji_page = pizza.repeated(600);
    EXPECT_FALSE(client._extract_csrf_token(emoji_page).has_value());
    EXPECT_TRUE(logged().contains(QStringLiteral("Primeiros 500 caracteres do HTML: ") + pizza.repeated(500)));

    // The same for the ten characters of a found token.
    const QString token = QStringLiteral("🔑").repeated(12);
    ASSERT_EQ(client._extract_csrf_token(QStringLiteral("<meta name=\"csrf-token\" content=\"") + token +
                                         QStringLiteral("\">")),
              token);
    EXPECT_TRUE(logged().contains(QStringLiteral("CSRF token extraído (método 3): ") +
                                  QStringLiteral("🔑").repeated(10) + QStringLiteral("...")));
}

TEST_F(SessionTest, FreshTokenComesFromTheDashboardAnswer) {
    struct Case {
        const char* what;
        std::function<void(const httplib::Request&, httplib::Response&)> dashboard;
        std::optional<std::string> token;
    } cases[] = {
        {"200 with a token", [](auto&, auto& res) { reply(res, 200, login_page(), "text/html"); }, TOKEN},
        {"redirected to a page with a token",
         [](auto&, auto& res) { res.set_redirect("/login"); }, TOKEN},
        {"200 without a token", [](auto&, auto& res) { reply(res, 200, "<p>oi</p>", "text/html"); }, std::nullopt},
        {"403 with a token", [](auto&, auto& res) { reply(res, 403, login_page(), "text/html"); }, std::nullopt},
        {"503 until the retries run out", [](auto&, auto& res) { reply(res, 503, login_page(), "text/html"); }, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        g_server->reset();
        g_server->on("GET", "/tenant/dashboard", c.dashboard);
        g_server->on("GET", "/login", [](auto&, auto& res) { reply(res, 200, login_page(), "text/html"); });
        const auto token = client._get_csrf_token_from_session();
        EXPECT_EQ(token ? std::optional<std::string>(token->toStdString()) : std::nullopt, c.token);
    }
}

// ---------------------------------------------------------------- sign-in

class LoginTest : public SessionTest {
protected:
    void install_routes() override {
        g_server->on("GET", "/login", [](auto&, auto& res) {
            res.set_header("Set-Cookie", "sessao=visitante; Path=/");
            reply(res, 200, login_page(), "text/html; charset=utf-8");
        });
        g_server->on("GET", "/tenant/dashboard", [](auto&, auto& res) { reply(res, 200, "painel", "text/html"); });
        g_server->on("GET", "/master/dashboard", [](auto&, auto& res) { reply(res, 200, "painel", "text/html"); });
        g_server->on("GET", "/support/dashboard", [](auto&, auto& res) { reply(res, 200, "painel", "text/html"); });
    }
    void answer_submit(int status, std::optional<std::string> location) {
        g_server->on("POST", "/login-submit", [status, location](auto&, auto& res) {
            res.status = status;
            if (location)
                res.set_header("Location", *location);
            res.set_header("Set-Cookie", "sessao=logada; Path=/");
        });
    }
    std::string error_of(const Json& result) { return result.value("error", std::string("<none>")); }
};

TEST_F(LoginTest, SuccessfulSignInPostsTheFormAndKeepsTheSession) {
    answer_submit(302, "/tenant/dashboard");

    const Json result = client.login(QStringLiteral("ana.souza@loja.com.br"), QStringLiteral("páss w&rd=1+"));

    EXPECT_EQ(result, (Json{{"success", true}}));
    const auto posts = g_server->seen("POST", "/login-submit");
    ASSERT_EQ(posts.size(), 1u);
    EXPECT_EQ(posts[0].body,
              "email=ana.souza%40loja.com.br&password=p%C3%A1ss+w%26rd%3D1%2B&csrf_token=" + TOKEN);
    EXPECT_EQ(posts[0].header("Referer"), g_server->base() + "/login");
    EXPECT_EQ(posts[0].header("Content-Type"), "application/x-www-form-urlencoded");
    EXPECT_EQ(posts[0].header("X-Requested-With"), "XMLHttpRequest");
    EXPECT_EQ(posts[0].header("Cookie"), "sessao=visitante");
    const auto dashboards = g_server->seen("GET", "/tenant/dashboard");
    ASSERT_EQ(dashboards.size(), 1u);
    EXPECT_EQ(dashboards[0].header("Cookie"), "sessao=logada");
    EXPECT_TRUE(logged().contains(QStringLiteral("=== INICIANDO LOGIN ===")));
    EXPECT_TRUE(logged().contains(QStringLiteral("Login bem-sucedido!")));
}

TEST_F(LoginTest, WhereTheLocationLeads) {
    const std::string base = g_server->base();
    struct Case {
        int status;
        std::optional<std::string> location;
        std::string error; // empty: success
        std::string fetched;
    } cases[] = {
        {302, "/login?error=invalid_credentials", "E-mail ou senha inválidos.", ""},
        {302, "/login?error=invalid_csrf&next=1", "Erro de segurança. Tente novamente.", ""},
        {302, "/login?error=too_many_attempts", "Muitas tentativas. Aguarde.", ""},
        {302, base + "/login?error=account_suspended", "Conta suspensa.", ""},
        {302, "/login?error=invalid_credentials&back=/x?error=too_many_attempts", "Muitas tentativas. Aguarde.", ""},
        {302, "/login?error=&x=1", "Erro: ", ""},
        {302, "/login?error=", "Erro: ", ""},
        {302, "/login?error=conta%20nova", "Erro: conta%20nova", ""},
        {302, "/tenant/dashboard?error=invalid_csrf", "Erro de segurança. Tente novamente.", ""},
        {302, "/tenant/dashboard", "", "/tenant/dashboard"},
        {302, base + "/master/dashboard", "", "/master/dashboard"},
        {302, "/support/dashboard?aba=1", "", "/support/dashboard"},
        {302, "/perfil", "Resposta inesperada do servidor.", ""},
        {302, std::nullopt, "Resposta inesperada do servidor.", ""},
        {301, "/tenant/dashboard", "Resposta inesperada do servidor.", ""},
        {200, std::nullopt, "Resposta inesperada do servidor.", ""},
        {303, "/tenant/dashboard", "Resposta inesperada do servidor.", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.status) + " " + c.location.value_or("<no Location>"));
        fresh();
        answer_submit(c.status, c.location);
        const Json result = client.login(QStringLiteral("ana@loja.com.br"), QStringLiteral("segredo"));
        if (c.error.empty()) {
            EXPECT_EQ(result, (Json{{"success", true}}));
            EXPECT_EQ(g_server->seen("GET", c.fetched).size(), 1u);
        } else {
            EXPECT_EQ(result["success"], false);
            EXPECT_EQ(error_of(result), c.error);
        }
        // The session never follows the form post's redirect by itself.
        if (!c.error.empty()) {
            for (const Seen& s : g_server->seen())
                EXPECT_TRUE(s.path == "/login" || s.path == "/login-submit") << s.target;
        }
    }
}

TEST_F(LoginTest, TransportFailuresEndTheSignIn) {
    // 404 sign-in page: fails at once, nothing posted.
    g_server->on("GET", "/login", [](auto&, auto& res) { reply(res, 404, "sumiu", "text/html"); });
    Json result = client.login(QStringLiteral("ana@loja.com.br"), QStringLiteral("segredo"));
    EXPECT_EQ(result["success"], false);
    EXPECT_TRUE(error_of(result).starts_with("Erro de conexão: ")) << error_of(result);
    EXPECT_NE(error_of(result).find("404"), std::string::npos);
    EXPECT_EQ(g_server->seen().size(), 1u);
    EXPECT_TRUE(waits.empty());
    EXPECT_TRUE(logged().contains(QString::fromStdString(error_of(result))));

    // 503 sign-in page: four tries, waits 0, 2 and 4 s.
    g_server->reset();
    g_server->on("GET", "/login", [](auto&, auto& res) { reply(res, 503, "manutenção", "text/html"); });
    result = client.login(QStringLiteral("ana@loja.com.br"), QStringLiteral("segredo"));
    EXPECT_TRUE(error_of(result).starts_with("Erro de conexão: ")) << error_of(result);
    EXPECT_EQ(g_server->seen("GET", "/login").size(), 4u);
    EXPECT_TRUE(g_server->seen("POST", "/login-submit").empty());
    EXPECT_EQ(waits, (std::vector<long long>{0, 2000, 4000}));

    // Accepted credentials but the dashboard cannot be reached.
    fresh();
    answer_submit(302, "http://127.0.0.1:" + std::to_string(closed_port()) + "/tenant/dashboard");
    result = client.login(QStringLiteral("ana@loja.com.br"), QStringLiteral("segredo"));
    EXPECT_EQ(result["success"], false);
    EXPECT_TRUE(error_of(result).starts_with("Erro de conexão: ")) << error_of(result);
    EXPECT_FALSE(logged().contains(QStringLiteral("Login bem-sucedido!")));
}

TEST_F(LoginTest, APageWithoutTokenPostsNothing) {
    g_server->on("GET", "/login", [](auto&, auto& res) { reply(res, 200, "<form></form>", "text/html"); });
    const Json result = client.login(QStringLiteral("ana@loja.com.br"), QStringLiteral("segredo"));
    EXPECT_EQ(result, (Json{{"success", false}, {"error", "Token de segurança não encontrado."}}));
    EXPECT_TRUE(g_server->seen("POST", "/login-submit").empty());
}

TEST_F(LoginTest, ARetryAfterAFailureFetchesANewToken) {
    std::atomic<int> pages = 0;
    g_server->on("GET", "/login", [&pages](auto&, auto& res) {
        const int n = ++pages;
        reply(res, 200, login_page(std::string(63, 'a') + std::to_string(n)), "text/html");
    });
    answer_submit(302, "/login?error=invalid_credentials");
    client.login(QStringLiteral("ana@loja.com.br"), QStringLiteral("errada"));
    answer_submit(302, "/tenant/dashboard");
    EXPECT_EQ(client.login(QStringLiteral("ana@loja.com.br"), QStringLiteral("certa"))["success"], true);
    const auto posts = g_server->seen("POST", "/login-submit");
    ASSERT_EQ(posts.size(), 2u);
    EXPECT_NE(posts[0].body.find(std::string(63, 'a') + "1"), std::string::npos);
    EXPECT_NE(posts[1].body.find(std::string(63, 'a') + "2"), std::string::npos);
}

TEST_F(LoginTest, NoLogLineHoldsTheCredentials) {
    const QString email = QStringLiteral("ana.souza@loja.com.br");
    const QString password = QStringLiteral("S3nh@Forte!");
    const auto check = [&](const char* what) {
        SCOPED_TRACE(what);
        const QStringList lines = logged();
        EXPECT_FALSE(lines.isEmpty());
        for (const QString& line : lines) {
            EXPECT_FALSE(line.contains(email)) << line.toStdString();
            EXPECT_FALSE(line.contains(password)) << line.toStdString();
            EXPECT_FALSE(line.contains(QStringLiteral("ana.souza%40loja.com.br"))) << line.toStdString();
        }
    };

    answer_submit(302, "/login?error=invalid_credentials&email=" + email.toStdString());
    client.login(email, password);
    check("wrong password");

    // A page that echoes the e-mail back and has no token: its start is logged.
    g_server->on("GET", "/login", [email](auto&, auto& res) {
        reply(res, 200, "<p>Olá " + email.toStdString() + "</p>", "text/html");
    });
    client.login(email, password);
    check("no token");

    // Accepted, then the dashboard is unreachable.
    fresh();
    answer_submit(302, "http://127.0.0.1:" + std::to_string(closed_port()) + "/tenant/dashboard?u=" +
                           email.toStdString());
    client.login(email, password);
    check("dashboard unreachable");

    fresh();
    answer_submit(302, "/tenant/dashboard?u=" + email.toStdString());
    EXPECT_EQ(client.login(email, password)["success"], true);
    check("success");
}

} // namespace

int main(int argc, char** argv) {
    // The base URL is read once per process: one loopback service for every test.
    LoopbackServer server;
    g_server = &server;
    qputenv("KORVANA_BASE_URL", server.base().c_str());
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
