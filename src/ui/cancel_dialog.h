#pragma once

#include "api/models.h"

#include <QDialog>

class ApiClient;
class ThermalPrinter;

// Filled in by the dialogs work.
class CancelDialog : public QDialog {
    Q_OBJECT
public:
    CancelDialog(OrderPtr order, ApiClient& api, QWidget* parent = nullptr);
};
