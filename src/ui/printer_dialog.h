#pragma once

#include "api/models.h"

#include <QDialog>

class ApiClient;
class ThermalPrinter;

// Filled in by the dialogs work.
class PrinterDialog : public QDialog {
    Q_OBJECT
public:
    PrinterDialog(ThermalPrinter& printer, QWidget* parent = nullptr);
};
