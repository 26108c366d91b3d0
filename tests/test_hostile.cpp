// Hostile answers from the service, through the real client on loopback:
// absurd nesting, oversized and compressed bodies, invalid UTF-8, redirects
// that would leak the session or re-post a form, long hostile pages for the
// token search, and messages that must not echo queries or credentials.
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>

#include "api/client.h"
#include "api/csrf_search.h"
#include "api/http_session.h"
#include "api/models.h"
#include "support/loopback_server.h"

#include <QApplication>
#include <QLoggingCategory>
#include <QProcess>
#include <QTemporaryDir>

#include <zlib.h>

#include <mutex>

namespace {

using loopback::LoopbackServer;

// Set by main to a server on its own stack before the tests start, and valid until RUN_ALL_TESTS
// returns. The tests share it, so each one resets it before relying on its routes or on its list
// of seen requests.
LoopbackServer* g_server = nullptr;

// Guards g_log. Qt calls a message handler on whichever thread logs, so writing and reading both
// take this lock. It is not recursive: logging through capture while holding it would deadlock.
std::mutex g_log_mutex;
QStringList g_log;

// Keeps the message text only. Nothing is passed on to the earlier handler, so while a Hostile
// test runs its messages land in g_log instead of the usual output.
void capture(QtMsgType, const QMessageLogContext&, const QString& message) {
    std::lock_guard lock(g_log_mutex);
    g_log << message;
}

// Returns a copy made under the lock, so a caller can walk the list while further messages arrive.
QStringList logged() {
    std::lock_guard lock(g_log_mutex);
    return g_log;
}

// Compresses the whole input in one deflate call, which works because the output buffer is sized
// for the worst case beforehand. The input length must fit zlib's uInt.
std::string gzip(const std::string& data) {
    z_stream z{};
    // 15 is the largest window; adding 16 makes zlib write a gzip header and trailer instead of
    // its own, which is what Content-Encoding: gzip promises.
    EXPECT_EQ(deflateInit2(&z, 9, Z_DEFLATED, 15 + 16, 9, Z_DEFAULT_STRATEGY), Z_OK);
    // deflateBound depends on the settings in z, so it has to follow deflateInit2. With this much
    // room a single Z_FINISH call reaches Z_STREAM_END.
    std::string out(deflateBound(&z, static_cast<uLong>(data.size())), '\0');
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
    z.avail_in = static_cast<uInt>(data.size());
    z.next_out = reinterpret_cast<Bytef*>(out.data());
    z.avail_out = static_cast<uInt>(out.size());
    EXPECT_EQ(deflate(&z, Z_FINISH), Z_STREAM_END);
    // Cuts the worst-case buffer down to the bytes written. total_out is read before deflateEnd
    // ends the stream.
    out.resize(z.total_out);
    deflateEnd(&z);
    return out;
}

// nested(3) is "[[[]]]": depth counts the arrays, the innermost one being empty, and the text is 2
// * depth bytes long.
std::string nested(std::size_t depth) { return std::string(depth, '[') + std::string(depth, ']'); }

// Fixture for the tests that go through ApiClient. GoogleTest builds a new object for each test,
// so every test has its own client, while the server and the log are shared and are cleared in
// SetUp.
class Hostile : public ::testing::Test {
protected:
    void SetUp() override {
        g_server->reset();
        {
            std::lock_guard lock(g_log_mutex);
            g_log.clear();
        }
        // Installed after the log is emptied, so a test that counts messages sees only those
        // logged from here on. The returned handler is kept for TearDown.
        _previous = qInstallMessageHandler(capture);
        // Replaces the session's waiting with a call that returns at once, so a test does not sit
        // through pauses between attempts.
        client.session().set_sleeper([](std::chrono::milliseconds) {});
    }
    // Without this the handler would stay in place for later tests that do not use the fixture.
    void TearDown() override { qInstallMessageHandler(_previous); }

    // The order list answers with these bytes, as JSON.
    void orders_answer(std::string body) {
        // The closure owns the body, and set_content copies it, so repeated requests get the same
        // bytes.
        g_server->on("GET", "/api/orders/list", [body = std::move(body)](auto&, auto& res) {
            res.set_content(body, "application/json; charset=utf-8");
        });
    }

