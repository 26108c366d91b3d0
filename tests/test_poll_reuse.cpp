// An unchanged poll reads only what changed: the records' texts as they came
// (the reader's member_list_texts), a digest of each carried through a board
// completed from the status columns, and the plan that gives a record whose
// digest is the one an Order was built from that same Order again.

#include "support/board_shop.h"

#include "api/client.h"
#include "api/json.h"
#include "ui/board/board_logic.h"
#include "ui/shift/board_pages.h"

#include <gtest/gtest.h>

#include <optional>
#include <set>
#include <string>
#include <vector>

namespace {

using Texts = std::optional<std::vector<std::string>>;

Texts texts_of(const std::string& text) {
    const auto views = json_read::member_list_texts(text, "orders");
    if (!views) return std::nullopt;
    return std::vector<std::string>(views->begin(), views->end());
}

TEST(RecordTexts, EachRecordAsItStandsInTheAnswer) {
    using V = std::vector<std::string>;
    struct Case {
        const char* name;
        std::string text;
        Texts expected;
    } cases[] = {
        {"plain", R"({"orders":[{"id":1},{"id":2}],"server_time":"x"})", V{R"({"id":1})", R"({"id":2})"}},
        {"blanks kept inside, trimmed around", "{ \"orders\" : [ {\"id\": 1 } ,\n\t{\"id\":2}\r\n] }",
         V{"{\"id\": 1 }", R"({"id":2})"}},
        {"brackets and quotes in texts", R"({"orders":[{"n":"a]},[{\"b"},{"n":"\\"}]})",
         V{R"({"n":"a]},[{\"b"})", R"({"n":"\\"})"}},
        {"scalars and lists", R"({"orders":[1,"two",[3,[4]],null,{}]})", V{"1", R"("two")", "[3,[4]]", "null", "{}"}},
        {"empty list", R"({"orders":[]})", V{}},
        {"after other members", R"({"a":{"orders":[9]},"b":[[1]],"orders":[{"id":5}]})", V{R"({"id":5})"}},
        {"a repeated member: the last", R"({"orders":[1],"orders":[2,3]})", V{"2", "3"}},
        {"a name with escapes", R"({"ord\u0065rs":[1],"orders":[2]})", std::nullopt},
        {"not a list", R"({"orders":{"id":1}})", std::nullopt},
        {"no such member", R"({"pedidos":[1]})", std::nullopt},
        {"a list at the root", R"([{"orders":[1]}])", std::nullopt},
        {"a member named like a text value", R"({"x":"orders","y":[1]})", std::nullopt},
    };
    for (const Case& c : cases) EXPECT_EQ(texts_of(c.text), c.expected) << c.name;
}

Json texts_json(const Json& records) {
    Json texts = Json::array();
    for (const Json& r : records) texts.push_back(r.dump());
    return texts;
}

