#pragma once

// What the receipt and the kitchen ticket lay out alike: the line builder
// bound to one width and code page, the header down to the items' title, the
// add-ons grouped as both print them and the order's note. Used only by
// receipt.cpp and kitchen_ticket.cpp.

#include "api/json.h"
#include "services/code_page.h"
#include "services/receipt.h"
#include "services/receipt_payload.h"

#include <QString>
#include <QStringList>
#include <map>
#include <string>
#include <vector>

namespace receipt {

class Layout {
public:
    Layout(int width, code_page::CodePage code_page) : w(width), page(code_page) { out.reserve(8192); }

    // The folding and the wrapper of this layout's code page. A value folds
    // bounded; a line made of values and labels folds whole.
    QString fold(const QString& text) const { return receipt::fold(text, page); }
    QString fold(const Json& value) const { return bounded(receipt::fold(value, page)); }
    // A value as the wrapper takes it (its own leading spaces count there):
    // unchanged when it folds within the bound, otherwise folded and cut.
    QString field(const Json& value) const { return field(raw_text(value)); }
    QString field(const QString& raw) const {
        const QString folded = receipt::fold(raw, page);
        return folded.size() > MAX_FIELD_CHARS ? bounded(folded) : raw;
    }
    static QString bounded(QString folded) {
        if (folded.size() <= MAX_FIELD_CHARS) return folded;
        folded.truncate(MAX_FIELD_CHARS);
        return folded + QStringLiteral("...");
    }
    QStringList wrap_text(const QString& text, int width) const { return receipt::wrap_text(text, width, page); }
    QString folded_or(const Json& obj, const char* key, const QString& fallback) const;

    // Lines go straight into the output, a line feed between them.
    void line(QStringView text) {
        start_line();
        out.append(text);
    }
    void center(const QString& text);
    void sep() { start_line(); pad(w, QLatin1Char('=')); }
    void dashed() { start_line(); pad(w, QLatin1Char('-')); }
    void split_l(const QString& left, const QString& right);
    // Right-aligned, with no space at all when the text fills the line.
    void right(const QString& text) {
        start_line();
        pad(w - text.size());
        out.append(text);
    }
    void cut(QStringView text) { line(text.left(std::min<qsizetype>(w, text.size()))); }

    // The text laid out, once it is known to fit in a job.
    const QString& finished() const {
        check_size();
        return out;
    }

    const int w;
    const code_page::CodePage page;
    QString out;

private:
    void check_size() const {
        if (out.size() > MAX_JOB_BYTES)
            throw ReceiptError("recibo: o texto passa de 512 KB (" + std::to_string(out.size()) +
                               " caracteres)");
    }
    void start_line() {
        // Checked as it grows: a payload of countless items fails early.
        check_size();
        if (!first) out.append(QLatin1Char('\n'));
        first = false;
    }
    void pad(qsizetype n, QChar c = QLatin1Char(' ')) {
        if (n > 0) out.resize(out.size() + n, c);
    }

    bool first = true;
};

// Whether the amount prints within ±999.999.999,99: finite, and at most nine
// digits before the decimal point once rounded to cents.
bool amount_in_range(double value);
[[noreturn]] void out_of_range(const std::string& where, double value);
// A number the receipt reads as an amount; out of range throws.
double amount_or(const Json& obj, const char* key, double fallback, const std::string& where = {});

// What the header read that decides the rest of the layout.
struct OrderShape {
    std::string method;        // delivery_method, "pickup" when absent
    bool is_delivery = false;
    bool is_condominium = false;
    bool is_counter_drawer = false; // drawer_id non-empty
    const Json* items = nullptr;    // a list, or null for no items
};

// Checks the order and lays out everything from the cancellation banner down
// to the "ITENS DO PEDIDO" title and its rule. `marks` are the centred lines
// right after the rule that closes the shop's header. Throws ReceiptError.
OrderShape header(Layout& r, const Json& order, const Json& store, const QStringList& marks);

// Each item map of the list, in order, with its index; an element that is
// not a map throws.
template <typename F>
void for_each_item(const OrderShape& shape, F&& f) {
    if (!shape.items) return;
    for (std::size_t i = 0; i < shape.items->size(); ++i) {
        const Json& it = (*shape.items)[i];
        if (!it.is_object())
            throw ReceiptError("recibo: item " + std::to_string(i + 1) + " não é um objeto (" +
                               brief_dump(it) + ")");
        f(it, i);
    }
}

struct Addon {
    Json name;        // as received: names match by equality before folding
    QString text;     // the name's text before folding
    double price = 0.0;
    qint64 quantity = 0;
};

struct AddonGroup {
    QString heading;  // folded, upper case
    std::vector<Addon> addons;
    std::map<Json, std::size_t> index; // add-on name as received -> position
};

struct Addons {
    std::vector<AddonGroup> groups;
    double unit_total = 0.0; // the add-ons of one unit of the item
};

// The item's add-ons grouped by group, then by name, in order of first
// appearance, quantities added up. With `prices` false the prices are not
// read at all (a ticket that shows none cannot fail on one). `where` names
// the item in errors ("item 2: ").
Addons read_addons(const Layout& r, const Json& item, const std::string& where, bool prices);

// "  (variation)", when the item has one; whether it had.
bool variation_line(Layout& r, const Json& item);
// The item's "Obs:" lines, when it has an observation.
void obs_lines(Layout& r, const Json& item);

// The order's note, when its folded text is not blank: a "-" rule, the
// centred title and the note word-wrapped at the whole width, left-aligned.
void order_note(Layout& r, const Json& order);

} // namespace receipt
