// The money formats, the ASCII folding and the word wrapper over any input.

#include "fuzz_support.h"
#include "services/receipt.h"
#include "utils/format.h"

#include <QRegularExpression>
#include <cmath>
#include <cstring>

namespace {

// Blanks here are the space, tab to carriage return, and 0x1C to 0x1F. A no-break space is not one
// of them.
bool is_break(QChar c) {
    const char16_t u = c.unicode();
    return u == ' ' || (u >= '\t' && u <= '\r') || (u >= 0x1C && u <= 0x1F);
}

QString without_breaks(const QString& text) {
    QString out;
    for (QChar c : text)
        if (!is_break(c)) out.append(c);
    return out;
}

void check_money(double amount) {
    const QString shown = format::brl(amount);
    // NaN and the infinities still go through brl, so a crash there shows up, but no shape is
    // required of their text.
    if (!std::isfinite(amount)) return;
    static const QRegularExpression shape(QStringLiteral(R"(^R\$ -?\d{1,3}(\.\d{3})*,\d{2}$)"));
    fuzz::check(shape.match(shown).hasMatch(), "BRL text out of shape", shown.toStdString());
    // The card and the ticket show the same cents.
    QString plain = shown.mid(3);
    // 1234.5 is shown as "R$ 1.234,50"; without the three leading characters and the dots it is
    // "1234,50", which the ticket text must equal.
    plain.remove(QLatin1Char('.'));
    const QString ticket = receipt::amount_text(amount);
    fuzz::check(plain == ticket, "card and receipt round apart",
                shown.toStdString() + " / " + ticket.toStdString());
    const double back = receipt::round2(amount);
    fuzz::check(receipt::amount_text(back) == ticket, "rounding twice moves the cents");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view input = fuzz::bytes(data, size);
    if (input.size() >= sizeof(double)) {
        double amount = 0;
        std::memcpy(&amount, input.data(), sizeof amount);
        check_money(amount);
    }
    // A byte of 200 gives width 8. The byte is taken off the input, so the text starts one byte
    // later, while the amount above was read from the full input.
    const int width = fuzz::take_byte(input) % 64; // 0 is taken as 1
    const QString text = QString::fromUtf8(input.data(), static_cast<qsizetype>(input.size()));

    const QString folded = receipt::fold(text);
    for (QChar c : folded) {
        fuzz::check(c.unicode() <= 127, "folded text outside ASCII");
        fuzz::check((c.unicode() >= 0x20 && c.unicode() != 0x7F) || !fuzz::fold_blanks_controls(),
                    "a control character survives folding");
    }
    fuzz::check(receipt::fold(folded) == folded, "folding twice changes the text");

    // The wrapper gets the raw text but is compared with the folded one below, so it has to fold
    // by itself with the same result, blanks aside.
    const QStringList lines = receipt::wrap_text(text, width);
    fuzz::check(!lines.isEmpty(), "the wrapper gave no line");
    for (const QString& line : lines)
        fuzz::check(line.size() <= std::max(width, 1), "a wrapped line past its width");
    // Only blanks move: every other character survives, in order.
    fuzz::check(without_breaks(lines.join(QLatin1Char(' '))) == without_breaks(folded),
                "the wrapper lost or moved characters");
    return 0;
}
