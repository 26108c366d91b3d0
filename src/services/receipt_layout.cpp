/*
 * Appends an order's fixed-width text to the one Layout passed by reference. header checks the
 * order and the width before the first line is written, and the OrderShape it returns points into
 * that order, so the order must outlive the shape. The item functions then take one item map at a
 * time; read_addons only groups and sums, and leaves the printing to its caller. Text is folded
 * before its length is measured, because folding can change the number of characters and the
 * padding depends on it.
 */
#include "services/receipt_layout.h"

#include "services/receipt_text.h"

#include "utils/format.h"

#include <limits>

namespace receipt {

bool amount_in_range(double value) {
    const std::optional<std::string> text = format::two_decimals(value);
    if (!text) return false;
    const std::size_t point = text->find('.');
    const std::size_t sign = (*text)[0] == '-' ? 1 : 0;
    return point != std::string::npos && point - sign <= 9;
}

void out_of_range(const std::string& where, double value) {
    throw ReceiptError("recibo: " + where + " fora do intervalo de ±999.999.999,99 (" +
                       std::to_string(value) + ")");
}

// The fallback passes through the same range check as a value that was read. An empty `where`
// makes the error name the key in quotes, as number_or does for its own errors.
double amount_or(const Json& obj, const char* key, double fallback, const std::string& where) {
    const double value = number_or(obj, key, fallback, where);
    if (!amount_in_range(value)) out_of_range(where.empty() ? std::string("\"") + key + "\"" : where, value);
    return value;
}

// Only an absent key gives the fallback, which is returned unfolded. A key present with an empty
// value gives empty text, so the caller prints a blank where the default would have been.
QString Layout::folded_or(const Json& obj, const char* key, const QString& fallback) const {
    const Json* v = find(obj, key);
    return v ? fold(*v) : fallback;
}

void Layout::center(const QString& text) {
    const QString t = fold(text);
    start_line();
    // Text as wide as the line or wider goes out whole, not cut, so a long shop name can run past
    // `w`.
    if (t.size() >= w) {
        out.append(t);
        return;
    }
    const qsizetype missing = w - t.size();
    // An odd remainder puts the extra space on the right: with w = 48 and 5 characters, 43 are
    // missing, 21 go left and 22 right. Padding both sides makes the line exactly `w` long.
    const qsizetype left = missing / 2;
    pad(left);
    out.append(t);
    pad(missing - left);
}

void Layout::split_l(const QString& left, const QString& right_text) {
    const QString l = fold(left), rt = fold(right_text);
    start_line();
    out.append(l);
    // At least one space always parts the two texts. With w = 32, lengths 10 and 8 get 14 spaces;
    // lengths 20 and 15 would need -3, get 1, and the line grows to 36 characters.
    pad(std::max<qsizetype>(1, w - l.size() - rt.size()));
    out.append(rt);
}

OrderShape header(Layout& r, const Json& order, const Json& store_in, const QStringList& marks) {
    if (!order.is_object()) throw ReceiptError("recibo: o pedido não é um objeto (" + brief_dump(order) + ")");
    if (r.w < 1) throw ReceiptError("recibo: largura de linha inválida (" + std::to_string(r.w) + ")");
    // A store that is not a map counts as an empty one, so the shop's lines use their defaults or
    // are left out instead of failing the print.
    const Json store = store_in.is_object() ? store_in : Json::object();

    // Read up front what decides the shape, so that a bad value fails before
    // any work.
    OrderShape shape;
    const Json* items_v = find(order, "items");
    // An empty value of another type, such as null, means an order with no items; only a non-empty
    // value that is not a list is refused.
    if (items_v && !json_is_empty(*items_v) && !items_v->is_array())
        unreadable("\"items\"", "uma lista", *items_v);
    shape.items = items_v && items_v->is_array() ? items_v : nullptr;
    // "pickup" stands in only for an absent key. A null or a non-text value gives "", which
    // matches none of the methods compared below.
    shape.method = code_of(order, "delivery_method", "pickup");
    shape.is_delivery = shape.method == "delivery";
    shape.is_condominium = shape.method == "condominium";
    shape.is_counter_drawer = non_empty(order, "drawer_id");

    if (text_is(order, "status", "cancelled")) {
        r.center(QStringLiteral("*** PEDIDO CANCELADO ***"));
        r.center(QStringLiteral("DOCUMENTO SEM VALOR COMERCIAL"));
        r.sep();
    }

    r.center(r.folded_or(store, "name", QStringLiteral("ESTABELECIMENTO")));
    if (non_empty(store, "phone")) r.center(QStringLiteral("Tel: ") + r.fold(store.at("phone")));
    if (non_empty(store, "address")) r.center(r.fold(store.at("address")));
    r.sep();
    for (const QString& mark : marks) r.center(mark);

    if (non_empty(order, "order_number")) {
        r.center(QStringLiteral("SENHA DO PEDIDO"));
        r.center(r.fold(order.at("order_number")));
        r.dashed();
    }

    // Filled first, folded by the centring: a character that folds away still
    // took its place among the six.
    const Json* id = find(order, "id");
    // An id of 42 prints as "PEDIDO #000042", and a missing id as six zeros.
    r.center(QStringLiteral("PEDIDO #") + zfill(id ? r.field(json_text(*id)) : QString(), 6));
    const Json* date = find(order, "accepted_at_formatted");
    // created_at is tried only when accepted_at_formatted is absent. A null under that key still
    // counts as found and prints an empty line.
    if (!date) date = find(order, "created_at");
    r.center(date ? r.fold(*date) : QString());
    if (non_empty(order, "operator_name"))
        r.center(QStringLiteral("Operador: ") + r.fold(order.at("operator_name")));
    if (non_empty(order, "drawer_number"))
        r.center(QStringLiteral("Caixa #") + r.fold(order.at("drawer_number")));
    r.sep();

    // The drawer matters only together with the exact method "pickup". An unknown or empty method
    // falls to the last branch and prints as a plain pickup, drawer or not.
    if (shape.is_delivery)
        r.center(QStringLiteral("ENTREGA"));
    else if (shape.is_condominium)
        r.center(QStringLiteral("ENTREGA EM CONDOMINIO"));
    else if (shape.method == "pickup" && shape.is_counter_drawer)
        r.center(QStringLiteral("VENDA BALCAO"));
    else
        r.center(QStringLiteral("RETIRADA"));
    r.sep();

    r.center(QStringLiteral("CLIENTE"));
    r.center(r.folded_or(order, "customer_name", QStringLiteral("Consumidor")));
    if (non_empty(order, "customer_phone"))
        r.center(QStringLiteral("WhatsApp: ") + r.fold(order.at("customer_phone")));
    r.dashed();

    if (shape.is_delivery || shape.is_condominium) {
        Json addr = Json::object();
        // The address may be a map or a text holding one as JSON. Anything else, including text
        // that does not parse, leaves `addr` empty, so the lines below print their defaults rather
        // than throw.
        if (const Json* a = find(order, "delivery_address")) {
            const Json parsed = a->is_string() ? parse_json_text(*a) : *a;
            if (parsed.is_object()) addr = parsed;
        }
        if (shape.is_delivery) {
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
            // Only a whole value of 1 selects the gate: true, "1" and 1.9 (cut toward zero) all
            // do, while an absent or empty value gives 0. An unreadable value throws here, when
            // `r` already holds the lines above, so a Layout is not to be reused after an error.
            if (whole_or(addr, "leave_at_gate", 0, "\"leave_at_gate\"") == 1)
                r.center(QStringLiteral("*** DEIXAR NA PORTARIA ***"));
            else
                r.center(QStringLiteral("ENTREGAR NA PORTA DO APTO"));
            r.sep();
        }
    } else if (!shape.is_counter_drawer) {
        // A counter sale skips this block and goes from the customer's lines straight to the
        // items' title.
        r.center(QStringLiteral("RETIRADA NO LOCAL"));
        r.dashed();
    }

    r.center(QStringLiteral("ITENS DO PEDIDO"));
    r.sep();
    return shape;
}

// Two levels of maps turn a group, then a name, into a position in a vector, so the vectors keep
// the order of first appearance while lookups go by value. Positions stay right when the vectors
// grow, which pointers would not. Add-ons that are absent, not a list, or a text that does not
// parse to one give an empty result without an error.
Addons read_addons(const Layout& r, const Json& item, const std::string& where, bool prices) {
    // Only an add-ons text is parsed into a value of our own; a list is read in place.
    Json parsed_addons;
    const Json* addons = find(item, "addons");
    if (addons && addons->is_string()) {
        parsed_addons = parse_json_text(*addons);
        addons = &parsed_addons;
    }
    Addons out;
    std::map<Json, std::size_t> group_index;
    if (!addons || !addons->is_array()) return out;
    for (std::size_t k = 0; k < addons->size(); ++k) {
        const Json& ad = (*addons)[k];
        // Skipped entries still count in `k`, so the number in an error is the entry's place in
        // the received list.
        if (!ad.is_object()) continue;
        const std::string at = where + "adicional " + std::to_string(k + 1) + ": ";
        const Json* group_v = find(ad, "group");
        if (!group_v) group_v = find(ad, "group_name");
        const Json group = group_v && !json_is_empty(*group_v) ? *group_v : Json("Adicionais");
        const Json* an = find(ad, "name");
        Json aname = an ? *an : Json("Adicional");
        const qint64 aq = whole_or(ad, "quantity", 1, at + "\"quantity\"");
        const double ap = prices ? round2(amount_or(ad, "price", 0.0, at + "\"price\"")) : 0.0;

        // The size before the push is the position the new group is about to take. Groups match on
        // the value as received: "Queijos" and "QUEIJOS" stay two groups although their headings
        // print alike.
        auto [git, fresh_group] = group_index.try_emplace(group, out.groups.size());
        // Folded again: an upper-case letter may be missing from the code page.
        if (fresh_group) out.groups.push_back({r.fold(r.fold(group).toUpper()), {}, {}});
        AddonGroup& g = out.groups[git->second];
        auto [nit, fresh_name] = g.index.try_emplace(aname, g.addons.size());
        if (fresh_name) {
            // The first entry of a name sets the price kept here; later ones only add to the
            // quantity.
            g.addons.push_back({aname, r.field(aname), ap, aq});
        } else {
            qint64& sum = g.addons[nit->second].quantity;
            constexpr qint64 hi = std::numeric_limits<qint64>::max();
            constexpr qint64 lo = std::numeric_limits<qint64>::min();
            // Tested before adding, because signed overflow is undefined. Neither subtraction can
            // overflow itself: with aq = 5 the sum may be at most hi - 5, and with aq = -5 at
            // least lo + 5.
            if (aq > 0 ? sum > hi - aq : sum < lo - aq)
                throw ReceiptError("recibo: " + at + "quantidade fora do intervalo");
            sum += aq;
        }
        // Uses this entry's own price and quantity, not the merged ones, and rounds each product
        // to cents before adding: 1.10 times 3 enters as 3.30.
        out.unit_total += round2(ap * static_cast<double>(aq));
    }
    return out;
}

bool variation_line(Layout& r, const Json& item) {
    const Json* var_v = find(item, "variation_name");
    if (!var_v || json_is_empty(*var_v)) return false;
    // Cut to the width, so a long variation takes one line and loses its end instead of wrapping.
    r.cut(QStringLiteral("  (") + r.fold(*var_v) + QStringLiteral(")"));
    return true;
}

void obs_lines(Layout& r, const Json& item) {
    // The label's two leading spaces indent the first line only; the wrapper starts the following
    // lines at the margin.
    if (const Json* obs = find(item, "obs"); obs && !json_is_empty(*obs))
        for (const QString& l : r.wrap_text(QStringLiteral("  Obs: ") + r.field(*obs), r.w)) r.cut(l);
}

void order_note(Layout& r, const Json& order) {
    const Json* notes = find(order, "notes");
    // Tested after folding: a note made only of characters that fold away, such as emoji, would
    // otherwise print a rule and a title with nothing under them.
    if (!notes || r.fold(*notes).trimmed().isEmpty()) return;
    r.dashed();
    r.center(QStringLiteral("OBSERVACOES DO PEDIDO"));
    // Left-aligned: spaces the customer typed first are not a margin.
    for (const QString& l : r.wrap_text(r.field(*notes).trimmed(), r.w)) r.cut(l);
}

} // namespace receipt
