/*
 * Lays out an order for the kitchen and picks between that ticket and the full receipt by type.
 * One Layout collects the lines in print order: the header, the items, the order's note, then the
 * time. Reading and printing of the shared parts is left to the receipt helpers, so only the item
 * lines without prices are set out here.
 */
#include "services/kitchen_ticket.h"

#include "services/receipt.h"
#include "services/receipt_layout.h"
#include "services/receipt_payload.h"

namespace {

using namespace receipt;

// The receipt's item lines without the amounts: the name wraps in the room
// the price took on the receipt, and an add-on's text in the whole line.
void item_lines(Layout& r, const Json& it, std::size_t index) {
    // The index counts from zero and the label from one: index 0 gives "item 1: ".
    const std::string where = "item " + std::to_string(index + 1) + ": ";
    const qint64 q = whole_or(it, "quantity", 1, where + "\"quantity\"");
    const Json* name_v = find(it, "product_name");
    const QString name = name_v ? r.field(*name_v) : QStringLiteral("Produto");
    const Addons addons = read_addons(r, it, where, /*prices=*/false);

    const QString prefix = QString::number(q) + QStringLiteral("x ");
    // A quantity of 2 gives the prefix "2x ", 3 characters, so a width of 32 leaves 29 for the
    // name. The floor of 1 keeps the wrapping width positive when the prefix fills the line.
    const qsizetype room = std::max<qsizetype>(1, r.w - prefix.size());
    const QStringList name_lines = r.wrap_text(name, static_cast<int>(room));
    r.cut(prefix + name_lines.first());
    // Further name lines are indented by the prefix length, so they align under the name and not
    // under the quantity.
    const QString indent(prefix.size(), QLatin1Char(' '));
    for (qsizetype k = 1; k < name_lines.size(); ++k) r.cut(indent + name_lines[k]);

    variation_line(r, it);
    for (const AddonGroup& g : addons.groups) {
        r.line(QStringLiteral("  ") + g.heading + QStringLiteral(":"));
        for (const Addon& ad : g.addons) {
            const QString text =
                QStringLiteral("    + ") + QString::number(ad.quantity) + QStringLiteral("x ") + ad.text;
            for (const QString& part : r.wrap_text(text, r.w)) r.cut(part);
        }
    }
    obs_lines(r, it);
    r.line(QString());
}

} // namespace

QString ticket_key(TicketType type) {
    return type == TicketType::Kitchen ? QStringLiteral("kitchen") : QStringLiteral("receipt");
}

TicketType ticket_from_key(const QString& key) {
    // The match is exact and case-sensitive: "Kitchen" gives Receipt.
    return key == QLatin1String("kitchen") ? TicketType::Kitchen : TicketType::Receipt;
}

QString build_kitchen_ticket(const Json& order, const Json& store, int width, const QDateTime& now,
                             code_page::CodePage page, bool reprint) {
    Layout r(width, page);
    QStringList marks{QStringLiteral("*** COZINHA ***")};
    if (reprint) marks << QStringLiteral("*** REIMPRESSAO ***");
    // The header must run first, both for the line order and because the shape it returns drives
    // the item loop.
    const OrderShape shape = header(r, order, store, marks);
    for_each_item(shape, [&](const Json& it, std::size_t i) { item_lines(r, it, i); });
    order_note(r, order);
    r.sep();
    r.center(now.toString(QStringLiteral("dd/MM/yyyy HH:mm:ss")));
    r.line(QString());
    r.line(QString());
    r.line(QString());
    return r.finished();
}

QString build_ticket(TicketType type, const Json& order, const Json& store, int width, const QDateTime& now,
                     code_page::CodePage page, bool reprint) {
    return type == TicketType::Kitchen ? build_kitchen_ticket(order, store, width, now, page, reprint)
                                       : build_receipt(order, store, width, now, page, reprint);
}
