/*
 * Checks how order records received as JSON become Order and OrderItem values. Tables of JSON
 * texts are parsed and passed to the single conversions or to Order::from_dict, and the result is
 * compared row by row. The conversions differ in strictness: an unreadable amount becomes 0.0, an
 * unreadable id or quantity fails the whole record with OrderError, and a flag follows whether its
 * value is empty. Later tests cover fallbacks, addons and address layouts, which build on these
 * conversions. The tests share no state, and main() sets up the Qt application before running
 * them.
 */
#include "api/models.h"

#include <gtest/gtest.h>

#include <QApplication>

namespace {

// Takes JSON source and not a plain value, so R"("12")" is a text while "12" is a number, a
// difference many rows depend on. Parsing throws on invalid JSON, so every table entry must be
// well formed even where the text it holds is not.
Json j(const char* text) { return Json::parse(text); }

// ---------------------------------------------------------------- amounts

struct FloatCase {
    const char* json;
    double expected;
};

// When a comma is present, dots count as thousands separators and the comma as the decimal point:
// "1.234,56" gives 1234.56. Without a comma a dot is the decimal point, so "1.234" is 1.234. What
// cannot be read as one finite number gives 0.0 and not an error.
TEST(ToFloat, ReadsJsonValuesAndBrazilianTexts) {
    const FloatCase cases[] = {
        {R"("1.234,56")", 1234.56},
        {R"("12,5")", 12.5},
        {R"("1.234")", 1.234},       // dot only: a decimal point
        {R"("1,234.56")", 1.23456},  // comma and dot: dots dropped first
        {R"("1.234.567,89")", 1234567.89},
        {R"("R$ 12,50")", 0.0},      // currency sign: unreadable
        {R"("12,5,0")", 0.0},
        {R"("  -3.5e1 ")", -35.0},   // sign, exponent, blanks
        {R"("+.5")", 0.5},
        {R"("5.")", 5.0},
        {R"("inf")", 0.0},
        {R"("nan")", 0.0},
        {R"("0x10")", 0.0},
        {R"("1e999")", 0.0},         // out of range is not an amount
        {R"("")", 0.0},
        {R"(" ")", 0.0},
        {R"("1 000")", 0.0},
        {"null", 0.0},
        {"10", 10.0},
        {"-2.25", -2.25},
        {"true", 1.0},
        {"false", 0.0},
        {"[1]", 0.0},
        {R"({"a":1})", 0.0},
    };
    // EXPECT with the JSON text in the message, so one failing row is named and the rest still
    // run.
    for (const auto& c : cases)
        EXPECT_DOUBLE_EQ(Order::_to_float(j(c.json)), c.expected) << c.json;
}

// ------------------------------------------------ integers and flags

struct IntCase {
    const char* json;
    std::optional<qint64> expected; // nullopt: the record fails
};

// Numbers are cut towards zero, so 2.9 gives 2 and -2.9 gives -2, while a text must be a whole
// integer: "12.0" fails. Values beyond qint64 fail too and are not wrapped round, as the rows one
// past each kind of limit show.
TEST(IntegerConversion, IdAndQuantity) {
    const IntCase cases[] = {
        {"12", 12},
        {R"("12")", 12},
        {R"(" -7 ")", -7},
        {R"("+3")", 3},
        {"2.9", 2},
        {"-2.9", -2},
        {"true", 1},
        {"false", 0},
        {R"("9223372036854775807")", std::numeric_limits<qint64>::max()},
        {R"("-9223372036854775808")", std::numeric_limits<qint64>::min()},
        {R"("9223372036854775808")", std::nullopt},
        {"18446744073709551615", std::nullopt},
        {"1e300", std::nullopt},
        {R"("12.0")", std::nullopt},
        {R"("12a")", std::nullopt},
        {R"("")", std::nullopt},
        {R"("-")", std::nullopt},
        {"null", std::nullopt},
        {"[1]", std::nullopt},
        {R"({})", std::nullopt},
    };
    for (const auto& c : cases) {
        // The same value is tried in both places that use this conversion, the order's id and a
        // line's quantity.
        Json order = {{"id", j(c.json)}};
        Json line = {{"quantity", j(c.json)}};
        // The id is a valid 1, so if this record throws, the quantity is the cause.
        Json with_line = {{"id", 1}, {"items", Json::array({line})}};
        if (c.expected) {
            EXPECT_EQ(Order::from_dict(order).id, *c.expected) << c.json;
            EXPECT_EQ(Order::from_dict(with_line).items.at(0).quantity, *c.expected) << c.json;
        } else {
            EXPECT_THROW(Order::from_dict(order), OrderError) << c.json;
            EXPECT_THROW(Order::from_dict(with_line), OrderError) << c.json;
        }
    }
    // Absent keys give 0.
    const Order o = Order::from_dict(j(R"({"items":[{}]})"));
    // An absent key is not the same as null: absent gives 0, whereas the null row above throws.
    EXPECT_EQ(o.id, 0);
    EXPECT_EQ(o.items.at(0).quantity, 0);
}

// Stricter than the id reading in from_dict: "+5", "007", 12.0 and true are all refused, and the
// refusal is an empty optional, not an exception. The upper bound is 2^53, up to which a double
// holds every integer exactly; 2^53 + 1 is already refused.
TEST(OrderId, PositiveIntegersUpToTwoToTheFiftyThreeWrittenAsTheyAre) {
    const std::pair<const char*, std::optional<qint64>> cases[] = {
        {"1", 1},
        {"42", 42},
        {"9007199254740992", MAX_ORDER_ID},  // 2^53
        {R"("42")", 42},
        {R"(" 42 ")", 42},
        {R"("9007199254740992")", MAX_ORDER_ID},
        {"0", std::nullopt},
        {"-5", std::nullopt},
        {"9007199254740993", std::nullopt},      // 2^53 + 1
        {"9223372036854775808", std::nullopt},   // 2^63
        {"18446744073709551615", std::nullopt},
        {R"("9223372036854775808")", std::nullopt},
        {R"("-5")", std::nullopt},
        {R"("+5")", std::nullopt},
        {R"("007")", std::nullopt},  // shown as #7: not the digits sent
        {R"("0")", std::nullopt},
        {"12.0", std::nullopt},
        {"12.5", std::nullopt},
        {"1e3", std::nullopt},
        {R"("12.0")", std::nullopt},
        {R"("")", std::nullopt},
        {"true", std::nullopt},
        {"null", std::nullopt},
        {"[7]", std::nullopt},
    };
    for (const auto& [text, expected] : cases) EXPECT_EQ(order_id_of(j(text)), expected) << text;
    // The table compares with the constant itself, so its value is pinned here on its own.
    EXPECT_EQ(MAX_ORDER_ID, 9007199254740992LL);
}

TEST(IntegerConversion, ErrorMessageNamesFieldAndValue) {
    try {
        // The first line is valid and the second is not, so "item 2" in the message shows that
        // lines are counted from 1.
        Order::from_dict(j(R"({"id":1,"items":[{"quantity":1},{"quantity":"dois"}]})"));
        // Reached only if nothing was thrown; FAIL() then ends the test with an error.
        FAIL() << "no error";
    } catch (const OrderError& e) {
        const std::string msg = e.what();
        EXPECT_NE(msg.find("item 2"), std::string::npos) << msg;
        EXPECT_NE(msg.find("quantity"), std::string::npos) << msg;
        EXPECT_NE(msg.find("dois"), std::string::npos) << msg;
    }
}

// The kind of value does not matter, only whether it is empty: zero, false, null and empty texts,
// lists and objects are false. The texts "0" and "false" are not empty and therefore count as
// true.
TEST(FlagConversion, PresentByTheEmptinessRule) {
    const std::pair<const char*, bool> cases[] = {
        {"1", true},        {"true", true},   {R"("0")", true}, {R"("false")", true},
        {"[0]", true},      {R"({"a":0})", true}, {"-0.5", true},
        {"0", false},       {"0.0", false},   {"false", false}, {"null", false},
        {R"("")", false},   {"[]", false},    {"{}", false},
    };
    for (const auto& [text, expected] : cases) {
        const Order o = Order::from_dict({{"is_scheduled", j(text)}, {"is_pos_order", j(text)}});
        EXPECT_EQ(o.is_scheduled, expected) << text;
        EXPECT_EQ(o.is_pos_order, expected) << text;
        // Ties the flags to json_is_empty: for each row it must give exactly the opposite of the
        // flag.
        EXPECT_EQ(json_is_empty(j(text)), !expected) << text;
    }
    const Order absent = Order::from_dict(Json::object());
    EXPECT_FALSE(absent.is_scheduled);
    EXPECT_FALSE(absent.is_pos_order);
}

// Null gives an empty text, a text loses its quotes, 10.0 keeps its fraction, and lists and
// objects are written as compact JSON.
TEST(JsonText, TextFormOfEachKind) {
    const std::pair<const char*, const char*> cases[] = {
        {"null", ""},          {R"("Açaí")", "Açaí"}, {"42", "42"},
        {"-7", "-7"},          {"12.5", "12.5"},      {"10.0", "10.0"},
        {"true", "true"},      {"false", "false"},    {"[1,\"a\"]", "[1,\"a\"]"},
        {R"({"k":"v"})", R"({"k":"v"})"},
    };
    for (const auto& [text, expected] : cases)
        EXPECT_EQ(json_text(j(text)), QString::fromUtf8(expected)) << text;
}

// ------------------------------------------------- from_dict fallbacks

TEST(FromDict, FallbacksApplyOnlyToAbsentKeys) {
    // With no keys at all, most text fields hold an empty text or their default, such as
    // "delivery" or "pending", and so do have a value.
    const Order absent = Order::from_dict(Json::object());
    EXPECT_EQ(absent.customer_name, QString());
    EXPECT_EQ(absent.customer_phone, QString());
    EXPECT_EQ(absent.delivery_method, QStringLiteral("delivery"));
    EXPECT_EQ(absent.payment_status, QStringLiteral("pending"));
    EXPECT_EQ(absent.status, QStringLiteral("pending"));
    EXPECT_EQ(absent.payment_formatted, QString());
    EXPECT_EQ(absent.scheduled_formatted, QString());
    EXPECT_EQ(absent.address_formatted, QString());
    // These two have no fallback: absent leaves them without a value.
    EXPECT_FALSE(absent.payment_method.has_value());
    EXPECT_FALSE(absent.order_number.has_value());
    EXPECT_TRUE(absent.drawer_id.is_null());
    EXPECT_TRUE(absent.delivery_address.is_null());
    EXPECT_TRUE(absent.items.empty());
    EXPECT_EQ(absent.change_for, 0.0);

    // The same fields sent as null. Texts then have no value, and even delivery_method does not
    // fall back to "delivery"; the amount change_for still ends as 0.0.
    Json nulls = Json::object();
    for (const char* key : {"customer_name", "customer_phone", "delivery_method", "payment_status",
                            "status", "total_formatted", "payment_formatted", "delivery_label",
                            "delivery_type", "scheduled_formatted", "address_formatted", "change_for"})
        nulls[key] = nullptr;
    const Order n = Order::from_dict(nulls);
    EXPECT_FALSE(n.customer_name.has_value());
    EXPECT_FALSE(n.customer_phone.has_value());
    EXPECT_FALSE(n.delivery_method.has_value());
    EXPECT_FALSE(n.payment_status.has_value());
    EXPECT_FALSE(n.status.has_value());
    EXPECT_FALSE(n.payment_formatted.has_value());
    EXPECT_FALSE(n.address_formatted.has_value());
    EXPECT_EQ(n.change_for, 0.0);
}

// One record mixes the forms a field may arrive in: id and quantity as texts, amounts both as
// numbers and with decimal commas, the address as JSON inside a text, and notes as a list.
TEST(FromDict, ReadsFieldsOfAFullRecord) {
    const Order o = Order::from_dict(j(R"({
        "id": "42", "customer_name": "Zé", "order_number": 17, "payment_method": "money",
        "subtotal": "1.234,56", "total": 40, "change_for": "50,00", "drawer_id": 3,
        "deliveryman_id": "7", "coupon_id": null, "created_at": "2024-05-01 12:00:00",
        "delivery_address": "{\"street\":\"Rua A\"}", "notes": ["x"],
        "items": [{"id": 9, "product_id": null, "product_name": "Pizza", "quantity": "2",
                   "unit_price": "10,00", "total_price": 20.5, "obs": "sem cebola",
                   "variation_name": "Grande"}]
    })"));
    EXPECT_EQ(o.id, 42);
    EXPECT_EQ(o.customer_name, QStringLiteral("Zé"));
    EXPECT_EQ(o.order_number, QStringLiteral("17")); // a number held as its text form
    EXPECT_DOUBLE_EQ(o.subtotal, 1234.56);
    EXPECT_DOUBLE_EQ(o.total, 40.0);
    EXPECT_DOUBLE_EQ(o.change_for, 50.0);
    EXPECT_EQ(o.drawer_id, Json(3));
    EXPECT_EQ(o.deliveryman_id, Json("7")); // raw value kept
    EXPECT_TRUE(o.coupon_id.is_null());
    EXPECT_EQ(o.notes, QStringLiteral("[\"x\"]"));
    // The raw address stays the text it was sent as; only address_formatted below is made from the
    // object inside it.
    EXPECT_EQ(o.delivery_address, Json("{\"street\":\"Rua A\"}"));
    EXPECT_EQ(o.address_formatted, QStringLiteral("Rua A"));
    ASSERT_EQ(o.items.size(), 1u);
    const OrderItem& it = o.items[0];
    EXPECT_EQ(it.id, Json(9));
    EXPECT_TRUE(it.product_id.is_null());
    EXPECT_EQ(it.product_name, QStringLiteral("Pizza"));
    EXPECT_EQ(it.quantity, 2);
    EXPECT_DOUBLE_EQ(it.unit_price, 10.0);
    EXPECT_DOUBLE_EQ(it.total_price, 20.5);
    EXPECT_EQ(it.obs, QStringLiteral("sem cebola"));
    EXPECT_EQ(it.variation_name, QStringLiteral("Grande"));
    EXPECT_EQ(it.addons, Json::array());
}

// A non-empty items value must be a list of objects. One bad line fails the whole order, and so
// does a record that is not an object, so no order is kept with part of its lines.
TEST(FromDict, ItemsThatFailTheRecord) {
    for (const char* record : {R"({"items":null})", R"({"items":[1]})", R"({"items":[{},"x"]})",
                               R"({"items":{"a":{}}})", R"({"items":5})", "[]", "null"})
        EXPECT_THROW(Order::from_dict(j(record)), OrderError) << record;
    // An empty object or text holds no lines: the order is kept, without items.
    for (const char* record : {R"({"id":3,"items":{}})", R"({"id":3,"items":""})", R"({"id":3,"items":[]})"}) {
        const Order o = Order::from_dict(j(record));
        EXPECT_EQ(o.id, 3) << record;
        EXPECT_TRUE(o.items.empty()) << record;
    }
}

struct AddonsCase {
    // One order line as JSON, and the addons value it must lead to, also as JSON.
    const char* line;
    const char* expected;
};

// addons_json is looked at first and is used if it is a text or a list; otherwise addons is read.
// Text that is not valid JSON gives an empty list and does not fall through to addons. A null in
// addons stays null, whereas a missing key gives an empty list.
TEST(FromDict, AddonsResolution) {
    const AddonsCase cases[] = {
        // addons_json text wins, whatever it holds; invalid text gives [].
        {R"({"addons_json":"[{\"name\":\"Bacon\"}]","addons":[{"name":"X"}]})", R"([{"name":"Bacon"}])"},
        {R"({"addons_json":"not json","addons":[{"name":"X"}]})", "[]"},
        {R"({"addons_json":"{\"a\":1}"})", R"({"a":1})"},
        {R"({"addons_json":"5"})", "5"},
        // addons_json list is taken.
        {R"({"addons_json":[{"name":"Y"}],"addons":[{"name":"X"}]})", R"([{"name":"Y"}])"},
        // addons_json null or another kind falls back to addons.
        {R"({"addons_json":null,"addons":"[{\"name\":\"Z\"}]"})", R"([{"name":"Z"}])"},
        {R"({"addons_json":{"k":1},"addons":[{"name":"X"}]})", R"([{"name":"X"}])"},
        {R"({"addons_json":7})", "[]"},
        {R"({"addons":"broken["})", "[]"},
        {R"({"addons":null})", "null"},
        {R"({"addons":{"k":1}})", R"({"k":1})"},
        {R"({})", "[]"},
    };
    for (const auto& c : cases) {
        Json record = {{"items", Json::array({j(c.line)})}};
        // Compares parsed values, so spacing and key order in the expected text play no part.
        EXPECT_EQ(Order::from_dict(record).items.at(0).addons, j(c.expected)) << c.line;
    }
}

TEST(FromDict, AddressFormattedChoice) {
    // A present address_formatted is kept even with an address.
    Order o = Order::from_dict(j(R"({"address_formatted":"Linha pronta",
                                     "delivery_address":{"street":"Rua A"}})"));
    EXPECT_EQ(o.address_formatted, QStringLiteral("Linha pronta"));
    // Absent method means "delivery" (street layout).
    o = Order::from_dict(j(R"({"delivery_address":{"street":"Rua A","block":"B"}})"));
    // The address has a block, but the street layout does not show it, which tells the two layouts
    // apart.
    EXPECT_EQ(o.address_formatted, QStringLiteral("Rua A"));
    o = Order::from_dict(j(R"({"delivery_method":"condominium","address_formatted":"",
                               "delivery_address":{"street":"Rua A","block":"B"}})"));
    // An empty address_formatted counts as missing, so the line is built from the address; only a
    // non-empty one is kept as sent.
    EXPECT_EQ(o.address_formatted, QStringLiteral("Bloco/Apto: B"));
    // A null method is passed as null: street layout.
    o = Order::from_dict(j(R"({"delivery_method":null,"delivery_address":{"street":"Rua A","block":"B"}})"));
    EXPECT_EQ(o.address_formatted, QStringLiteral("Rua A"));
    // No address: the record's own (empty) value stays.
    o = Order::from_dict(j(R"({"address_formatted":null,"delivery_address":""})"));
    // Nothing to lay out, so null stays without a value and is not turned into an empty text.
    EXPECT_FALSE(o.address_formatted.has_value());
}

// ------------------------------------------------------- address layouts

struct AddressCase {
    const char* address; // JSON value
    // JSON source like the address, so the bare word null is a missing method and a method name
    // needs its inner quotes.
    const char* method;  // JSON value
    const char* expected;
};

// Only "condominium" selects the block layout; any other method, null included, gives the street
// layout. Parts that are empty or absent are left out with their separators, so a number without a
// street prints as "45". An address with no field the chosen layout knows, such as
// condominium_name under "delivery", comes back as its own text and is not lost.
TEST(FormatAddress, Layouts) {
    const AddressCase cases[] = {
        // Condominium.
        {R"({"block":"A"})", R"("condominium")", "Bloco/Apto: A"},
        {R"({"block":"A","leave_at_gate":1})", R"("condominium")", "Bloco/Apto: A\n*** DEIXAR NA PORTARIA ***"},
        {R"({"condominium_name":"Sol","block":"B","apartment":"12","complement":"Interfone",
            "leave_at_gate":true})", R"("condominium")",
         "Condomínio: Sol\nBloco/Apto: B 12\nObs: Interfone\n*** DEIXAR NA PORTARIA ***"},
        {R"({"apartment":"12","leave_at_gate":0})", R"("condominium")", "Bloco/Apto: 12"},
        {R"({"leave_at_gate":"0"})", R"("condominium")", "*** DEIXAR NA PORTARIA ***"},
        {R"({"block":3,"apartment":101})", R"("condominium")", "Bloco/Apto: 3 101"},
        // Street, including pickup and null methods.
        {R"({"street":"Rua X","neighborhood":"Centro","state":"SP"})", R"("delivery")", "Rua X\nBairro: Centro\nSP"},
        {R"({"street":"Rua X","number":"10","city":"Sorocaba","state":"SP","complement":"Casa"})",
         R"("pickup")", "Rua X, 10\nSorocaba/SP\nREF: Casa"},
        {R"({"number":45,"city":"Itu"})", "null", "45\nItu"},
        {R"({"street":"","number":null,"neighborhood":"Vila"})", R"("delivery")", "Bairro: Vila"},
        // Not laid out: returned as sent.
        {R"("{not json")", R"("delivery")", "{not json"},
        {R"("[1,2]")", R"("delivery")", "[1,2]"},
        {R"("{\"foo\":1}")", R"("delivery")", "{\"foo\":1}"},
        {R"("\"just text\"")", R"("delivery")", "\"just text\""},
        {R"({"condominium_name":"Sol"})", R"("delivery")", R"({"condominium_name":"Sol"})"},
        {R"([1,2])", R"("delivery")", "[1,2]"},
        // Empty values.
        {R"("")", R"("delivery")", ""},
        {"null", R"("delivery")", ""},
        {"{}", R"("delivery")", ""},
    };
    // The message names address and method together, as the same address may appear under
    // different methods.
    for (const auto& c : cases)
        EXPECT_EQ(Order::_format_address(j(c.address), j(c.method)), QString::fromUtf8(c.expected))
            << c.address << " / " << c.method;

    // A JSON text is laid out like the object it holds.
    EXPECT_EQ(Order::_format_address(Json("{\"street\":\"Rua Ç\",\"number\":\"1\"}"), Json("delivery")),
              QStringLiteral("Rua Ç, 1"));
}

} // namespace

int main(int argc, char** argv) {
    // Lives on main's stack, so the application object exists before the first test and until the
    // last one has finished.
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    // Non-zero if any test failed, which is how the caller of the program learns of it.
    return RUN_ALL_TESTS();
}
