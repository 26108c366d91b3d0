/*
 * Turns the JSON record of an order into an Order and formats its delivery address as lines of
 * text. Order::from_dict drives the work: helpers look up a key, decide what its absence means,
 * and pass the value to the integer, amount or text conversion. The conversions differ in
 * strictness: an unreadable amount becomes 0.0, while an unreadable integer, a line that is not an
 * object or an unusable "items" raises OrderError and ends the reading of the whole order. The
 * functions share no state, so they rely on each other only through their arguments and results.
 */
#include "api/models.h"

#include <QStringList>
#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>
#include <string_view>
#include <system_error>

namespace {

// Blanks allowed around a number text: ASCII whitespace and the information
// separators 0x1C-0x1F.
bool is_blank(char c) {
    // A byte of a multi-byte UTF-8 character falls in none of these ranges, whether char is signed
    // or not, so trimming cannot cut into such a character.
    return c == ' ' || (c >= '\t' && c <= '\r') || (c >= '\x1c' && c <= '\x1f');
}

// The result is a view into the caller's bytes and must not outlive them. A text made only of
// blanks gives an empty view, which the parsers below refuse.
std::string_view trim_blanks(std::string_view s) {
    while (!s.empty() && is_blank(s.front())) s.remove_prefix(1);
    while (!s.empty() && is_blank(s.back())) s.remove_suffix(1);
    return s;
}

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// Short form of a value for error messages.
std::string brief_dump(const Json& value) {
    // The replace handler keeps dump from throwing on invalid UTF-8, which would hide the error
    // being reported.
    std::string text = value.dump(-1, ' ', false, Json::error_handler_t::replace);
    // 57 bytes and three dots make 60, so the shortened form never exceeds the limit tested here.
    if (text.size() > 60) text = text.substr(0, 57) + "...";
    return text;
}

std::string key_text(const char* key) { return std::string("\"") + key + "\""; }

// Integer conversion of the model: integers unchanged, fractions cut toward
// zero, flags as 1/0, whole-number texts read. Anything else fails.
std::optional<qint64> to_integer(const Json& v) {
    if (v.is_number_integer()) {
        // is_number_integer() is true for unsigned values too, so they are singled out first: 2^63
        // read directly as qint64 would come out negative.
        if (v.is_number_unsigned()) {
            const auto u = v.get<std::uint64_t>();
            if (u > static_cast<std::uint64_t>(std::numeric_limits<qint64>::max())) return std::nullopt;
            return static_cast<qint64>(u);
        }
        return v.get<qint64>();
    }
    if (v.is_number_float()) {
        // 2.9 gives 2 and -2.9 gives -2. The range is checked before the cast because casting an
        // out-of-range double to an integer is undefined; -2^63 itself fits, hence the strict
        // comparison at the lower end.
        const double d = std::trunc(v.get<double>());
        // 2^63 is the first double outside qint64.
        if (!std::isfinite(d) || d >= 9223372036854775808.0 || d < -9223372036854775808.0)
            return std::nullopt;
        return static_cast<qint64>(d);
    }
    if (v.is_boolean()) return v.get<bool>() ? 1 : 0;
    // Texts are held to a stricter rule than numbers: the number 2.5 gives 2, but the text "2.5"
    // gives nothing.
    if (v.is_string()) return parse_integer_text(v.get_ref<const std::string&>());
    return std::nullopt;
}

qint64 integer_field(const Json& obj, const char* key, const std::string& where) {
    const auto it = obj.find(key);
    // Only an absent key counts as 0. A null or an empty text is present, fails the conversion and
    // raises the error.
    if (it == obj.end()) return 0;
    const auto n = to_integer(*it);
    if (!n) throw OrderError(where + "campo " + key_text(key) + " não é um número inteiro (" +
                             brief_dump(*it) + ")");
    return *n;
}

// Never fails: an absent key and a value that cannot be read as an amount both give 0.0.
double amount_field(const Json& obj, const char* key) {
    const auto it = obj.find(key);
    return it == obj.end() ? 0.0 : Order::_to_float(*it);
}

// Present and not empty; also how the order's flags are read.
bool field_present(const Json& obj, const char* key) {
    // Emptiness goes by JSON type: the number 0, false and "" count as not present, while the text
    // "0" does.
    const auto it = obj.find(key);
    return it != obj.end() && !json_is_empty(*it);
}

// Keeps null apart from an empty text, which json_text alone would both turn into an empty string.
OptText opt_text(const Json& v) {
    if (v.is_null()) return std::nullopt;
    return json_text(v);
}

// Texts taken unchanged: the fallback only when the key is absent, a null
// stays null.
OptText text_field(const Json& obj, const char* key, const OptText& fallback = std::nullopt) {
    const auto it = obj.find(key);
    if (it == obj.end()) return fallback;
    return opt_text(*it);
}

// Returns a copy with its JSON type intact. As in text_field, the fallback stands in for an absent
// key, not for a null one.
Json raw_field(const Json& obj, const char* key, const Json& fallback = nullptr) {
    const auto it = obj.find(key);
    return it == obj.end() ? fallback : *it;
}

// A syntax error, an empty text or nesting beyond MAX_DEPTH gives an empty list. Valid JSON of
// another type passes through, so the result is not necessarily a list.
Json parse_or_empty_list(const std::string& text) {
    Json parsed = json_read::parse_embedded(text);
    return parsed.is_discarded() ? Json::array() : parsed;
}

// "addons_json" wins when it is a text or a list, even if that text is broken and yields an empty
// list. With any other type, null included, "addons" is used instead.
Json resolve_addons(const Json& line) {
    if (const auto it = line.find("addons_json"); it != line.end()) {
        if (it->is_string()) return parse_or_empty_list(it->get_ref<const std::string&>());
        if (it->is_array()) return *it;
    }
    const auto it = line.find("addons");
    if (it == line.end()) return Json::array();
    if (it->is_string()) return parse_or_empty_list(it->get_ref<const std::string&>());
    // Returned whatever its type, so code that reads the add-ons must check that it has a list.
    return *it;
}

// `index` counts from 0 but messages count from 1: index 0 is reported as "item 1".
OrderItem item_from_dict(const Json& line, std::size_t index) {
    const std::string where = "item " + std::to_string(index + 1) + ": ";
    if (!line.is_object())
        throw OrderError("item " + std::to_string(index + 1) + " não é um objeto (" +
                         brief_dump(line) + ")");
    OrderItem item;
    item.id = raw_field(line, "id", 0);
    item.product_id = raw_field(line, "product_id");
    item.product_name = text_or_empty(text_field(line, "product_name", QString()));
    item.quantity = integer_field(line, "quantity", where);
    item.unit_price = amount_field(line, "unit_price");
    item.total_price = amount_field(line, "total_price");
    item.addons = resolve_addons(line);
    item.obs = text_field(line, "obs");
    item.variation_name = text_field(line, "variation_name");
    return item;
}

// Text form of a value that the caller already knows to be present.
QString field_text(const Json& obj, const char* key) {
    const auto it = obj.find(key);
    return it == obj.end() ? QString() : json_text(*it);
}


// Joins the present values of the given keys with `sep`.
QString join_present(const Json& obj, std::initializer_list<const char*> keys, const QString& sep) {
    // Skipped values leave no stray separator: a street without a number gives just the street.
    // When none is present the result is empty, which the callers test before adding a line.
    QStringList parts;
    for (const char* key : keys)
        if (field_present(obj, key)) parts << field_text(obj, key);
    return parts.join(sep);
}

} // namespace

