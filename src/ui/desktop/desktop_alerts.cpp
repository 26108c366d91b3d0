/*
 * Draws the operator to new orders and to a lost session through the tray icon, desktop
 * notifications, the window's attention request and, for the session, a sound. The constructor
 * builds the tray icon, its menu and the notifier, and ties their clicks to the signals
 * open_requested, quit_requested and order_wanted. Without a tray those parts are not created, and
 * the later methods test for them, while attention and sound still work.
 */
#include "ui/desktop/desktop_alerts.h"

#include "ui/desktop/attention.h"
#include "ui/desktop/notifier.h"
#include "utils/format.h"
#include "utils/logging.h"
#include "utils/sound.h"

#include <QApplication>
#include <QIcon>
#include <QMenu>
#include <QSystemTrayIcon>
#include <QWidget>

DesktopAlerts::DesktopAlerts(QWidget* window, bool tray_available, QObject* parent)
    : QObject(parent), _window(window) {
    if (!tray_available) {
        qCInfo(lcMainWindow,
               "Sem área de notificação: sem ícone na bandeja nem avisos na área de trabalho");
        return;
    }
    _tray = new QSystemTrayIcon(this);
    QIcon icon = QApplication::windowIcon();
    if (icon.isNull())
        icon = QIcon(QStringLiteral(":/icons/korvana-ruvara.png"));
    _tray->setIcon(icon);
    // The tray icon does not take ownership of its context menu, so the class holds it.
    _menu = std::make_unique<QMenu>();
    connect(_menu->addAction(QStringLiteral("Abrir")), &QAction::triggered, this,
            &DesktopAlerts::open_requested);
    connect(_menu->addAction(QStringLiteral("Sair")), &QAction::triggered, this,
            &DesktopAlerts::quit_requested);
    _tray->setContextMenu(_menu.get());
    connect(_tray, &QSystemTrayIcon::activated, this,
            [this](QSystemTrayIcon::ActivationReason reason) {
                // A single or double click opens the window; other reasons, such as the request
                // for the context menu, are left alone.
                if (reason == QSystemTrayIcon::Trigger || reason == QSystemTrayIcon::DoubleClick)
                    emit open_requested();
            });
    _tray->setToolTip(tool_tip_text(0));
    // Made from the tray icon, so the icon has to exist first.
    _notifier = make_desktop_notifier(_tray);
    connect(_notifier.get(), &DesktopNotifier::clicked, this, &DesktopAlerts::_on_clicked);
    _tray->show();
}

// Defined here, where QMenu and the notifier are complete types, as their owning pointers need in
// order to delete them.
DesktopAlerts::~DesktopAlerts() = default;

QString DesktopAlerts::tool_tip_text(int new_count) {
    return QStringLiteral("Korvana Ruvara — %1 pedido(s) em Novos").arg(new_count);
}

QString DesktopAlerts::order_title(const Order& order) {
    return QStringLiteral("Novo pedido #%1").arg(order.id);
}

QString DesktopAlerts::order_body(const Order& order) {
    return QStringLiteral("%1 — %2").arg(text_or_empty(order.customer_name),
                                         format::brl(order.total));
}

QString DesktopAlerts::session_lost_title() {
    return QStringLiteral("Sessão expirada — entre novamente");
}

QString DesktopAlerts::tool_tip() const {
    return tool_tip_text(_new_count);
}

void DesktopAlerts::set_new_count(int count) {
    if (count == _new_count)
        return;
    _new_count = count;
    if (_tray)
        _tray->setToolTip(tool_tip());
}

void DesktopAlerts::new_orders(const std::vector<OrderPtr>& orders) {
    if (orders.empty())
        return;
    // Comes before the notification checks, so the window asks for attention even with
    // notifications off or no tray.
    if (_window && !_window->isActiveWindow())
        attention::request(_window);
    // Looks through the whole list, including orders past the notification limit, and before the
    // early return below. _newest only goes up, whatever order the list is in.
    for (const OrderPtr& order : orders)
        if (order && order->id > _newest)
            _newest = order->id;
    if (!_notifier || !_notify)
        return;
    int shown = 0;
    // Orders beyond MAX_PER_POLL get no notification of their own.
    for (const OrderPtr& order : orders) {
        if (!order || shown++ >= MAX_PER_POLL)
            break;
        _notifier->notify(order->id, order_title(*order), order_body(*order));
    }
}

void DesktopAlerts::session_lost() {
    notification_sound().play();
    if (_window && !_window->isActiveWindow())
        attention::request(_window);
    // Id 0 stands for no order: a click on this notice opens the window and asks for no order.
    if (_notifier && _notify)
        _notifier->notify(0, session_lost_title(), QString());
}

void DesktopAlerts::_on_clicked(qint64 order_id) {
    emit open_requested();
    // A negative id names no particular order, so the newest one seen stands in: after orders 1047
    // and 1048, a click reported as -1 asks for 1048.
    if (order_id < 0)
        order_id = _newest;
    if (order_id > 0)
        emit order_wanted(order_id);
}
