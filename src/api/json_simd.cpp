#include "api/json_simd.h"

#include <simdjson.h>

#include <array>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace json_read::simd {

namespace {

using simdjson::dom::element;
using simdjson::dom::element_type;

// Members are placed in the insertion-ordered map's vector directly: its own
// insert looks every name up. A repeated name is looked up only when this
// small filter has seen a name like it.
class NameFilter {
public:
    bool maybe_seen(std::string_view name) {
        const unsigned h = hash(name);
        std::uint64_t& word = _bits[h >> 6];
        const std::uint64_t bit = std::uint64_t{1} << (h & 63);
        const bool seen = (word & bit) != 0;
        word |= bit;
        return seen;
    }

private:
    static unsigned hash(std::string_view name) {
        if (name.empty())
            return 0;
        const auto at = [&](std::size_t i) { return static_cast<unsigned>(static_cast<unsigned char>(name[i])); };
        return (at(0) * 31u + at(name.size() - 1) * 7u + at(name.size() / 2) * 3u +
                static_cast<unsigned>(name.size()) * 13u) &
               255u;
    }

    std::array<std::uint64_t, 4> _bits{};
};

class Copier {
public:
    // A zero integer was met: it may have been written "-0".
    bool saw_zero = false;

    bool copy(element e, int depth, Json& out) {
        switch (e.type()) {
        case element_type::ARRAY: {
            if (depth >= MAX_DEPTH)
                return false;
            const simdjson::dom::array list = e.get_array().value_unsafe();
            out = Json(Json::value_t::array);
            auto& items = out.get_ref<Json::array_t&>();
            items.reserve(list.size());
            for (element item : list) {
                items.emplace_back();
                if (!copy(item, depth + 1, items.back()))
                    return false;
            }
            return true;
        }
        case element_type::OBJECT: {
            if (depth >= MAX_DEPTH)
                return false;
            const simdjson::dom::object object = e.get_object().value_unsafe();
            out = Json(Json::value_t::object);
            auto& members = static_cast<std::vector<Json::object_t::value_type>&>(out.get_ref<Json::object_t&>());
            members.reserve(object.size());
            NameFilter names;
            for (const simdjson::dom::key_value_pair member : object) {
                Json* slot = nullptr;
                // A repeated member keeps its first place and takes the last value.
                if (names.maybe_seen(member.key)) {
                    for (auto& [name, value] : members) {
                        if (name == member.key) {
                            slot = &value;
                            break;
                        }
                    }
                }
                if (!slot) {
                    members.emplace_back(std::string(member.key), Json());
                    slot = &members.back().second;
                }
                if (!copy(member.value, depth + 1, *slot))
                    return false;
            }
            return true;
        }
        case element_type::STRING:
            out = Json::string_t(e.get_string().value_unsafe());
            return true;
        case element_type::INT64: {
            const std::int64_t value = e.get_int64().value_unsafe();
            // The event reader keeps a number written without a sign as unsigned.
            if (value < 0) {
                out = Json::number_integer_t{value};
            } else {
                saw_zero = saw_zero || value == 0;
                out = Json::number_unsigned_t(value);
            }
            return true;
        }
        case element_type::UINT64:
            out = Json::number_unsigned_t{e.get_uint64().value_unsafe()};
            return true;
        case element_type::DOUBLE:
            out = Json::number_float_t{e.get_double().value_unsafe()};
            return true;
        case element_type::BOOL:
            out = e.get_bool().value_unsafe();
            return true;
        case element_type::NULL_VALUE:
            out = nullptr;
            return true;
        }
        return false;
    }
};

// Whether "-0" may stand as a whole number in the text (also inside strings:
// then the event reader is asked for nothing but the same answer).
bool may_hold_minus_zero(std::string_view text) {
    for (std::size_t i = text.find("-0"); i != std::string_view::npos; i = text.find("-0", i + 1)) {
        const char next = i + 2 < text.size() ? text[i + 2] : ' ';
        if (!(next >= '0' && next <= '9') && next != '.' && next != 'e' && next != 'E')
            return true;
    }
    return false;
}

// simdjson's buffers take about fifteen times the text (mostly untouched).
// Longer texts, far beyond any real answer, are left to the event reader, so
// that a body near the cap costs no more memory than it did.
constexpr std::size_t MAX_FAST_BYTES = 4 * 1024 * 1024;

} // namespace

bool read(std::string_view text, Json& out) {
    if (text.size() > MAX_FAST_BYTES)
        return false;
    // A parser per reading: a kept one would keep the buffers of the largest answer.
    simdjson::dom::parser parser;
    if (parser.allocate(text.size(), MAX_DEPTH) != simdjson::SUCCESS)
        return false;
    const auto document = parser.parse(text.data(), text.size(), true);
    if (document.error() != simdjson::SUCCESS)
        return false;
    Copier copier;
    if (!copier.copy(document.value_unsafe(), 0, out))
        return false;
    return !(copier.saw_zero && may_hold_minus_zero(text));
}

bool valid_utf8(std::string_view bytes) { return simdjson::validate_utf8(bytes.data(), bytes.size()); }

} // namespace json_read::simd
