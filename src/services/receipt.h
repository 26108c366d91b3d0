#pragma once

#include "api/json.h"

#include <QDateTime>
#include <QString>
#include <stdexcept>

// A value the receipt rules cannot read; nothing is printed for that order.
class ReceiptError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Lays out the ASCII receipt of one print payload and store record on
// `width` characters per line; `now` is the footer time. Throws ReceiptError.
QString build_receipt(const Json& order, const Json& store, int width, const QDateTime& now);
