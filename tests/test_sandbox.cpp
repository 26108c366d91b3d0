// The sandbox shop, exercised over real HTTP on 127.0.0.1 the way the desktop
// program and the end-to-end scripts use it.
#include "sandbox_server.h"
#include "support/sandbox_browser.h"

#include <gtest/gtest.h>
#include <httplib.h>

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

// One browser keeps the same guest session through the refused attempts, and the first page's
// token is sent again and again, the last time in the sign-in that works. So neither a newer token
// from a second visit nor a refused post may use up an earlier one.
TEST_F(SandboxTest, SignInFlowChecksTokenAccountAndIssuesSessionCookie) {
    Browser b(port);
    auto page = b.get("/login");
    ASSERT_TRUE(page);
    ASSERT_EQ(page->status, 200);
    const std::string token = Browser::token_in(page->body);
    // The 64 characters matter below: the wrong token of 64 letters "a" has the right length, so
    // it has to be refused for its content.
    ASSERT_EQ(token.size(), 64u);
    const std::string guest = b.session;
    ASSERT_FALSE(guest.empty());

    // Each visit gives a new token.
    auto again = b.get("/login");
    EXPECT_NE(Browser::token_in(again->body), token);

    struct Case {
        std::string email, password, token;
        std::string location;
    };
    // The first two cases carry a genuine token with a wrong password or an unknown account, and
    // both get the same error, so the reply does not tell which part was wrong. The last two carry
    // the right account, which leaves the token as the sole reason for invalid_csrf.
    const std::vector<Case> refused = {
        {"demo@korvana.local", "errada", token, "/login?error=invalid_credentials"},
        {"outra@korvana.local", "demo1234", token, "/login?error=invalid_credentials"},
        {"demo@korvana.local", "demo1234", std::string(64, 'a'), "/login?error=invalid_csrf"},
        {"demo@korvana.local", "demo1234", "", "/login?error=invalid_csrf"},
    };
    for (const Case& c : refused) {
        auto r = b.post_form("/login-submit",
                             {{"email", c.email}, {"password", c.password}, {"csrf_token", c.token}});
        ASSERT_TRUE(r);
        // Refusal and success both answer 302, so the status alone proves nothing; the Location
        // header tells them apart.
        EXPECT_EQ(r->status, 302) << c.email << " / " << c.password;
        EXPECT_EQ(r->get_header_value("Location"), c.location) << c.email << " / " << c.password;
        EXPECT_EQ(b.session, guest) << "a refused sign-in must not open a session";
    }
    // The token belongs to the guest session: another browser cannot use it.
    Browser stranger(port);
    // The account, the password and the token are all right here. What differs is the session, as
    // this browser never visited the sign-in page that issued the token.
    auto stolen = stranger.post_form(
        "/login-submit", {{"email", "demo@korvana.local"}, {"password", "demo1234"}, {"csrf_token", token}});
    EXPECT_EQ(stolen->get_header_value("Location"), "/login?error=invalid_csrf");

    // The right account, any letter case in the e-mail.
    auto ok = b.post_form("/login-submit",
                          {{"email", "Demo@Korvana.Local"}, {"password", "demo1234"}, {"csrf_token", token}});
    ASSERT_TRUE(ok);
    EXPECT_EQ(ok->status, 302);
    EXPECT_EQ(ok->get_header_value("Location"), "/tenant/dashboard");
    EXPECT_NE(b.last_set_cookie.find("HttpOnly"), std::string::npos);
    EXPECT_NE(b.session, guest) << "sign-in must rotate the session id";
    EXPECT_EQ(b.session.size(), 40u);

    auto dash = b.get("/tenant/dashboard");
    ASSERT_EQ(dash->status, 200);
    const std::string t1 = Browser::token_in(dash->body);
    EXPECT_EQ(t1.size(), 64u);
    EXPECT_NE(dash->body.find("<meta name=\"csrf-token\" content=\"" + t1 + "\">"), std::string::npos);
    EXPECT_NE(b.fresh_token(), t1);

    // The old guest cookie is worthless now.
    Browser planted(port);
    // Putting the id from before the sign-in into a new browser shows that the rotation retired
    // it. If the server had kept both ids, this request would answer 200 instead of a redirect.
    planted.session = guest;
    EXPECT_EQ(planted.get("/tenant/dashboard")->status, 302);

    // Signed in, the sign-in page sends the visitor to the dashboard.
    auto login_again = b.get("/login");
    EXPECT_EQ(login_again->status, 302);
    EXPECT_EQ(login_again->get_header_value("Location"), "/tenant/dashboard");
}

