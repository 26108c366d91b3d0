#include "api/json.h"

#include "api/json_simd.h"

#include <cstdint>
#include <cstring>
#include <utility>

namespace json_read {

namespace {

// Builds the value from parser events, as nlohmann's own DOM builder does,
// but never holds a list or object deeper than MAX_DEPTH. The parser itself
// keeps its state on the heap, so a text of any depth is read without
// recursion. Where a value stands is only spelt out (as a JSON pointer) for
// a value that is dropped.
class BoundedBuilder {
public:
    using number_integer_t = Json::number_integer_t;
    using number_unsigned_t = Json::number_unsigned_t;
    using number_float_t = Json::number_float_t;
    using string_t = Json::string_t;
    using binary_t = Json::binary_t;

    BoundedBuilder(Json& root, bool strict, std::vector<std::string>* dropped)
        : _root(root), _strict(strict), _dropped(dropped) {
        _levels.reserve(16);
    }

    bool null() { return put(Json()); }
    bool boolean(bool value) { return put(Json(value)); }
    bool number_integer(number_integer_t value) { return put(Json(value)); }
    bool number_unsigned(number_unsigned_t value) { return put(Json(value)); }
    // An integer too long for 64 bits comes here as a double, which would
    // print as "1e+20": its digits are kept instead, as a text.
    bool number_float(number_float_t value, const string_t& lexeme) {
        return put(is_integer_lexeme(lexeme) ? Json(lexeme) : Json(value));
    }
    bool string(string_t& value) { return put(Json(std::move(value))); }
    bool binary(binary_t& value) { return put(Json::binary(std::move(value))); }

    bool start_object(std::size_t) { return open(Json::value_t::object); }
    bool start_array(std::size_t) { return open(Json::value_t::array); }
    bool end_object() { return close(); }
    bool end_array() { return close(); }

    bool key(string_t& name) {
        if (_skipping == 0)
            _levels.back().key.swap(name);
        return true;
    }

    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) {
        _failed = true;
        return false;
    }

    bool failed() const { return _failed; }

private:
    static bool is_integer_lexeme(const string_t& lexeme) {
        const std::size_t digits_from = !lexeme.empty() && lexeme[0] == '-' ? 1 : 0;
        return lexeme.size() > digits_from &&
               lexeme.find_first_not_of("0123456789", digits_from) == string_t::npos;
    }

    struct Level {
        Json* value;
        bool is_array;
        std::string key;      // member being read, in an object
        std::size_t seen = 0; // elements met so far, in a list (dropped ones too)
    };

    static void append_segment(std::string& pointer, const std::string& segment) {
        pointer += '/';
        // JSON pointer escapes.
        for (char c : segment) {
            if (c == '~') pointer += "~0";
            else if (c == '/') pointer += "~1";
            else pointer += c;
        }
    }

    // Where the next value of the innermost container goes.
    std::string next_pointer() const {
        std::string pointer;
        for (const Level& level : _levels)
            // Each level's current element: the last one met in a list.
            append_segment(pointer, level.is_array ? std::to_string(level.seen - (&level == &_levels.back() ? 0 : 1))
                                                   : level.key);
        return pointer;
    }

    Json* insert(Json&& value) {
        if (_levels.empty()) {
            _root = std::move(value);
            return &_root;
        }
        Level& top = _levels.back();
        if (top.is_array) {
            ++top.seen;
            auto& list = top.value->get_ref<Json::array_t&>();
            list.push_back(std::move(value));
            return &list.back();
        }
        // A repeated member keeps its first place and takes the last value.
        Json& slot = (*top.value)[top.key];
        slot = std::move(value);
        return &slot;
    }

    bool put(Json&& value) {
        if (_skipping == 0)
            insert(std::move(value));
        return true;
    }

    bool open(Json::value_t type) {
        if (_skipping > 0) {
            ++_skipping;
            return true;
        }
        if (static_cast<int>(_levels.size()) >= MAX_DEPTH) {
            if (_strict) {
                _failed = true;
                return false;
            }
            if (_dropped)
                _dropped->push_back(next_pointer());
            if (!_levels.empty() && _levels.back().is_array)
                ++_levels.back().seen;
            _skipping = 1;
            return true;
        }
        Json* placed = insert(Json(type));
        _levels.push_back(Level{placed, type == Json::value_t::array, {}, 0});
        return true;
    }

    bool close() {
        if (_skipping > 0)
            --_skipping;
        else
            _levels.pop_back();
        return true;
    }