    ApiClient client;

private:
    QtMessageHandler _previous = nullptr;
};

// ------------------------------------------------------------ nesting and UTF-8

TEST_F(Hostile, ADeepOrBrokenFieldCostsThatFieldNotTheBoard) {
    // Far past the 64 levels the reader accepts, and deep enough to trouble a parser that recurses
    // once per level.
    const std::string deep = nested(100000); // 200 KB
    // One fault per record, with the record's index being its id minus 1: a clean one, a deep real
    // value, deep JSON inside the address string, the same inside addons, and a lone 0xE3 byte
    // that is not UTF-8 although the answer declares that charset.
    orders_answer(R"({"orders":[)"
                  R"({"id":1,"customer_name":"Ana","status":"pending"},)"
                  R"({"id":2,"customer_name":"Bia","extra":)" + deep + R"(},)"
                  R"({"id":3,"delivery_method":"delivery","delivery_address":")" + deep + R"("},)"
                  R"({"id":4,"items":[{"id":9,"product_name":"Pizza","quantity":1,"addons":")" + deep + R"("}]},)"
                  "{\"id\":5,\"customer_name\":\"Jo\xe3o\"}"
                  R"(],"server_time":null})");

    const Json result = client.fetch_orders();
    // A missing "success" counts as false here. The assertion must stop the test, because indexing
    // a const Json with an absent key, as the next line does, is undefined.
    ASSERT_EQ(result.value("success", false), true) << result.dump();
    const Json& records = result["orders"];
    ASSERT_EQ(records.size(), 5u);

    std::vector<Order> orders;
    for (const Json& record : records) orders.push_back(Order::from_dict(record));
    EXPECT_EQ(orders[0].customer_name, QStringLiteral("Ana"));
    // The field keeps what fits; the part nested past the limit is gone.
    EXPECT_TRUE(records[1]["extra"].is_array());
    EXPECT_EQ(orders[1].customer_name, QStringLiteral("Bia"));
    // Embedded texts nested past the limit are texts that are not JSON.
    EXPECT_EQ(orders[2].address_formatted, QString::fromStdString(deep));
    // Stops before items[0] is read from an empty list.
    ASSERT_EQ(orders[3].items.size(), 1u);
    EXPECT_EQ(orders[3].items[0].addons, Json::array());
    // One bad byte costs one letter.
    EXPECT_EQ(orders[4].customer_name, QStringLiteral("Jo\uFFFDo"));

    const QStringList log = logged();
    // Exactly one message: the deep value in record 1 is reported, while the deep strings and the
    // repaired byte log nothing.
    ASSERT_EQ(log.size(), 1) << log.join('\n').toStdString();
    // The root is level 1, orders 2, the record 3 and the array in extra 4, so level 65 lies 61
    // steps of /0 below /orders/1/extra. Only the start of that pointer is compared.
    EXPECT_TRUE(log[0].startsWith(QStringLiteral("Valor aninhado além de 64 níveis ignorado em /orders/1/extra/0/0/")))
        << log[0].toStdString();
    // The message may name the place but must not carry the 200 KB value.
    EXPECT_LT(log[0].size(), 400);
}

TEST(JsonReading, DepthLimitCases) {
    struct Case {
        const char* name;
        std::string text;
        std::string dropped; // start of where the dropped value was; empty: nothing dropped
    };
    // Holds 63 steps of /0. In nested(65) the root is level 1, so the array at level 65 sits 64
    // steps down; the check below compares a prefix, so the longer pointer matches.
    std::string pointer_62;
    for (int i = 0; i < 63; ++i) pointer_62 += "/0";
    const std::vector<Case> cases = {
        {"64 levels stand", nested(64), ""},
        {"the 65th goes", nested(65), pointer_62},
        {"a deep member goes, its siblings stay", "{\"a\":1,\"b\":" + nested(70) + ",\"c\":2}", "/b/0/0/"},
        {"keys are escaped in the pointer", "{\"x/y~\":" + nested(80) + "}", "/x~1y~0/0/"},
        {"list positions count the dropped ones", "[[" + nested(70) + "," + nested(70) + ",1]]", "/0/0/0/"},
    };
    for (const Case& c : cases) {
        std::vector<std::string> dropped;
        const Json answer = json_read::parse_answer(c.text, &dropped);
        // An answer loses its deep part but still yields a value; only broken JSON would be
        // discarded.
        ASSERT_FALSE(answer.is_discarded()) << c.name;
        // As an embedded text, too deep is not JSON at all.
        EXPECT_EQ(json_read::parse_embedded(c.text).is_discarded(), !c.dropped.empty()) << c.name;
        if (c.dropped.empty()) {
            EXPECT_TRUE(dropped.empty()) << c.name;
            continue;
        }
        ASSERT_FALSE(dropped.empty()) << c.name;
        // Compares just the expected prefix. A reported pointer shorter than that gives a shorter
        // substring and fails without throwing.
        EXPECT_EQ(dropped[0].substr(0, c.dropped.size()), c.dropped) << c.name;
    }
    std::vector<std::string> dropped;
    const Json siblings = json_read::parse_answer(cases[2].text, &dropped);
    EXPECT_EQ(siblings["a"], 1);
    EXPECT_EQ(siblings["c"], 2);
    // Emptied so that the count below covers the second parse alone.
    dropped.clear();
    const Json list = json_read::parse_answer(cases[4].text, &dropped);
    // Both 70-level lists lose their inner part, one under /0/0 and the other under /0/1, so the
    // two pointers must differ. The 1 after them is still the last element.
    ASSERT_EQ(dropped.size(), 2u);
    EXPECT_NE(dropped[0], dropped[1]);
    EXPECT_EQ(list[0].back(), 1);
}

TEST(JsonReading, AnIntegerBeyond64BitsKeepsItsDigits) {
    struct Case {
        const char* text;
        Json value;
    };
    // The limits are those of the 64-bit types: 18446744073709551615 is 2^64 - 1 and stays a
    // number, while 100000000000000000000 is larger and becomes a string of the same digits.
    // Rounding to a double would lose digits of a long id.
    const Case cases[] = {
        {"100000000000000000000", "100000000000000000000"},
        {"-99999999999999999999", "-99999999999999999999"},
        {"123456789012345678901234567890", "123456789012345678901234567890"},
        {"18446744073709551615", Json(18446744073709551615ULL)},  // fits: a number
        {"-9223372036854775808", Json(std::numeric_limits<std::int64_t>::min())},
        {"42", 42},
        {"1e20", 1e20},      // not written as an integer: a number
        {"12.50", 12.5},
    };
    for (const Case& c : cases) {
        // Each text is read once as an object member through parse_answer and once as a list
        // element through parse_embedded, so both readers must follow the same rule.
        const Json read = json_read::parse_answer(std::string("{\"v\":") + c.text + "}");
        EXPECT_EQ(read["v"], c.value) << c.text;
        EXPECT_EQ(json_read::parse_embedded(std::string("[") + c.text + "]")[0], c.value) << c.text;
    }
    // Shown as its digits wherever a text form is shown.
    EXPECT_EQ(json_text(json_read::parse_answer("[100000000000000000000]")[0]),
              QStringLiteral("100000000000000000000"));
}

TEST(JsonReading, InvalidUtf8CostsOneLetterPerFault) {
    // U+FFFD, the replacement character, written as its three UTF-8 bytes.
    const std::string bad = "\xef\xbf\xbd";
    // A sequence that starts correctly and breaks off counts as one fault, so E2 82 gives one
    // replacement. Where the second byte is already impossible after the first, each byte counts
    // by itself: ED A0 80 gives three and F4 90 80 80 gives four.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"plain", "plain"},
        {"Jo\xc3\xa3o", "Jo\xc3\xa3o"},
        {"Jo\xe3o", "Jo" + bad + "o"},           // a Latin-1 byte
        {"a\xe2\x82", "a" + bad},                // cut short: one letter
        {"\xed\xa0\x80", bad + bad + bad},       // a surrogate
        {"\xc0\xaf", bad + bad},                 // overlong
        {"\xf4\x90\x80\x80", bad + bad + bad + bad}, // past U+10FFFF
        {"\xf0\x9f\x8d\x95!", "\xf0\x9f\x8d\x95!"},
    };
    for (const auto& [in, out] : cases) {
        bool replaced = false;
        EXPECT_EQ(json_read::repair_utf8(in, &replaced), out) << in;
        // The flag must be true exactly when the text changed, so valid input, multi-byte letters
        // included, reports false.
        EXPECT_EQ(replaced, in != out) << in;
    }
}

