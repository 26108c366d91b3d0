#pragma once

#include <nlohmann/json.hpp>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

// The JSON-like maps that cross between the service client and the interface.
// Insertion order is kept: bodies sent to the service and payloads handed on
// keep their members in the order they were written or received.
using Json = nlohmann::ordered_json;

namespace json_read {

// Deepest nesting of lists and objects kept. The service's answers need
// about six levels; anything far deeper would make copying, printing or
// comparing a value recurse past the stack.
inline constexpr int MAX_DEPTH = 64;

// An answer: a list or object nested deeper than MAX_DEPTH is dropped as if
// it were absent, and the rest stands. An integer beyond 64 bits is kept as
// the text of its digits (a double would lose them). `dropped` (when given) gets where each
// dropped value was, as a JSON pointer. A syntax error gives a discarded value.
// Read by simdjson where it can give exactly this; by the event reader
// below otherwise.
Json parse_answer(std::string_view text, std::vector<std::string>* dropped = nullptr);

// The same reading from nlohmann's parser events, whatever the text: what
// parse_answer falls back to, and the reference it is checked against.
Json parse_answer_by_events(std::string_view text, std::vector<std::string>* dropped = nullptr);

// A JSON text embedded in a field: nesting deeper than MAX_DEPTH makes the
// whole text invalid (a discarded value), like any syntax error.
Json parse_embedded(std::string_view text);

// The bytes with every invalid UTF-8 sequence replaced by U+FFFD (one per
// maximal invalid subpart, as the WHATWG decoder does). Valid input comes back
// unchanged; `replaced` (when given) tells whether anything was.
std::string repair_utf8(std::string_view bytes, bool* replaced = nullptr);

// The texts of the elements of the list that is the member `member` of the
// root object, exactly as they stand in `text`, which this reader has read
// without fault. Nothing when there is no such list, or when a member name
// of the root object is written with escapes (which member the reader took
// could then differ from the one found here).
std::optional<std::vector<std::string_view>> member_list_texts(std::string_view text, std::string_view member);

// The first `max_bytes` of a value's compact JSON, cut on a character
// boundary, with "..." when cut. Safe for any value this reader produced.
std::string brief(const Json& value, std::size_t max_bytes);

} // namespace json_read
