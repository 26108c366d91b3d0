#include "api/client.h"

#include "api/http_session.h"

// Filled in by the service client work.
ApiClient::ApiClient() : _session(std::make_unique<HttpSession>()) {}
ApiClient::~ApiClient() = default;
HttpSession& ApiClient::session() { return *_session; }

Json ApiClient::login(const QString&, const QString&) {
    return Json{{"success", false}, {"error", "not implemented"}};
}
std::optional<QString> ApiClient::_extract_csrf_token(const QString&) { return std::nullopt; }
std::optional<QString> ApiClient::_get_csrf_token_from_session() { return std::nullopt; }
Json ApiClient::fetch_orders(const QString&, int) {
    return Json{{"success", false}, {"orders", Json::array()}, {"error", "not implemented"}};
}
Json ApiClient::fetch_accepted_orders() {
    return Json{{"success", false}, {"orders", Json::array()}, {"error", "not implemented"}};
}
Json ApiClient::mark_as_printed(qint64) { return Json{{"success", false}}; }
Json ApiClient::update_order_status(qint64, const QString&, std::optional<qint64>,
                                    const std::optional<QString>&,
                                    const std::optional<QString>&) {
    return Json{{"success", false}, {"error", "not implemented"}};
}
Json ApiClient::verify_payment(qint64) { return Json{{"success", false}}; }
Json ApiClient::fetch_order_details(qint64) { return Json{{"success", false}}; }
Json ApiClient::quick_store_deliveryman(const QString&, const QString&, bool) {
    return Json{{"success", false}};
}
Json ApiClient::toggle_store(bool) { return Json{{"success", false}}; }
Json ApiClient::fetch_kanban_column(const QString&, int) {
    return Json{{"success", false}, {"orders", Json::array()}};
}
Json ApiClient::fetch_deliverymen() { return Json{{"success", false}}; }
Json ApiClient::fetch_store_status() { return Json{{"success", false}, {"is_open", false}}; }
