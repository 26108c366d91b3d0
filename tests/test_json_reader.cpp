// The answer reader (simdjson where it can, the event reader otherwise)
// against the event reader alone: the same value, of the same types, in the
// same order, and the same dropped places, for tricky texts and for every
// JSON fixture of the tests and the fuzz corpora.
#include <gtest/gtest.h>

#include "api/json.h"

#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

namespace {

// Where two values differ, nothing when they are the same: types count
// (0 read as unsigned against 0 read as signed, -0.0 against 0.0).
std::string kind(const Json& v) {
    // nlohmann's is_number_integer() is true for unsigned values too, so the unsigned test has to
    // come first; the other way round, both kinds would be labelled signed. type_name() alone says
    // "number" for each of them.
    return std::string(v.type_name()) + (v.is_number_unsigned() ? " (unsigned)" : v.is_number_integer() ? " (signed)" : "");
}

// Walks both values depth first and returns at the first mismatch, with the path to it in at: a
// differing id in the first order reads "/orders/0/id: ...". At the root the path is empty, so the
// message begins with the colon.
std::string difference(const Json& a, const Json& b, const std::string& at = "") {
    // The types are compared before anything else because == on two Json numbers converts them,
    // and would call 0 signed and 0 unsigned equal. It also lets the cases below read b as the
    // type found in a.
    if (a.type() != b.type())
        return at + ": " + kind(a) + " against " + kind(b);
    switch (a.type()) {
    case Json::value_t::object: {
        // The loop below tests only ia against its end, so equal sizes are what keep ib inside b.
        if (a.size() != b.size())
            return at + ": " + std::to_string(a.size()) + " members against " + std::to_string(b.size());
        auto ia = a.items().begin();
        auto ib = b.items().begin();
        // Members are paired by position and not looked up by name, so the same members in another
        // order count as a difference.
        for (; ia != a.items().end(); ++ia, ++ib) {
            if (ia.key() != ib.key())
                return at + ": member " + ia.key() + " against " + ib.key();
            if (auto d = difference(ia.value(), ib.value(), at + "/" + ia.key()); !d.empty())
                return d;
        }
        return {};
    }
    case Json::value_t::array:
        if (a.size() != b.size())
            return at + ": " + std::to_string(a.size()) + " items against " + std::to_string(b.size());
        for (std::size_t i = 0; i < a.size(); ++i)
            if (auto d = difference(a[i], b[i], at + "/" + std::to_string(i)); !d.empty())
                return d;
        return {};
    case Json::value_t::number_float: {
        const double x = a.get<double>(), y = b.get<double>();
        // Compared by bytes: == would take -0.0 and 0.0 as the same number.
        if (std::memcmp(&x, &y, sizeof x) != 0)
            return at + ": " + a.dump() + " against " + b.dump();
        return {};
    }
    // The types are known to match here, so two discarded results count as the same reading; the
    // default case would report them as different.
    case Json::value_t::discarded: // never equal to itself by ==
        return {};
    default:
        return a == b ? std::string() : at + ": " + a.dump() + " against " + b.dump();
    }
}

// Both readers over one text (after the repair, as the client reads).
void expect_same_reading(const std::string& raw, const std::string& name) {
    // The repair runs once and both readers get its result, so a difference found below comes from
    // the reading alone.
    const std::string text = json_read::repair_utf8(raw);
    std::vector<std::string> dropped_now, dropped_events;
    const Json now = json_read::parse_answer(text, &dropped_now);
    const Json events = json_read::parse_answer_by_events(text, &dropped_events);
    // EXPECT and not ASSERT, so a text whose values differ still has its dropped places compared,
    // and the caller goes on to its next text.
    EXPECT_EQ(difference(now, events), "") << name;
    EXPECT_EQ(dropped_now, dropped_events) << name;
}

// nested(2, "1") gives [[1]]; with nothing inside, the innermost array is empty. The depth must
// not be negative, as the cast would turn it into a huge length.
std::string nested(int depth, const std::string& inside = "") {
    return std::string(static_cast<std::size_t>(depth), '[') + inside + std::string(static_cast<std::size_t>(depth), ']');
}

// nested_objects(2) gives {"k":{"k":1}}: a member needs a value, so the innermost object holds the
// number 1.
std::string nested_objects(int depth) {
    std::string text;
    for (int i = 0; i < depth; ++i) text += "{\"k\":";
    text += "1";
    for (int i = 0; i < depth; ++i) text += "}";
    return text;
}

TEST(JsonReader, TrickyTextsReadAsTheEventReaderReadsThem) {
    const std::string big(100000, 'x');
    // Pairs of a name, shown on failure, and a text. No expected value is listed: the event
    // reader's result is the measure, for malformed texts as well. Texts with a NUL byte give
    // their length, because a std::string built from the bare literal would end at the NUL.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"duplicate keys: first place, last value", R"({"a":1,"b":2,"a":3})"},
        {"duplicates of a container by a scalar", R"({"a":{"x":[1,2]},"a":null,"a":"z"})"},
        {"duplicates deep in a record", R"({"orders":[{"id":1,"id":2,"s":"a","s":"b"}],"orders":[]})"},
        {"many names, some repeated",
         [] {
             std::string t = "{";
             // The names run from k0 to k169 and then start again: member 170 is k0 once more and
             // member 299 is k129, while k130 to k169 occur once. The closing "end" member takes
             // up the last comma.
             for (int i = 0; i < 300; ++i) t += "\"k" + std::to_string(i % 170) + "\":" + std::to_string(i) + ",";
             return t + "\"end\":true}";
         }()},
        {"escaped names", R"({"a\"b":1,"\u0061":2,"a":3,"x\/y~":4,"\n":5})"},
        {"empty keys", R"({"":1,"":2,"a":{"":[]}})"},
        {"a surrogate pair", R"(["\ud83c\udf55","\uD834\uDD1E"])"},
        {"a lone high surrogate", R"(["\ud800"])"},
        {"a lone low surrogate", R"(["\udc00"])"},
        {"a reversed pair", R"(["\udfff\ud800"])"},
        {"a high surrogate then a letter", R"(["\ud800x"])"},
        {"escaped NUL", R"(["a\u0000b"])"},
        {"raw control character", "[\"a\x01b\"]"},
        {"raw DEL", "[\"a\x7f\"]"},
        {"-0", "[-0]"},
        {"-0 as a member", R"({"v":-0,"w":0})"},
        {"-0 among zeros", "[0,-0,0]"},
        {"0 alone", "[0, 0 ,0]"},
        {"-0.0", "[-0.0]"},
        {"-0e0", "[-0e0, -0E+1]"},
        {"dates beside zeros", R"({"at":"2026-01-01 12:00:00","n":0})"},
        {"-0 inside a text beside a zero", R"({"t":"R$ -0,50","n":0})"},
        {"1e400", "[1e400]"},
        {"-1e400", "[-1e400]"},
        {"1e-400", "[1e-400]"},
        {"-1e-400", "[-1e-400]"},
        {"smallest subnormal", "[4.9e-324, 2.2250738585072014e-308]"},
        {"largest double", "[1.7976931348623157e308]"},
        {"2^64", "[18446744073709551616]"},
        {"2^64 - 1", "[18446744073709551615]"},
        {"2^63", "[9223372036854775808]"},
        {"-2^63", "[-9223372036854775808]"},
        {"-2^63 - 1", "[-9223372036854775809]"},
        {"a long integer", R"({"v":123456789012345678901234567890})"},
        {"a long integer with a fraction", "[123456789012345678901234567890.5]"},
        {"integers and floats", "[1, -1, 1.0, 1e2, 1E-2, 0.1, 12.50, 42]"},
        {"64 levels", nested(64)},
        {"65 levels", nested(65)},
        {"64 levels around a value", nested(64, "1")},
        {"64 object levels", nested_objects(64)},
        {"65 object levels", nested_objects(65)},
        {"2000 levels", nested(2000)},
        {"a deep member and its siblings", "{\"a\":1,\"b\":" + nested(70) + ",\"c\":2}"},
        {"a big string", "[\"" + big + "\"]"},
        {"a big name", "{\"" + big + "\":1}"},
        {"beyond a few megabytes", "{\"a\":1,\"a\":[-0,\"" + std::string(5'000'000, 'y') + "\"]}"},
        {"a scalar alone", "  \"text\"  "},
        {"a number alone", "17"},
        {"empty", ""},
        {"blank", "  \n"},
        {"a byte order mark", "\xef\xbb\xbf[1]"},
        {"a trailing comma", "[1,]"},
        {"two documents", "[1] [2]"},
        {"a NUL after the document", std::string("[1]\0", 4)},
        {"a NUL inside", std::string("[1,\0 2]", 7)},
        {"garbage after", "{}x"},
        {"unclosed", R"({"a":[1,2)"},
        {"a leading zero", "[01]"},
        {"a bare minus", "[-]"},
        {"true, false, null", "[true,false,null]"},
        {"truncated atoms", "[tru]"},
        {"invalid UTF-8 repaired first", "{\"n\":\"Jo\xe3o\",\"m\":\"\xc3\"}"},
        {"tabs and returns", "{\t\"a\"\r\n:\t[ 1 ,\n2 ]\r}"},
    };
    for (const auto& [name, text] : cases) expect_same_reading(text, name);
}

