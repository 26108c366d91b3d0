#pragma once

#include <QDateTime>
#include <QMap>
#include <QSettings>
#include <QString>
#include <QStringList>
#include <memory>
#include <optional>
#include <vector>

namespace constants {

// Service base URL: KORVANA_BASE_URL taken verbatim when present, else the
// public default. Read once, on first use (main() calls it first thing).
const QString& BASE_URL();

inline const QString USER_AGENT = QStringLiteral("Velquorin/2.0");
inline constexpr int POLL_INTERVAL_MS = 15000;
inline constexpr int AUTO_PRINT_INTERVAL_MS = 5000;
// The cards' ages move on with this period, between polls.
inline constexpr int AGE_REFRESH_MS = 30000;
// How often the repeating chime looks whether it is due.
inline constexpr int ALERT_CHECK_MS = 1000;

// Endpoint table: key -> BASE_URL + path.
const QMap<QString, QString>& API();

// Workstation settings store.
inline const QString SETTINGS_ORGANIZATION = QStringLiteral("Korvana");
inline const QString SETTINGS_APPLICATION = QStringLiteral("DorozuRozarez");
inline const QString KEY_AUTO_ACCEPT = QStringLiteral("auto_accept/enabled");
inline const QString KEY_PRINTER_NAME = QStringLiteral("printer/name");
inline const QString KEY_PAPER_WIDTH = QStringLiteral("printer/paper_width");
inline const QString KEY_CODE_PAGE = QStringLiteral("printer/code_page");
// Whether this station prints accepted orders by itself (on unless unchecked).
inline const QString KEY_PRINTER_AUTO = QStringLiteral("printer/auto");
// How many copies of each order the printer prints (1 to 5), and which
// ticket: "receipt" (the whole receipt) or "kitchen" (no amounts).
inline const QString KEY_PRINTER_COPIES = QStringLiteral("printer/copies");
inline const QString KEY_PRINTER_TICKET = QStringLiteral("printer/ticket");
// "system" (a printer of the operating system, by name) or "network" (a
// raw port at printer/address, "host:port"; the name is then that address).
inline const QString KEY_PRINTER_KIND = QStringLiteral("printer/kind");
inline const QString KEY_PRINTER_ADDRESS = QStringLiteral("printer/address");
// The station's other printers: an array of the same fields without the
// "printer/" prefix.
inline const QString KEY_EXTRA_PRINTERS = QStringLiteral("printers/extra");
// Repeat the chime while an order waits unaccepted (off unless chosen).
inline const QString KEY_REPEAT_ALERT = QStringLiteral("alerts/repeat");

// Opens the settings store afresh, as every reader and writer does.
std::unique_ptr<QSettings> open_settings();

// The station's preferences ("Preferências") and the e-mail of the last
// successful sign-in (never the password).
inline const QString KEY_BOARD_ORDER = QStringLiteral("board/order");          // arrival, newest_first, oldest_first
inline const QString KEY_DESKTOP_ALERTS = QStringLiteral("alerts/desktop");    // default true
inline const QString KEY_CLOSE_TO_TRAY = QStringLiteral("window/close_to_tray"); // default false
inline const QString KEY_LOGIN_EMAIL = QStringLiteral("login/email");
// The keys the program reads from the store.
const QStringList& SETTINGS_KEYS();

// A settings file that could not be read, and where it was put.
struct SettingsSetAside {
    QString file;
    QString moved_to;
};
// Where the store is a file (not the Windows registry): a file that is not
// blank but cannot be read, or holds none of SETTINGS_KEYS, is moved aside,
// time-stamped, and logged at warning level with both paths, so that the
// program starts with the defaults instead of overwriting it. To run before
// anything writes to the store. Nothing when the file is sound, absent or
// blank, or could not be moved (logged too).
std::optional<SettingsSetAside> set_aside_unreadable_settings(const QDateTime& now);

// Board columns, left to right.
struct ColumnDef {
    QString key;
    QString label;
    QStringList statuses;
    QString accent;
};
const std::vector<ColumnDef>& COLUMN_DEFS();

struct AccentColor {
    QString dot;
    QString badge_bg;
    QString badge_text;
};
const QMap<QString, AccentColor>& ACCENT_COLORS();

} // namespace constants
