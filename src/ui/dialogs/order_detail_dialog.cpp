/*
 * Turns one order into a finished, scrollable dialog of labels. The constructor calls _build,
 * which lays out a fixed header, then the detail rows, address, items, notes, money summary and
 * cancellation reason inside a scroll area. Order fields pass through small text helpers first:
 * status, payment and date have their own translators, add-ons are flattened to one line each, and
 * long unbroken texts are made wrappable. Nothing here writes to the order or recalculates its
 * amounts. Widgets are mostly created without a parent and get their owner when they or their
 * layout join the dialog's layout tree.
 */
#include "ui/dialogs/order_detail_dialog.h"

#include "ui/common/styles.h"
#include "ui/common/window_fit.h"
#include "utils/format.h"

#include <QDate>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QMap>
#include <QPushButton>
#include <QRegularExpression>
#include <QScrollArea>
#include <QTextBoundaryFinder>
#include <QTime>
#include <QVBoxLayout>

#include <climits>
#include <cmath>
#include <optional>

namespace {

const QString DASH = QStringLiteral("—");

// Covers both a missing value and a zero-length one, so callers may dereference the optional once
// this returns false. Text made only of spaces does not count as empty.
bool is_empty(const OptText& t) { return !t.has_value() || t->isEmpty(); }

// How an add-on value is written into its line.
QString json_display(const Json& v) {
    // Null gives no text at all, while an array or object falls through to the last line and is
    // written as its JSON text.
    if (v.is_null()) return QString();
    if (v.is_string()) return QString::fromStdString(v.get<std::string>());
    if (v.is_boolean()) return v.get<bool>() ? QStringLiteral("true") : QStringLiteral("false");
    if (v.is_number_integer()) return QString::number(v.get<long long>());
    if (v.is_number_unsigned()) return QString::number(v.get<unsigned long long>());
    // Fifteen significant digits hide binary rounding noise and drop trailing zeros: 0.1 is
    // written as 0.1 and 2.50 as 2.5.
    if (v.is_number_float()) return QString::number(v.get<double>(), 'g', 15);
    return QString::fromStdString(v.dump());
}

// Add-on quantity as a whole number; a value that cannot be read counts as 1.
long long addon_quantity(const Json& addon) {
    if (!addon.contains("quantity")) return 1;
    const Json& q = addon["quantity"];
    // True counts as 1 and false as 0. Both look the same in the finished line, because addon_line
    // writes a count only above 1.
    if (q.is_boolean()) return q.get<bool>() ? 1 : 0;
    if (q.is_number_integer()) return q.get<long long>();
    if (q.is_number_unsigned()) {
        const auto u = q.get<unsigned long long>();
        return u > static_cast<unsigned long long>(LLONG_MAX) ? LLONG_MAX : static_cast<long long>(u);
    }
    if (q.is_number_float()) {
        const double d = q.get<double>();
        // The limit sits just below the largest long long (about 9.22e18), since casting a double
        // outside that range is undefined. Infinity, NaN and 9.3e18 therefore count as 1, while
        // 2.7 goes on to be cut to 2.
        if (!std::isfinite(d) || std::fabs(d) > 9e18) return 1;
        return static_cast<long long>(std::trunc(d));
    }
    if (q.is_string()) {
        // Only whole numbers with an optional sign are read from text: "+3" gives 3, but "2.5" and
        // "two" fall through to 1. Surrounding spaces are trimmed before the match.
        static const QRegularExpression whole(QStringLiteral("^[+-]?[0-9]+$"));
        const QString s = QString::fromStdString(q.get<std::string>()).trimmed();
        if (whole.match(s).hasMatch()) {
            bool ok = false;
            const long long n = s.toLongLong(&ok);
            // Digits alone do not guarantee a fit. A number too long for long long clears ok, and
            // the quantity becomes 1.
            if (ok) return n;
        }
    }
    return 1;
}

// Add-on price; empty or unreadable values count as 0 (no price shown).
double addon_price(const Json& addon) {
    if (!addon.contains("price")) return 0.0;
    const Json& p = addon["price"];
    if (json_is_empty(p)) return 0.0;
    double value = 0.0;
    if (p.is_boolean()) value = 1.0;
    else if (p.is_number()) value = p.get<double>();
    else if (p.is_string()) {
        bool ok = false;
        value = QString::fromStdString(p.get<std::string>()).trimmed().toDouble(&ok);
        if (!ok) return 0.0;
    }
    // Text such as "inf" or "nan" parses without an error, so the result is checked once more
    // before it can reach the price text.
    return std::isfinite(value) ? value : 0.0;
}

// Label styles shared by the rows of the dialog.
const QString GRID_LABEL_STYLE =
    QStringLiteral("color: #64748b; font-size: 11px; font-weight: bold; text-transform: uppercase;");
const QString GRID_VALUE_STYLE = QStringLiteral("color: #e2e8f0; font-size: 13px; font-weight: bold;");
const QString SEPARATOR_STYLE = QStringLiteral("background: #334155; max-height: 1px;");

QLabel* plain_label(const QString& text, const QString& style, QWidget* parent = nullptr) {
    // The callers here leave the parent null. The label gets its owner when the layout holding it
    // is attached to a widget, so a label that is never added to a layout would leak.
    auto* label = new QLabel(parent);
    // Customer-supplied texts are shown as typed, never as markup.
    label->setTextFormat(Qt::PlainText);
    label->setText(text);
    label->setStyleSheet(style);
    return label;
}

// Word wrap breaks only between words, so one long unbroken run (a link, a
// code, text typed without spaces) would widen the content past the viewport
// and be cut off. Zero-width spaces between the characters of such a run let
// it wrap like any other text; shorter words stay as they are.
QString wrappable(const QString& text) {
    // A run of exactly 20 stays whole and the 21st character makes it long. The same limit is used
    // twice on different units: the quick scan counts UTF-16 units, flush counts characters as
    // seen on screen. Eleven emoji of two units each pass the scan as 22, yet flush sees 11 and
    // leaves them unbroken.
    constexpr qsizetype LONG_RUN = 20;
    qsizetype run = 0;
    bool has_long_run = false;
    for (const QChar ch : text) {
        run = ch.isSpace() ? 0 : run + 1;
        if (run > LONG_RUN) {
            has_long_run = true;
            break;
        }
    }
    // Ordinary text leaves here unchanged, which spares it the slower split into graphemes.
    if (!has_long_run) return text;

    const QChar zero_width_space(0x200B);
    QString out;
    out.reserve(text.size() * 2);
    QStringList graphemes;
    // Writes out the run collected so far and empties the list for the next one. A run of 21
    // graphemes gets 20 zero-width spaces, one in each gap and none at the ends.
    auto flush = [&] {
        out += graphemes.size() > LONG_RUN ? graphemes.join(zero_width_space) : graphemes.join(QString());
        graphemes.clear();
    };
    // Breaks go only between whole characters as seen on screen, never inside
    // a surrogate pair, an accent sequence or an emoji sequence.
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    qsizetype start = 0;
    // The finder starts at position 0 and returns -1 once the end has been passed. Each piece
    // between two boundaries is one grapheme, so start must move on even for pieces that are
    // skipped.
    for (qsizetype end = finder.toNextBoundary(); end != -1; end = finder.toNextBoundary()) {
        const QString grapheme = text.mid(start, end - start);
        start = end;
        if (grapheme.isEmpty()) continue;
        // Whitespace ends a run and is copied as it is, so existing spaces and line breaks
        // survive.
        if (grapheme.at(0).isSpace()) {
            flush();
            out += grapheme;
        } else {
            graphemes << grapheme;
        }
    }
    // The last run has no whitespace after it to trigger a flush; without this call the end of the
    // text would be lost.
    flush();
    return out;
}

QFrame* separator() {
    auto* line = new QFrame;
    line->setFrameShape(QFrame::HLine);
    line->setStyleSheet(SEPARATOR_STYLE);
    return line;
}

} // namespace

