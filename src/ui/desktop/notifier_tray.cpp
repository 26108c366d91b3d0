#include "ui/desktop/notifier.h"

#include <QPointer>
#include <QSystemTrayIcon>

namespace {

// The tray icon's balloon: the platform shows one at a time, so a click is
// on the last one shown.
class TrayNotifier : public DesktopNotifier {
  public:
    explicit TrayNotifier(QSystemTrayIcon* tray) : _tray(tray) {
        if (_tray)
            connect(_tray, &QSystemTrayIcon::messageClicked, this, [this] { emit clicked(_last); });
    }

    void notify(qint64 order_id, const QString& title, const QString& body) override {
        if (!_tray)
            return;
        _last = order_id;
        // The program's own icon: no system icon to fetch (and fail to, under wine).
        _tray->showMessage(title, body, _tray->icon(), 15000);
    }

  private:
    QPointer<QSystemTrayIcon> _tray;
    qint64 _last = -1;
};

} // namespace

std::unique_ptr<DesktopNotifier> make_desktop_notifier(QSystemTrayIcon* tray) {
    return std::make_unique<TrayNotifier>(tray);
}
