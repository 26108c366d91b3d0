#pragma once

#include "api/json.h"
#include "services/code_page.h"

#include <QDateTime>
#include <QString>

// What a printer prints of each order: the whole receipt, or the kitchen's
// ticket, the receipt without a single amount.
enum class TicketType { Receipt, Kitchen };

// The settings value: "receipt", "kitchen"; any other value is Receipt.
QString ticket_key(TicketType type);
TicketType ticket_from_key(const QString& key);

// The kitchen ticket of one print payload on `width` characters per line:
// the receipt's header with "*** COZINHA ***" after the shop's rule, each item
// with its quantity, variation, add-ons and observation and no price, the
// order's note, then the print time. Read by the receipt's rules, except that
// no amount is read at all. Throws ReceiptError.
QString build_kitchen_ticket(const Json& order, const Json& store, int width, const QDateTime& now,
                             code_page::CodePage page = code_page::CodePage::ascii, bool reprint = false);

// The ticket of that type.
QString build_ticket(TicketType type, const Json& order, const Json& store, int width, const QDateTime& now,
                     code_page::CodePage page = code_page::CodePage::ascii, bool reprint = false);
