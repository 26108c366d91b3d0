#pragma once

#include "api/json.h"
#include "api/models.h"

#include <QString>

// Reading the result envelopes the dialogs get back from the client. The
// service's own object is returned unchanged, so `success` and `error` are
// read by the emptiness rule (json_is_empty), as the service means them: an
// absent, null, false, zero or empty `success` is a failure, and an empty
// `error` is no text.
namespace dialog_envelope {

inline bool succeeded(const Json& result) {
    return result.is_object() && result.contains("success") && !json_is_empty(result["success"]);
}

// The envelope's `error` as text, or the fallback when it has none.
inline QString error_text(const Json& result, const QString& fallback) {
    if (!result.is_object() || !result.contains("error") || json_is_empty(result["error"]))
        return fallback;
    return json_text(result["error"]);
}

} // namespace dialog_envelope
