#pragma once

#include "api/models.h"

#include <QDialog>

class ApiClient;
class ThermalPrinter;

// Filled in by the dialogs work.
class DispatchDialog : public QDialog {
    Q_OBJECT
public:
    DispatchDialog(OrderPtr order, ApiClient& api, QWidget* parent = nullptr);
};