TEST(PollReuse, AnOrderIsReusedForItsVeryTextOnly) {
    Json records = Json::array({order_record(1, "accepted"), order_record(2, "pending", "money"),
                                order_record(3, "ready")});
    records[2]["id"] = "3"; // an id written as a text
    const board::PollPlan first = board::plan_poll(board::OrderMap(), records, texts_json(records), true);
    ASSERT_EQ(first.orders.size(), 3u);
    ASSERT_EQ(first.to_accept.size(), 1u); // #2, accepted here at once
    EXPECT_EQ(*first.orders.value(2)->status, QStringLiteral("accepted"));

    Json next = records;
    next[0]["customer_name"] = "Outro nome";
    const board::PollPlan second = board::plan_poll(first.orders, next, texts_json(next), true);
    // Changed text: a new Order.
    EXPECT_NE(second.orders.value(1), first.orders.value(1));
    EXPECT_EQ(*second.orders.value(1)->customer_name, QStringLiteral("Outro nome"));
    // Status changed here since: built again, with the service's status.
    EXPECT_NE(second.orders.value(2), first.orders.value(2));
    EXPECT_EQ(*second.orders.value(2)->status, QStringLiteral("pending"));
    EXPECT_TRUE(second.to_accept.empty());
    // The same text: the same Order.
    EXPECT_EQ(second.orders.value(3), first.orders.value(3));

    // Again, now that #2 reads as the service has it.
    const board::PollPlan third = board::plan_poll(second.orders, next, texts_json(next), true);
    EXPECT_EQ(third.orders.value(1), second.orders.value(1));
    EXPECT_EQ(third.orders.value(2), second.orders.value(2));

    // Without texts, or with texts that do not match the records one for
    // one, everything is read.
    const board::PollPlan without = board::plan_poll(third.orders, next, Json(), true);
    Json short_texts = texts_json(next);
    short_texts.erase(short_texts.begin());
    const board::PollPlan mismatched = board::plan_poll(third.orders, next, short_texts, true);
    for (qint64 id : {1, 2, 3}) {
        EXPECT_NE(without.orders.value(id), third.orders.value(id)) << id;
        EXPECT_NE(mismatched.orders.value(id), third.orders.value(id)) << id;
    }
    // The columns are those of a plan without reuse.
    const board::PollPlan plain = board::plan_poll(third.orders.ids(), next, true);
    ASSERT_EQ(plain.columns.size(), third.columns.size());
    for (std::size_t i = 0; i < plain.columns.size(); ++i) {
        ASSERT_EQ(plain.columns[i].size(), third.columns[i].size());
        for (std::size_t k = 0; k < plain.columns[i].size(); ++k)
            EXPECT_EQ(plain.columns[i][k]->id, third.columns[i][k]->id);
    }
}

TEST(PollReuse, ACompletedBoardCarriesADigestOfEveryRecord) {
    BoardShop& shop = *board_shop::g_shop;
    shop.reset();
    static const char* statuses[] = {"pending", "accepted", "preparation", "ready", "delivery"};
    Json all = Json::array();
    for (int i = 0; i < 130; ++i) all.push_back(order_record(7000 + i, statuses[i % 5], "pix", "Cliente ç " + std::to_string(i)));
    shop.set_board(all);

    ApiClient client;
    const auto complete = [&client] {
        return board::fetch_complete_board(client, client.fetch_orders(QStringLiteral("all"), 50, true));
    };
    const Json env = complete();
    ASSERT_TRUE(board::envelope_success(env));
    const Json& records = env["orders"];
    ASSERT_EQ(records.size(), 130u);
    ASSERT_TRUE(env.contains(ApiClient::RECORD_DIGESTS));
    const Json& digests = env[ApiClient::RECORD_DIGESTS];
    ASSERT_EQ(digests.size(), records.size());
    // One digest per record, a 256-bit one in hex, each record its own.
    std::set<std::string> distinct;
    for (const Json& d : digests) {
        ASSERT_TRUE(d.is_string());
        EXPECT_EQ(d.get_ref<const std::string&>().size(), 64u);
        distinct.insert(d.get<std::string>());
    }
    EXPECT_EQ(distinct.size(), records.size());

    // The same board read again gives the same digests, record by record; a
    // change in one record changes its digest alone.
    all[42]["customer_name"] = "Cliente mudado";
    shop.set_board(all);
    const Json again = complete();
    ASSERT_EQ(again["orders"].size(), records.size());
    std::size_t changed = 0;
    for (std::size_t i = 0; i < records.size(); ++i) {
        ASSERT_EQ(again["orders"][i]["id"], records[i]["id"]) << i;
        const bool same = again[ApiClient::RECORD_DIGESTS][i] == digests[i];
        EXPECT_EQ(same, again["orders"][i] == records[i]) << i;
        changed += same ? 0 : 1;
    }
    EXPECT_EQ(changed, 1u);

    // Asked without digests, the list has none.
    EXPECT_FALSE(client.fetch_orders(QStringLiteral("all"), 50).contains(ApiClient::RECORD_DIGESTS));
    shop.reset();
}

} // namespace