// ------------------------------------------------------------ oversized bodies

TEST_F(Hostile, BodiesPastTheCapEndAsTransportFailures) {
    // Each case writes the same route's answer in its own way; fails tells whether the client must
    // give up on it.
    struct Case {
        const char* name;
        std::function<void(httplib::Response&)> answer;
        bool fails;
    };
    const std::vector<Case> cases = {
        {"announced by Content-Length",
         [](httplib::Response& res) {
             // One byte over the cap, so an off-by-one in the length check shows up here.
             res.set_content(std::string(HttpSession::MAX_BODY_BYTES + 1, ' '), "application/json");
         }, true},
        {"streamed without a length",
         [](httplib::Response& res) {
             res.set_chunked_content_provider("application/json", [](size_t offset, httplib::DataSink& sink) {
                 static const std::string chunk(1 << 20, ' ');
                 // No total is announced, so the client has to count as it reads. The provider
                 // ends by itself a little past the cap, which keeps the test finite even if the
                 // client never hangs up.
                 if (offset > static_cast<size_t>(HttpSession::MAX_BODY_BYTES) + (2u << 20)) {
                     sink.done();
                     return true;
                 }
                 // write returns false once the connection is gone, and returning that ends the
                 // stream.
                 return sink.write(chunk.data(), chunk.size());
             });
         },
         true},
        {"a gzip bomb", [](httplib::Response& res) {
             // A run of spaces shrinks to a tiny fraction of its size, so the bytes on the wire
             // are far below the cap and only the decoded size passes it. Being static, it is
             // compressed once.
             static const std::string bomb =
                 gzip("{\"orders\":[" + std::string(HttpSession::MAX_BODY_BYTES + 4096, ' ') + "]}");
             res.set_header("Content-Encoding", "gzip");
             // httplib does not compress octet-stream by itself, so the body is not gzipped a
             // second time.
             res.set_content(bomb, "application/octet-stream");
         }, true},
        {"compressed and within the cap", [](httplib::Response& res) {
             // 4 MiB of spaces once decoded. It shows that compressed answers are accepted as such
             // and that the bomb fails for its size.
             static const std::string fine = gzip("{\"orders\":[" + std::string(4 << 20, ' ') + "]}");
             res.set_header("Content-Encoding", "gzip");
             res.set_content(fine, "application/octet-stream");
         }, false},
    };
    for (const Case& c : cases) {
        // c refers to an element of cases, which outlives the requests made in this loop.
        g_server->on("GET", "/api/orders/list", [&c](auto&, auto& res) { c.answer(res); });
        const Json result = client.fetch_orders();
        // The fallback is true, so a failing case needs an explicit "success": false in the
        // result.
        EXPECT_EQ(result.value("success", true), !c.fails) << c.name;
        if (c.fails) {
            EXPECT_EQ(result.value("error", std::string()), "Resposta maior que o limite de 32 MB") << c.name;
            // A repeat would only fetch the same oversized body again, so a single request must
            // have arrived.
            EXPECT_EQ(g_server->seen("GET", "/api/orders/list").size(), 1u) << c.name << ": not retried";
        }
        g_server->reset();
    }
}

