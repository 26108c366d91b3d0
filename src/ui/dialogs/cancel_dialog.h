#pragma once

#include "api/models.h"

#include <QDialog>
#include <QString>
#include <vector>

class ApiRunner;
class QCheckBox;
class QComboBox;
class QPushButton;
class QTextEdit;

// Cancelling an order: a reason from a fixed list (the last one written out)
// and an explicit confirmation before anything reaches the service.
class CancelDialog : public QDialog {
    Q_OBJECT
public:
    struct Reason {
        QString code;   // sent to the service
        QString label;  // shown to the operator
    };
    static const std::vector<Reason> CANCEL_REASONS;

    CancelDialog(OrderPtr order, ApiRunner& api, QWidget* parent = nullptr);

    OrderPtr order;

    QComboBox* reason_combo = nullptr;
    QTextEdit* custom_reason = nullptr;
    QCheckBox* confirm_check = nullptr;
    QPushButton* back_btn = nullptr;
    QPushButton* confirm_btn = nullptr;

private:
    void _on_reason_changed();
    void _update_confirm_button();
    void _do_cancel();

    ApiRunner& _api;
    bool _sending = false; // the cancellation's request is under way
};