// A null order is replaced by a default-constructed one, because _build and _build_header
// dereference the pointer without checking it.
OrderDetailDialog::OrderDetailDialog(OrderPtr o, QWidget* parent)
    : QDialog(parent), order(o ? std::move(o) : std::make_shared<Order>()) {
    _build();
}

// The lookup is exact and case-sensitive. An unknown status is shown in capitals, so "on_hold"
// becomes "ON_HOLD", and an empty one gives an empty badge.
QString OrderDetailDialog::_get_status_text(const QString& status) {
    static const QMap<QString, QString> texts = {
        {"pending", QStringLiteral("⏳ Pendente")},
        {"accepted", QStringLiteral("🔥 Em Preparo")},
        {"preparation", QStringLiteral("🔥 Em Preparo")},
        {"ready", QStringLiteral("✅ Pronto")},
        {"delivery", QStringLiteral("🛵 Em Rota")},
        {"completed", QStringLiteral("✔️ Concluído")},
        {"cancelled", QStringLiteral("❌ Cancelado")},
    };
    return texts.value(status, status.toUpper());
}

QString OrderDetailDialog::_get_status_style(const QString& status) {
    struct Colors {
        const char* bg;
        const char* fg;
    };
    // Holds the same seven keys as the map in _get_status_text. A status added to only one of them
    // would get a label on the grey fallback colours, or colours with its raw code in capitals.
    static const QMap<QString, Colors> colors = {
        {"pending", {"#78350f", "#fbbf24"}},   {"accepted", {"#1e3a5f", "#60a5fa"}},
        {"preparation", {"#1e3a5f", "#60a5fa"}}, {"ready", {"#064e3b", "#34d399"}},
        {"delivery", {"#3b0764", "#a78bfa"}},  {"completed", {"#14532d", "#4ade80"}},
        {"cancelled", {"#7f1d1d", "#fca5a5"}},
    };
    const Colors c = colors.value(status, Colors{"#334155", "#94a3b8"});
    return QStringLiteral("background: %1; color: %2; padding: 4px 10px; border-radius: 6px; "
                          "font-size: 11px; font-weight: bold; text-transform: uppercase;")
        .arg(QLatin1String(c.bg), QLatin1String(c.fg));
}