// With a limit of 2, attempts 0 and 1 fail on the password and attempt 2 is stopped by the limit.
// The token is read anew for each attempt, so a stale token cannot be the cause of a refusal.
TEST_F(SandboxTest, TooManyAttemptsWhenLimited) {
    Options o;
    o.login_attempts_limit = 2;
    start(o);
    // The browser is built after start(o), so it gets the port that the fixture holds once the
    // limited server has been started.
    Browser b(port);
    std::vector<std::string> locations;
    for (int i = 0; i < 3; ++i) {
        auto page = b.get("/login");
        auto r = b.post_form("/login-submit", {{"email", "demo@korvana.local"},
                                               {"password", "x"},
                                               {"csrf_token", Browser::token_in(page->body)}});
        locations.push_back(r->get_header_value("Location"));
    }
    EXPECT_EQ(locations, (std::vector<std::string>{"/login?error=invalid_credentials",
                                                   "/login?error=invalid_credentials",
                                                   "/login?error=too_many_attempts"}));
    // The helper that signs in under the default options in the other tests must fail here: once
    // the limit is reached, further attempts stay blocked, not just those with a wrong password.
    EXPECT_FALSE(b.sign_in());
}

TEST_F(SandboxTest, EveryPageAndEndpointRedirectsWithoutSession) {
    const std::vector<std::pair<std::string, std::string>> guarded = {
        {"GET", "/tenant/dashboard"},
        {"GET", "/tenant/orders"},
        {"GET", "/api/orders/list?status=all&limit=50"},
        {"GET", "/api/kitchen/accepted-orders"},
        {"POST", "/api/kitchen/mark-printed/1044"},
        {"POST", "/tenant/orders/update-api"},
        {"POST", "/api/orders/verify-payment/1046"},
        {"GET", "/api/orders/details/1048"},
        {"POST", "/tenant/deliverymen/quick-store"},
        {"POST", "/tenant/store/toggle"},
        {"GET", "/api/orders/kanban-column?status=pending&page=1"},
        {"GET", "/api/deliverymen/list"},
        {"GET", "/tenant/orders/print/1048"},
    };
    // The snapshot is compared after the four rounds of requests. The posts ask for order 1048 to
    // become accepted, a change the server does make for a signed-in browser, so a request that
    // slipped past the session check would show up as a difference.
    const Json before = server->orders();
    auto check_all = [&](Browser& b, const char* who) {
        for (const auto& [method, path] : guarded) {
            // The posts carry no token, yet the expected answer is the 302 to the sign-in page and
            // not the 419 that a signed-in browser gets for a missing token. The session must
            // therefore be checked before the token.
            auto r = method == "GET" ? b.get(path) : b.post_form(path, {{"order_id", "1048"}, {"status", "accepted"}});
            ASSERT_TRUE(r) << path;
            EXPECT_EQ(r->status, 302) << who << " " << method << " " << path;
            EXPECT_EQ(r->get_header_value("Location"), "/login") << who << " " << path;
        }
    };
    Browser nobody(port);
    check_all(nobody, "no cookie");
    Browser forged(port);
    // Forty characters is the length of a real session id, so the cookie is refused because the
    // server does not know it and not because of its form.
    forged.session = std::string(40, 'f');
    check_all(forged, "unknown cookie");
    Browser guest(port);
    // Visiting the sign-in page gives this browser a session the server does know, but one that
    // nobody has signed in to. Having a session must not be enough.
    guest.get("/login");
    check_all(guest, "guest session");

    // A dropped session behaves like none.
    Browser b(port);
    ASSERT_TRUE(b.sign_in());
    // The 200 proves that the session worked before it was dropped. Without it, the redirects that
    // follow could come from a sign-in that never took hold.
    EXPECT_EQ(b.get("/api/orders/list")->status, 200);
    server->drop_sessions();
    check_all(b, "dropped session");
    EXPECT_EQ(server->orders(), before) << "nothing may change without a session";

    // The chime is public and a valid PCM WAV.
    auto wav = nobody.get("/assets/audio/notify.wav");
    ASSERT_EQ(wav->status, 200);
    const std::string& w = wav->body;
    // This has to be an ASSERT: the reads below go up to byte 43, and a shorter body would be read
    // past its end.
    ASSERT_GT(w.size(), 44u);
    EXPECT_EQ(w.substr(0, 4), "RIFF");
    EXPECT_EQ(w.substr(8, 8), "WAVEfmt ");
    // WAV sizes are little-endian, so the first byte is the lowest: bytes 24 08 00 00 in hex give
    // 0x0824, which is 2084. The cast to unsigned char comes first because a plain char may be
    // signed, and a byte from 0x80 up would then spread ones over the higher bits.
    auto u32 = [&](size_t at) {
        return static_cast<uint32_t>(static_cast<unsigned char>(w[at])) |
               static_cast<uint32_t>(static_cast<unsigned char>(w[at + 1])) << 8 |
               static_cast<uint32_t>(static_cast<unsigned char>(w[at + 2])) << 16 |
               static_cast<uint32_t>(static_cast<unsigned char>(w[at + 3])) << 24;
    };
    // The RIFF size leaves out its own 8 bytes of tag and size, and the data size leaves out the
    // whole 44-byte header. A file of 1044 bytes must hold 1036 at offset 4 and 1000 at offset 40.
    EXPECT_EQ(u32(4), w.size() - 8);
    EXPECT_EQ(w.substr(36, 4), "data");
    EXPECT_EQ(u32(40), w.size() - 44);
}

