#include "utils/constants.h"

#include <QtGlobal>

namespace constants {

namespace {
const QString DEFAULT_BASE_URL = QStringLiteral("https://app.korvana.com.br");
}

const QString& BASE_URL() {
    // Present-but-empty counts as set: the value is used as it stands.
    static const QString value = qEnvironmentVariableIsSet("KORVANA_BASE_URL")
                                     ? qEnvironmentVariable("KORVANA_BASE_URL")
                                     : DEFAULT_BASE_URL;
    return value;
}

const QMap<QString, QString>& API() {
    static const QMap<QString, QString> table = [] {
        const QString& b = BASE_URL();
        return QMap<QString, QString>{
            {"LOGIN_PAGE", b + "/login"},
            {"LOGIN_SUBMIT", b + "/login-submit"},
            {"ORDERS_LIST", b + "/api/orders/list"},
            {"ACCEPTED_ORDERS", b + "/api/kitchen/accepted-orders"},
            {"MARK_PRINTED", b + "/api/kitchen/mark-printed"},
            {"UPDATE_ORDER", b + "/tenant/orders/update-api"},
            {"VERIFY_PAYMENT", b + "/api/orders/verify-payment"},
            {"ORDER_DETAILS", b + "/api/orders/details"},
            {"QUICK_DELIVERYMAN", b + "/tenant/deliverymen/quick-store"},
            {"TOGGLE_STORE", b + "/tenant/store/toggle"},
            {"KANBAN_COLUMN", b + "/api/orders/kanban-column"},
            {"DELIVERYMEN_LIST", b + "/api/deliverymen/list"},
        };
    }();
    return table;
}

std::unique_ptr<QSettings> open_settings() {
    return std::make_unique<QSettings>(SETTINGS_ORGANIZATION, SETTINGS_APPLICATION);
}

const std::vector<ColumnDef>& COLUMN_DEFS() {
    static const std::vector<ColumnDef> defs = {
        {"pending", QStringLiteral("Novos"), {"pending"}, "amber"},
        {"kitchen", QStringLiteral("Cozinha"), {"accepted", "preparation"}, "blue"},
        {"ready", QStringLiteral("Pronto"), {"ready"}, "emerald"},
        {"delivery", QStringLiteral("Em Rota"), {"delivery"}, "purple"},
    };
    return defs;
}

const QMap<QString, AccentColor>& ACCENT_COLORS() {
    static const QMap<QString, AccentColor> colors = {
        {"amber", {"#f59e0b", "#fef3c7", "#b45309"}},
        {"blue", {"#3b82f6", "#dbeafe", "#1e40af"}},
        {"emerald", {"#10b981", "#d1fae5", "#065f46"}},
        {"purple", {"#8b5cf6", "#ede9fe", "#5b21b6"}},
        {"green", {"#22c55e", "#dcfce7", "#166534"}},
        {"red", {"#ef4444", "#fee2e2", "#991b1b"}},
    };
    return colors;
}

} // namespace constants