// Known codes come from the table and no code gives a dash. Any other code is made readable rather
// than hidden, so a new payment method still shows up in the dialog.
QString OrderDetailDialog::_translate_payment(const QString& code) {
    if (code.isEmpty()) return DASH;
    static const QMap<QString, QString> labels = {
        {"money", QStringLiteral("Dinheiro")},
        {"credit", QStringLiteral("Crédito")},
        {"debit", QStringLiteral("Débito")},
        {"pix", QStringLiteral("PIX")},
        {"credit_delivery", QStringLiteral("Crédito (Entrega)")},
        {"debit_delivery", QStringLiteral("Débito (Entrega)")},
        {"pix_delivery", QStringLiteral("PIX (Entrega)")},
        {"online_payment", QStringLiteral("Pagamento Online")},
        {"mercado_pago", QStringLiteral("Mercado Pago")},
        {"meal_alelo", QStringLiteral("VR Alelo")},
        {"meal_sodexo", QStringLiteral("VR Sodexo")},
        {"meal_ticket", QStringLiteral("VR Ticket")},
        {"meal_vr", QStringLiteral("VR")},
        {"meal_ben", QStringLiteral("VR Ben")},
        {"meal_caju", QStringLiteral("VR Caju")},
    };
    const auto it = labels.constFind(code);
    if (it != labels.constEnd()) return *it;

    // Unknown codes: underscores become spaces and every word is capitalised;
    // any non-letter starts a new word.
    QString spaced = code;
    spaced.replace(QLatin1Char('_'), QLatin1Char(' '));
    QString out;
    out.reserve(spaced.size());
    // Tracks whether the previous character was a letter. "gift_card" becomes "Gift Card", and
    // "PIX2go" becomes "Pix2Go", because the digit ends the first word and the rest of each word
    // is lowered.
    bool in_word = false;
    for (const QChar ch : std::as_const(spaced)) {
        if (ch.isLetter()) {
            out += in_word ? ch.toLower() : ch.toUpper();
            in_word = true;
        } else {
            out += ch;
            in_word = false;
        }
    }
    return out;
}

