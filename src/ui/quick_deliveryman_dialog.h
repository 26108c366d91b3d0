#pragma once

#include "api/models.h"

#include <QDialog>

class ApiClient;
class ThermalPrinter;

// Filled in by the dialogs work.
class QuickDeliverymanDialog : public QDialog {
    Q_OBJECT
public:
    QuickDeliverymanDialog(ApiClient& api, QWidget* parent = nullptr);
};
