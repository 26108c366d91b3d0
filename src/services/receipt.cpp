#include "services/receipt.h"
#include "services/receipt_payload.h"
#include "services/receipt_text.h"
#include "utils/format.h"

#include <limits>
#include <map>
#include <vector>

namespace {

using receipt::brief_dump;
using receipt::code_of;
using receipt::find;
using receipt::MAX_FIELD_CHARS;
using receipt::MAX_JOB_BYTES;
using receipt::non_empty;
using receipt::parse_json_text;
using receipt::raw_text;
using receipt::round2;
using receipt::text_is;
using receipt::unreadable;
using receipt::whole_or;
using receipt::zfill;

// Whether the amount prints within ±999.999.999,99: finite, and at most nine
// digits before the decimal point once rounded to cents.
bool amount_in_range(double value) {
    const std::optional<std::string> text = format::two_decimals(value);
    if (!text) return false;
    const std::size_t point = text->find('.');
    const std::size_t sign = (*text)[0] == '-' ? 1 : 0;
    return point != std::string::npos && point - sign <= 9;
}

[[noreturn]] void out_of_range(const std::string& where, double value) {
    throw ReceiptError("recibo: " + where + " fora do intervalo de ±999.999.999,99 (" +
                       std::to_string(value) + ")");
}

// A number the receipt reads as an amount.
double amount_or(const Json& obj, const char* key, double fallback, const std::string& where = {}) {
    const double value = receipt::number_or(obj, key, fallback, where);
    if (!amount_in_range(value)) out_of_range(where.empty() ? std::string("\"") + key + "\"" : where, value);
    return value;
}

// Every amount printed, read or worked out (a sum, a change).
QString money(double value) {
    if (!amount_in_range(value)) out_of_range("valor", value);
    return receipt::money(value);
}

QString amount_text(double value) {
    if (!amount_in_range(value)) out_of_range("valor", value);
    return receipt::amount_text(value);
}

struct Addon {
    Json name;
    QString text;
    double price = 0.0;
    qint64 quantity = 0;
};

struct Group {
    QString heading;
    std::vector<Addon> addons;
    std::map<Json, std::size_t> index; // add-on name as received -> position
};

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
    QStringList wrap_text(const QString& text, int width) const {
        return receipt::wrap_text(text, width, page);
    }
    QString folded_or(const Json& obj, const char* key, const QString& fallback) const {
        const Json* v = find(obj, key);
        return v ? fold(*v) : fallback;
    }

    // Lines go straight into the output, a line feed between them.
    void line(QStringView text) {
        start_line();
        out.append(text);
    }
    void center(const QString& text) {
        const QString t = fold(text);
        start_line();
        if (t.size() >= w) {
            out.append(t);
            return;
        }
        const qsizetype missing = w - t.size();
        const qsizetype left = missing / 2;
        pad(left);
        out.append(t);
        pad(missing - left);
    }
    void sep() { start_line(); pad(w, QLatin1Char('=')); }
    void dashed() { start_line(); pad(w, QLatin1Char('-')); }
    void split_l(const QString& left, const QString& right) {
        const QString l = fold(left), r = fold(right);
        start_line();
        out.append(l);
        pad(std::max<qsizetype>(1, w - l.size() - r.size()));
        out.append(r);
    }
    // Right-aligned, with no space at all when the text fills the line.
    void right(const QString& text) {
        start_line();
        pad(w - text.size());
        out.append(text);
    }
    void cut(QStringView text) { line(text.left(std::min<qsizetype>(w, text.size()))); }

    void item(const Json& it, std::size_t index);

    const int w;
    const code_page::CodePage page;
    QString out;

private:
    void start_line() {
        // Checked as it grows: a payload of countless items fails early.
        if (out.size() > MAX_JOB_BYTES)
            throw ReceiptError("recibo: o texto passa de 512 KB (" + std::to_string(out.size()) +
                               " caracteres até aqui)");
        if (!first) out.append(QLatin1Char('\n'));
        first = false;
    }
    void pad(qsizetype n, QChar c = QLatin1Char(' ')) {
        if (n > 0) out.resize(out.size() + n, c);
    }

    bool first = true;
};

