#pragma once

#include "api/json.h"

#include <QString>

// Reading the result envelopes the dialogs get back from the client. The
// service's own object is returned unchanged, so `success` and `error` are
// read by truthiness, as the service means them: an absent, null, false,
// zero or empty `success` is a failure, and an empty `error` is no text.
namespace dialog_envelope {

inline bool truthy(const Json& v) {
    if (v.is_null())
        return false;
    if (v.is_boolean())
        return v.get<bool>();
    if (v.is_number_integer())
        return v.get<long long>() != 0;
    if (v.is_number_unsigned())
        return v.get<unsigned long long>() != 0;
    if (v.is_number_float())
        return v.get<double>() != 0.0;
    if (v.is_string())
        return !v.get_ref<const std::string&>().empty();
    return !v.empty();  // lists and objects
}

inline bool succeeded(const Json& result) {
    return result.is_object() && result.contains("success") && truthy(result["success"]);
}

// The envelope's `error` as text, or the fallback when it has none.
inline QString error_text(const Json& result, const QString& fallback) {
    if (!result.is_object() || !result.contains("error") || !truthy(result["error"]))
        return fallback;
    const Json& e = result["error"];
    if (e.is_string())
        return QString::fromStdString(e.get<std::string>());
    return QString::fromStdString(e.dump());
}

} // namespace dialog_envelope