TEST_F(SandboxTest, SampleShopCoversTheOrderShapesTheBoardShows) {
    Browser b(port);
    ASSERT_TRUE(b.sign_in());
    Json list = b.json("/api/orders/list?status=all&limit=50");
    ASSERT_TRUE(list.is_object());
    QRegularExpression stamp(R"(^\d{4}-\d{2}-\d{2} \d{2}:\d{2}:\d{2}$)");
    EXPECT_TRUE(stamp.match(QString::fromStdString(list["server_time"].get<std::string>())).hasMatch());

    // The filter "all" means these five statuses: the loop fails on a completed or cancelled
    // order, and the comparison after it fails if one of the five is missing from the sample.
    const std::set<std::string> active = {"pending", "accepted", "preparation", "ready", "delivery"};
    std::set<std::string> seen;
    for (const Json& o : list["orders"]) {
        EXPECT_TRUE(active.count(o["status"].get<std::string>())) << o["id"];
        EXPECT_TRUE(stamp.match(QString::fromStdString(o["created_at"].get<std::string>())).hasMatch());
        seen.insert(o["status"].get<std::string>());
    }
    EXPECT_EQ(seen, active);

    // Every status exists somewhere, and the variety the screens need is there.
    bool text_amount = false, number_amount = false, condo_gate = false, street_ref = false,
         cash_change = false, pix = false, online_pending = false, scheduled = false,
         grouped_addons = false, addons_text = false, long_name = false, emoji = false, counter = false;
    std::set<std::string> statuses;
    // These are the orders as the server holds them, not as the list endpoint filters them. Each
    // flag is gathered with |=, so one matching order is enough to set it. The orders are const
    // here, so a key read with [] must be present; value() and contains() serve the keys that may
    // be absent.
    for (const Json& o : server->orders()) {
        statuses.insert(o["status"].get<std::string>());
        // The type test comes first because get<std::string>() throws on a number. The comma marks
        // an amount written the Brazilian way, such as "28,90".
        text_amount |= o["total"].is_string() && o["total"].get<std::string>().find(',') != std::string::npos;
        number_amount |= o["total"].is_number();
        if (o["delivery_address"].is_string()) {
            // The stored address is JSON inside a string and has to be parsed before its fields
            // can be read. An order whose address is not a string skips both address checks.
            Json a = Json::parse(o["delivery_address"].get<std::string>());
            condo_gate |= o["delivery_method"] == "condominium" && a.value("leave_at_gate", 0) == 1;
            street_ref |= o["delivery_method"] == "delivery" && !a.value("complement", "").empty();
        }
        cash_change |= o["payment_method"] == "money" && !o["change_for"].is_null();
        pix |= o["payment_method"] == "pix";
        online_pending |= o["payment_method"] == "online_payment" && o["payment_status"] == "pending";
        scheduled |= o["is_scheduled"] == 1 && !o["scheduled_formatted"].get<std::string>().empty();
        // F0 9F are the first two UTF-8 bytes of the characters from U+1F000 to U+1FFFF, where
        // many emoji lie. Matching that prefix avoids tying the test to one particular emoji.
        emoji |= o["customer_name"].get<std::string>().find("\xF0\x9F") != std::string::npos;
        counter |= !o["drawer_id"].is_null() && o["is_pos_order"] == 1;
        for (const Json& item : o["items"]) {
            // The size counts UTF-8 bytes, not letters, so an accented letter such as "ã" counts
            // as two towards the 60.
            long_name |= item["product_name"].get<std::string>().size() > 60;
            // Add-ons come in more than one shape: JSON text in addons_json, or an addons value
            // that is either a list or JSON text itself. This picks the source, and the second
            // parse below handles a value that is still a string, so that the loop gets a list.
            Json addons = item.contains("addons_json") && item["addons_json"].is_string()
                              ? Json::parse(item["addons_json"].get<std::string>())
                              : item["addons"];
            addons_text |= item["addons"].is_string() || item.value("addons_json", Json()).is_string();
            if (addons.is_string()) addons = Json::parse(addons.get<std::string>());
            std::set<std::string> groups;
            // The group name may be under "group" or "group_name", and an add-on with neither
            // counts under the empty name. The set keeps distinct names, so three add-ons of one
            // group still count as one group and do not set the flag.
            for (const Json& a : addons) groups.insert(a.value("group", a.value("group_name", "")));
            grouped_addons |= groups.size() >= 2;
        }
    }
    // Seven is the five active statuses plus two more, completed and cancelled, which the "all"
    // filter leaves out.
    EXPECT_EQ(statuses.size(), 7u);
    EXPECT_TRUE(text_amount && number_amount);
    EXPECT_TRUE(condo_gate);
    EXPECT_TRUE(street_ref);
    EXPECT_TRUE(cash_change);
    EXPECT_TRUE(pix);
    EXPECT_TRUE(online_pending);
    EXPECT_TRUE(scheduled);
    EXPECT_TRUE(grouped_addons);
    EXPECT_TRUE(addons_text);
    EXPECT_TRUE(long_name);
    EXPECT_TRUE(emoji);
    EXPECT_TRUE(counter);

    // Filters and limits.
    Json one = b.json("/api/orders/list?status=pending&limit=1");
    ASSERT_EQ(one["orders"].size(), 1u);
    EXPECT_EQ(one["orders"][0]["status"], "pending");
    Json done = b.json("/api/orders/list?status=completed&limit=50");
    for (const Json& o : done["orders"]) EXPECT_EQ(o["status"], "completed");
    // The loop above passes without checking anything when the list is empty, so this line is what
    // proves that completed orders were returned.
    EXPECT_FALSE(done["orders"].empty());
    Json bad = b.json("/api/orders/list?status=nope&limit=5");
    EXPECT_TRUE(bad.contains("error"));
    EXPECT_FALSE(bad.contains("orders"));

    // An empty shop answers an empty list, not an error.
    server->set_orders(Json::array());
    Json empty = b.json("/api/orders/list?status=all&limit=50");
    EXPECT_TRUE(empty["orders"].is_array() && empty["orders"].empty());
    // Just the name is given, so the status comes from the server's own default. The list request
    // that follows shows that an order added in the program is visible over HTTP at once.
    Json added = server->add_order({{"customer_name", "Zé Teste"}});
    EXPECT_EQ(added["status"], "pending");
    EXPECT_EQ(b.json("/api/orders/list?status=all&limit=50")["orders"][0]["customer_name"], "Zé Teste");
}

