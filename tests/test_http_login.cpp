// Reading the CSRF token from a page, and the sign-in, against the loopback
// service.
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

// ---------------------------------------------------------------- CSRF extraction

TEST_F(SessionTest, CsrfPatternsInOrder) {
    const std::string hex64 = TOKEN;
    const std::string upper64 = "0123456789ABCDEF0123456789ABCDEF0123456789ABCDEF0123456789ABCDEF";
    // One digit short, which separates the patterns that insist on 64 hex digits from those that
    // accept whatever value stands there.
    const std::string hex63 = hex64.substr(1);
    // Each row pins both the token and the pattern that found it. Pattern 1 wants the type before
    // the name and exactly 64 hex digits; inputs that fall short of that, with 63 or 65 digits or
    // another order, go to the looser pattern 2. Pattern 3 reads the meta tag and pattern 4 a
    // script or JSON value, again only with 64 digits, so 63 digits in a script find nothing.
    struct Case {
        const char* what;
        std::string html;
        // No value means that the page must yield no token at all.
        std::optional<std::string> token;
        // The pattern number as it appears in the log line; 0 marks the rows where nothing is
        // found.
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
            // The lines of the previous row have to go, or they could satisfy this row's check.
            // The inner block gives the lock back before the extraction runs and logs.
            std::lock_guard lock(g_log_mutex);
            g_log.clear();
        }
        const auto token = client._extract_csrf_token(QString::fromStdString(c.html));
        if (!c.token) {
            // The streamed text is evaluated only when the check fails, which is when a token is
            // present, so an empty optional is not read here.
            EXPECT_FALSE(token.has_value()) << token->toStdString();
            EXPECT_TRUE(logged().contains(QStringLiteral("Nenhum CSRF token encontrado no HTML.")));
            continue;
        }
        ASSERT_TRUE(token.has_value());
        EXPECT_EQ(token->toStdString(), *c.token);
        // At most ten characters of the token reach the log. A shorter one is logged whole and
        // still gets the dots, so "m" appears as "m...".
        const QString expected_line = QStringLiteral("CSRF token extraído (método %1): %2...")
                                          .arg(c.method)
                                          .arg(QString::fromStdString(c.token->substr(0, 10)));
        // The list is searched for a complete line, so extra text around the expected message
        // would fail too.
        EXPECT_TRUE(logged().contains(expected_line)) << logged().join('\n').toStdString();
    }
}

TEST_F(SessionTest, MissingTokenLogsTheStartOfThePage) {
    // 607 characters in all, so the cut falls inside the run of letters: the log shows the opening
    // tag and 497 of them.
    const QString page = QStringLiteral("<p>") + QString(600, QLatin1Char('a')) + QStringLiteral("</p>");
    EXPECT_FALSE(client._extract_csrf_token(page).has_value());
    EXPECT_TRUE(logged().contains(QStringLiteral("Primeiros 500 caracteres do HTML: ") + page.left(500)));

    // Characters, not UTF-16 units: 500 emoji, none of them cut in half.
    const QString pizza = QStringLiteral("🍕");
    // Each emoji takes two UTF-16 units, so the page has 1200 of them. A cut at 500 units would
    // keep only 250 emoji, while 500 are expected.
    const QString emoji_page = pizza.repeated(600);
    EXPECT_FALSE(client._extract_csrf_token(emoji_page).has_value());
    EXPECT_TRUE(logged().contains(QStringLiteral("Primeiros 500 caracteres do HTML: ") + pizza.repeated(500)));

    // The same for the ten characters of a found token.
    const QString token = QStringLiteral("🔑").repeated(12);
    // The meta pattern takes any text, not just hex digits, so a token of 12 emoji can be used to
    // test the cut at ten.
    ASSERT_EQ(client._extract_csrf_token(QStringLiteral("<meta name=\"csrf-token\" content=\"") + token +
                                         QStringLiteral("\">")),
              token);
    EXPECT_TRUE(logged().contains(QStringLiteral("CSRF token extraído (método 3): ") +
                                  QStringLiteral("🔑").repeated(10) + QStringLiteral("...")));
}