// Rearranges the server's date and time into day/month/year and drops the seconds, so 9:07:30 is
// shown as 09:07. There is no time zone conversion, and text in any other shape is returned
// untouched.
QString OrderDetailDialog::_format_date(const QString& text) {
    if (text.isEmpty()) return DASH;
    static const QRegularExpression server_format(QStringLiteral(
        "^([0-9]{4})-([0-9]{1,2})-([0-9]{1,2}) ([0-9]{1,2}):([0-9]{1,2}):([0-9]{1,2})$"));
    const auto m = server_format.match(text);
    if (!m.hasMatch()) return text;
    const QDate date(m.captured(1).toInt(), m.captured(2).toInt(), m.captured(3).toInt());
    const QTime time(m.captured(4).toInt(), m.captured(5).toInt(), m.captured(6).toInt());
    // The pattern checks only digit counts, so month 13 or hour 25 gets this far. Such values are
    // shown as received instead of as an empty date.
    if (!date.isValid() || !time.isValid()) return text;
    return date.toString(QStringLiteral("dd/MM/yyyy")) + QLatin1Char(' ') +
           time.toString(QStringLiteral("HH:mm"));
}

// Builds the line from optional parts in a fixed order: group, count, name, price. An add-on named
// Bacon with no group, quantity 1 and no price gives just "  + Bacon".
QString OrderDetailDialog::addon_line(const Json& addon) {
    if (!addon.is_object()) return QString();

    QString group;
    if (addon.contains("group")) {
        // The presence of the "group" key decides, not its content: when it is there but empty,
        // "group_name" is not consulted and the line has no prefix.
        if (!json_is_empty(addon["group"])) group = json_display(addon["group"]);
    } else if (addon.contains("group_name")) {
        if (!json_is_empty(addon["group_name"])) group = json_display(addon["group_name"]);
    }
    const QString prefix = group.isEmpty() ? QString() : group + QStringLiteral(": ");

    const long long qty = addon_quantity(addon);
    // A count is written only from 2 upwards, so 1, zero and negative quantities leave the name
    // alone.
    const QString qty_part = qty > 1 ? QString::number(qty) + QStringLiteral("× ") : QString();

    QString name = QStringLiteral("Adicional");
    // The generic name stands in only for a missing or null one.
    if (addon.contains("name") && !addon["name"].is_null()) name = json_display(addon["name"]);

    const double price = addon_price(addon);
    QString price_part;
    if (price > 0) {
        // QString::number writes a dot and no thousands separators, so the replacement below
        // touches just the decimal point: 2.5 becomes "2.50" and then "2,50".
        QString amount = QString::number(price, 'f', 2);
        amount.replace(QLatin1Char('.'), QLatin1Char(','));
        price_part = QStringLiteral(" (R$ %1)").arg(amount);
    }

    return QStringLiteral("  + ") + prefix + qty_part + name + price_part;
}

QStringList OrderDetailDialog::addon_lines(const Json& addons) {
    QStringList lines;
    // Anything but a list, null included, yields no lines, so _build adds no add-on rows for that
    // item.
    if (!addons.is_array()) return lines;
    for (const Json& addon : addons) {
        // addon_line returns an empty string for an element that is not an object; checking here
        // keeps blank rows out of the dialog.
        if (addon.is_object()) lines << addon_line(addon);
    }
    return lines;
}

// Returns a frame without a parent that already carries a vertical layout; the caller fills it and
// adds it to the body. _build casts that layout back to QVBoxLayout, so its type must not change
// without changing those casts. An empty title leaves out the heading, as the item boxes need.
QFrame* OrderDetailDialog::_section_frame(const QString& title) {
    auto* frame = new QFrame;
    // ".QFrame" matches the frame itself and not its labels (labels are
    // frames too, and would each get a box of their own).
    frame->setStyleSheet(QStringLiteral(
        ".QFrame { background: #1e293b; border: 1px solid #334155; border-radius: 10px; }"));
    auto* layout = new QVBoxLayout(frame);
    layout->setContentsMargins(14, 12, 14, 12);
    layout->setSpacing(8);
    if (!title.isEmpty()) {
        layout->addWidget(plain_label(
            title, QStringLiteral("color: #94a3b8; font-size: 11px; font-weight: bold; "
                                  "text-transform: uppercase;")));
    }
    return frame;
}