// ------------------------------------------------------------ redirects

QString make_certificate(const QTemporaryDir& dir) {
    // Has the openssl tool write key.pem and cert.pem into dir and returns the certificate's path,
    // or a null string when the tool exits with an error. The files live only as long as dir.
    QProcess openssl;
    // The certificate is self-signed, so it can serve as its own CA file. The subjectAltName entry
    // matters because clients match an IP address against it, and -nodes leaves the key without a
    // passphrase for the server to load.
    openssl.start(QStringLiteral("openssl"),
                  {"req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", dir.filePath("key.pem"), "-out",
                   dir.filePath("cert.pem"), "-days", "2", "-subj", "/CN=127.0.0.1", "-addext",
                   "subjectAltName=IP:127.0.0.1"});
    openssl.waitForFinished(30000);
    return openssl.exitCode() == 0 ? dir.filePath("cert.pem") : QString();
}

// 307 and 308 repeat the method and body, so following one elsewhere would hand the form to
// another server; 302 and 303 turn a POST into a GET without a body. Going from https to http is
// refused for either method.
TEST(Redirects, NoDowngradeAndNoFormSentAgainElsewhere) {
    QTemporaryDir dir;
    const QString cert = make_certificate(dir);
    ASSERT_FALSE(cert.isEmpty());
    LoopbackServer tls(cert.toStdString(), dir.filePath("key.pem").toStdString());
    LoopbackServer other;

    struct Case {
        const char* name;
        bool from_tls;
        QByteArray method;
        int status;
        bool refused;
        const char* arrives_as; // method seen at the target, when followed
    };
    const std::vector<Case> cases = {
        {"GET 302 to another port is followed", false, "GET", 302, false, "GET"},
        {"POST 303 elsewhere goes on as a GET", false, "POST", 303, false, "GET"},
        {"POST 307 to another port", false, "POST", 307, true, nullptr},
        {"POST 308 to another port", false, "POST", 308, true, nullptr},
        {"GET 307 to another port carries no form", false, "GET", 307, false, "GET"},
        {"https to http", true, "GET", 302, true, nullptr},
        {"https to http after a POST", true, "POST", 302, true, nullptr},
    };
    for (const Case& c : cases) {
        LoopbackServer& from = c.from_tls ? tls : *g_server;
        // The servers serve several cases, so both are cleared before the requests seen are
        // counted.
        from.reset();
        other.reset();
        // Same host, other port. The query is there to show that the refusal message leaves it
        // out.
        const std::string target = other.base() + "/painel?tenant=7";
        from.on(c.method.toStdString(), "/start", [&c, target](auto&, auto& res) {
            res.status = c.status;
            res.set_header("Location", target);
            // Cookies are not separated by port, and this one lacks Secure, so a followed redirect
            // could carry it to the other server, even over plain http.
            res.set_header("Set-Cookie", "sessao=segredo; Path=/");
        });
        // Both methods are answered, so a form that is wrongly posted again is recorded as a POST
        // and not hidden behind a 404.
        other.on("GET", "/painel", [](auto&, auto& res) { res.set_content("ok", "text/plain"); });
        other.on("POST", "/painel", [](auto&, auto& res) { res.set_content("ok", "text/plain"); });

        // A new session for each case, so no cookie from an earlier one is carried over.
        HttpSession session;
        session.set_ca_file(cert);
        HttpRequest request;
        request.method = c.method;
        request.url = QString::fromStdString(from.base() + "/start");
        if (c.method == "POST") request.body = "csrf_token=abc";
        try {
            const HttpResponse response = session.send(request);
            // Reaching this line means that send did not throw, which is wrong for a refused case.
            EXPECT_FALSE(c.refused) << c.name;
            EXPECT_EQ(response.status, 200) << c.name;
            const auto seen = other.seen();
            ASSERT_EQ(seen.size(), 1u) << c.name;
            EXPECT_EQ(seen[0].method, c.arrives_as) << c.name;
            // A POST turned into a GET must leave its form behind as well as its method.
            if (seen[0].method == "GET") {
                EXPECT_EQ(seen[0].body, "") << c.name;
            }
        } catch (const TransportError& e) {
            EXPECT_TRUE(c.refused) << c.name << ": " << e.what();
            EXPECT_EQ(e.description(), QStringLiteral("Redirecionamento recusado para http://127.0.0.1:%1")
                                           .arg(QString::fromStdString(other.base()).section(':', -1)))
                << c.name;
            // The refusal has to come before anything is sent, so the target must have seen no
            // request at all.
            EXPECT_TRUE(other.seen().empty()) << c.name << ": the cookie or the form left";
        }
    }
}

