#pragma once

#include "api/models.h"

#include <QDialog>

class ApiRunner;
class QLineEdit;
class QPushButton;

// Registering a courier on the spot with a name and a WhatsApp number.
class QuickDeliverymanDialog : public QDialog {
    Q_OBJECT
public:
    QuickDeliverymanDialog(ApiRunner& api, QWidget* parent = nullptr);

    QLineEdit* name_input = nullptr;
    QLineEdit* phone_input = nullptr;
    QPushButton* cancel_btn = nullptr;
    QPushButton* save_btn = nullptr;

    // Once saved: the name as sent, and the courier record of the service's
    // answer (empty when the answer carries none).
    QString registered_name;
    Json registered_record = Json::object();

private:
    void _save();

    ApiRunner& _api;
};
