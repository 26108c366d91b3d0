#pragma once

#include "api/json.h"

#include <QString>
#include <QtGlobal>
#include <memory>
#include <optional>

class HttpSession;

// The program's one client of the order service. Every operation blocks,
// returns a result envelope (a JSON object) and never lets a failure escape.
class ApiClient {
public:
    ApiClient();
    ~ApiClient();
    ApiClient(const ApiClient&) = delete;
    ApiClient& operator=(const ApiClient&) = delete;

    // Sign-in.
    Json login(const QString& email, const QString& password);
    std::optional<QString> _extract_csrf_token(const QString& html);
    std::optional<QString> _get_csrf_token_from_session();

    // Order and store operations.
    Json fetch_orders(const QString& status = QStringLiteral("all"), int limit = 50);
    Json fetch_accepted_orders();
    Json mark_as_printed(qint64 order_id);
    Json update_order_status(qint64 order_id, const QString& status,
                             std::optional<qint64> deliveryman_id = std::nullopt,
                             const std::optional<QString>& cancel_reason_code = std::nullopt,
                             const std::optional<QString>& custom_cancel_reason = std::nullopt);
    Json verify_payment(qint64 order_id);
    Json fetch_order_details(qint64 order_id);
    Json quick_store_deliveryman(const QString& name, const QString& phone,
                                 bool receives_fee = true);
    Json toggle_store(bool open_store);
    Json fetch_kanban_column(const QString& status, int page = 1);
    Json fetch_deliverymen();
    Json fetch_store_status();

    // The session, for tests (retry waits) and diagnostics.
    HttpSession& session();

private:
    std::unique_ptr<HttpSession> _session;
};