std::optional<double> parse_decimal_text(const std::string& text) {
    std::string_view s = trim_blanks(text);
    bool negative = false;
    // The sign is taken off here because from_chars does not accept a leading "+", and it is put
    // back at the end. A second sign, as in "+-5", then fails for want of a digit.
    if (!s.empty() && (s.front() == '+' || s.front() == '-')) {
        negative = s.front() == '-';
        s.remove_prefix(1);
    }
    // Check the grammar ourselves: from_chars alone would accept "inf",
    // "nan" and hexadecimal forms.
    std::size_t i = 0, mantissa_digits = 0;
    while (i < s.size() && is_digit(s[i])) ++i, ++mantissa_digits;
    if (i < s.size() && s[i] == '.') {
        ++i;
        while (i < s.size() && is_digit(s[i])) ++i, ++mantissa_digits;
    }
    // "5." and ".5" both have a digit and pass; "." alone does not.
    if (mantissa_digits == 0) return std::nullopt;
    if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
        std::size_t j = i + 1;
        if (j < s.size() && (s[j] == '+' || s[j] == '-')) ++j;
        const std::size_t digits_start = j;
        while (j < s.size() && is_digit(s[j])) ++j;
        // An exponent mark needs digits after it, so "1e" and "1e+" are refused.
        if (j == digits_start) return std::nullopt;
        i = j;
    }
    // Anything left over makes the whole text invalid, such as "12abc" or "1 2".
    if (i != s.size()) return std::nullopt;
    double value = 0.0;
    const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), value);
    // from_chars ignores the locale, so the decimal mark is a dot on every system. A value too
    // large for a double, such as "1e999", gives nothing rather than infinity.
    if (ec != std::errc() || end != s.data() + s.size() || !std::isfinite(value)) return std::nullopt;
    return negative ? -value : value;
}

