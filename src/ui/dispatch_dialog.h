#pragma once

#include "api/models.h"

#include <QDialog>
#include <optional>
#include <utility>

class ApiRunner;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QVBoxLayout;

// Handing a ready delivery order to a courier. The shop's couriers are
// listed from the service; when it lists none, a courier id can be typed.
class DispatchDialog : public QDialog {
    Q_OBJECT
public:
    DispatchDialog(OrderPtr order, ApiRunner& api, QWidget* parent = nullptr);

    OrderPtr order;

    QComboBox* dm_combo = nullptr;      // entries carry a courier id, or none
    QLabel* status_label = nullptr;
    QPushButton* quick_btn = nullptr;   // "+ Novo Entregador"
    QPushButton* cancel_btn = nullptr;
    QPushButton* dispatch_btn = nullptr;
    QLabel* manual_label = nullptr;     // present once the manual field is shown
    QLineEdit* manual_input = nullptr;

    // A typed courier id: trimmed, an optional sign and digits only.
    static std::optional<qint64> _parse_manual_id(const QString& text);

private:
    void _load_deliverymen();
    void _show_deliverymen(const Json& result);
    void _add_manual_input();
    void _quick_create();
    void _do_dispatch();

    ApiRunner& _api;
    QVBoxLayout* _layout = nullptr;
    std::pair<bool, bool> _enabled_before_load; // the list's, the dispatch button's
};
