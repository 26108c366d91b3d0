#pragma once

#include "api/models.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <memory>
#include <vector>

class DesktopNotifier;
class QAction;
class QMenu;
class QSystemTrayIcon;
class QWidget;

// Heard and seen when nobody looks at the station: on a new-order chime the
// window asks for attention while it is not the active one; where the
// desktop has a tray, the program's icon sits there (its tool tip counts the
// new orders, its menu opens or ends the program, a click brings the window
// up) and each new order and a lost session get a desktop notification.
// Without a tray nothing of the tray shows and nothing fails.
class DesktopAlerts : public QObject {
    Q_OBJECT
  public:
    // `window`: the one that asks for attention and that a click brings up.
    // `tray_available`: as QSystemTrayIcon::isSystemTrayAvailable() says.
    DesktopAlerts(QWidget* window, bool tray_available, QObject* parent);
    ~DesktopAlerts() override;

    bool has_tray() const { return _tray != nullptr; }
    QSystemTrayIcon* tray() const { return _tray; }
    QMenu* tray_menu() const { return _menu.get(); }

    // "Avisos na área de trabalho".
    void set_notifications_enabled(bool on) { _notify = on; }
    bool notifications_enabled() const { return _notify; }

    // The poll's sound moment, with the new orders that rang.
    void new_orders(const std::vector<OrderPtr>& orders);
    // The session was lost: one notification and the chime.
    void session_lost();
    // How many orders "Novos" holds now.
    void set_new_count(int count);
    QString tool_tip() const;

    // At most this many notifications for one poll (the first poll after a
    // start counts every pending order as new).
    static constexpr int MAX_PER_POLL = 5;

    // The texts, as plain functions.
    static QString tool_tip_text(int new_count);
    static QString order_title(const Order& order);
    static QString order_body(const Order& order);
    static QString session_lost_title();

  signals:
    // The tray's "Abrir", a click on the icon or on a notification.
    void open_requested();
    // The tray's "Sair".
    void quit_requested();
    // A notification of an order was clicked (or, where the platform does
    // not say which, the newest order announced).
    void order_wanted(qint64 order_id);

  private:
    void _on_clicked(qint64 order_id);

    QPointer<QWidget> _window;
    QSystemTrayIcon* _tray = nullptr;
    std::unique_ptr<QMenu> _menu;
    std::unique_ptr<DesktopNotifier> _notifier;
    bool _notify = true;
    int _new_count = 0;
    qint64 _newest = 0;
};