// Only the final answer counts: a redirect is followed and the page it ends on is searched. A
// token on a 403 page is ignored, and used-up retries give an empty result instead of an
// exception.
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
        // Registered for all rows, though only the redirecting one leads here.
        g_server->on("GET", "/login", [](auto&, auto& res) { reply(res, 200, login_page(), "text/html"); });
        const auto token = client._get_csrf_token_from_session();
        // Both sides are brought to the same optional type, so that one comparison covers an
        // absent token as well as its value.
        EXPECT_EQ(token ? std::optional<std::string>(token->toStdString()) : std::nullopt, c.token);
    }
}

// ---------------------------------------------------------------- sign-in

class LoginTest : public SessionTest {
protected:
    // The standard routes for a sign-in that can succeed. The submit route is left out because
    // each test chooses its answer through answer_submit(). Calling fresh() brings these routes
    // back after a test has replaced or reset them.
    void install_routes() override {
        g_server->on("GET", "/login", [](auto&, auto& res) {
            // A visitor's cookie under the same name and path as the one set after the post, so
            // the value a request carries tells which stage of the sign-in it belongs to.
            res.set_header("Set-Cookie", "sessao=visitante; Path=/");
            reply(res, 200, login_page(), "text/html; charset=utf-8");
        });
        g_server->on("GET", "/tenant/dashboard", [](auto&, auto& res) { reply(res, 200, "painel", "text/html"); });
        g_server->on("GET", "/master/dashboard", [](auto&, auto& res) { reply(res, 200, "painel", "text/html"); });
        g_server->on("GET", "/support/dashboard", [](auto&, auto& res) { reply(res, 200, "painel", "text/html"); });
    }
    // May be called again within a test; the later answer takes the place of the earlier one. The
    // arguments are captured by value because the handler runs after this function has returned.
    void answer_submit(int status, std::optional<std::string> location) {
        g_server->on("POST", "/login-submit", [status, location](auto&, auto& res) {
            res.status = status;
            // Without a value the header is left out altogether, which is not the same as sending
            // it empty.
            if (location)
                res.set_header("Location", *location);
            res.set_header("Set-Cookie", "sessao=logada; Path=/");
        });
    }
    // The fallback text keeps an envelope without an error apart from one whose error is an empty
    // string.
    std::string error_of(const Json& result) { return result.value("error", std::string("<none>")); }
};

TEST_F(LoginTest, SuccessfulSignInPostsTheFormAndKeepsTheSession) {
    answer_submit(302, "/tenant/dashboard");

    // The password is chosen for form encoding: it has an accented letter, a space and the
    // characters &, = and +, each of which would change the form's meaning or bytes if sent as it
    // is.
    const Json result = client.login(QStringLiteral("ana.souza@loja.com.br"), QStringLiteral("páss w&rd=1+"));

    EXPECT_EQ(result, (Json{{"success", true}}));
    const auto posts = g_server->seen("POST", "/login-submit");
    ASSERT_EQ(posts.size(), 1u);
    // The space becomes a plus sign and a real plus becomes %2B, so the two stay distinct. The
    // accented letter is sent as its two UTF-8 bytes, C3 and A1.
    EXPECT_EQ(posts[0].body,
              "email=ana.souza%40loja.com.br&password=p%C3%A1ss+w%26rd%3D1%2B&csrf_token=" + TOKEN);
    EXPECT_EQ(posts[0].header("Referer"), g_server->base() + "/login");
    EXPECT_EQ(posts[0].header("Content-Type"), "application/x-www-form-urlencoded");
    EXPECT_EQ(posts[0].header("X-Requested-With"), "XMLHttpRequest");
    // The post must belong to the same visit that delivered the token, so it carries the cookie
    // set by the sign-in page.
    EXPECT_EQ(posts[0].header("Cookie"), "sessao=visitante");
    const auto dashboards = g_server->seen("GET", "/tenant/dashboard");
    // The dashboard is requested exactly once, and with the new cookie, which shows that the
    // answer to the post was stored before the next request went out.
    ASSERT_EQ(dashboards.size(), 1u);
    EXPECT_EQ(dashboards[0].header("Cookie"), "sessao=logada");
    EXPECT_TRUE(logged().contains(QStringLiteral("=== INICIANDO LOGIN ===")));
    EXPECT_TRUE(logged().contains(QStringLiteral("Login bem-sucedido!")));
}

