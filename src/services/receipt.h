#pragma once

#include "api/json.h"
#include "api/models.h"
#include "services/code_page.h"

#include <QDateTime>
#include <QString>
#include <QStringList>
#include <stdexcept>

// A value the receipt rules cannot read; nothing is printed for that order.
class ReceiptError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Lays out the receipt of one print payload and store record on `width`
// characters per line; `now` is the footer time. With `page` ascii the text is
// pure ASCII; with a code page it keeps the characters that page holds (see
// fold). A reprint carries one more line after the header's first rule.
// Throws ReceiptError.
//
// Reading rules beyond the plain ones:
// - every number and whole number reads an empty value (null, false, 0, "")
//   as 0; a non-empty value that is not a plain number (a decimal comma, a
//   currency sign, a list) throws, so a wrong amount is never printed;
// - an empty `items` (null, {}, "", false, 0) counts as no items; any other
//   non-list, or an item that is not a map, throws;
// - a `delivery_address` that is neither a map nor a text holding a JSON map
//   counts as an empty map (the defaults print); a store record that is not
//   a map counts as an empty one;
// - `status`, `delivery_method`, `payment_method` and `payment_status` that
//   are not texts match none of the codes.
//
// Bounds, so that no payload prints a roll of paper or an absurd sum:
// - a printed value longer than receipt::MAX_FIELD_CHARS once folded is cut
//   there and ends in "...";
// - an amount beyond ±999.999.999,99 once rounded to cents, or not finite,
//   whether read or worked out, throws;
// - a text longer than receipt::MAX_JOB_BYTES throws.
QString build_receipt(const Json& order, const Json& store, int width, const QDateTime& now,
                      code_page::CodePage page = code_page::CodePage::ascii, bool reprint = false);

// The print payload of an operator's reprint, built from a board order;
// every key is present, whatever its value.
Json reprint_payload(const Order& order);

namespace receipt {
// The longest value printed whole, in characters after folding.
inline constexpr qsizetype MAX_FIELD_CHARS = 2000;
// The largest receipt text, in characters: one byte each on the printer.
inline constexpr qsizetype MAX_JOB_BYTES = 512 * 1024;

// The ASCII folding: NFKD, then every character above 127 dropped. An empty
// JSON value folds to an empty text. Control characters (0x00-0x1F, 0x7F)
// become spaces: text from outside never reaches the printer as a command
// (ESC p opens the drawer, GS V cuts); the layout adds its own line feeds.
QString fold(const QString& text);
QString fold(const Json& value);
// The folding for a code page: NFC first (a letter and its combining accent
// make one character), then every character the page holds stays and every
// other one folds as above; control characters become spaces. For ascii the
// same as the plain folding.
QString fold(const QString& text, code_page::CodePage page);
QString fold(const Json& value, code_page::CodePage page);

// Receipt money format without the "R$": "1234,50", "-1,50". Rounded from the
// double's exact binary value, ties to even (2.675 is 2.67499... and prints
// 2,67); a result that rounds to zero prints unsigned. Throws on inf/nan.
QString amount_text(double value);
// The amount written with two decimals and read back.
double round2(double value);

// A date-time text ("2026-12-21 08:53:11", or with a "T") as the receipt's
// date line writes it, "21/12/2026 08:53"; any other text unchanged.
QString date_line(const QString& text);

// The word wrapper at `width` columns (a width below 1 is taken as 1).
QStringList wrap_text(const QString& text, int width,
                      code_page::CodePage page = code_page::CodePage::ascii);
} // namespace receipt
