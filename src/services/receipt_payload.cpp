/*
 * Reads typed values out of loosely typed JSON and, in the other direction, builds a print payload
 * from a stored order. The keyed readers share find, so an absent key gives the caller's fallback
 * while a key with an empty value counts as zero or as empty text. A value that cannot be read as
 * a number ends in unreadable, which throws with a short dump of it. reprint_payload writes the
 * keys that the layout's functions look up, with null for texts the order lacks.
 */
#include "services/receipt.h"
#include "services/receipt_payload.h"

#include <QRegularExpression>

#include <cmath>
#include <limits>

namespace receipt {

// The pointer leads into `obj` and is good only while that value lives unchanged. A key holding
// null gives a valid pointer to a JSON null, which is how callers tell "absent" from "empty".
const Json* find(const Json& obj, const char* key) {
    if (!obj.is_object()) return nullptr;
    const auto it = obj.find(key);
    return it == obj.end() ? nullptr : &*it;
}

std::string brief_dump(const Json& value) {
    // The replace handler matters because dump throws on invalid UTF-8 by default, and that
    // exception would hide the error being described.
    std::string text = value.dump(-1, ' ', false, Json::error_handler_t::replace);
    // Counts bytes: a dump of 61 keeps 57 and gains three dots, 60 in all.
    if (text.size() > 60) text = text.substr(0, 57) + "...";
    return text;
}

[[noreturn]] void unreadable(const std::string& where, const char* kind, const Json& value) {
    throw ReceiptError("recibo: " + where + " não é " + kind + " legível (" + brief_dump(value) + ")");
}

namespace {

// A number: a JSON number, a flag as 1/0, or a plain decimal text. Empty
// values count as 0.
double read_number(const Json& v, const std::string& where) {
    if (json_is_empty(v)) return 0.0;
    // A false has to leave through the empty check above, since this gives 1 for whatever flag
    // gets here.
    if (v.is_boolean()) return 1.0;
    if (v.is_number()) return v.get<double>();
    if (v.is_string()) {
        if (const auto d = parse_decimal_text(v.get_ref<const std::string&>())) return *d;
    }
    unreadable(where, "um número", v);
}

// A whole number: a number cut toward zero, a flag, or an integer text.
// Empty values count as 0.
qint64 read_whole(const Json& v, const std::string& where) {
    if (json_is_empty(v)) return 0;
    if (v.is_boolean()) return 1;
    // Tested before the signed case because is_number_integer is also true for unsigned numbers. A
    // value above the qint64 maximum enters this branch, returns nothing and ends in the error
    // below.
    if (v.is_number_unsigned()) {
        if (v.get<std::uint64_t>() <= static_cast<std::uint64_t>(std::numeric_limits<qint64>::max()))
            return static_cast<qint64>(v.get<std::uint64_t>());
    } else if (v.is_number_integer()) {
        return v.get<qint64>();
    } else if (v.is_number_float()) {
        const double d = std::trunc(v.get<double>());
        // Casting a double outside the range is undefined, hence the bounds. The upper one is
        // strict because 2^63 itself does not fit, while -2^63 does. The fraction is already gone:
        // 2.9 gives 2 and -2.9 gives -2.
        if (std::isfinite(d) && d < 9223372036854775808.0 && d >= -9223372036854775808.0)
            return static_cast<qint64>(d);
    } else if (v.is_string()) {
        if (const auto n = parse_integer_text(v.get_ref<const std::string&>())) return *n;
    }
    unreadable(where, "um número inteiro", v);
}

} // namespace

double number_or(const Json& obj, const char* key, double fallback, const std::string& where) {
    const Json* v = find(obj, key);
    return v ? read_number(*v, where.empty() ? std::string("\"") + key + "\"" : where) : fallback;
}

// `where` goes to the error as it is; unlike in number_or, an empty one is not replaced by the
// key.
qint64 whole_or(const Json& obj, const char* key, qint64 fallback, const std::string& where) {
    const Json* v = find(obj, key);
    return v ? read_whole(*v, where) : fallback;
}

bool non_empty(const Json& obj, const char* key) {
    const Json* v = find(obj, key);
    return v && !json_is_empty(*v);
}

bool text_is(const Json& obj, const char* key, const char* code) {
    const Json* v = find(obj, key);
    return v && v->is_string() && v->get_ref<const std::string&>() == code;
}

// A text code, or "" when absent or not a text.
std::string code_of(const Json& obj, const char* key, const char* fallback) {
    const Json* v = find(obj, key);
    if (!v) return fallback;
    return v->is_string() ? v->get<std::string>() : std::string();
}

// The value's text before folding, for the wrapper, which needs the leading
// spaces of the original.
QString raw_text(const Json& v) { return json_is_empty(v) ? QString() : json_text(v); }

Json parse_json_text(const Json& v) {
    // `v` must be a text, since get_ref throws on another type; callers test is_string first. A
    // failed parse becomes null, so callers need only check for the map or list they expect.
    Json parsed = json_read::parse_embedded(v.get_ref<const std::string&>());
    return parsed.is_discarded() ? Json() : parsed;
}

} // namespace receipt

