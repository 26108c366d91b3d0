/*
 * Constructs the dialog by handing only the parent to QDialog.
 */
#include "ui/dispatch_dialog.h"

DispatchDialog::DispatchDialog(OrderPtr, ApiClient&, QWidget* parent) : QDialog(parent) {}
