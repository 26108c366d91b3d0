#pragma once

#include <QString>

namespace format {
// BRL display format: "R$ 1.234,50" (two decimals, "." groups, decimal comma).
QString brl(double amount);
} // namespace format