void Layout::item(const Json& it, std::size_t index) {
    const std::string where = "item " + std::to_string(index + 1) + ": ";
    const qint64 q = whole_or(it, "quantity", 1, where + "\"quantity\"");
    const Json* name_v = find(it, "product_name");
    const QString name = name_v ? field(*name_v) : QStringLiteral("Produto");
    const double total = amount_or(it, "total_price", 0.0, where + "\"total_price\"");
    const QString price = money(total);

    // Add-ons grouped by group, then by name, in order of first appearance.
    // Only an add-ons text is parsed into a value of our own; a list is read in place.
    Json parsed_addons;
    const Json* addons = find(it, "addons");
    if (addons && addons->is_string()) {
        parsed_addons = parse_json_text(*addons);
        addons = &parsed_addons;
    }
    std::vector<Group> groups;
    std::map<Json, std::size_t> group_index;
    double addon_unit_total = 0.0;
    if (addons && addons->is_array()) {
        for (std::size_t k = 0; k < addons->size(); ++k) {
            const Json& ad = (*addons)[k];
            if (!ad.is_object()) continue;
            const std::string at = where + "adicional " + std::to_string(k + 1) + ": ";
            const Json* group_v = find(ad, "group");
            if (!group_v) group_v = find(ad, "group_name");
            const Json group = group_v && !json_is_empty(*group_v) ? *group_v : Json("Adicionais");
            const Json* an = find(ad, "name");
            Json aname = an ? *an : Json("Adicional");
            const qint64 aq = whole_or(ad, "quantity", 1, at + "\"quantity\"");
            const double ap = round2(amount_or(ad, "price", 0.0, at + "\"price\""));

            auto [git, fresh_group] = group_index.try_emplace(group, groups.size());
            // Folded again: an upper-case letter may be missing from the code page.
            if (fresh_group) groups.push_back({fold(fold(group).toUpper()), {}, {}});
            Group& g = groups[git->second];
            auto [nit, fresh_name] = g.index.try_emplace(aname, g.addons.size());
            if (fresh_name) {
                g.addons.push_back({aname, field(aname), ap, aq});
            } else {
                qint64& sum = g.addons[nit->second].quantity;
                constexpr qint64 hi = std::numeric_limits<qint64>::max();
                constexpr qint64 lo = std::numeric_limits<qint64>::min();
                if (aq > 0 ? sum > hi - aq : sum < lo - aq)
                    throw ReceiptError("recibo: " + at + "quantidade fora do intervalo");
                sum += aq;
            }
            addon_unit_total += round2(ap * static_cast<double>(aq));
        }
    }
    const bool has_addons = !groups.empty();
    const Json* var_v = find(it, "variation_name");
    const bool has_variation = var_v && !json_is_empty(*var_v);

    // Name lines; when the price leaves no room beside the name, the name
    // takes the room after the prefix and the price goes to the next line.
    const QString prefix = QString::number(q) + QStringLiteral("x ");
    qsizetype room = w - prefix.size() - price.size() - 2;
    if (room < 1) room = std::max<qsizetype>(1, w - prefix.size());
    const QStringList name_lines = wrap_text(name, static_cast<int>(room));
    const QString first_line = prefix + name_lines.first();
    if (first_line.size() + price.size() + 2 <= w) {
        split_l(first_line, price);
    } else {
        cut(first_line);
        right(price);
    }
    const QString indent(prefix.size(), QLatin1Char(' '));
    for (qsizetype k = 1; k < name_lines.size(); ++k) cut(indent + name_lines[k]);

    if (has_variation) cut(QStringLiteral("  (") + fold(*var_v) + QStringLiteral(")"));

    if (has_addons || has_variation) {
        const double qd = static_cast<double>(q);
        const double addons_total = round2(addon_unit_total * qd);
        // The line's price less its add-ons, so that base and add-ons add up
        // to the price printed on the name line. Dividing by the quantity
        // first and multiplying back loses cents (R$10,00 over 3 gave R$9,99).
        const double base_total = round2(total - addons_total);
        split_l(QStringLiteral("  Base (total):"), money(base_total));
        for (const Group& g : groups) {
            line(QStringLiteral("  ") + g.heading + QStringLiteral(":"));
            for (const Addon& ad : g.addons) {
                const QString ad_price =
                    money(round2(ad.price * static_cast<double>(ad.quantity) * qd));
                const QString text = QStringLiteral("    + ") + QString::number(ad.quantity) +
                                     QStringLiteral("x ") + ad.text;
                qsizetype ad_room = w - ad_price.size() - 2;
                if (ad_room < 1) ad_room = w;
                const QStringList parts = wrap_text(text, static_cast<int>(ad_room));
                split_l(parts.first(), ad_price);
                for (qsizetype k = 1; k < parts.size(); ++k) cut(parts[k]);
            }
        }
        if (has_addons) split_l(QStringLiteral("  Total adicionais:"), money(addons_total));
    }

    if (const Json* obs = find(it, "obs"); obs && !json_is_empty(*obs))
        for (const QString& l : wrap_text(QStringLiteral("  Obs: ") + field(*obs), w)) cut(l);

    line(QString());
}

} // namespace

