#pragma once

// The answer reader as it was: nlohmann's DOM rebuilt through a bounded SAX
// builder that kept the JSON pointer of every open list and object, and
// inserted every member through the insertion-ordered map's lookup. Kept for
// the benchmarks, to measure the reader against it in the same run.

#include "api/json.h"

#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace reader_before {

using json_read::MAX_DEPTH;

class BoundedBuilder {
public:
    using number_integer_t = Json::number_integer_t;
    using number_unsigned_t = Json::number_unsigned_t;
    using number_float_t = Json::number_float_t;
    using string_t = Json::string_t;
    using binary_t = Json::binary_t;

    BoundedBuilder(Json& root, bool strict, std::vector<std::string>* dropped)
        : _root(root), _strict(strict), _dropped(dropped) {}

    bool null() { return put(Json()); }
    bool boolean(bool value) { return put(Json(value)); }
    bool number_integer(number_integer_t value) { return put(Json(value)); }
    bool number_unsigned(number_unsigned_t value) { return put(Json(value)); }
    bool number_float(number_float_t value, const string_t&) { return put(Json(value)); }
    bool string(string_t& value) { return put(Json(std::move(value))); }
    bool binary(binary_t& value) { return put(Json::binary(std::move(value))); }

    bool start_object(std::size_t) { return open(Json::object()); }
    bool start_array(std::size_t) { return open(Json::array()); }
    bool end_object() { return close(); }
    bool end_array() { return close(); }

    bool key(string_t& name) {
        if (_skipping == 0)
            _levels.back().key = std::move(name);
        return true;
    }

    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) {
        _failed = true;
        return false;
    }

    bool failed() const { return _failed; }

private:
    struct Level {
        Json* value;
        std::string key;      // member being read, in an object
        std::size_t seen = 0; // elements met so far, in a list (dropped ones too)
        std::string pointer;  // where this value is, for the warning
    };

    // Where the next value of the innermost container goes.
    std::string next_pointer() {
        if (_levels.empty())
            return std::string();
        const Level& top = _levels.back();
        std::string segment = top.value->is_array() ? std::to_string(top.seen) : top.key;
        // JSON pointer escapes.
        std::string escaped;
        for (char c : segment) {
            if (c == '~') escaped += "~0";
            else if (c == '/') escaped += "~1";
            else escaped += c;
        }
        return top.pointer + "/" + escaped;
    }

    Json* insert(Json&& value) {
        if (_levels.empty()) {
            _root = std::move(value);
            return &_root;
        }
        Level& top = _levels.back();
        if (top.value->is_array()) {
            ++top.seen;
            top.value->push_back(std::move(value));
            return &top.value->back();
        }
        Json& slot = (*top.value)[top.key];
        slot = std::move(value);
        return &slot;
    }

    bool put(Json&& value) {
        if (_skipping == 0)
            insert(std::move(value));
        return true;
    }

    bool open(Json&& container) {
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
            if (!_levels.empty() && _levels.back().value->is_array())
                ++_levels.back().seen;
            _skipping = 1;
            return true;
        }
        std::string pointer = next_pointer();
        Json* placed = insert(std::move(container));
        _levels.push_back(Level{placed, {}, 0, std::move(pointer)});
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

inline Json parse_with(std::string_view text, bool strict, std::vector<std::string>* dropped) {
    Json result;
    BoundedBuilder builder(result, strict, dropped);
    const bool ok = Json::sax_parse(text.begin(), text.end(), &builder);
    if (!ok || builder.failed())
        return Json(Json::value_t::discarded);
    return result;
}

inline Json parse_answer(std::string_view text, std::vector<std::string>* dropped = nullptr) {
    return parse_with(text, false, dropped);
}

} // namespace reader_before
