#pragma once

// Reading the values of a print payload and of a store record for the
// receipt layout, by the reading rules described at build_receipt. A value
// that cannot be read throws ReceiptError, naming where it was read.

#include "api/json.h"

#include <QString>
#include <string>

namespace receipt {
// The key's value in a map; null when the value is not a map or has no key.
const Json* find(const Json& obj, const char* key);
// The value as compact JSON, cut to 60 characters, for error messages.
std::string brief_dump(const Json& value);
// Throws the ReceiptError for a value at `where` that is not `kind` ("um número").
[[noreturn]] void unreadable(const std::string& where, const char* kind, const Json& value);

// The key's number, or `fallback` when the key is absent. `where` names the
// value in the error; by default the key itself.
double number_or(const Json& obj, const char* key, double fallback, const std::string& where = {});
// The key's whole number, or `fallback` when the key is absent.
qint64 whole_or(const Json& obj, const char* key, qint64 fallback, const std::string& where);
// Whether the key is present with a value that is not empty.
bool non_empty(const Json& obj, const char* key);
// Whether the key's value is the text `code`.
bool text_is(const Json& obj, const char* key, const char* code);
// The key's text; `fallback` when the key is absent, "" when it is not a text.
std::string code_of(const Json& obj, const char* key, const char* fallback);
// The value's text before folding; empty for an empty value.
QString raw_text(const Json& v);
// A text value holding JSON, parsed; null when the text is not JSON.
Json parse_json_text(const Json& v);
} // namespace receipt
