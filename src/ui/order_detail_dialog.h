#pragma once

#include "api/models.h"

#include <QDialog>

class ApiClient;
class ThermalPrinter;

// Filled in by the dialogs work.
class OrderDetailDialog : public QDialog {
    Q_OBJECT
public:
    OrderDetailDialog(OrderPtr order, QWidget* parent = nullptr);
};