// Every JSON fixture of the tests, and the fuzz corpora the reader's
// targets start from.
TEST(JsonReader, EveryFixtureReadsAsTheEventReaderReadsIt) {
    namespace fs = std::filesystem;
    int read = 0;
    const std::vector<fs::path> folders = {
        fs::path(KORVANA_TEST_DATA_DIR),
        fs::path(KORVANA_FUZZ_CORPUS_DIR) / "order_model",
        fs::path(KORVANA_FUZZ_CORPUS_DIR) / "poll_plan",
        fs::path(KORVANA_FUZZ_CORPUS_DIR) / "receipt",
    };
    for (const fs::path& folder : folders) {
        for (const auto& entry : fs::recursive_directory_iterator(folder)) {
            if (!entry.is_regular_file()) continue;
            const bool in_data = folder == fs::path(KORVANA_TEST_DATA_DIR);
            // Only the test data is filtered by extension; in the corpora each regular file is
            // read, whatever its name.
            if (in_data && entry.path().extension() != ".json") continue;
            // Binary mode, so that line ends and control bytes reach the readers as they are on
            // disk.
            std::ifstream in(entry.path(), std::ios::binary);
            std::stringstream bytes;
            bytes << in.rdbuf();
            expect_same_reading(bytes.str(), entry.path().string());
            ++read;
        }
    }
    // Guards against folders that have become empty, where the loop would compare nothing and the
    // test would still pass.
    EXPECT_GT(read, 100);
}

