/*
 * Turns Unicode text into what the chosen code page can hold, and makes the wrapped lines, amounts
 * and padded ids built on it. Folding turns control characters into spaces, keeps what the page
 * holds, reduces the rest to ASCII and drops what has no ASCII form. Amounts are rounded through
 * one formatted text, so sums made with round2 agree with the printed cents. Nothing is kept
 * between calls.
 */
#include "services/receipt.h"
#include "services/receipt_text.h"

#include "utils/format.h"

#include <charconv>
#include <cmath>

namespace receipt {

using code_page::CodePage;

namespace {

// ASCII without control characters: folds to itself.
bool is_plain(const QString& text) {
    for (QChar c : text)
        if (c.unicode() > 126 || c.unicode() < 32) return false;
    return true;
}

bool is_control(char32_t c) { return c < 32 || c == 127; }

// Whitespace that separates words: ASCII blanks and the separators 0x1C-0x1F.
bool is_word_break(QChar c) {
    const char16_t u = c.unicode();
    return u == ' ' || (u >= '\t' && u <= '\r') || (u >= 0x1C && u <= 0x1F);
}

} // namespace

QString fold(const QString& text) {
    if (is_plain(text)) return text;
    // Compatibility decomposition splits a letter from its accent: "ç" becomes "c" and a combining
    // cedilla, and the loop drops the cedilla for being above 127. Both halves of a surrogate pair
    // are dropped the same way.
    const QString decomposed = text.normalized(QString::NormalizationForm_KD);
    QString out;
    out.reserve(decomposed.size());
    for (QChar c : decomposed) {
        if (c.unicode() > 127) continue;
        out.append(is_control(c.unicode()) ? QChar(u' ') : c);
    }
    return out;
}

QString fold(const Json& value) { return json_is_empty(value) ? QString() : fold(json_text(value)); }

QString fold(const QString& text, CodePage page) {
    if (page == CodePage::ascii || is_plain(text)) return fold(text);
    // Composed first, so that an "e" followed by a combining acute becomes the single "é" a code
    // page can hold.
    const QString composed = text.normalized(QString::NormalizationForm_C);
    QString out;
    out.reserve(composed.size());
    // Goes by code points, so a character outside the BMP reaches the ASCII fallback whole and not
    // as two halves.
    for (const char32_t c : composed.toUcs4()) {
        if (c < 128)
            out.append(is_control(c) ? QChar(u' ') : QChar(static_cast<char16_t>(c)));
        else if (code_page::holds(page, c))
            out.append(QChar(static_cast<char16_t>(c))); // every table character is in the BMP
        else
            out.append(fold(QString::fromUcs4(&c, 1)));
    }
    return out;
}

QString fold(const Json& value, CodePage page) {
    return json_is_empty(value) ? QString() : fold(json_text(value), page);
}

namespace {

// The value in fixed notation with two decimals, the same rounding as the
// screens' money format.
std::string fixed2(double value) {
    if (!std::isfinite(value)) throw ReceiptError("recibo: valor fora do intervalo (não finito)");
    std::optional<std::string> text = format::two_decimals(value);
    if (!text) throw ReceiptError("recibo: valor impossível de formatar");
    return std::move(*text);
}

} // namespace

QString amount_text(double value) {
    const std::string text = fixed2(value);
    QString out = QString::fromLatin1(text.data(), static_cast<qsizetype>(text.size()));
    out.replace(QLatin1Char('.'), QLatin1Char(','));
    return out;
}

// Rounds by printing and reading back, so the result is the double nearest to the printed cents:
// 3.3000000000000003 gives "3.30" and then 3.3. from_chars ignores the locale and expects the
// point that fixed2 leaves in.
double round2(double value) {
    const std::string text = fixed2(value);
    double back = 0.0;
    std::from_chars(text.data(), text.data() + text.size(), back);
    // Minus zero compares equal to 0.0, so a tiny negative that rounds away comes back as plain
    // zero and prints no sign.
    return back == 0.0 ? 0.0 : back;
}

// Fills lines greedily, word by word. The leading spaces are counted on the raw text and kept on
// the first line only; other runs of blanks shrink to one space. A width below 1 is raised to 1,
// without which the loop that splits long words would never shorten the word.
QStringList wrap_text(const QString& text, int width, CodePage page) {
    width = std::max(width, 1);
    qsizetype lead = 0;
    while (lead < text.size() && text[lead] == QLatin1Char(' ')) ++lead;
    const QString folded = fold(text, page);

    QStringList lines;
    QString current(lead, QLatin1Char(' '));
    bool has_word = false; // the current line holds more than spaces
    const qsizetype n = folded.size();
    qsizetype i = 0;
    while (i < n) {
        while (i < n && is_word_break(folded[i])) ++i;
        if (i >= n) break;
        qsizetype end = i;
        while (end < n && !is_word_break(folded[end])) ++end;
        QStringView word = QStringView(folded).mid(i, end - i);
        i = end;

        // The 1 is the joining space, counted even when the line has no word yet. At width 10,
        // "abcd" and "efghi" share a line (4 + 5 + 1), while a 10-letter word fails the test on an
        // empty line and is placed whole by the code below.
        if (current.size() + word.size() + 1 <= width) {
            if (has_word) current.append(QLatin1Char(' '));
            current.append(word);
            has_word = true;
            continue;
        }
        // A line holding only the leading spaces is discarded, so a first word too long to follow
        // them starts at the margin.
        if (has_word) lines.append(current.left(width));
        // A 25-character word at width 10 gives two full lines and leaves 5 characters as the
        // current line, which the next word may still join.
        while (word.size() > width) {
            lines.append(word.left(width).toString());
            word = word.mid(width);
        }
        current = word.toString();
        has_word = !current.isEmpty();
    }
    if (has_word) lines.append(current.left(width));
    // Blank text still yields one line, so callers never get an empty list.
    if (lines.isEmpty()) lines.append(folded.left(width));
    return lines;
}

QString money(double v) { return QStringLiteral("R$") + amount_text(v); }

// Zero fill of the id's text form, before folding: the sign stays in front
// of the zeros, and the width counts characters (code points), not UTF-16 units.
QString zfill(const QString& s, qsizetype width) {
    const qsizetype length = s.toUcs4().size();
    if (length >= width) return s;
    const qsizetype pad = width - length;
    // "-5" at width 6 counts two characters, gets four zeros and becomes "-00005".
    if (!s.isEmpty() && (s[0] == QLatin1Char('-') || s[0] == QLatin1Char('+')))
        return s.left(1) + QString(pad, QLatin1Char('0')) + s.mid(1);
    return QString(pad, QLatin1Char('0')) + s;
}

} // namespace receipt