TEST_F(LoginTest, WhereTheLocationLeads) {
    // Taken once before the loop, although fresh() runs for each row; the absolute locations rely
    // on the server keeping its address.
    const std::string base = g_server->base();
    // An error parameter decides before the path does, so even a dashboard address with one is a
    // failure. The last error= in the address wins, its value ends at the next &, and an unknown
    // code is shown as received, without decoding %20. Success needs status 302 and a dashboard
    // path: 301 and 303 to the same place count as unexpected.
    struct Case {
        int status;
        std::optional<std::string> location;
        std::string error; // empty: success
        // The path requested after a success, without its query: a location ending in
        // /support/dashboard?aba=1 is recorded under /support/dashboard.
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
        // Comes after fresh(), which starts the row with no recorded requests and with the
        // standard routes.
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
            // After a failed sign-in, only the page and the form post may have been requested. A
            // session that followed the redirect itself would also have fetched /perfil or a
            // dashboard.
            for (const Seen& s : g_server->seen())
                EXPECT_TRUE(s.path == "/login" || s.path == "/login-submit") << s.target;
        }
    }
}

TEST_F(LoginTest, TransportFailuresEndTheSignIn) {
    // 404 sign-in page: fails at once, nothing posted.
    g_server->on("GET", "/login", [](auto&, auto& res) { reply(res, 404, "sumiu", "text/html"); });
    // The session hands a 404 over as an ordinary response, so it is the sign-in that has to turn
    // the status into a connection error.
    Json result = client.login(QStringLiteral("ana@loja.com.br"), QStringLiteral("segredo"));
    EXPECT_EQ(result["success"], false);
    EXPECT_TRUE(error_of(result).starts_with("Erro de conexão: ")) << error_of(result);
    EXPECT_NE(error_of(result).find("404"), std::string::npos);
    // The one request is the page itself, so the form was not posted.
    EXPECT_EQ(g_server->seen().size(), 1u);
    EXPECT_TRUE(waits.empty());
    // The user's message and the log line are the same text, which lets one be found from the
    // other.
    EXPECT_TRUE(logged().contains(QString::fromStdString(error_of(result))));

    // 503 sign-in page: four tries, waits 0, 2 and 4 s.
    g_server->reset();
    // The waits are not cleared here; they were just checked to be empty, so the list below
    // belongs to this attempt alone.
    g_server->on("GET", "/login", [](auto&, auto& res) { reply(res, 503, "manutenção", "text/html"); });
    result = client.login(QStringLiteral("ana@loja.com.br"), QStringLiteral("segredo"));
    EXPECT_TRUE(error_of(result).starts_with("Erro de conexão: ")) << error_of(result);
    EXPECT_EQ(g_server->seen("GET", "/login").size(), 4u);
    EXPECT_TRUE(g_server->seen("POST", "/login-submit").empty());
    EXPECT_EQ(waits, (std::vector<long long>{0, 2000, 4000}));

    // Accepted credentials but the dashboard cannot be reached.
    fresh();
    // The path is a dashboard, so the credentials count as accepted; the failure comes from the
    // request that follows, to a port where nothing listens.
    answer_submit(302, "http://127.0.0.1:" + std::to_string(closed_port()) + "/tenant/dashboard");
    result = client.login(QStringLiteral("ana@loja.com.br"), QStringLiteral("segredo"));
    EXPECT_EQ(result["success"], false);
    EXPECT_TRUE(error_of(result).starts_with("Erro de conexão: ")) << error_of(result);
    // The success line may be written only once the dashboard has answered, not as soon as the
    // location looks right.
    EXPECT_FALSE(logged().contains(QStringLiteral("Login bem-sucedido!")));
}