// For texts of unknown length. Word wrap and the break points from wrappable work together:
// without the first nothing wraps, without the second a long run does not. The label's text may
// therefore hold zero-width spaces that the order's text lacks.
QLabel* OrderDetailDialog::_value_label(const QString& text, const QString& style) {
    auto* label = plain_label(wrappable(text), style);
    label->setWordWrap(true);
    return label;
}

QWidget* OrderDetailDialog::_build_header() {
    const Order& o = *order;
    auto* header = new QFrame;
    header->setObjectName(QStringLiteral("detail-header"));
    header->setStyleSheet(QStringLiteral("background: #1e293b; border-bottom: 1px solid #334155;"));
    auto* row = new QHBoxLayout(header);
    row->setContentsMargins(20, 14, 20, 14);

    auto* column = new QVBoxLayout;
    column->setSpacing(2);
    auto* title = plain_label(QStringLiteral("Pedido #%1").arg(o.id),
                              QStringLiteral("color: #f1f5f9; font-size: 18px; font-weight: bold;"));
    title->setObjectName(QStringLiteral("detail-title"));
    column->addWidget(title);
    const QString status = text_or_empty(o.status);
    auto* badge = plain_label(_get_status_text(status), _get_status_style(status));
    badge->setObjectName(QStringLiteral("status-badge"));
    column->addWidget(badge);
    row->addLayout(column);
    // The stretch takes the free width and pushes the close button to the right edge.
    row->addStretch();

    auto* close_btn = new QPushButton(QStringLiteral("✕"));
    close_btn->setObjectName(QStringLiteral("close-button"));
    close_btn->setFixedSize(32, 32);
    close_btn->setStyleSheet(QStringLiteral(
        "QPushButton { background: #334155; color: #94a3b8; border: none; border-radius: 8px; "
        "font-size: 14px; font-weight: bold; }"
        "QPushButton:hover { background: #475569; color: white; }"));
    // Closing goes through reject, the same path as the Escape key, so a caller using exec gets
    // Rejected.
    connect(close_btn, &QPushButton::clicked, this, &QDialog::reject);
    row->addWidget(close_btn);
    return header;
}