std::optional<qint64> parse_integer_text(const std::string& text) {
    std::string_view s = trim_blanks(text);
    bool negative = false;
    if (!s.empty() && (s.front() == '+' || s.front() == '-')) {
        negative = s.front() == '-';
        s.remove_prefix(1);
    }
    // Reached with an empty view for a blank text and also for a lone sign.
    if (s.empty()) return std::nullopt;
    for (char c : s)
        if (!is_digit(c)) return std::nullopt;
    // Read the magnitude unsigned so that the most negative value fits.
    std::uint64_t magnitude = 0;
    // Leading zeros are accepted, so "007" gives 7. A magnitude beyond 64 bits is reported through
    // `ec`.
    const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), magnitude);
    if (ec != std::errc() || end != s.data() + s.size()) return std::nullopt;
    constexpr auto max = static_cast<std::uint64_t>(std::numeric_limits<qint64>::max());
    if (negative) {
        // The negative side reaches one further than the positive: 9223372036854775808 is valid
        // only after a minus. That magnitude does not fit qint64 before negation, so the minimum
        // is returned directly.
        if (magnitude > max + 1) return std::nullopt;
        return magnitude == max + 1 ? std::numeric_limits<qint64>::min()
                                    : -static_cast<qint64>(magnitude);
    }
    if (magnitude > max) return std::nullopt;
    return static_cast<qint64>(magnitude);
}

// Stricter than to_integer, since the result identifies an order: fractions and flags give nothing
// instead of being converted.
std::optional<qint64> order_id_of(const Json& value) {
    std::optional<qint64> id;
    if (value.is_number_unsigned()) {
        // Compared while still unsigned, so a huge value cannot turn negative in the cast.
        if (value.get<std::uint64_t>() <= static_cast<std::uint64_t>(MAX_ORDER_ID))
            id = static_cast<qint64>(value.get<std::uint64_t>());
    } else if (value.is_number_integer()) {
        id = value.get<qint64>();
    } else if (value.is_string()) {
        const std::string_view digits = trim_blanks(value.get_ref<const std::string&>());
        // Takes plain digits only: " 42 " gives 42, while "042", "+42" and "0" give nothing.
        if (!digits.empty() && digits.front() != '0' && std::all_of(digits.begin(), digits.end(), is_digit))
            id = parse_integer_text(std::string(digits));
    }
    if (!id || *id < 1 || *id > MAX_ORDER_ID) return std::nullopt;
    return id;
}

