#include "utils/format.h"

#include <cmath>

namespace format {

QString brl(double amount) {
    // Work in whole cents so that grouping never sees a binary fraction.
    const bool negative = amount < 0;
    const long long cents = std::llround(std::fabs(amount) * 100.0);
    QString whole = QString::number(cents / 100);
    for (qsizetype i = whole.size() - 3; i > 0; i -= 3)
        whole.insert(i, QLatin1Char('.'));
    const QString frac = QStringLiteral("%1").arg(cents % 100, 2, 10, QLatin1Char('0'));
    return QStringLiteral("R$ ") + (negative && cents != 0 ? QStringLiteral("-") : QString()) +
           whole + QLatin1Char(',') + frac;
}

} // namespace format
