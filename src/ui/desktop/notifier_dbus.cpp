/*
 * Sends each notification to the session bus and turns the service's click signals back into order
 * ids. notify() makes an asynchronous call, and its reply brings the id under which the order is
 * remembered. A click looks that id up and emits clicked(); a closed notification drops its entry.
 * Without a session bus nothing is sent and nothing fails.
 */
#include "ui/desktop/notifier.h"
#include "utils/logging.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QHash>
#include <QVariantMap>

namespace {

const QString SERVICE = QStringLiteral("org.freedesktop.Notifications");
const QString PATH = QStringLiteral("/org/freedesktop/Notifications");
const QString INTERFACE = QStringLiteral("org.freedesktop.Notifications");
// The action key sent with each notification and expected back in ActionInvoked; the service uses
// it for a click on the notification itself.
const QString OPEN_ACTION = QStringLiteral("default");

// The freedesktop notification service: the server's id of each notification
// is kept with its order, so a click says which order it was.
class DBusNotifier : public DesktopNotifier {
    Q_OBJECT
  public:
    DBusNotifier() {
        QDBusConnection bus = QDBusConnection::sessionBus();
        if (!bus.isConnected())
            return;
        // Connected by name, so the SLOT texts must match the private slots' signatures exactly; a
        // renamed slot still compiles but no longer receives clicks.
        bus.connect(SERVICE, PATH, INTERFACE, QStringLiteral("ActionInvoked"), this,
                    SLOT(_on_action(uint, QString)));
        bus.connect(SERVICE, PATH, INTERFACE, QStringLiteral("NotificationClosed"), this,
                    SLOT(_on_closed(uint, uint)));
    }

    void notify(qint64 order_id, const QString& title, const QString& body) override {
        QDBusConnection bus = QDBusConnection::sessionBus();
        if (!bus.isConnected())
            return;
        QDBusMessage call =
            QDBusMessage::createMethodCall(SERVICE, PATH, INTERFACE, QStringLiteral("Notify"));
        QVariantMap hints;
        hints.insert(QStringLiteral("desktop-entry"), QStringLiteral("korvana-ruvara"));
        hints.insert(QStringLiteral("category"), QStringLiteral("im.received"));
        // The argument types must match the Notify method: 0u is an unsigned id meaning "replace
        // none", and -1 leaves the display time to the service.
        call << QStringLiteral("Korvana Ruvara") << 0u << QStringLiteral("korvana-ruvara") << title
             << body << QStringList{OPEN_ACTION, QStringLiteral("Abrir")} << hints << -1;
        // Asynchronous: the UI thread never waits for the service.
        auto* watcher = new QDBusPendingCallWatcher(bus.asyncCall(call), this);
        connect(watcher, &QDBusPendingCallWatcher::finished, this, [this, watcher, order_id] {
            const QDBusPendingReply<uint> reply = *watcher;
            watcher->deleteLater();
            if (reply.isError()) {
                qCWarning(lcMainWindow, "Aviso na área de trabalho recusado: %s",
                          qUtf8Printable(reply.error().message()));
                return;
            }
            // The id is known only now, so the order is captured by the lambda until the reply
            // arrives.
            _orders.insert(reply.value(), order_id);
        });
    }

  private slots:
    // The service's signals can also concern other programs' notifications; an id not in the table
    // is ignored. A notification about no order is in the table with 0, so its click is still
    // emitted.
    void _on_action(uint id, const QString& action) {
        const auto it = _orders.constFind(id);
        if (it == _orders.constEnd() || action != OPEN_ACTION)
            return;
        emit clicked(it.value());
    }
    void _on_closed(uint id, uint) { _orders.remove(id); }

  private:
    QHash<uint, qint64> _orders;
};

} // namespace

std::unique_ptr<DesktopNotifier> make_desktop_notifier(QSystemTrayIcon*) {
    return std::make_unique<DBusNotifier>();
}

#include "notifier_dbus.moc"
