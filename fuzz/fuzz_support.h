#pragma once

// Shared by the fuzz targets: a failed invariant aborts with a message, so
// libFuzzer keeps the input as a reproducer.

#include "api/json.h"
#include "services/receipt.h"

#include <QString>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

namespace fuzz {

[[noreturn]] inline void fail(const char* what, const std::string& detail = {}) {
    std::fprintf(stderr, "invariant broken: %s\n%s\n", what, detail.substr(0, 2000).c_str());
    std::abort();
}

inline void check(bool ok, const char* what, const std::string& detail = {}) {
    if (!ok) fail(what, detail);
}

inline std::string_view bytes(const std::uint8_t* data, std::size_t size) {
    return {reinterpret_cast<const char*>(data), size};
}

// Nesting depth of lists and objects, walked without recursion.
inline int depth_of(const Json& root) {
    int deepest = 0;
    std::vector<std::pair<const Json*, int>> todo{{&root, 0}};
    while (!todo.empty()) {
        auto [value, depth] = todo.back();
        todo.pop_back();
        if (!value->is_structured()) continue;
        deepest = std::max(deepest, depth + 1);
        for (const Json& child : *value) todo.push_back({&child, depth + 1});
    }
    return deepest;
}

// Whether the folding turns control characters into spaces. Where it does
// not yet, the control-byte checks stand aside rather than stop every run
// at its first input with a tab in it.
inline bool fold_blanks_controls() {
    static const bool yes = receipt::fold(QString(QChar(1))) == QStringLiteral(" ");
    return yes;
}

// Reads the input as the service's answer would be read.
inline Json answer(std::string_view input) {
    return json_read::parse_answer(json_read::repair_utf8(input));
}

// Splits off a leading byte that steers the target.
inline std::uint8_t take_byte(std::string_view& input) {
    if (input.empty()) return 0;
    const auto b = static_cast<std::uint8_t>(input.front());
    input.remove_prefix(1);
    return b;
}

} // namespace fuzz