namespace {
// A missing text becomes null under its key, which the readers treat as present but empty, not as
// absent.
Json opt_json(const OptText& t) { return t ? Json(t->toStdString()) : Json(); }
} // namespace

// Rewrites "2024-3-5T9:07:30.25" as "05/03/2024 09:07", with no time zone conversion. Text of
// another form, for instance with a trailing "Z", comes back unchanged. When the seconds are
// missing their capture is empty and toInt gives 0.
QString receipt::date_line(const QString& text) {
    static const QRegularExpression re(QStringLiteral(
        "^([0-9]{4})-([0-9]{1,2})-([0-9]{1,2})[ T]([0-9]{1,2}):([0-9]{2})(?::([0-9]{2})(?:\\.[0-9]+)?)?$"));
    const auto m = re.match(text);
    if (!m.hasMatch()) return text;
    const QDate date(m.captured(1).toInt(), m.captured(2).toInt(), m.captured(3).toInt());
    const QTime time(m.captured(4).toInt(), m.captured(5).toInt(), m.captured(6).toInt());
    // The pattern checks digits only, so 2024-02-30 matches it and is stopped here, to be printed
    // as received.
    if (!date.isValid() || !time.isValid()) return text;
    return date.toString(QStringLiteral("dd/MM/yyyy")) + QLatin1Char(' ') + time.toString(QStringLiteral("HH:mm"));
}

Json reprint_payload(const Order& o) {
    Json items = Json::array();
    for (const OrderItem& it : o.items) {
        // The inner list becomes a map because each of its elements is a pair that starts with a
        // text.
        items.push_back({{"quantity", it.quantity},
                         {"product_name", it.product_name.toStdString()},
                         {"total_price", it.total_price},
                         {"addons", it.addons},
                         {"obs", opt_json(it.obs)},
                         {"variation_name", opt_json(it.variation_name)}});
    }
    // An accepted_at holding an empty text counts as not accepted, so the creation time is used
    // instead.
    const bool accepted = o.accepted_at && !o.accepted_at->isEmpty();
    Json p = Json::object();
    p["id"] = o.id;
    p["order_number"] = opt_json(o.order_number);
    p["customer_name"] = opt_json(o.customer_name);
    p["customer_phone"] = opt_json(o.customer_phone);
    p["delivery_method"] = opt_json(o.delivery_method);
    p["delivery_label"] = opt_json(o.delivery_label);
    p["payment_method"] = opt_json(o.payment_method);
    p["payment_formatted"] = opt_json(o.payment_formatted);
    p["payment_status"] = opt_json(o.payment_status);
    p["subtotal"] = o.subtotal;
    p["delivery_fee"] = o.delivery_fee;
    p["discount_amount"] = o.discount_amount;
    p["loyalty_discount_amount"] = o.loyalty_discount_amount;
    p["total"] = o.total;
    p["change_for"] = o.change_for;
    p["notes"] = opt_json(o.notes);
    p["address_formatted"] = opt_json(o.address_formatted);
    p["delivery_address"] = o.delivery_address;
    p["pickup_code"] = opt_json(o.pickup_code);
    // The date line as the automatic receipt has it.
    const OptText when = accepted ? o.accepted_at : o.created_at;
    // The key is set even when both times are missing. The header then finds a null and prints an
    // empty date line.
    p["accepted_at_formatted"] = when ? Json(receipt::date_line(*when).toStdString()) : Json();
    p["created_at"] = opt_json(o.created_at);
    p["status"] = opt_json(o.status);
    p["drawer_id"] = o.drawer_id;
    p["is_pos_order"] = o.is_pos_order;
    p["items"] = std::move(items);
    return p;
}
