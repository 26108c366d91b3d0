/*
 * Constructs the dialog as a plain QDialog, handing its parent on.
 */
#include "ui/cancel_dialog.h"

CancelDialog::CancelDialog(OrderPtr, ApiClient&, QWidget* parent) : QDialog(parent) {}
