/*
 * Lays out the full customer receipt of an order as text, from the header through items, note,
 * totals and payment to the closing time. One Layout collects the lines, and the OrderShape that
 * the header returns decides later on whether a delivery fee and a collect-or-not block appear.
 * Amounts are taken from the order rather than added up again; only add-on sums, the base price
 * and the change are worked out here. Both kinds pass the local range check before they are
 * printed.
 */
#include "services/receipt.h"
#include "services/receipt_layout.h"
#include "services/receipt_payload.h"
#include "services/receipt_text.h"

namespace {

using receipt::amount_or;
using receipt::code_of;
using receipt::find;
using receipt::for_each_item;
using receipt::header;
using receipt::Layout;
using receipt::non_empty;
using receipt::OrderShape;
using receipt::round2;
using receipt::text_is;
using receipt::whole_or;

// Every amount printed or worked out (a sum, a change) must print within
// the bounds the amounts read have.
QString money(double value) {
    if (!receipt::amount_in_range(value)) receipt::out_of_range("valor", value);
    return receipt::money(value);
}

// For text that already brings its own "R$", as in the change line below.
QString amount_text(double value) {
    if (!receipt::amount_in_range(value)) receipt::out_of_range("valor", value);
    return receipt::amount_text(value);
}

// `total_price` is the price of the whole line, with quantity and add-ons included; the split into
// base and add-ons below relies on that.
void item_lines(Layout& r, const Json& it, std::size_t index) {
    // Counted from 1 and put in front of the field names, so that an error message points at the
    // item as a person would count it.
    const std::string where = "item " + std::to_string(index + 1) + ": ";
    const qint64 q = whole_or(it, "quantity", 1, where + "\"quantity\"");
    const Json* name_v = find(it, "product_name");
    const QString name = name_v ? r.field(*name_v) : QStringLiteral("Produto");
    const double total = amount_or(it, "total_price", 0.0, where + "\"total_price\"");
    const QString price = money(total);
    const receipt::Addons addons = receipt::read_addons(r, it, where, /*prices=*/true);
    const bool has_addons = !addons.groups.empty();

    // Name lines; when the price leaves no room beside the name, the name
    // takes the room after the prefix and the price goes to the next line.
    const QString prefix = QString::number(q) + QStringLiteral("x ");
    // The 2 keeps a gap between name and price. At 48 columns with the prefix "2x " and a price of
    // 8 characters, the name gets 48 - 3 - 8 - 2 = 35. At 12 columns the result is -1, so the name
    // gets 12 - 3 = 9 instead.
    qsizetype room = r.w - prefix.size() - price.size() - 2;
    if (room < 1) room = std::max<qsizetype>(1, r.w - prefix.size());
    const QStringList name_lines = r.wrap_text(name, static_cast<int>(room));
    const QString first_line = prefix + name_lines.first();
    // Checked again because the fallback width above set no space aside for the price, which then
    // goes on a line of its own.
    if (first_line.size() + price.size() + 2 <= r.w) {
        r.split_l(first_line, price);
    } else {
        r.cut(first_line);
        r.right(price);
    }
    // Further name lines start under the name, not under the quantity.
    const QString indent(prefix.size(), QLatin1Char(' '));
    for (qsizetype k = 1; k < name_lines.size(); ++k) r.cut(indent + name_lines[k]);

    const bool has_variation = receipt::variation_line(r, it);

    if (has_addons || has_variation) {
        const double qd = static_cast<double>(q);
        // The add-ons' total is per unit, the line's price is not. With quantity 2, a line price
        // of 50,00 and 5,00 of add-ons per unit, the add-ons come to 10,00 and the base to 40,00.
        const double addons_total = round2(addons.unit_total * qd);
        // The line's price less its add-ons, so that base and add-ons add up
        // to the price printed on the name line. Dividing by the quantity
        // first and multiplying back loses cents (R$10,00 over 3 gave R$9,99).
        const double base_total = round2(total - addons_total);
        r.split_l(QStringLiteral("  Base (total):"), money(base_total));
        for (const receipt::AddonGroup& g : addons.groups) {
            r.line(QStringLiteral("  ") + g.heading + QStringLiteral(":"));
            for (const receipt::Addon& ad : g.addons) {
                // The price covers the whole line while the printed count stays per unit: an
                // add-on of 3,00 taken twice on an item of quantity 2 prints "+ 2x" with 3 * 2 * 2
                // = 12,00.
                const QString ad_price =
                    money(round2(ad.price * static_cast<double>(ad.quantity) * qd));
                const QString text = QStringLiteral("    + ") + QString::number(ad.quantity) +
                                     QStringLiteral("x ") + ad.text;
                qsizetype ad_room = r.w - ad_price.size() - 2;
                if (ad_room < 1) ad_room = r.w;
                const QStringList parts = r.wrap_text(text, static_cast<int>(ad_room));
                r.split_l(parts.first(), ad_price);
                for (qsizetype k = 1; k < parts.size(); ++k) r.cut(parts[k]);
            }
        }
        if (has_addons) r.split_l(QStringLiteral("  Total adicionais:"), money(addons_total));
    }

    receipt::obs_lines(r, it);
    r.line(QString());
}

} // namespace