    Json& _root;
    bool _strict;
    std::vector<std::string>* _dropped;
    std::vector<Level> _levels;
    int _skipping = 0; // depth inside a dropped value
    bool _failed = false;
};

Json parse_with(std::string_view text, bool strict, std::vector<std::string>* dropped) {
    Json result;
    BoundedBuilder builder(result, strict, dropped);
    const bool ok = Json::sax_parse(text.begin(), text.end(), &builder);
    if (!ok || builder.failed())
        return Json(Json::value_t::discarded);
    return result;
}

// Length of the valid UTF-8 sequence at `i`, or 0 with `bad` set to the
// length of the maximal invalid subpart.
std::size_t sequence_length(std::string_view s, std::size_t i, std::size_t& bad) {
    const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(s[k]); };
    const unsigned char b0 = byte(i);
    bad = 1;
    if (b0 < 0x80)
        return 1;
    std::size_t need = 0;
    unsigned char lo = 0x80, hi = 0xBF;
    if (b0 >= 0xC2 && b0 <= 0xDF) {
        need = 1;
    } else if (b0 >= 0xE0 && b0 <= 0xEF) {
        need = 2;
        if (b0 == 0xE0) lo = 0xA0;      // no overlong forms
        else if (b0 == 0xED) hi = 0x9F; // no surrogates
    } else if (b0 >= 0xF0 && b0 <= 0xF4) {
        need = 3;
        if (b0 == 0xF0) lo = 0x90;
        else if (b0 == 0xF4) hi = 0x8F; // nothing past U+10FFFF
    } else {
        return 0;
    }
    for (std::size_t k = 1; k <= need; ++k) {
        if (i + k >= s.size())
            return 0;
        const unsigned char b = byte(i + k);
        if (b < lo || b > hi)
            return 0;
        lo = 0x80;
        hi = 0xBF;
        bad = k + 1;
    }
    return need + 1;
}

} // namespace

Json parse_answer(std::string_view text, std::vector<std::string>* dropped) {
    Json result;
    if (simd::read(text, result))
        return result;
    return parse_with(text, false, dropped);
}

Json parse_answer_by_events(std::string_view text, std::vector<std::string>* dropped) {
    return parse_with(text, false, dropped);
}

Json parse_embedded(std::string_view text) { return parse_with(text, true, nullptr); }

std::string repair_utf8(std::string_view bytes, bool* replaced) {
    if (replaced)
        *replaced = false;
    // Most answers are valid: a SIMD check says so at once.
    if (simd::valid_utf8(bytes))
        return std::string(bytes);
    std::size_t i = 0;
    std::size_t bad = 0;
    // Find the first fault before copying anything, eight bytes at a time
    // while they are ASCII.
    while (i < bytes.size()) {
        if (i + 8 <= bytes.size()) {
            std::uint64_t word;
            std::memcpy(&word, bytes.data() + i, sizeof word);
            if ((word & 0x8080808080808080ULL) == 0) {
                i += 8;
                continue;
            }
        }
        const std::size_t n = sequence_length(bytes, i, bad);
        if (n == 0)
            break;
        i += n;
    }
    if (i == bytes.size())
        return std::string(bytes);
    if (replaced)
        *replaced = true;
    std::string out;
    out.reserve(bytes.size() + 16);
    out.append(bytes.substr(0, i));
    while (i < bytes.size()) {
        const std::size_t n = sequence_length(bytes, i, bad);
        if (n == 0) {
            out.append("\xEF\xBF\xBD");
            i += bad;
        } else {
            out.append(bytes.substr(i, n));
            i += n;
        }
    }
    return out;
}

std::optional<std::vector<std::string_view>> member_list_texts(std::string_view text, std::string_view member) {
    const auto is_blank = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; };
    std::optional<std::vector<std::string_view>> found;
    std::vector<std::string_view>* list = nullptr; // the list being read
    std::size_t element = std::string_view::npos;  // where its current element began
    int depth = 0;
    bool expecting_key = false;
    bool member_value = false; // the next value at depth 1 is the member's
    std::string_view key;
    const auto close_element = [&](std::size_t end) {
        if (element == std::string_view::npos) return;
        while (end > element && is_blank(text[end - 1])) --end;
        list->push_back(text.substr(element, end - element));
        element = std::string_view::npos;
    };
    const auto element_starts = [&](std::size_t at) {
        if (list && depth == 2 && element == std::string_view::npos) element = at;
    };
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '"') {
            const std::size_t start = i + 1;
            bool escaped = false;
            for (++i; i < text.size() && text[i] != '"'; ++i) {
                if (text[i] == '\\') {
                    escaped = true;
                    ++i;
                }
            }
            if (depth == 1 && expecting_key) {
                if (escaped) return std::nullopt;
                key = text.substr(start, i - start);
                expecting_key = false;
            } else {
                element_starts(start - 1);
                member_value = false;
            }
            continue;
        }
        switch (c) {
        case '{':
        case '[':
            element_starts(i);
            ++depth;
            if (depth == 1) expecting_key = c == '{';
            if (depth == 2 && member_value && c == '[') {
                found.emplace();
                list = &*found;
            }
            member_value = false;
            break;
        case '}':
        case ']':
            if (list && depth == 2) {
                close_element(i);
                list = nullptr;
            }
            --depth;
            break;
        case ',':
            if (depth == 1) expecting_key = true;
            if (list && depth == 2) close_element(i);
            break;
        case ':':
            if (depth == 1) member_value = key == member;
            break;
        default:
            if (!is_blank(c)) {
                element_starts(i);
                if (depth == 1) member_value = false;
            }
        }
    }
    if (depth != 0) return std::nullopt;
    return found;
}

std::string brief(const Json& value, std::size_t max_bytes) {
    std::string text = value.dump(-1, ' ', false, Json::error_handler_t::replace);
    if (text.size() <= max_bytes)
        return text;
    std::size_t cut = max_bytes;
    // Never split a UTF-8 sequence.
    while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80)
        --cut;
    text.resize(cut);
    return text + "...";
}

} // namespace json_read
