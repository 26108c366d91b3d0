#include "api/csrf_search.h"

#include <QRegularExpression>


namespace csrf {

namespace {

using QRO = QRegularExpression;
constexpr auto CASELESS = QRO::CaseInsensitiveOption | QRO::UseUnicodePropertiesOption;
constexpr auto CASELESS_DOTALL = CASELESS | QRO::DotMatchesEverythingOption;

const char* const PATTERNS[] = {
    R"re(<input\s+type="hidden"\s+name="csrf_token"\s+value="([a-f0-9]{64})")re",
    R"re(name=['"]csrf_token['"].*?value=['"]([^'"]+)['"])re",
    R"re(<meta[^>]*name=["']csrf-token["'][^>]*content=["']([^"']+)["'])re",
    R"re(csrf_token["'\s].*?["']([a-f0-9]{64})["'])re",
};

QRegularExpression compile(const char* pattern, QRO::PatternOptions options) {
    return QRegularExpression(QString::fromLatin1(pattern), options);
}

bool is_quote(QChar c) { return c == QLatin1Char('"') || c == QLatin1Char('\''); }

// `pattern` at `at`: letters without regard to case (as the regular
// expressions fold them, the Kelvin sign and the long s included), '\'' for
// either quote mark, anything else exactly.
bool matches_at(QStringView text, qsizetype at, const char* pattern) {
    for (qsizetype k = 0; pattern[k]; ++k) {
        if (at + k >= text.size())
            return false;
        const QChar c = text[at + k];
        const char p = pattern[k];
        if (p == '\'') {
            if (!is_quote(c)) return false;
        } else if ((p >= 'a' && p <= 'z')) {
            if (c.toCaseFolded() != QLatin1Char(p)) return false;
        } else if (c != QLatin1Char(p)) {
            return false;
        }
    }
    return true;
}

// Position of the first quote mark at or after `from`, or -1.
qsizetype next_quote(QStringView text, qsizetype from) {
    for (qsizetype i = from; i < text.size(); ++i)
        if (is_quote(text[i])) return i;
    return -1;
}

// <meta ...name="csrf-token" ...content="..."> with both attributes in the
// same tag. For one tag the expression's greedy runs settle on the last
// well-formed content attribute that has a name attribute somewhere before it.
std::optional<QString> meta_token(QStringView text) {
    static constexpr const char* NAME = "name='csrf-token'";
    static constexpr qsizetype NAME_LEN = 17;
    static constexpr const char* CONTENT = "content='";
    static constexpr qsizetype CONTENT_LEN = 9;
    const qsizetype n = text.size();
    qsizetype s = 0;
    while (s < n) {
        if (!matches_at(text, s, "<meta")) {
            ++s;
            continue;
        }
        qsizetype end = s + 5; // first '>' after the tag name, or the end
        while (end < n && text[end] != QLatin1Char('>')) ++end;
        qsizetype first_name = -1;
        qsizetype last_content = -1;
        qsizetype last_close = -1;
        for (qsizetype i = s + 5; i < end; ++i) {
            if (i + NAME_LEN <= end && matches_at(text, i, NAME)) {
                first_name = i;
                break;
            }
        }
        if (first_name >= 0) {
            // The last content attribute whose value is not empty and closed.
            for (qsizetype i = end - CONTENT_LEN; i >= first_name + NAME_LEN; --i) {
                if (!matches_at(text, i, CONTENT)) continue;
                const qsizetype value = i + CONTENT_LEN;
                if (value >= n || is_quote(text[value])) continue;
                const qsizetype close = next_quote(text, value);
                if (close < 0) continue;
                last_content = value;
                last_close = close;
                break;
            }
        }
        if (last_content >= 0)
            return text.mid(last_content, last_close - last_content).toString();
        // Every later <meta inside this tag sees a part of the same tag only.
        s = end;
    }
    return std::nullopt;
}

std::optional<QString> capture(const QRegularExpression& pattern, const QString& text, qsizetype from = 0) {
    const QRegularExpressionMatch match = pattern.match(text, from);
    if (!match.hasMatch()) return std::nullopt;
    return match.captured(1);
}

// A head that must match, then, as near after it as possible, a tail: the
// lazy ".*?" between them. When the leftmost head has no tail after it, no
// later head can have one either.
std::optional<QString> head_then_tail(const QRegularExpression& head, const QRegularExpression& tail,
                                      const QString& text) {
    const QRegularExpressionMatch first = head.match(text);
    if (!first.hasMatch()) return std::nullopt;
    return capture(tail, text, first.capturedEnd());
}

} // namespace

std::optional<Found> find_token(QStringView page) {
    static const QRegularExpression hidden_input = compile(PATTERNS[0], CASELESS_DOTALL);
    static const QRegularExpression name_head = compile(R"re(name=['"]csrf_token['"])re", CASELESS);
    static const QRegularExpression value_tail = compile(R"re(value=['"]([^'"]+)['"])re", CASELESS);
    static const QRegularExpression loose_head = compile(R"re(csrf_token["'\s])re", CASELESS);
    static const QRegularExpression hex_tail = compile(R"re(["']([a-f0-9]{64})["'])re", CASELESS);

    const QString text = page.left(MAX_SEARCHED).toString();
    if (auto t = capture(hidden_input, text))
        return Found{1, *t};
    if (auto t = head_then_tail(name_head, value_tail, text))
        return Found{2, *t};
    if (auto t = meta_token(text))
        return Found{3, *t};
    if (auto t = head_then_tail(loose_head, hex_tail, text))
        return Found{4, *t};
    return std::nullopt;
}

std::optional<Found> find_token_by_regex(const QString& page) {
    static const QRegularExpression whole[] = {
        compile(PATTERNS[0], CASELESS_DOTALL),
        compile(PATTERNS[1], CASELESS_DOTALL),
        compile(PATTERNS[2], CASELESS),
        compile(PATTERNS[3], CASELESS_DOTALL),
    };
    for (int i = 0; i < 4; ++i) {
        if (auto t = capture(whole[i], page))
            return Found{i + 1, *t};
    }
    return std::nullopt;
}

} // namespace csrf