TEST_F(LoginTest, APageWithoutTokenPostsNothing) {
    g_server->on("GET", "/login", [](auto&, auto& res) { reply(res, 200, "<form></form>", "text/html"); });
    const Json result = client.login(QStringLiteral("ana@loja.com.br"), QStringLiteral("segredo"));
    // The whole envelope is compared, so an additional member would fail the test as well.
    EXPECT_EQ(result, (Json{{"success", false}, {"error", "Token de segurança não encontrado."}}));
    // Posting without a token could only be refused, so the credentials must not leave the client.
    EXPECT_TRUE(g_server->seen("POST", "/login-submit").empty());
}

TEST_F(LoginTest, ARetryAfterAFailureFetchesANewToken) {
    std::atomic<int> pages = 0;
    g_server->on("GET", "/login", [&pages](auto&, auto& res) {
        // Copied from the increment, so the page shows the number of this very request even if
        // another one raises the counter.
        const int n = ++pages;
        // 63 letters and one digit make 64 hex digits, a well-formed token that differs from page
        // to page. This holds up to page 9, and the test loads two.
        reply(res, 200, login_page(std::string(63, 'a') + std::to_string(n)), "text/html");
    });
    // The first attempt is refused after its token was used; the second call below replaces the
    // answer to let the same client in.
    answer_submit(302, "/login?error=invalid_credentials");
    client.login(QStringLiteral("ana@loja.com.br"), QStringLiteral("errada"));
    answer_submit(302, "/tenant/dashboard");
    EXPECT_EQ(client.login(QStringLiteral("ana@loja.com.br"), QStringLiteral("certa"))["success"], true);
    const auto posts = g_server->seen("POST", "/login-submit");
    ASSERT_EQ(posts.size(), 2u);
    // The first post must carry the token ending in 1 and the second the one ending in 2. A token
    // kept from the first attempt would show up in both.
    EXPECT_NE(posts[0].body.find(std::string(63, 'a') + "1"), std::string::npos);
    EXPECT_NE(posts[1].body.find(std::string(63, 'a') + "2"), std::string::npos);
}

TEST_F(LoginTest, NoLogLineHoldsTheCredentials) {
    const QString email = QStringLiteral("ana.souza@loja.com.br");
    const QString password = QStringLiteral("S3nh@Forte!");
    // Looks through the lines captured so far and is called after each stage, so that a failure
    // names the stage that wrote the line.
    const auto check = [&](const char* what) {
        SCOPED_TRACE(what);
        const QStringList lines = logged();
        // Without any lines the loop below would pass without having checked anything.
        EXPECT_FALSE(lines.isEmpty());
        for (const QString& line : lines) {
            EXPECT_FALSE(line.contains(email)) << line.toStdString();
            EXPECT_FALSE(line.contains(password)) << line.toStdString();
            // The encoded form, as it stands in the posted body, would reveal the address just as
            // well.
            EXPECT_FALSE(line.contains(QStringLiteral("ana.souza%40loja.com.br"))) << line.toStdString();
        }
    };

    // The e-mail is put into the redirect address, so logging that address unchanged would be
    // caught.
    answer_submit(302, "/login?error=invalid_credentials&email=" + email.toStdString());
    client.login(email, password);
    check("wrong password");

    // A page that echoes the e-mail back and has no token: its start is logged.
    g_server->on("GET", "/login", [email](auto&, auto& res) {
        reply(res, 200, "<p>Olá " + email.toStdString() + "</p>", "text/html");
    });
    // The start of a page without a token goes to the log, and here it contains the address, so
    // that excerpt has to be cleared of it first.
    client.login(email, password);
    check("no token");

    // Accepted, then the dashboard is unreachable.
    fresh();
    // The failing address has the e-mail in its query, which an error text quoting the address
    // would carry into the log.
    answer_submit(302, "http://127.0.0.1:" + std::to_string(closed_port()) + "/tenant/dashboard?u=" +
                           email.toStdString());
    client.login(email, password);
    check("dashboard unreachable");

    fresh();
    // The successful path is checked too, with the e-mail in the dashboard address that the
    // sign-in goes on to request.
    answer_submit(302, "/tenant/dashboard?u=" + email.toStdString());
    EXPECT_EQ(client.login(email, password)["success"], true);
    check("success");
}

} // namespace