bool json_is_empty(const Json& value) {
    // The switch names every type and has no default, so a compiler can warn if the library gains
    // another one.
    switch (value.type()) {
    case Json::value_t::null:
    case Json::value_t::discarded:
        return true;
    case Json::value_t::boolean:
        return !value.get<bool>();
    case Json::value_t::number_integer:
        return value.get<qint64>() == 0;
    case Json::value_t::number_unsigned:
        return value.get<std::uint64_t>() == 0;
    case Json::value_t::number_float:
        return value.get<double>() == 0.0;
    case Json::value_t::string:
        return value.get_ref<const std::string&>().empty();
    case Json::value_t::array:
    case Json::value_t::object:
    case Json::value_t::binary:
        return value.empty();
    }
    return true;
}

// Text form: a text is itself, null is empty, flags are "true"/"false",
// numbers are written as JSON writes them (shortest form that reads back,
// "10.0" for an integral double) and lists and objects as compact JSON.
QString json_text(const Json& value) {
    switch (value.type()) {
    case Json::value_t::null:
    case Json::value_t::discarded:
        return {};
    case Json::value_t::string:
        // Returned directly because dump would add quotes and escapes.
        return QString::fromStdString(value.get_ref<const std::string&>());
    default:
        return QString::fromStdString(value.dump(-1, ' ', false, Json::error_handler_t::replace));
    }
}

double Order::_to_float(const Json& value) {
    if (value.is_boolean()) return value.get<bool>() ? 1.0 : 0.0;
    if (value.is_number()) return value.get<double>();
    if (!value.is_string()) return 0.0;
    std::string text = value.get<std::string>();
    // Dots are thousands marks only when a comma is present; without one, "12.50" stays 12.5. Two
    // commas leave two dots, which the parser refuses, giving 0.0.
    if (text.find(',') != std::string::npos) {
        // Brazilian notation: "1.234,56" -> "1234.56".
        if (text.find('.') != std::string::npos) std::erase(text, '.');
        std::replace(text.begin(), text.end(), ',', '.');
    }
    return parse_decimal_text(text).value_or(0.0);
}

// Accepts an object or a text holding one as JSON. Whatever cannot be laid out in lines comes back
// as its plain text, so a non-empty address is not lost.
QString Order::_format_address(const Json& address, const Json& method) {
    if (json_is_empty(address)) return {};
    Json from_text;
    if (address.is_string()) {
        from_text = json_read::parse_embedded(address.get_ref<const std::string&>());
        if (from_text.is_discarded()) return json_text(address);
    }
    // A reference avoids copying the address; from_text is declared outside the block above so
    // that it outlives this use.
    const Json& parsed = address.is_string() ? from_text : address;
    // A text can be valid JSON without being an object, such as "12345"; the original text is then
    // shown.
    if (!parsed.is_object()) return json_text(address);

    QStringList lines;
    // Only this exact text selects the condominium layout; a null or any other method gets the
    // street layout.
    if (method.is_string() && method.get_ref<const std::string&>() == "condominium") {
        if (field_present(parsed, "condominium_name"))
            lines << QStringLiteral("Condomínio: ") + field_text(parsed, "condominium_name");
        // Block "B" and apartment "12" give "Bloco/Apto: B 12"; either one alone is also shown.
        const QString unit = join_present(parsed, {"block", "apartment"}, QStringLiteral(" "));
        if (!unit.isEmpty()) lines << QStringLiteral("Bloco/Apto: ") + unit;
        if (field_present(parsed, "complement"))
            lines << QStringLiteral("Obs: ") + field_text(parsed, "complement");
        if (field_present(parsed, "leave_at_gate")) lines << QStringLiteral("*** DEIXAR NA PORTARIA ***");
    } else {
        const QString street = join_present(parsed, {"street", "number"}, QStringLiteral(", "));
        if (!street.isEmpty()) lines << street;
        if (field_present(parsed, "neighborhood"))
            lines << QStringLiteral("Bairro: ") + field_text(parsed, "neighborhood");
        const QString city = join_present(parsed, {"city", "state"}, QStringLiteral("/"));
        if (!city.isEmpty()) lines << city;
        if (field_present(parsed, "complement"))
            lines << QStringLiteral("REF: ") + field_text(parsed, "complement");
    }
    // An object with none of the fields used by the chosen layout is shown whole.
    if (lines.isEmpty()) return json_text(address);
    return lines.join(QLatin1Char('\n'));
}