// ------------------------------------------------------------ messages

TEST_F(Hostile, MessagesAndLogsShowAddressesWithoutTheirQuery) {
    g_server->on("GET", "/api/orders/kanban-column", [](auto&, auto& res) {
        res.status = 404;
        res.set_content("não", "text/plain");
    });
    // The 7 here and the 31 below are unusual enough to be searched for in the log as page=7 and
    // limit=31.
    const Json column = client.fetch_kanban_column(QStringLiteral("pending"), 7);
    const QString address = g_server->qbase() + QStringLiteral("/api/orders/kanban-column");
    EXPECT_EQ(column.value("error", std::string()), ("Erro HTTP 404 em " + address).toStdString());

    // Status 200 with a body that is not JSON: the error gives status, type and address, again
    // without the query.
    g_server->on("GET", "/api/orders/list", [](auto&, auto& res) { res.set_content("<html>", "text/html"); });
    const Json list = client.fetch_orders(QStringLiteral("all"), 31);
    EXPECT_EQ(list.value("error", std::string()),
              ("Resposta não é JSON (HTTP 200, text/html) de " + g_server->qbase() + "/api/orders/list")
                  .toStdString());

    // An unexpected answer is logged by its start only.
    orders_answer("{\"unexpected\":\"" + std::string(100000, 'x') + "\"}");
    (void)client.fetch_orders();
    // Covers everything logged since SetUp, including the lines from the two failed requests
    // above.
    for (const QString& line : logged()) {
        EXPECT_FALSE(line.contains(QStringLiteral("page=7")) || line.contains(QStringLiteral("limit=31")))
            << line.toStdString();
        EXPECT_LT(line.size(), 1000) << line.left(80).toStdString();
    }
    EXPECT_TRUE(logged().last().startsWith(QStringLiteral("Resposta inesperada: {\"unexpected\":\"xxx")));
}