TEST_F(SandboxTest, StatusTransitionsFollowTheKitchenFlow) {
    Browser b(port);
    ASSERT_TRUE(b.sign_in());

    struct Case {
        std::string from, method, to;
        std::string courier; // form value, empty = not sent
        bool allowed;
    };
    // Leaving for delivery needs a ready order that is not a pickup, and a courier the shop knows:
    // 1 and 2 pass, while a missing one, 0 and 999 do not. A pickup order goes from ready straight
    // to completed. Cancelling is allowed up to ready and refused once the order is on its way.
    // Staying in the same status and naming an unknown one are refused too.
    const std::vector<Case> cases = {
        {"pending", "delivery", "accepted", "", true},
        {"pending", "delivery", "cancelled", "", true},
        {"pending", "delivery", "ready", "", false},
        {"pending", "delivery", "completed", "", false},
        {"accepted", "delivery", "ready", "", true},
        {"preparation", "pickup", "ready", "", true},
        {"accepted", "delivery", "cancelled", "", true},
        {"accepted", "delivery", "delivery", "1", false},
        {"ready", "delivery", "delivery", "1", true},
        {"ready", "condominium", "delivery", "2", true},
        {"ready", "delivery", "delivery", "", false},
        {"ready", "delivery", "delivery", "0", false},
        {"ready", "delivery", "delivery", "999", false},
        {"ready", "pickup", "delivery", "1", false},
        {"ready", "pickup", "completed", "", true},
        {"ready", "delivery", "cancelled", "", true},
        {"delivery", "delivery", "completed", "", true},
        {"delivery", "delivery", "cancelled", "", false},
        {"completed", "delivery", "cancelled", "", false},
        {"cancelled", "pickup", "accepted", "", false},
        {"pending", "delivery", "pending", "", false},
        {"pending", "delivery", "bogus", "", false},
    };
    for (const Case& c : cases) {
        // Each case gets an order of its own, created directly in its starting status, so no case
        // depends on the result of another.
        Json o = server->add_order({{"status", c.from}, {"delivery_method", c.method}});
        const int id = o["id"];
        httplib::Params form{{"order_id", std::to_string(id)}, {"status", c.to}};
        // An empty courier is left out of the form altogether, which tests a missing field and not
        // a blank one.
        if (!c.courier.empty()) form.emplace("deliveryman_id", c.courier);
        Json answer = update(b, form);
        const std::string what = c.from + "/" + c.method + " -> " + c.to + " courier " + c.courier;
        // A refused transition still answers 200; the outcome is in "success" and "error". This
        // differs from a missing token, which answers 419.
        EXPECT_EQ(answer["_status"], 200) << what;
        // The default is the opposite of what is expected, so an answer without "success" fails in
        // both directions: for an allowed case it reads as false, for a refused one as true.
        EXPECT_EQ(answer.value("success", !c.allowed), c.allowed) << what << " " << answer.dump();
        EXPECT_EQ(order(id)["status"], c.allowed ? c.to : c.from) << what;
        if (!c.allowed) {
            ASSERT_TRUE(answer["error"].is_string()) << what;
            EXPECT_FALSE(answer["error"].get<std::string>().empty()) << what;
        }
    }

    // What the changes record on the order.
    Json o = server->add_order({{"status", "ready"}});
    ASSERT_TRUE(update(b, {{"order_id", std::to_string(o["id"].get<int>())}, {"status", "delivery"}, {"deliveryman_id", "2"}})["success"]);
    // The form sends just the courier's id. The name on the order must be looked up by the server.
    EXPECT_EQ(order(o["id"])["deliveryman_id"], 2);
    EXPECT_EQ(order(o["id"])["deliveryman_name"], "Josué Pereira");

    Json c1 = server->add_order();
    update(b, {{"order_id", std::to_string(c1["id"].get<int>())}, {"status", "cancelled"}, {"cancel_reason_code", "produto_indisponivel"}});
    // The form sends a reason code and the order records its readable text. With the code
    // "outros", the next case, the customer's own text is recorded instead.
    EXPECT_EQ(order(c1["id"])["cancel_reason"], "Produto indisponível");
    Json c2 = server->add_order();
    update(b, {{"order_id", std::to_string(c2["id"].get<int>())}, {"status", "cancelled"},
               {"cancel_reason_code", "outros"}, {"custom_cancel_reason", "Cliente mudou de endereço"}});
    EXPECT_EQ(order(c2["id"])["cancel_reason"], "Cliente mudou de endereço");

    Json unknown = update(b, {{"order_id", "424242"}, {"status", "accepted"}});
    EXPECT_EQ(unknown["success"], false);

    // Writes need one of the session's tokens.
    Json p = server->add_order();
    const std::string pid = std::to_string(p["id"].get<int>());
    // The last argument, false, sends the form as it is written here, so that the test decides
    // which token goes with it, if any.
    Json missing = update(b, {{"order_id", pid}, {"status", "accepted"}}, false);
    EXPECT_EQ(missing["_status"], 419);
    EXPECT_EQ(missing["success"], false);
    EXPECT_FALSE(missing["error"].get<std::string>().empty());
    Json forged = update(b, {{"order_id", pid}, {"status", "accepted"}, {"csrf_token", std::string(64, '0')}}, false);
    EXPECT_EQ(forged["_status"], 419);
    Browser other(port);
    ASSERT_TRUE(other.sign_in());
    // This token is genuine and belongs to a signed-in session, just not to the one that sends it.
    // It shows that tokens are matched to their session and not merely looked up among those
    // issued.
    Json foreign = update(b, {{"order_id", pid}, {"status", "accepted"}, {"csrf_token", other.fresh_token()}}, false);
    EXPECT_EQ(foreign["_status"], 419) << "a token of another session";
    // None of the three refused writes may have taken effect. The order also has to be still
    // pending for the last update, since pending to accepted is the change it asks for.
    EXPECT_EQ(order(p["id"])["status"], "pending");
    // An earlier token of the same session still counts.
    const std::string older = b.fresh_token();
    // The result is dropped on purpose: fetching one more token makes sure that "older" is no
    // longer the newest of its session.
    b.fresh_token();
    Json ok = update(b, {{"order_id", pid}, {"status", "accepted"}, {"csrf_token", older}}, false);
    EXPECT_EQ(ok["success"], true);
}