Order Order::from_dict(const Json& record) {
    if (!record.is_object())
        throw OrderError("o registro do pedido não é um objeto (" + brief_dump(record) + ")");
    // Left empty because fields of the order itself need no item prefix in their messages.
    const std::string where;
    Order o;
    o.id = integer_field(record, "id", where);
    o.subtotal = amount_field(record, "subtotal");
    o.delivery_fee = amount_field(record, "delivery_fee");
    o.discount_amount = amount_field(record, "discount_amount");
    o.loyalty_discount_amount = amount_field(record, "loyalty_discount_amount");
    o.total = amount_field(record, "total");
    o.change_for = amount_field(record, "change_for");
    o.is_scheduled = field_present(record, "is_scheduled");
    o.is_pos_order = field_present(record, "is_pos_order");

    // Fields in this group have a default for an absent key. A null still gives no value, so even
    // `status` can be without one.
    o.customer_name = text_field(record, "customer_name", QString());
    o.customer_phone = text_field(record, "customer_phone", QString());
    o.delivery_method = text_field(record, "delivery_method", QStringLiteral("delivery"));
    o.payment_status = text_field(record, "payment_status", QStringLiteral("pending"));
    o.status = text_field(record, "status", QStringLiteral("pending"));
    o.total_formatted = text_field(record, "total_formatted", QString());
    o.payment_formatted = text_field(record, "payment_formatted", QString());
    o.delivery_label = text_field(record, "delivery_label", QString());
    o.delivery_type = text_field(record, "delivery_type", QString());
    o.scheduled_formatted = text_field(record, "scheduled_formatted", QString());

    // Here an absent key and a null give the same result: no value for texts, a JSON null for raw
    // fields.
    o.payment_method = text_field(record, "payment_method");
    o.deliveryman_name = text_field(record, "deliveryman_name");
    o.deliveryman_id = raw_field(record, "deliveryman_id");
    o.scheduled_to = text_field(record, "scheduled_to");
    o.notes = text_field(record, "notes");
    o.order_number = text_field(record, "order_number");
    o.pickup_code = text_field(record, "pickup_code");
    o.drawer_id = raw_field(record, "drawer_id");
    o.coupon_id = raw_field(record, "coupon_id");
    o.created_at = text_field(record, "created_at");
    o.accepted_at = text_field(record, "accepted_at");
    o.delivery_address = raw_field(record, "delivery_address");
    o.cancel_reason = text_field(record, "cancel_reason");

    if (const auto it = record.find("items"); it != record.end()) {
        if (it->is_null()) throw OrderError("o campo \"items\" é nulo");
        // An empty object or text has no lines to fail on; some backends
        // write an empty list that way, and the order must not be lost.
        const bool empty_container = (it->is_object() || it->is_string()) && json_is_empty(*it);
        // An object with members or a non-empty text is refused, even the text "[]", since it is
        // not parsed here.
        if (!it->is_array() && !empty_container)
            throw OrderError("o campo \"items\" não é uma lista (" + brief_dump(*it) + ")");
        if (it->is_array()) {
            o.items.reserve(it->size());
            for (std::size_t i = 0; i < it->size(); ++i) o.items.push_back(item_from_dict((*it)[i], i));
        }
    }

    // An address already formatted by the service takes precedence; one is built from
    // "delivery_address" only when that is missing or empty.
    if (field_present(record, "address_formatted")) {
        o.address_formatted = field_text(record, "address_formatted");
    } else if (field_present(record, "delivery_address")) {
        o.address_formatted =
            _format_address(record.at("delivery_address"), raw_field(record, "delivery_method", "delivery"));
    } else {
        // Neither source has content here: an absent key gives an empty text and a null gives no
        // value.
        o.address_formatted = text_field(record, "address_formatted", QString());
    }
    return o;
}
