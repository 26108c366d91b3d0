// The shop's order records themselves: how one is built from a template (the
// sample orders, a new order, a random customer's order), the money and time
// texts it carries, and the payload the kitchen printer gets from it.

#include "shop.h"

#include "sample_orders.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <map>

namespace sandbox {

namespace {

// Texts for `payment_formatted`. A method without an entry is shown as its raw code.
const std::map<std::string, std::string> PAYMENT_LABELS = {
    {"money", "Dinheiro"},
    {"credit", "Crédito"},
    {"debit", "Débito"},
    {"pix", "PIX"},
    {"credit_delivery", "Crédito (Entrega)"},
    {"debit_delivery", "Débito (Entrega)"},
    {"pix_delivery", "PIX (Entrega)"},
    {"online_payment", "Pagamento Online"},
    {"mercado_pago", "Mercado Pago"},
    {"meal_alelo", "VR Alelo"},
    {"meal_sodexo", "VR Sodexo"},
    {"meal_ticket", "VR Ticket"},
    {"meal_vr", "VR"},
    {"meal_ben", "VR Ben"},
    {"meal_caju", "VR Caju"},
};

// A negative offset lies in the past. localtime_r fills the caller's own tm, where localtime would
// share one static buffer between threads.
std::tm local_tm(long offset_s) {
    std::time_t t = std::time(nullptr) + offset_s;
    std::tm tm{};
    localtime_r(&t, &tm);
    return tm;
}

// The text has to fit in 64 bytes with its terminator: when it does not, strftime leaves the
// buffer's content undefined. Keep this in mind for longer formats.
std::string time_text(const char* format, long offset_s) {
    std::tm tm = local_tm(offset_s);
    char buf[64];
    std::strftime(buf, sizeof buf, format, &tm);
    return buf;
}

double round2(double v) { return std::round(v * 100.0) / 100.0; }

// Null, false, zero, empty text and empty containers count as absent. The text "0" is not empty
// and so counts as present.
bool present(const Json& v) {
    if (v.is_null()) return false;
    if (v.is_boolean()) return v.get<bool>();
    if (v.is_number()) return v.get<double>() != 0.0;
    if (v.is_string()) return !v.get<std::string>().empty();
    if (v.is_array() || v.is_object()) return !v.empty();
    return true;
}

// What a line costs: its units with their add-ons.
double item_total(const ItemSpec& it) {
    // Add-ons are priced per unit and multiplied along with it: a 24.90 burger with one 4.00
    // add-on costs 28.90, and two of them 57.80. An add-on without a quantity counts once.
    double addon_unit = 0;
    for (const Json& a : it.addons) addon_unit += a.value("price", 0.0) * a.value("quantity", 1);
    return round2((it.unit_price + addon_unit) * it.quantity);
}

// A counter sale is labelled as such whatever its method says, and an unknown method reads as
// pickup.
std::string delivery_label(const std::string& method, bool pos) {
    if (pos) return "Balcão";
    if (method == "delivery") return "Entrega";
    if (method == "condominium") return "Condomínio";
    return "Retirada";
}

} // namespace

std::string server_time_text(long offset_s) { return time_text("%Y-%m-%d %H:%M:%S", offset_s); }

double read_amount(const Json& value) {
    if (value.is_number()) return value.get<double>();
    if (value.is_boolean()) return value.get<bool>() ? 1.0 : 0.0;
    if (!value.is_string()) return 0.0;
    std::string s = value.get<std::string>();
    // A comma marks the Brazilian form: "1.234,56" loses its dots, then the comma becomes the
    // decimal point, giving 1234.56. Without a comma a dot is the decimal point, so "1.234" reads
    // as 1.234 and not as 1234.
    if (s.find(',') != std::string::npos) {
        if (s.find('.') != std::string::npos) s.erase(std::remove(s.begin(), s.end(), '.'), s.end());
        std::replace(s.begin(), s.end(), ',', '.');
    }
    try {
        size_t used = 0;
        double v = std::stod(s, &used);
        // Trailing text makes the whole amount 0 instead of being cut off, so "12.50 reais" does
        // not read as 12.5.
        return used == s.size() ? v : 0.0;
    } catch (...) {
        return 0.0;
    }
}

std::string brl_text(double amount) {
    char buf[64];
    // Formatted without its sign, so that the grouping below counts digits alone; the sign is put
    // back at the end.
    std::snprintf(buf, sizeof buf, "%.2f", std::fabs(amount));
    std::string s = buf;
    std::string whole = s.substr(0, s.size() - 3);
    std::string cents = s.substr(s.size() - 2);
    std::string grouped;
    int n = static_cast<int>(whole.size());
    for (int i = 0; i < n; ++i) {
        grouped += whole[static_cast<size_t>(i)];
        int rest = n - i - 1;
        // A dot goes in wherever a multiple of three digits is still to come. For "1234567" that
        // is after the first digit, with six left, and after the fourth, with three left:
        // "1.234.567".
        if (rest > 0 && rest % 3 == 0) grouped += '.';
    }
    return (amount < 0 ? "-" : "") + grouped + "," + cents;
}

namespace {

// Turns a spec into a record without storing it. `next_item_id` is the shop's own counter,
// advanced here by reference, so line ids do not repeat from one order to the next.
Json build_order(const OrderSpec& spec, int& next_item_id) {
    // The order's money fields go through here, so one record holds either numbers or texts like
    // "1.234,56" and does not mix them. read_amount turns both back into numbers.
    auto amount = [&](double v) -> Json {
        if (spec.text_amounts) return brl_text(v);
        return round2(v);
    };
    Json items = Json::array();
    double subtotal = 0;
    for (const ItemSpec& it : spec.items) {
        double total = item_total(it);
        subtotal += total;
        Json line = Json::object();
        line["id"] = next_item_id++;
        line["product_id"] = it.product_id ? Json(*it.product_id) : Json(nullptr);
        line["product_name"] = it.name;
        line["quantity"] = it.quantity;
        line["unit_price"] = amount(it.unit_price);
        line["total_price"] = amount(total);
        // Three shapes for the same add-ons: a plain array in `addons`; JSON text in `addons_json`
        // beside an empty `addons`; or JSON text in `addons` itself beside a null `addons_json`.
        // print_payload reads all three, so a new style has to be handled there too.
        switch (it.style) {
        case AddonStyle::List:
            line["addons"] = it.addons;
            break;
        case AddonStyle::JsonText:
            line["addons_json"] = it.addons.dump();
            line["addons"] = Json::array();
            break;
        case AddonStyle::TextInAddons:
            line["addons_json"] = nullptr;
            line["addons"] = it.addons.dump();
            break;
        }
        line["obs"] = it.obs.empty() ? Json(nullptr) : Json(it.obs);
        line["variation_name"] = it.variation.empty() ? Json(nullptr) : Json(it.variation);
        items.push_back(std::move(line));
    }
    subtotal = round2(subtotal);
    double total = round2(subtotal + spec.delivery_fee - spec.discount - spec.loyalty);
    // A drawer id is what makes this a counter order. It adds the "B-" prefix, sets the counter
    // labels and rules out a pickup code.
    bool pos = spec.drawer_id.has_value();

    Json o = Json::object();
    o["id"] = spec.id;
    // The last three digits of the id: 1041 gives "041", or "B-041" at the counter. Numbers repeat
    // after 1000 ids, so orders are looked up by id and not by this.
    o["order_number"] = [&] {
        char buf[16];
        std::snprintf(buf, sizeof buf, "%03d", spec.id % 1000);
        return std::string(pos ? "B-" : "") + buf;
    }();
    o["customer_name"] = spec.customer.empty() ? "Consumidor" : spec.customer;
    o["customer_phone"] = spec.phone;
    o["delivery_method"] = spec.method;
    o["payment_method"] = spec.payment;
    o["payment_status"] = spec.payment_status;
    o["status"] = spec.status;
    o["subtotal"] = amount(subtotal);
    o["delivery_fee"] = amount(spec.delivery_fee);
    o["discount_amount"] = amount(spec.discount);
    o["loyalty_discount_amount"] = amount(spec.loyalty);
    o["total"] = amount(total);
    o["total_formatted"] = "R$ " + brl_text(total);
    o["change_for"] = spec.change_for > 0 ? amount(spec.change_for) : Json(nullptr);
    o["items"] = std::move(items);
    o["deliveryman_id"] = spec.courier_id ? Json(*spec.courier_id) : Json(nullptr);
    o["deliveryman_name"] = spec.courier.empty() ? Json(nullptr) : Json(spec.courier);
    o["is_scheduled"] = spec.scheduled ? 1 : 0;
    o["scheduled_to"] =
        spec.scheduled ? Json(server_time_text(spec.scheduled_in_s)) : Json(nullptr);
    o["scheduled_formatted"] =
        spec.scheduled ? "Agendado: " + time_text("%d/%m às %H:%M", spec.scheduled_in_s) : "";
    o["notes"] = spec.notes.empty() ? Json(nullptr) : Json(spec.notes);
    // Just for pickups that are not counter sales; order 1041 gets "4041". Like the order number,
    // the code repeats after 1000 ids.
    o["pickup_code"] = spec.method == "pickup" && !pos ? Json(std::to_string(4000 + spec.id % 1000))
                                                       : Json(nullptr);
    o["drawer_id"] = pos ? Json(*spec.drawer_id) : Json(nullptr);
    o["is_pos_order"] = pos ? 1 : 0;
    o["coupon_id"] = spec.coupon_id ? Json(*spec.coupon_id) : Json(nullptr);
    o["created_at"] = server_time_text(-spec.age_s);
    bool was_accepted = spec.status != "pending" && spec.status != "cancelled";
    // A negative accepted_age_s means none was given, and acceptance is then put a third of the
    // way through the order's life: one placed 900 seconds ago was accepted 600 seconds ago.
    long accepted_age = spec.accepted_age_s >= 0 ? spec.accepted_age_s : spec.age_s * 2 / 3;
    o["accepted_at"] = was_accepted ? Json(server_time_text(-accepted_age)) : Json(nullptr);
    // Stored as JSON text inside the record, not as an object; print_payload decodes it for the
    // kitchen. Without an address object the field is null.
    o["delivery_address"] = spec.address.is_object() ? Json(spec.address.dump()) : Json(nullptr);
    o["address_formatted"] = spec.service_address;
    o["cancel_reason"] = spec.cancel_reason.empty() ? Json(nullptr) : Json(spec.cancel_reason);
    auto label = PAYMENT_LABELS.find(spec.payment);
    o["payment_formatted"] = label != PAYMENT_LABELS.end() ? label->second : spec.payment;
    o["delivery_label"] = delivery_label(spec.method, pos);
    o["delivery_type"] = pos ? "balcao" : spec.method == "pickup" ? "retirada" : "propria";
    return o;
}

} // namespace

void Shop::_seed() {
    for (const OrderSpec& s : sample_orders()) {
        Json record = build_order(s, _next_item_id);
        // Orders past pending count as printed, so a fresh sandbox does not send them all to the
        // kitchen. Order 1044 is left unprinted whatever its status.
        bool printed = s.status != "pending" && s.status != "cancelled" && s.id != 1044;
        _store_order(std::move(record), printed);
    }
}

// The template costs 28.90 + 11.00 + 5.00 delivery = 44.90. `fields` are then written over the
// finished record as they are and nothing is recalculated: a new delivery_fee leaves total and
// total_formatted unchanged. An id already in use replaces that order.
Json Shop::add_order(const Json& fields) {
    OrderSpec s;
    s.id = _next_id;
    s.age_s = 0;
    s.customer = "Paulo Roberto Nogueira";
    s.phone = "(11) 99876-5432";
    s.method = "delivery";
    s.payment = "money";
    s.address = street_address("Rua Teodoro Sampaio", "640", "Pinheiros", "Próximo ao metrô");
    s.delivery_fee = 5.00;
    s.change_for = 60.00;
    s.items = {{"X-Burguer Clássico", 1, 24.90,
                Json::array({addon("Adicionais", "Bacon", 1, 4.00)}), AddonStyle::List, "", "", 11},
               {"Guaraná Antarctica 2L", 1, 11.00, Json::array(), AddonStyle::List, "", "", 12}};
    Json record = build_order(s, _next_item_id);
    if (fields.is_object()) {
        for (auto it = fields.begin(); it != fields.end(); ++it) record[it.key()] = it.value();
    }
    // `fields` may have brought a text or null as id, and _store_order would throw on reading that
    // as an int.
    if (!record["id"].is_number_integer()) record["id"] = s.id;
    return _store_order(std::move(record), false);
}

// The choices are drawn from the caller's generator, so adding or removing a pick changes the
// orders a given seed leads to.
Json Shop::add_random_order(std::mt19937& rng) {
    // Gives an index from 0 to n - 1. n must be at least 1, since 0 - 1 wraps around to the
    // largest size_t.
    auto pick = [&rng](size_t n) { return std::uniform_int_distribution<size_t>(0, n - 1)(rng); };
    OrderSpec s;
    s.id = _next_id;
    s.customer = customer_names()[pick(customer_names().size())];
    s.phone = "(11) 9" + std::to_string(1000 + pick(9000)) + "-" + std::to_string(1000 + pick(9000));
    // "delivery" is listed twice, which makes it half of the orders; the other two methods get a
    // quarter each.
    static const char* methods[] = {"delivery", "delivery", "condominium", "pickup"};
    s.method = methods[pick(4)];
    static const char* payments[] = {"money", "pix", "credit_delivery", "debit_delivery",
                                     "pix_delivery", "online_payment", "meal_alelo", "mercado_pago"};
    s.payment = payments[pick(8)];
    if (s.payment == "pix" || s.payment == "mercado_pago") s.payment_status = "paid";
    if (s.method == "delivery") {
        static const char* streets[] = {"Rua Augusta", "Rua da Consolação", "Alameda Santos",
                                        "Rua Joaquim Floriano", "Rua Domingos de Morais"};
        static const char* hoods[] = {"Consolação", "Cerqueira César", "Jardins", "Itaim Bibi",
                                      "Vila Mariana"};
        // One index for both lists keeps a street with its own neighbourhood, so the two arrays
        // have to stay equally long and in the same order.
        size_t k = pick(5);
        s.address = street_address(streets[k], std::to_string(10 + pick(2000)), hoods[k],
                                   pick(2) ? "Casa 2" : "");
        s.delivery_fee = 4.0 + static_cast<double>(pick(5));
    } else if (s.method == "condominium") {
        s.address = condo_address("Residencial Bosque Verde", pick(2) ? "A" : "C",
                                  std::to_string(11 + pick(180)), "", pick(2) == 1);
        s.delivery_fee = 2.0;
    }
    s.text_amounts = pick(2) == 1;
    // One to three lines, drawn independently, so the same dish can turn up on more than one.
    size_t lines = 1 + pick(3);
    for (size_t i = 0; i < lines; ++i) {
        const MenuEntry& m = menu()[pick(menu().size())];
        ItemSpec it;
        it.name = m.name;
        it.quantity = 1 + static_cast<int>(pick(3));
        it.unit_price = m.price;
        for (const Json& a : m.addons)
            if (pick(2)) it.addons.push_back(a);
        it.style = pick(2) ? AddonStyle::List : AddonStyle::JsonText;
        it.variation = m.variation;
        if (pick(4) == 0) it.obs = "Capricha, por favor!";
        s.items.push_back(std::move(it));
    }
    if (s.payment == "money") {
        // Cash customers pay with the next multiple of 50: a total of 44.90 asks change for 50,
        // one of 112.00 for 150, and exactly 100.00 stays at 100. It has to come after the lines
        // are built, as it adds up their totals.
        double estimate = s.delivery_fee;
        for (const ItemSpec& it : s.items) estimate += item_total(it);
        s.change_for = std::ceil(estimate / 50.0) * 50.0;
    }
    return _store_order(build_order(s, _next_item_id), false);
}

// Records may come from set_orders or carry overwritten fields, so missing values get defaults
// here. Defaults passed as Json accept a value of any type, where a typed default such as "" would
// throw on a null.
Json Shop::print_payload(const Json& r) const {
    Json p = Json::object();
    p["id"] = r.value("id", 0);
    p["order_number"] = r.value("order_number", Json(nullptr));
    p["status"] = r.value("status", "pending");
    p["created_at"] = r.value("created_at", Json(nullptr));
    std::string accepted = r.value("accepted_at", Json(nullptr)).is_string()
                               ? r["accepted_at"].get<std::string>()
                               : r.value("created_at", Json("")).is_string()
                                     ? r["created_at"].get<std::string>()
                                     : std::string();
    // "YYYY-mm-dd HH:MM:SS" -> "dd/mm/YYYY HH:MM"
    if (accepted.size() >= 16) {
        accepted = accepted.substr(8, 2) + "/" + accepted.substr(5, 2) + "/" +
                   accepted.substr(0, 4) + " " + accepted.substr(11, 5);
    }
    p["accepted_at_formatted"] = accepted;
    // Decided by the drawer alone: a null, zero or empty drawer_id means no counter sale, even if
    // is_pos_order says otherwise.
    bool pos = present(r.value("drawer_id", Json(nullptr)));
    if (pos) {
        p["operator_name"] = "Caixa Principal";
        p["drawer_number"] = r["drawer_id"];
    }
    p["delivery_method"] = r.value("delivery_method", "pickup");
    p["drawer_id"] = r.value("drawer_id", Json(nullptr));
    p["is_pos_order"] = r.value("is_pos_order", Json(0));
    p["customer_name"] = r.value("customer_name", Json("Consumidor"));
    p["customer_phone"] = r.value("customer_phone", Json(""));
    // The kitchen endpoint sends the address decoded.
    Json address = r.value("delivery_address", Json(nullptr));
    // Text that does not parse gives an empty object, and so does JSON that is not an object, so
    // the printer receives an object in any case.
    if (address.is_string()) {
        Json parsed = Json::parse(address.get<std::string>(), nullptr, false);
        address = parsed.is_discarded() ? Json::object() : parsed;
    }
    p["delivery_address"] = address.is_object() ? address : Json::object();
    Json items = Json::array();
    for (const Json& line : r.value("items", Json::array())) {
        if (!line.is_object()) continue;
        Json addons = Json::array();
        // `addons_json` goes first, because when it is filled `addons` may be an empty array that
        // would hide the add-ons. When it is null or missing, `addons` is used, and either one may
        // be JSON text that still has to be parsed. Unreadable text leaves the line without
        // add-ons.
        Json source = line.value("addons_json", Json(nullptr));
        if (source.is_null()) source = line.value("addons", Json::array());
        if (source.is_string()) {
            Json parsed = Json::parse(source.get<std::string>(), nullptr, false);
            source = parsed.is_discarded() ? Json::array() : parsed;
        }
        if (source.is_array()) addons = source;
        Json item = Json::object();
        item["product_name"] = line.value("product_name", Json("Produto"));
        item["quantity"] = line.value("quantity", Json(1));
        // Prices leave as numbers whichever form the record holds: "24,90" goes out as 24.9.
        item["unit_price"] = read_amount(line.value("unit_price", Json(0)));
        item["total_price"] = read_amount(line.value("total_price", Json(0)));
        item["addons"] = std::move(addons);
        item["variation_name"] = line.value("variation_name", Json(nullptr));
        item["obs"] = line.value("obs", Json(nullptr));
        items.push_back(std::move(item));
    }
    p["items"] = std::move(items);
    for (const char* key : {"subtotal", "delivery_fee", "discount_amount", "loyalty_discount_amount",
                            "total", "change_for"}) {
        // A missing or null amount becomes 0, so an order without change_for prints 0 here
        // although its record holds null.
        p[key] = round2(read_amount(r.value(key, Json(0))));
    }
    p["payment_method"] = r.value("payment_method", Json(""));
    // Falls back to the raw method code when there is no label, and to "N/A" when the method is
    // missing as well.
    p["payment_formatted"] = r.value("payment_formatted", Json(nullptr)).is_null()
                                 ? r.value("payment_method", Json("N/A"))
                                 : r["payment_formatted"];
    p["payment_status"] = r.value("payment_status", Json(""));
    p["notes"] = r.value("notes", Json(nullptr));
    return p;
}

} // namespace sandbox
