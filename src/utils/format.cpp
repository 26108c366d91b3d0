#include "utils/format.h"

#include <cmath>

namespace format {

QString brl(double amount) {
    const bool negative = std::signbit(amount);
    const double magnitude = std::fabs(amount);
    QString whole;
    QString frac;
    if (magnitude < 1e15) {
        // Work in whole cents so that grouping never sees a binary fraction.
        const long long cents = std::llround(magnitude * 100.0);
        if (cents == 0)
            return QStringLiteral("R$ 0,00");
        whole = QString::number(cents / 100);
        frac = QStringLiteral("%1").arg(cents % 100, 2, 10, QLatin1Char('0'));
    } else {
        // Beyond what whole cents in 64 bits can hold: Qt writes every digit.
        const QString fixed = QString::number(magnitude, 'f', 2);
        const qsizetype dot = fixed.indexOf(QLatin1Char('.'));
        if (dot < 0)  // infinity or not a number: nothing to group
            return QStringLiteral("R$ ") + (negative ? QStringLiteral("-") : QString()) + fixed;
        whole = fixed.left(dot);
        frac = fixed.mid(dot + 1);
    }
    for (qsizetype i = whole.size() - 3; i > 0; i -= 3)
        whole.insert(i, QLatin1Char('.'));
    return QStringLiteral("R$ ") + (negative ? QStringLiteral("-") : QString()) + whole +
           QLatin1Char(',') + frac;
}

} // namespace format