// Runs once, from the constructor. A second call would not refresh the view, because a widget that
// already has a layout does not accept another.
void OrderDetailDialog::_build() {
    const Order& o = *order;

    // The customer name is inserted last, so a "%1" typed inside it is not taken for a
    // placeholder. The item name below is built in the same order.
    setWindowTitle(QStringLiteral("Pedido #%1 — %2").arg(o.id).arg(text_or_empty(o.customer_name)));
    setMinimumSize(520, 600);
    resize(560, 720);
    // On a low screen the dialog takes the free height; the items scroll.
    window_fit::keep_on_screen(this);
    setStyleSheet(styles::dialog_background(this));

    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);
    // The header goes into the outer layout and not into the scroll area, so the order number,
    // status and close button stay visible while the rest scrolls.
    outer->addWidget(_build_header());

    auto* scroll = new QScrollArea;
    scroll->setObjectName(QStringLiteral("detail-scroll"));
    // Lets the content follow the width of the viewport, which is what makes the wrapped labels
    // break at the dialog's edge.
    scroll->setWidgetResizable(true);
    // With no sideways scrolling, content wider than the viewport would be out of reach. Long
    // texts added to the body should therefore go through _value_label.
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setStyleSheet(QStringLiteral("QScrollArea { border: none; background: transparent; }") +
                          styles::dark_scroll_bars());
    auto* content = new QFrame;
    content->setObjectName(QStringLiteral("detail-content"));
    content->setStyleSheet(QStringLiteral("background: transparent;"));
    auto* body = new QVBoxLayout(content);
    body->setContentsMargins(20, 16, 20, 20);
    body->setSpacing(14);

    // Information grid.
    auto* grid = new QGridLayout;
    grid->setObjectName(QStringLiteral("info-grid"));
    grid->setSpacing(10);
    // Advances only when a row is really added, so skipped optional rows leave no gaps in the
    // grid. The order of the add_row calls is the order on screen.
    int grid_row = 0;
    auto add_row = [&](const QString& label, const QString& value) {
        grid->addWidget(plain_label(label, GRID_LABEL_STYLE), grid_row, 0);
        grid->addWidget(_value_label(value, GRID_VALUE_STYLE), grid_row, 1);
        ++grid_row;
    };
    add_row(QStringLiteral("Cliente"), text_or_empty(o.customer_name));
    add_row(QStringLiteral("Telefone"), is_empty(o.customer_phone) ? DASH : *o.customer_phone);
    // The ready-made payment text wins; the code is translated only when that text is empty, and
    // with neither the row shows a dash.
    add_row(QStringLiteral("Pagamento"), is_empty(o.payment_formatted)
                                             ? _translate_payment(text_or_empty(o.payment_method))
                                             : *o.payment_formatted);
    add_row(QStringLiteral("Tipo"), text_or_empty(o.delivery_label));
    // Without an order number the id stands in, so an order with id 57 shows "#57".
    add_row(QStringLiteral("Pedido Nº"),
            is_empty(o.order_number) ? QStringLiteral("#%1").arg(o.id) : *o.order_number);
    add_row(QStringLiteral("Data"), _format_date(text_or_empty(o.created_at)));
    if (!is_empty(o.deliveryman_name)) add_row(QStringLiteral("Motoboy"), *o.deliveryman_name);
    if (o.is_scheduled && !is_empty(o.scheduled_formatted))
        add_row(QStringLiteral("Agendado"), *o.scheduled_formatted);
    if (!is_empty(o.pickup_code)) add_row(QStringLiteral("Retirada"), QStringLiteral("#") + *o.pickup_code);
    // Attaching the grid to the body also hands its labels to the content widget; until then they
    // have no parent.
    body->addLayout(grid);

    // Delivery address.
    if (!is_empty(o.address_formatted)) {
        auto* section = _section_frame(QStringLiteral("📍 Endereço de Entrega"));
        section->setObjectName(QStringLiteral("address-section"));
        section->layout()->addWidget(
            _value_label(*o.address_formatted, QStringLiteral("color: #cbd5e1; font-size: 12px;")));
        body->addWidget(section);
    }

    body->addWidget(separator());
    body->addWidget(plain_label(QStringLiteral("📋 Itens do Pedido"),
                                QStringLiteral("color: #94a3b8; font-size: 13px; font-weight: bold; "
                                               "text-transform: uppercase;")));

    // Items.
    if (o.items.empty()) {
        // An empty item list gets a hint to close and reopen the details, so the gap is not
        // mistaken for an order without products.
        body->addWidget(plain_label(
            QStringLiteral("Nenhum item carregado. Feche e abra novamente os detalhes."),
            QStringLiteral("color: #64748b; font-size: 11px; font-style: italic;")));
    }
    for (const OrderItem& item : o.items) {
        auto* section = _section_frame(QString());
        section->setObjectName(QStringLiteral("item-section"));
        auto* layout = section->layout();

        auto* head = new QHBoxLayout;
        auto* name = _value_label(QStringLiteral("%1× %2").arg(item.quantity).arg(item.product_name),
                                  QStringLiteral("color: #f1f5f9; font-size: 13px; font-weight: bold;"));
        name->setObjectName(QStringLiteral("item-name"));
        // The stretch factor gives the name all the spare width, so a long name wraps while the
        // price keeps the width it needs.
        head->addWidget(name, 1);
        // This is the stored total of the item, shown as it is; quantity and add-on prices are not
        // multiplied or added here.
        auto* price = plain_label(format::brl(item.total_price),
                                  QStringLiteral("color: #e2e8f0; font-size: 13px; font-weight: bold;"));
        price->setObjectName(QStringLiteral("item-price"));
        head->addWidget(price);
        // QLayout has no addLayout, hence the cast. It relies on _section_frame having installed a
        // QVBoxLayout.
        static_cast<QVBoxLayout*>(layout)->addLayout(head);
        // The chosen variation ("Meia Calabresa / Meia Muçarela"), as the
        // receipt prints it under the name.
        if (!is_empty(item.variation_name)) {
            auto* variation =
                _value_label(*item.variation_name, QStringLiteral("color: #94a3b8; font-size: 12px;"));
            variation->setObjectName(QStringLiteral("item-variation"));
            layout->addWidget(variation);
        }

        // Add-ons, like the variation above and the remark below, go into the item's own box, so
        // they stay with their product when an order has several.
        for (const QString& line : addon_lines(item.addons)) {
            auto* addon = _value_label(line, QStringLiteral("color: #64748b; font-size: 11px;"));
            addon->setObjectName(QStringLiteral("item-addon"));
            layout->addWidget(addon);
        }
        if (!is_empty(item.obs)) {
            auto* obs = _value_label(QStringLiteral("  Obs: ") + *item.obs,
                                     QStringLiteral("color: #f59e0b; font-size: 11px; font-style: italic;"));
            obs->setObjectName(QStringLiteral("item-obs"));
            layout->addWidget(obs);
        }
        body->addWidget(section);
    }

    // Order note.
    if (!is_empty(o.notes)) {
        auto* section = _section_frame(QStringLiteral("📝 Observações do Pedido"));
        section->setObjectName(QStringLiteral("notes-section"));
        section->layout()->addWidget(
            _value_label(*o.notes, QStringLiteral("color: #fbbf24; font-size: 12px;")));
        body->addWidget(section);
    }

    body->addWidget(separator());

    // Money summary.
    auto* summary = _section_frame(QStringLiteral("💰 Resumo"));
    summary->setObjectName(QStringLiteral("summary-section"));
    auto* summary_layout = static_cast<QVBoxLayout*>(summary->layout());
    // Adds one line to the summary, with the label on the left and the amount pushed to the right.
    // The amounts are not wrapped, as they are short.
    auto add_amount = [&](const QString& label, const QString& value) {
        auto* row = new QHBoxLayout;
        row->addWidget(plain_label(label, QStringLiteral("color: #94a3b8; font-size: 12px;")));
        row->addStretch();
        row->addWidget(plain_label(value, QStringLiteral("color: #cbd5e1; font-size: 12px; font-weight: bold;")));
        summary_layout->addLayout(row);
    };
    // The subtotal is shown even when it is zero. Fee, discounts and change appear only when above
    // zero, and the minus sign before a discount is added as text to a positive amount.
    add_amount(QStringLiteral("Subtotal Itens"), format::brl(o.subtotal));
    if (o.delivery_fee > 0) add_amount(QStringLiteral("Taxa de Entrega"), format::brl(o.delivery_fee));
    if (o.discount_amount > 0)
        add_amount(QStringLiteral("Desconto (Cupom)"), QStringLiteral("- ") + format::brl(o.discount_amount));
    if (o.loyalty_discount_amount > 0)
        add_amount(QStringLiteral("Saldo Fidelidade"),
                   QStringLiteral("- ") + format::brl(o.loyalty_discount_amount));
    if (o.change_for > 0) add_amount(QStringLiteral("Troco para"), format::brl(o.change_for));

    auto* total_row = new QHBoxLayout;
    total_row->addWidget(plain_label(
        QStringLiteral("TOTAL FINAL"),
        QStringLiteral("color: #f1f5f9; font-size: 16px; font-weight: bold; text-transform: uppercase;")));
    total_row->addStretch();
    // Comes straight from the order and is not the sum of the rows above, so a change to those
    // rows does not alter it.
    auto* total = plain_label(format::brl(o.total),
                              QStringLiteral("color: #f59e0b; font-size: 20px; font-weight: black;"));
    total->setObjectName(QStringLiteral("summary-total"));
    total_row->addWidget(total);
    summary_layout->addLayout(total_row);
    body->addWidget(summary);

    // Cancellation reason.
    if (text_or_empty(o.status) == QLatin1String("cancelled") && !is_empty(o.cancel_reason)) {
        // Needs both the exact status "cancelled" and a reason; a reason on an order in any other
        // status is not shown.
        auto* section = _section_frame(QStringLiteral("🚫 Cancelamento"));
        section->setObjectName(QStringLiteral("cancel-section"));
        section->layout()->addWidget(_value_label(
            *o.cancel_reason, QStringLiteral("color: #f87171; font-size: 12px; font-weight: bold;")));
        body->addWidget(section);
    }

    // Takes up the spare height when the order is short, so the sections stay together at the top
    // instead of spreading out.
    body->addStretch();
    // QScrollArea expects the widget to have its layout before this call, so it comes after the
    // body is filled. The scroll area then owns the content.
    scroll->setWidget(content);
    outer->addWidget(scroll);
}
