#pragma once

// The receipt's text forms that only the layout uses. The folding, the word
// wrapper and the money format are declared in receipt.h; all of them are
// defined in receipt_text.cpp.

#include <QString>

namespace receipt {
// An amount as the receipt prints it, with the currency: "R$1234,50".
QString money(double v);
// The id's text form filled with zeros to `width` characters, before folding.
QString zfill(const QString& s, qsizetype width);
} // namespace receipt
