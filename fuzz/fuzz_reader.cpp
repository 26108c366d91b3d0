// The answer reader (simdjson where it can) against the event reader alone,
// over any text: the same value, of the same types and in the same order,
// and the same dropped places.

#include "fuzz_support.h"

#include <cstring>

namespace {

bool same(const Json& a, const Json& b) {
    if (a.type() != b.type()) return false;
    switch (a.type()) {
    case Json::value_t::object: {
        if (a.size() != b.size()) return false;
        auto ib = b.items().begin();
        for (auto ia = a.items().begin(); ia != a.items().end(); ++ia, ++ib)
            if (ia.key() != ib.key() || !same(ia.value(), ib.value())) return false;
        return true;
    }
    case Json::value_t::array:
        if (a.size() != b.size()) return false;
        for (std::size_t i = 0; i < a.size(); ++i)
            if (!same(a[i], b[i])) return false;
        return true;
    case Json::value_t::number_float: {
        const double x = a.get<double>(), y = b.get<double>();
        return std::memcmp(&x, &y, sizeof x) == 0;
    }
    case Json::value_t::discarded: // never equal to itself by ==
        return true;
    default:
        return a == b;
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string text = json_read::repair_utf8(fuzz::bytes(data, size));
    std::vector<std::string> dropped_now, dropped_events;
    const Json now = json_read::parse_answer(text, &dropped_now);
    const Json events = json_read::parse_answer_by_events(text, &dropped_events);
    fuzz::check(same(now, events), "the readers disagree",
                now.dump(-1, ' ', false, Json::error_handler_t::replace) + "\nagainst\n" +
                    events.dump(-1, ' ', false, Json::error_handler_t::replace));
    fuzz::check(dropped_now == dropped_events, "the readers drop different places");
    return 0;
}
