#pragma once

#include <nlohmann/json.hpp>

// The JSON-like maps that cross between the service client and the interface.
// Insertion order is kept: bodies sent to the service and payloads handed on
// keep their members in the order they were written or received.
using Json = nlohmann::ordered_json;
