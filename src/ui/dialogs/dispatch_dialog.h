#pragma once

#include "api/models.h"

#include <QDialog>
#include <optional>
#include <utility>
#include <vector>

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

    // One entry of the courier list as the dialog fills it.
    struct CourierEntry {
        QString text;
        std::optional<qint64> id;
    };
    // The entry of a courier just registered: the one carrying its id when
    // the service told it, else the last one listed under its name (the
    // newest of namesakes); -1 when the list does not hold it.
    static int _registered_entry(const std::vector<CourierEntry>& entries, const QString& name,
                                 std::optional<qint64> id);

private:
    void _load_deliverymen();
    void _show_deliverymen(const Json& result);
    void _add_manual_input();
    void _quick_create();
    void _do_dispatch();
    void _enable_dispatch(bool enabled);

    ApiRunner& _api;
    bool _dispatching = false; // the dispatch's request is under way
    QVBoxLayout* _layout = nullptr;
    std::pair<bool, bool> _enabled_before_load; // the list's, the dispatch button's
    // The courier registered before the load under way, to be selected.
    struct Registered {
        QString name;
        std::optional<qint64> id;
    };
    std::optional<Registered> _registered;
};