TEST_F(SandboxTest, AcceptedOrdersAreDueForPrintingUntilMarked) {
    Browser b(port);
    ASSERT_TRUE(b.sign_in());
    // Asks the server again at each call, so a result shows the state at that moment. The ids are
    // compared as a vector, which checks their order as well as their presence.
    auto due_ids = [&] {
        std::vector<int> ids;
        Json a = b.json("/api/kitchen/accepted-orders");
        for (const Json& o : a["orders"]) ids.push_back(o["id"]);
        return ids;
    };
    Json answer = b.json("/api/kitchen/accepted-orders");
    ASSERT_EQ(answer["success"], true);
    for (const char* key : {"name", "phone", "address"})
        EXPECT_FALSE(answer["store"][key].get<std::string>().empty()) << key;
    EXPECT_EQ(due_ids(), std::vector<int>{1044});

    // The print payload: plain numbers and a decoded address.
    const Json& p = answer["orders"][0];
    for (const char* key : {"subtotal", "delivery_fee", "discount_amount", "loyalty_discount_amount", "total", "change_for"})
        EXPECT_TRUE(p[key].is_number()) << key;
    EXPECT_TRUE(p["delivery_address"].is_object());
    EXPECT_TRUE(p["items"][0]["total_price"].is_number());
    EXPECT_TRUE(p["items"][0]["addons"].is_array());
    EXPECT_TRUE(p.contains("accepted_at_formatted"));

    // Accepting a text-amount order makes it due, with its amounts as numbers.
    ASSERT_TRUE(update(b, {{"order_id", "1048"}, {"status", "accepted"}})["success"]);
    EXPECT_EQ(due_ids(), (std::vector<int>{1044, 1048}));
    // Held by name: a loop over a member of the temporary answer would read
    // freed memory.
    Json accepted = b.json("/api/kitchen/accepted-orders");
    for (const Json& o : accepted["orders"]) {
        // The due list checked above must contain 1048, so skipping the other orders does not
        // leave the amounts untested.
        if (o["id"] != 1048) continue;
        // The sum is 2 * 36.40 + 36.00 = 108.80. EXPECT_DOUBLE_EQ allows the last-digit
        // differences that adding decimal fractions in binary can leave, where a plain equality
        // could fail.
        EXPECT_DOUBLE_EQ(o["total"].get<double>(), 2 * (28.90 + 4.00 + 3.50) + 18.00 + 12.00 + 6.00);
        EXPECT_DOUBLE_EQ(o["change_for"].get<double>(), 100.0);
        EXPECT_EQ(o["items"][0]["addons"].size(), 3u);
    }

    auto mark = b.post_empty("/api/kitchen/mark-printed/1044");
    ASSERT_EQ(mark->status, 200);
    EXPECT_EQ(Json::parse(mark->body)["success"], true);
    EXPECT_EQ(due_ids(), std::vector<int>{1048});
    EXPECT_TRUE(server->printed(1044));
    EXPECT_EQ(b.post_empty("/api/kitchen/mark-printed/999999")->status, 404);

    // An order no longer accepted is not due, printed or not.
    update(b, {{"order_id", "1048"}, {"status", "ready"}});
    EXPECT_TRUE(due_ids().empty());
    EXPECT_TRUE(server->accepted_orders().empty());

    // The print page and the details of one order.
    auto page = b.get("/tenant/orders/print/1044");
    ASSERT_EQ(page->status, 200);
    EXPECT_NE(page->body.find("Carlos Eduardo Araújo"), std::string::npos);
    EXPECT_EQ(b.get("/tenant/orders/print/999999")->status, 404);
    Json details = b.json("/api/orders/details/1044");
    EXPECT_EQ(details["order"]["id"], 1044);
}

