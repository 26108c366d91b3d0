#include "services/receipt.h"

// Filled in by the receipt layout work.
QString build_receipt(const Json&, const Json&, int, const QDateTime&) {
    throw ReceiptError("not implemented");
}