// Random numbers: the two parsers round alike.
TEST(JsonReader, RandomNumbersReadAlike) {
    // A fixed seed, so a failure comes back on the next run.
    std::mt19937_64 random(25);
    std::string text = "[";
    for (int i = 0; i < 5000; ++i) {
        const std::uint64_t bits = random();
        double d;
        // Random bits taken as a double spread over the whole range of exponents and both signs,
        // which random decimal values would hardly reach.
        std::memcpy(&d, &bits, sizeof d);
        // Infinities and NaN have no JSON form. The top 53 bits stand in for them as a whole
        // number, which a double holds exactly.
        if (!std::isfinite(d)) d = static_cast<double>(bits >> 11);
        char shortest[64];
        std::snprintf(shortest, sizeof shortest, "%.17g", d);
        text += shortest;
        text += ",";
        // The precision runs from 0 to 24, so 1 to 25 significant digits: fewer than the 17 that
        // identify a double, and more, where the parser has to round.
        std::snprintf(shortest, sizeof shortest, "%.*e", static_cast<int>(random() % 25), d);
        text += shortest;
        text += ",";
        // The signed number brings negatives, the unsigned one values from 2^63 up, which no
        // signed 64-bit integer holds.
        text += std::to_string(static_cast<std::int64_t>(random())) + "," + std::to_string(random()) + ",";
    }
    // The closing 0 takes up the last comma; a trailing one would make the whole text invalid.
    text += "0]";
    expect_same_reading(text, "random numbers");
}

} // namespace
