#pragma once

#include "api/json.h"

#include <QMetaType>
#include <QString>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

// A text field as received: null is nullopt; any other kind is held as its
// text form (json_text: a number as written in JSON, a flag as true/false,
// a list or object as compact JSON).
using OptText = std::optional<QString>;

// A record that cannot be converted (bad id, null items, a line that is not
// an object). The board logs it and skips the record.
class OrderError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

struct OrderItem {
    Json id = 0;               // taken unchanged
    Json product_id;           // taken unchanged, null when absent
    QString product_name;      // text form of the value; empty when absent
    qint64 quantity = 0;
    double unit_price = 0.0;
    double total_price = 0.0;
    Json addons = Json::array();
    OptText obs;
    OptText variation_name;
};

struct Order {
    qint64 id = 0;
    OptText customer_name;
    OptText customer_phone = QString();
    OptText delivery_method = QStringLiteral("delivery");
    OptText payment_method;
    OptText payment_status = QStringLiteral("pending");
    OptText status = QStringLiteral("pending");
    double subtotal = 0.0;
    double delivery_fee = 0.0;
    double discount_amount = 0.0;
    double loyalty_discount_amount = 0.0;
    double total = 0.0;
    std::vector<OrderItem> items;
    OptText deliveryman_name;
    Json deliveryman_id;       // taken unchanged, null when absent
    bool is_scheduled = false;
    OptText scheduled_to;
    OptText notes;
    OptText order_number;
    OptText pickup_code;
    double change_for = 0.0;   // never null after from_dict
    Json drawer_id;            // taken unchanged, null when absent
    bool is_pos_order = false;
    Json coupon_id;            // taken unchanged, null when absent
    OptText created_at;
    OptText accepted_at;
    Json delivery_address;     // taken unchanged: normally a JSON text, may be an object
    OptText cancel_reason;
    OptText total_formatted = QString();
    OptText payment_formatted = QString();
    OptText delivery_label = QString();
    OptText delivery_type = QString();
    OptText address_formatted = QString();
    OptText scheduled_formatted = QString();

    // Builds an Order from one order record; throws OrderError.
    static Order from_dict(const Json& record);
    static QString _format_address(const Json& address, const Json& method);
    static double _to_float(const Json& value);
};

// The board's map and the cards share the same Order.
using OrderPtr = std::shared_ptr<Order>;

// The emptiness rule shared by the model and the receipt: absent, null,
// false, 0, "", [] and {} are empty.
bool json_is_empty(const Json& value);

// Text form of a JSON value as shown to the operator ("" for null).
QString json_text(const Json& value);

// The text, or an empty one for null.
inline QString text_or_empty(const OptText& t) { return t.value_or(QString()); }

// The largest order id the program acts on: 2^53, beyond which an id would
// no longer be exact in a double on its way through the service's JSON.
inline constexpr qint64 MAX_ORDER_ID = qint64{1} << 53;

// A record's `id` as an order id the program may show, accept, print and
// confirm: a JSON integer, or a text of decimal digits (blanks around
// allowed, no sign, no leading zero), from 1 to MAX_ORDER_ID. Numbers
// written with a fraction or an exponent are refused, so that the "#" of the
// card and the ticket always shows the digits the service sent.
std::optional<qint64> order_id_of(const Json& value);

// Strict readers of number texts, shared by the model and the receipt.
// Blanks (ASCII whitespace) around the number are allowed; nothing else is.
// A decimal: optional sign, digits with an optional point, optional exponent
// ("12.50", "-3", " 1e3 "); no "inf", "nan" or digit separators. A result
// outside the range of a double is not a number.
std::optional<double> parse_decimal_text(const std::string& text);
// A whole decimal number with an optional sign ("12", " -3 "); "12.0" is not.
std::optional<qint64> parse_integer_text(const std::string& text);

Q_DECLARE_METATYPE(OrderPtr)