TEST_F(SandboxTest, CouriersStoreAndPayment) {
    Browser b(port);
    ASSERT_TRUE(b.sign_in());

    Json list = b.json("/api/deliverymen/list");
    ASSERT_EQ(list["success"], true);
    int inactive = 0;
    for (const Json& c : list["deliverymen"]) {
        EXPECT_TRUE(c.contains("id") && c.contains("name") && c.contains("status"));
        // The comparison gives a bool that adds 0 or 1, so this counts the inactive couriers.
        inactive += c["status"] == "inactive";
    }
    EXPECT_EQ(inactive, 1);
    const size_t before = list["deliverymen"].size();

    auto add = b.post_form("/tenant/deliverymen/quick-store",
                           {{"name", "Ícaro Mendonça"}, {"phone", "(11) 91234-0000"},
                            {"receives_delivery_fee", "1"}, {"is_temporary", "1"},
                            {"csrf_token", b.fresh_token()}});
    ASSERT_EQ(add->status, 200);
    EXPECT_EQ(Json::parse(add->body)["success"], true);
    // Indexing the temporary answer gives a reference, but "after" is a Json value, so the list is
    // copied before the temporary is destroyed at the end of the statement.
    Json after = b.json("/api/deliverymen/list")["deliverymen"];
    ASSERT_EQ(after.size(), before + 1);
    // A new courier is appended to the list, so back() is the one just added. Its id is not known
    // beforehand and is read from here for the delivery below.
    EXPECT_EQ(after.back()["name"], "Ícaro Mendonça");
    EXPECT_EQ(after.back()["status"], "active");
    // The new courier can take an order at once.
    Json o = server->add_order({{"status", "ready"}});
    EXPECT_EQ(update(b, {{"order_id", std::to_string(o["id"].get<int>())}, {"status", "delivery"},
                         {"deliveryman_id", std::to_string(after.back()["id"].get<int>())}})["success"], true);

    auto empty = b.post_form("/tenant/deliverymen/quick-store",
                             {{"name", "   "}, {"phone", "(11) 9"}, {"receives_delivery_fee", "1"},
                              {"is_temporary", "1"}, {"csrf_token", b.fresh_token()}});
    // The token is valid, so the refusal comes from the name, which is nothing but spaces. The
    // count stays at before + 1, the one being the courier added above.
    EXPECT_EQ(Json::parse(empty->body)["success"], false);
    EXPECT_EQ(server->deliverymen().size(), before + 1);

    // Opening and closing the shop shows on the orders page.
    auto is_open_marker = [&] {
        QRegularExpression re(R"(isOpen:\s*(true|false))");
        auto m = re.match(QString::fromStdString(b.get("/tenant/orders")->body));
        return m.hasMatch() ? m.captured(1).toStdString() : std::string("none");
    };
    EXPECT_EQ(is_open_marker(), "true");
    auto close = b.post_json("/tenant/store/toggle", {{"open", false}, {"csrf_token", b.fresh_token()}});
    EXPECT_EQ(Json::parse(close->body)["success"], true);
    EXPECT_EQ(is_open_marker(), "false");
    EXPECT_FALSE(server->store_open());
    // The shop is closed at this point and both requests ask to open it: one lacks the token and
    // gets 419, the other sends the text "true" in place of a boolean and gets 422. The marker
    // staying "false" shows that neither took effect.
    EXPECT_EQ(b.post_json("/tenant/store/toggle", {{"open", true}})->status, 419);
    EXPECT_EQ(b.post_json("/tenant/store/toggle", {{"open", "true"}, {"csrf_token", b.fresh_token()}})->status, 422);
    EXPECT_EQ(is_open_marker(), "false");
    b.post_json("/tenant/store/toggle", {{"open", true}, {"csrf_token", b.fresh_token()}});
    EXPECT_EQ(is_open_marker(), "true");

    // Verifying an online payment.
    auto verify = [&](int id) {
        auto r = b.post_form("/api/orders/verify-payment/" + std::to_string(id), {{"csrf_token", b.fresh_token()}});
        return Json::parse(r->body);
    };
    Json paid = verify(1046);
    EXPECT_EQ(paid["success"], true);
    EXPECT_FALSE(paid["message"].get<std::string>().empty());
    EXPECT_EQ(order(1046)["payment_status"], "paid");
    EXPECT_EQ(verify(1046)["success"], true) << "verifying twice is harmless";
    // Order 1048 has no online payment to verify. The request is well formed, so the answer is a
    // failure with a message, and the payment must stay pending.
    Json cash = verify(1048);
    EXPECT_EQ(cash["success"], false);
    EXPECT_FALSE(cash["error"].get<std::string>().empty());
    EXPECT_EQ(order(1048)["payment_status"], "pending");
    // This order is already paid and verifying it again succeeds with a token, so the 419 can come
    // only from the token being absent.
    EXPECT_EQ(b.post_empty("/api/orders/verify-payment/1046")->status, 419);

    Json column = b.json("/api/orders/kanban-column?status=pending&page=1");
    EXPECT_EQ(column["success"], true);
    EXPECT_FALSE(column["orders"].empty());
}

