/*
 * Constructs the dialog as a QDialog under the given parent.
 */
#include "ui/printer_dialog.h"

PrinterDialog::PrinterDialog(ThermalPrinter&, QWidget* parent) : QDialog(parent) {}