QString build_receipt(const Json& order, const Json& store_in, int width, const QDateTime& now,
                      code_page::CodePage page, bool reprint) {
    if (!order.is_object()) throw ReceiptError("recibo: o pedido não é um objeto (" + brief_dump(order) + ")");
    if (width < 1) throw ReceiptError("recibo: largura de linha inválida (" + std::to_string(width) + ")");
    const Json store = store_in.is_object() ? store_in : Json::object();
    Layout r(width, page);

    // Read up front what decides the shape, so that a bad value fails before
    // any work.
    const Json* items_v = find(order, "items");
    if (items_v && !json_is_empty(*items_v) && !items_v->is_array())
        unreadable("\"items\"", "uma lista", *items_v);
    const std::string method = code_of(order, "delivery_method", "pickup");
    const bool is_delivery = method == "delivery";
    const bool is_condominium = method == "condominium";
    const bool is_counter_drawer = non_empty(order, "drawer_id");

    if (text_is(order, "status", "cancelled")) {
        r.center(QStringLiteral("*** PEDIDO CANCELADO ***"));
        r.center(QStringLiteral("DOCUMENTO SEM VALOR COMERCIAL"));
        r.sep();
    }

    r.center(r.folded_or(store, "name", QStringLiteral("ESTABELECIMENTO")));
    if (non_empty(store, "phone")) r.center(QStringLiteral("Tel: ") + r.fold(store.at("phone")));
    if (non_empty(store, "address")) r.center(r.fold(store.at("address")));
    r.sep();
    // The operator asked for this copy: the kitchen must not cook it again.
    if (reprint) r.center(QStringLiteral("*** REIMPRESSAO ***"));

    if (non_empty(order, "order_number")) {
        r.center(QStringLiteral("SENHA DO PEDIDO"));
        r.center(r.fold(order.at("order_number")));
        r.dashed();
    }

    // Filled first, folded by the centring: a character that folds away still
    // took its place among the six.
    const Json* id = find(order, "id");
    r.center(QStringLiteral("PEDIDO #") + zfill(id ? r.field(json_text(*id)) : QString(), 6));
    const Json* date = find(order, "accepted_at_formatted");
    if (!date) date = find(order, "created_at");
    r.center(date ? r.fold(*date) : QString());
    if (non_empty(order, "operator_name"))
        r.center(QStringLiteral("Operador: ") + r.fold(order.at("operator_name")));
    if (non_empty(order, "drawer_number"))
        r.center(QStringLiteral("Caixa #") + r.fold(order.at("drawer_number")));
    r.sep();

    if (is_delivery)
        r.center(QStringLiteral("ENTREGA"));
    else if (is_condominium)
        r.center(QStringLiteral("ENTREGA EM CONDOMINIO"));
    else if (method == "pickup" && is_counter_drawer)
        r.center(QStringLiteral("VENDA BALCAO"));
    else
        r.center(QStringLiteral("RETIRADA"));
    r.sep();

    r.center(QStringLiteral("CLIENTE"));
    r.center(r.folded_or(order, "customer_name", QStringLiteral("Consumidor")));
    if (non_empty(order, "customer_phone"))
        r.center(QStringLiteral("WhatsApp: ") + r.fold(order.at("customer_phone")));
    r.dashed();

    if (is_delivery || is_condominium) {
        Json addr = Json::object();
        if (const Json* a = find(order, "delivery_address")) {
            const Json parsed = a->is_string() ? parse_json_text(*a) : *a;
            if (parsed.is_object()) addr = parsed;
        }
        if (is_delivery) {
            r.center(QStringLiteral("ENDERECO DE ENTREGA"));
            r.center(r.folded_or(addr, "street", QStringLiteral("Rua nao informada")) + QStringLiteral(", ") +
                     r.folded_or(addr, "number", QStringLiteral("S/N")));
            r.center(QStringLiteral("Bairro: ") + r.folded_or(addr, "neighborhood", QStringLiteral("-")));
            if (non_empty(addr, "complement"))
                r.center(QStringLiteral("REF: ") + r.fold(addr.at("complement")));
            r.sep();
        } else {
            r.center(QStringLiteral("ENTREGA INTERNA CONDOMINIO"));
            r.center(QStringLiteral("Condominio: ") +
                     r.folded_or(addr, "condominium_name", QStringLiteral("Nao informado")));
            r.center(QStringLiteral("Bloco/Torre: ") + r.folded_or(addr, "block", QStringLiteral("-")));
            r.center(QStringLiteral("Apto/Casa: ") + r.folded_or(addr, "apartment", QStringLiteral("-")));
            if (non_empty(addr, "complement"))
                r.center(QStringLiteral("Instrucoes: ") + r.fold(addr.at("complement")));
            r.sep();
            if (whole_or(addr, "leave_at_gate", 0, "\"leave_at_gate\"") == 1)
                r.center(QStringLiteral("*** DEIXAR NA PORTARIA ***"));
            else
                r.center(QStringLiteral("ENTREGAR NA PORTA DO APTO"));
            r.sep();
        }
    } else if (!is_counter_drawer) {
        r.center(QStringLiteral("RETIRADA NO LOCAL"));
        r.dashed();
    }

    r.center(QStringLiteral("ITENS DO PEDIDO"));
    r.sep();
    if (items_v && items_v->is_array()) {
        for (std::size_t i = 0; i < items_v->size(); ++i) {
            const Json& it = (*items_v)[i];
            if (!it.is_object())
                throw ReceiptError("recibo: item " + std::to_string(i + 1) + " não é um objeto (" +
                                   brief_dump(it) + ")");
            r.item(it, i);
        }
    }

    const double total = amount_or(order, "total", 0.0);
    r.sep();
    r.center(QStringLiteral("RESUMO"));
    r.dashed();
    r.split_l(QStringLiteral("Subtotal:"), money(amount_or(order, "subtotal", 0.0)));
    if (is_delivery || is_condominium) {
        const double fee = amount_or(order, "delivery_fee", 0.0);
        r.split_l(QStringLiteral("Taxa de Entrega:"), fee > 0 ? money(fee) : QStringLiteral("GRATIS"));
    }
    if (const double d = amount_or(order, "discount_amount", 0.0); d > 0)
        r.split_l(QStringLiteral("Desconto:"), QStringLiteral("-") + money(d));
    if (const double d = amount_or(order, "loyalty_discount_amount", 0.0); d > 0)
        r.split_l(QStringLiteral("Fidelidade:"), QStringLiteral("-") + money(d));
    r.sep();
    r.split_l(QStringLiteral("TOTAL:"), money(total));
    r.sep();

    r.center(QStringLiteral("PAGAMENTO"));
    QString payment = QStringLiteral("N/A");
    if (const Json* pf = find(order, "payment_formatted"))
        payment = r.fold(*pf);
    else if (const Json* pm = find(order, "payment_method"))
        payment = r.fold(*pm);
    r.split_l(QStringLiteral("Forma:"), payment);
    r.dashed();

    const std::string pay_method = code_of(order, "payment_method", "");
    const bool prepaid = pay_method == "online_payment" || pay_method == "mercado_pago" ||
                         pay_method == "mp_pix" || pay_method == "pix" || pay_method == "pix_manual" ||
                         text_is(order, "payment_status", "paid");
    const bool counter_sale = non_empty(order, "is_pos_order") || is_counter_drawer;
    if (!counter_sale && (is_delivery || is_condominium || method == "pickup")) {
        if (prepaid) {
            r.center(QStringLiteral("*** NAO COBRAR ***"));
            r.center(QStringLiteral("Pedido ja pago online / PIX"));
        } else {
            r.center(QStringLiteral("*** COBRAR DO CLIENTE ***"));
            r.center(QStringLiteral("Receber no ato da entrega"));
            r.center(money(total));
            if (pay_method == "money" || pay_method == "dinheiro") {
                const double change_for = amount_or(order, "change_for", 0.0);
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
    r.center(now.toString(QStringLiteral("dd/MM/yyyy HH:mm:ss")));
    r.line(QString());
    r.line(QString());
    r.line(QString());
    if (r.out.size() > MAX_JOB_BYTES)
        throw ReceiptError("recibo: o texto passa de 512 KB (" + std::to_string(r.out.size()) + " caracteres)");
    return r.out;
}
