/*
 * Holds the program's fixed tables and opens its settings store. The tables are function-local
 * statics, built on first call and returned by reference, so the endpoint table can rely on the
 * base URL being ready. The rest guards the settings file: at startup it is judged readable or
 * not, and an unreadable one is renamed out of the way so that its contents survive the program
 * starting with defaults.
 */
#include "utils/constants.h"

#include "utils/logging.h"

#include <QFile>
#include <QFileInfo>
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
        // The base is joined to each path as it stands, with no slash added or removed: an empty
        // base leaves "/login" alone.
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

const QStringList& SETTINGS_KEYS() {
    static const QStringList keys = {KEY_AUTO_ACCEPT, KEY_PRINTER_NAME, KEY_PAPER_WIDTH, KEY_CODE_PAGE,
                                     KEY_REPEAT_ALERT};
    return keys;
}

namespace {

// Empty content counts as blank too, since the loop then finds nothing to object to.
bool is_blank(const QByteArray& bytes) {
    for (const char c : bytes)
        if (c != ' ' && c != '\t' && c != '\n' && c != '\r') return false;
    return true;
}

// Why the file cannot serve as the store, or nothing when it can. The ini
// reader takes almost any bytes for keys, so a file is judged by whether it
// holds any key the program reads.
std::optional<QString> unreadable_because(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return file.errorString();
    // A blank file holds nothing worth keeping, so it passes as usable and isn't moved aside.
    if (is_blank(file.readAll())) return std::nullopt;
    file.close();
    const auto settings = open_settings();
    // The status tells only of access and format errors; a file that parses without either still
    // has to pass the key test below.
    switch (settings->status()) {
    case QSettings::NoError:
        break;
    case QSettings::AccessError:
        return QStringLiteral("sem acesso");
    case QSettings::FormatError:
        return QStringLiteral("formato inválido");
    }
    // One known key is enough to accept the file, so a partly damaged file that still yields one
    // stays in place.
    const QStringList keys = settings->allKeys();
    for (const QString& key : SETTINGS_KEYS())
        if (keys.contains(key)) return std::nullopt;
    return QStringLiteral("nenhuma configuração legível");
}

} // namespace

std::optional<SettingsSetAside> set_aside_unreadable_settings(const QDateTime& now) {
    // The registry (Windows) has no file: nothing to judge.
    const QString path = open_settings()->fileName();
    // Also ends here when the file doesn't exist yet, as on a first start.
    if (!QFileInfo(path).isFile()) return std::nullopt;
    const std::optional<QString> why = unreadable_because(path);
    if (!why) return std::nullopt;

    const QString stamp = now.toString(QStringLiteral("yyyyMMdd-HHmmss"));
    QString target = path + QStringLiteral(".ilegivel-") + stamp;
    // Two files set aside within the same second would share a name, so a counter is added until
    // the name is free: the stamp alone, then the stamp with "-2", then "-3".
    for (int n = 2; QFileInfo::exists(target); ++n)
        target = path + QStringLiteral(".ilegivel-%1-%2").arg(stamp).arg(n);
    // `QFile::rename` doesn't overwrite an existing target. On failure the file stays where it
    // was, and the caller gets the same empty answer as for a sound file, with only the log
    // telling them apart.
    if (!QFile::rename(path, target)) {
        qCWarning(lcMain, "Configurações ilegíveis (%s) em %s, e não puderam ser guardadas em %s",
                  qUtf8Printable(*why), qUtf8Printable(path), qUtf8Printable(target));
        return std::nullopt;
    }
    qCWarning(lcMain, "Configurações ilegíveis (%s) em %s; guardadas em %s. O programa começa com o padrão.",
              qUtf8Printable(*why), qUtf8Printable(path), qUtf8Printable(target));
    return SettingsSetAside{path, target};
}

// The order of the entries matters, because `ShiftView::show_board` takes its lists in this order.
// A column may gather several statuses: "accepted" and "preparation" both land in "Cozinha".
const std::vector<ColumnDef>& COLUMN_DEFS() {
    static const std::vector<ColumnDef> defs = {
        {"pending", QStringLiteral("Novos"), {"pending"}, "amber"},
        {"kitchen", QStringLiteral("Cozinha"), {"accepted", "preparation"}, "blue"},
        {"ready", QStringLiteral("Pronto"), {"ready"}, "emerald"},
        {"delivery", QStringLiteral("Em Rota"), {"delivery"}, "purple"},
    };
    return defs;
}

// The keys are the accent names used in `COLUMN_DEFS`, so a new accent there needs its entry here;
// "green" and "red" belong to no column.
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
