#pragma once

#include "api/json.h"

#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>
#include <QtGlobal>
#include <memory>
#include <optional>

class HttpSession;
struct HttpRequest;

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

    // Order and store operations. With `with_digests`, the order list and the
    // status column pages also carry, under RECORD_DIGESTS, a digest of each
    // record's bytes as they were received (when they could be told apart),
    // one per entry of `orders`: the board keeps an Order built from a record
    // whose digest has not changed.
    static constexpr const char* RECORD_DIGESTS = "record_digests";
    // The digest of one record's bytes (BLAKE2b-256, in hex).
    static std::string record_digest(std::string_view text);
    Json fetch_orders(const QString& status = QStringLiteral("all"), int limit = 50, bool with_digests = false);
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
    Json fetch_kanban_column(const QString& status, int page = 1, bool with_digests = false);
    Json fetch_deliverymen();
    Json fetch_store_status();

    // The session, for tests (retry waits) and diagnostics.
    HttpSession& session();

private:
    // Sends a request whose answer is the service's own JSON object; any
    // failure is logged as "{log_prefix}{failure}" and returned as `failure`
    // with the failure's description under "error".
    Json _call_service(const HttpRequest& request, const QString& log_prefix, Json failure,
                       bool record_digests = false);
    Json _write_form(const QString& url, QList<QPair<QString, QString>> fields, int timeout_s,
                     const QString& log_prefix);
    // Masks the sign-in credentials in a text meant for a log or a message.
    QString _scrub(QString text) const;

    std::unique_ptr<HttpSession> _session;
    QStringList _secrets; // the credentials, only while login() runs
};