QString build_receipt(const Json& order, const Json& store, int width, const QDateTime& now,
                      code_page::CodePage page, bool reprint) {
    Layout r(width, page);
    // The operator asked for this copy: the kitchen must not cook it again.
    QStringList marks;
    // Handed to the header, which places the mark, so it has to be ready before that call.
    if (reprint) marks << QStringLiteral("*** REIMPRESSAO ***");
    const OrderShape shape = header(r, order, store, marks);
    const bool is_delivery = shape.is_delivery;
    const bool is_condominium = shape.is_condominium;
    const bool is_counter_drawer = shape.is_counter_drawer;
    const std::string& method = shape.method;
    for_each_item(shape, [&](const Json& it, std::size_t i) { item_lines(r, it, i); });
    receipt::order_note(r, order);

    // Read once and used for the total line, the amount to collect and both change sums, so that
    // these agree with each other.
    const double total = amount_or(order, "total", 0.0);
    r.sep();
    r.center(QStringLiteral("RESUMO"));
    r.dashed();
    r.split_l(QStringLiteral("Subtotal:"), money(amount_or(order, "subtotal", 0.0)));
    if (is_delivery || is_condominium) {
        const double fee = amount_or(order, "delivery_fee", 0.0);
        // A missing fee reads as 0 and prints as free. Orders that are neither delivery nor
        // condominium get no fee line at all.
        r.split_l(QStringLiteral("Taxa de Entrega:"), fee > 0 ? money(fee) : QStringLiteral("GRATIS"));
    }
    // The discounts are shown for information and not subtracted here: `total` is printed as the
    // order gives it. The minus sign is added by hand because the order holds the discount as a
    // positive amount; zero or less prints no line.
    if (const double d = amount_or(order, "discount_amount", 0.0); d > 0)
        r.split_l(QStringLiteral("Desconto:"), QStringLiteral("-") + money(d));
    if (const double d = amount_or(order, "loyalty_discount_amount", 0.0); d > 0)
        r.split_l(QStringLiteral("Fidelidade:"), QStringLiteral("-") + money(d));
    r.sep();
    r.split_l(QStringLiteral("TOTAL:"), money(total));
    r.sep();

    r.center(QStringLiteral("PAGAMENTO"));
    QString payment = QStringLiteral("N/A");
    // The ready-made wording wins over the method's code, and "N/A" stays when neither is found.
    if (const Json* pf = find(order, "payment_formatted"))
        payment = r.fold(*pf);
    else if (const Json* pm = find(order, "payment_method"))
        payment = r.fold(*pm);
    r.split_l(QStringLiteral("Forma:"), payment);
    r.dashed();

    const std::string pay_method = code_of(order, "payment_method", "");
    // Either the method or the status is enough, so a cash order whose status is "paid" is not
    // collected again. A new method that is paid in advance must be added here, or the receipt
    // tells the courier to collect unless the status says paid.
    const bool prepaid = pay_method == "online_payment" || pay_method == "mercado_pago" ||
                         pay_method == "mp_pix" || pay_method == "pix" || pay_method == "pix_manual" ||
                         text_is(order, "payment_status", "paid");
    // Counter sales skip the collect block even when their method is pickup, and print the
    // received amount and change further down. The two blocks exclude each other, so the change is
    // printed once at most.
    const bool counter_sale = non_empty(order, "is_pos_order") || is_counter_drawer;
    if (!counter_sale && (is_delivery || is_condominium || method == "pickup")) {
        if (prepaid) {
            r.center(QStringLiteral("*** NAO COBRAR ***"));
            r.center(QStringLiteral("Pedido ja pago online / PIX"));
        } else {
            r.center(QStringLiteral("*** COBRAR DO CLIENTE ***"));
            r.center(QStringLiteral("Receber no ato da entrega"));
            r.center(money(total));
            // Change is worked out here for cash only, under either of its two codes; the counter
            // block below does not look at the method.
            if (pay_method == "money" || pay_method == "dinheiro") {
                const double change_for = amount_or(order, "change_for", 0.0);
                // With a total of 37,50 and `change_for` 50,00 the change is 12,50. An exact
                // amount, a smaller one or a missing one, which reads as 0, prints nothing.
                if (change_for > total) {
                    r.dashed();
                    r.center(QStringLiteral("DEVOLVER TROCO:"));
                    r.center(money(round2(change_for - total)));
                    r.center(QStringLiteral("(Cliente pagara com R$") + amount_text(change_for) +
                             QStringLiteral(")"));
                }
            }
        }
    }
    if (counter_sale) {
        const double change_for = amount_or(order, "change_for", 0.0);
        if (change_for > total) {
            r.split_l(QStringLiteral("RECEBIDO:"), money(change_for));
            r.split_l(QStringLiteral("TROCO:"), money(round2(change_for - total)));
        }
    }

    r.sep();
    r.center(QStringLiteral("OBRIGADO!"));
    // The time comes from the caller, so the same input gives the same text.
    r.center(now.toString(QStringLiteral("dd/MM/yyyy HH:mm:ss")));
    // The empty lines move the paper on past the date line.
    r.line(QString());
    r.line(QString());
    r.line(QString());
    // The text leaves the layout only here, so an exception in a step above gives the caller no
    // partial receipt.
    return r.finished();
}