TEST_F(Hostile, SignInMasksOnlyWhatTheServiceSentBack) {
    g_server->on("GET", "/login", [](auto&, auto& res) {
        res.set_content("<input type=\"hidden\" name=\"csrf_token\" value=\"" + std::string(64, 'a') + "\">",
                        "text/html");
    });
    struct Case {
        const char* password;
        const char* location;
        const char* error;
    };
    // Masking applies to the service's text, not to the client's own wording. "xsenhax" with
    // password "senha" becomes "x***x" and "abc" with "ab" becomes "***c", but the fixed sentence
    // starting with "Muitas" stays whole even when that word is the password.
    const std::vector<Case> cases = {
        {"senha", "/login?error=invalid_credentials", "E-mail ou senha inválidos."},
        {"Muitas", "/login?error=too_many_attempts", "Muitas tentativas. Aguarde."},
        {"senha", "/login?error=xsenhax", "Erro: x***x"},
        {"ab", "/login?error=abc", "Erro: ***c"},
    };
    for (const Case& c : cases) {
        g_server->on("POST", "/login-submit", [&c](auto&, auto& res) {
            res.status = 302;
            res.set_header("Location", c.location);
        });
        const Json result = client.login(QStringLiteral("ana@exemplo.com"), QString::fromUtf8(c.password));
        EXPECT_EQ(result.value("error", std::string()), c.error) << c.password << " " << c.location;
    }
}

// ------------------------------------------------------------ the token search

