#pragma once

#include <QString>

#include <optional>
#include <string>

namespace format {
// The amount with exactly two decimals and a decimal point, correctly rounded
// from its exact binary value (ties to even), as fixed-point formatting with
// precision 2 does: 2.675 is 2.67499999... and gives "2.67". A rounded zero
// has no sign. Null for infinity and not-a-number. The one rounding of money
// shared by the screens and the receipt.
std::optional<std::string> two_decimals(double amount);

// BRL display format: "R$ 1.234,50" (two decimals, "." groups, decimal comma).
QString brl(double amount);
} // namespace format
