#include "utils/format.h"

#include <charconv>
#include <cmath>

namespace format {

std::optional<std::string> two_decimals(double amount) {
    if (!std::isfinite(amount))
        return std::nullopt;
    // Fixed notation of a finite double needs at most 309 integer digits.
    char buf[400];
    const auto res = std::to_chars(buf, buf + sizeof buf, amount, std::chars_format::fixed, 2);
    if (res.ec != std::errc())
        return std::nullopt;
    std::string text(buf, res.ptr);
    // A tiny negative (-0.004, a float residue) rounds to "-0.00": no sign.
    if (text == "-0.00")
        text = "0.00";
    return text;
}

QString brl(double amount) {
    const std::optional<std::string> fixed = two_decimals(amount);
    if (!fixed) // infinity or not a number: nothing to round or group
        return QStringLiteral("R$ ") + (std::signbit(amount) ? QStringLiteral("-") : QString()) +
               QString::number(std::fabs(amount), 'f', 2);
    const bool negative = fixed->front() == '-';
    const std::size_t dot = fixed->find('.');
    QString whole = QString::fromLatin1(fixed->data() + (negative ? 1 : 0),
                                        static_cast<qsizetype>(dot - (negative ? 1 : 0)));
    const QString frac = QString::fromLatin1(fixed->data() + dot + 1, 2);
    for (qsizetype i = whole.size() - 3; i > 0; i -= 3)
        whole.insert(i, QLatin1Char('.'));
    return QStringLiteral("R$ ") + (negative ? QStringLiteral("-") : QString()) + whole +
           QLatin1Char(',') + frac;
}

} // namespace format