TEST(CsrfSearch, HostilePagesStayQuickAndTheSearchSeesHalfAMegabyte) {
    const std::string unclosed_meta = "<meta name=\"csrf-token\"";
    // Appends whole pieces until the size is reached, so the result can exceed bytes by less than
    // one piece. An empty piece would never finish.
    auto repeat = [](const std::string& piece, std::size_t bytes) {
        std::string out;
        while (out.size() < bytes) out += piece;
        return out;
    };
    struct Case {
        const char* name;
        std::string page;
        std::optional<csrf::Found> expected;
    };
    const std::string hex(64, 'b');
    // Each repeated piece looks like the start of a match that never completes. A search that
    // scans ahead from every one of them does work growing with the square of the page. Tokens
    // after 184 or 400 KiB must be found; the one after 600 KiB lies beyond the searched part.
    const std::vector<Case> cases = {
        {"unclosed metas, then a real one", repeat(unclosed_meta, 184 * 1024) + "<meta name=\"csrf-token\" content=\"real\">",
         csrf::Found{3, "real"}},
        {"unclosed metas past the limit hide a late token",
         repeat(unclosed_meta, 600 * 1024) + "<meta name=\"csrf-token\" content=\"late\">", std::nullopt},
        {"names without values, then a hidden input",
         repeat("name=\"csrf_token\" ", 400 * 1024) + "<input type=\"hidden\" name=\"csrf_token\" value=\"" + hex + "\"",
         csrf::Found{1, QString::fromStdString(hex)}},
        {"names without values, then a value",
         repeat("name='csrf_token' ", 400 * 1024) + "value='v2'", csrf::Found{2, "v2"}},
        {"loose mentions, then a quoted token", repeat("csrf_token ", 400 * 1024) + "'" + hex + "'",
         csrf::Found{4, QString::fromStdString(hex)}},
        {"content without a value", repeat("<meta name='csrf-token' content=", 300 * 1024), std::nullopt},
    };
    for (const Case& c : cases) {
        const auto found = csrf::find_token(QString::fromStdString(c.page));
        // Equal presence is asserted first, so expected can be dereferenced whenever found holds a
        // value.
        ASSERT_EQ(found.has_value(), c.expected.has_value()) << c.name;
        if (found) {
            EXPECT_EQ(found->method, c.expected->method) << c.name;
            EXPECT_EQ(found->token, c.expected->token) << c.name;
        }
    }
}

// Uses the regex search as the reference: no expected token is written down, and the fast search
// must agree with it on presence, method and token. A change to one of the two has to be matched
// in the other.
TEST(CsrfSearch, FindsWhatThePlainExpressionsFind) {
    const std::string hex(64, 'c');
    // Small pages at the edges of the patterns: attribute order, repeated content, a > inside a
    // value, empty values, and 63 characters where 64 are needed. U+212A and U+017F are there
    // because Unicode case folding equates them with k and s.
    const std::vector<std::string> pages = {
        "<input type=\"hidden\" name=\"csrf_token\" value=\"" + hex + "\">",
        "<INPUT TYPE=\"HIDDEN\" NAME=\"CSRF_TOKEN\" VALUE=\"" + std::string(64, 'F') + "\">",
        "<input name=\"csrf_token\" type=\"hidden\" value=\"x1\">",
        "<meta name=\"csrf-token\" content=\"one\" content=\"two\">",
        "<meta content=\"before\" name=\"csrf-token\" content=\"after\">",
        "<meta name=\"csrf-token\"> <meta content=\"other-tag\">",
        "<meta name=\"csrf-token\" content=\"crosses>the tag\">",
        "<meta name=\"csrf-token\" content=\"\" content=\"z\">",
        "<meta name=\"csrf-to\u212Aen\" content=\"kelvin\">",
        "<meta name=\"\u017Fcsrf-token\" content=\"no\"><meta name='csrf-token' content='yes'>",
        "<meta <meta name=\"csrf-token\" content=\"nested\">",
        "name=\"csrf_token\"value=\"\"value='w'",
        "csrf_token\n\"" + hex + "\"",
        "csrf_token\"'" + std::string(63, 'a') + "'",
        "",
    };
    for (const std::string& page : pages) {
        const QString text = QString::fromStdString(page);
        const auto fast = csrf::find_token(text);
        const auto plain = csrf::find_token_by_regex(text);
        ASSERT_EQ(fast.has_value(), plain.has_value()) << page;
        if (fast) {
            EXPECT_EQ(fast->method, plain->method) << page;
            EXPECT_EQ(fast->token, plain->token) << page;
        }
    }
}

} // namespace

int main(int argc, char** argv) {
    // Created first because its address goes into the environment below, and destroyed last, after
    // the application object.
    LoopbackServer server;
    g_server = &server;
    // Set before any test runs, since each fixture builds its ApiClient only then.
    qputenv("KORVANA_BASE_URL", server.base().c_str());
    // The customary variable for hosts to reach directly, so a proxy configured on the machine
    // does not take the loopback requests.
    qputenv("no_proxy", "127.0.0.1");
    // Takes argc by reference and removes the options it knows, leaving the rest for GoogleTest.
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