TEST_F(SandboxTest, KanbanColumnServesPagesOfTwentyForABusyShop) {
    server->set_orders(Json::array());
    for (int i = 0; i < 300; ++i)
        server->add_order({{"status", i % 6 == 0 ? "delivery" : "accepted"}});  // 50 on route
    Browser b(port);
    ASSERT_TRUE(b.sign_in());
    EXPECT_EQ(b.json("/api/orders/list?status=all&limit=200")["orders"].size(), 200u);

    std::vector<int> seen;
    for (int page = 1; page <= 3; ++page) {
        Json column = b.json("/api/orders/kanban-column?status=delivery&page=" + std::to_string(page));
        EXPECT_EQ(column["success"], true);
        EXPECT_EQ(column["per_page"], 20);
        // The total counts the whole column and not the page. With 20 to a page, 50 orders give
        // pages of 20, 20 and 10, and has_more turns false on the third.
        EXPECT_EQ(column["total"], 50);
        EXPECT_EQ(column["has_more"], page < 3) << page;
        EXPECT_EQ(column["orders"].size(), page < 3 ? 20u : 10u) << page;
        for (const Json& o : column["orders"]) {
            EXPECT_EQ(o["status"], "delivery");
            seen.push_back(o["id"].get<int>());
        }
    }
    // The three pages hold 50 entries, so 50 distinct ids mean that no order was repeated on a
    // later page and none was missed.
    EXPECT_EQ(std::set<int>(seen.begin(), seen.end()).size(), 50u);
    EXPECT_TRUE(b.json("/api/orders/kanban-column?status=delivery&page=4")["orders"].empty());
}

int main(int argc, char** argv) {
    // Qt needs its application object before the tests run, hence a main of its own here.
    // QApplication takes argc by reference and removes the options it recognises, so GoogleTest
    // then parses what is left. The object lives until the tests have finished.
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
