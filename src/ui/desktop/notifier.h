#pragma once

#include <QObject>
#include <QString>
#include <memory>

class QSystemTrayIcon;

// Desktop notifications: the freedesktop notification service over D-Bus on
// Linux (it says which one was clicked), the tray icon's balloon elsewhere.
// One file per platform, chosen in CMake.
class DesktopNotifier : public QObject {
    Q_OBJECT
  public:
    using QObject::QObject;

    // Shows one notification; `order_id` 0 for one about no order.
    virtual void notify(qint64 order_id, const QString& title, const QString& body) = 0;

  signals:
    // A notification was clicked: its order id, 0 for one about no order, or
    // -1 when the platform does not say which.
    void clicked(qint64 order_id);
};

// The platform's notifier. `tray` is the icon the balloons come from where
// the platform shows them that way.
std::unique_ptr<DesktopNotifier> make_desktop_notifier(QSystemTrayIcon* tray);
