/*
 * Constructs the dialog as a QDialog under the given parent.
 */
#include "ui/quick_deliveryman_dialog.h"

QuickDeliverymanDialog::QuickDeliverymanDialog(ApiClient&, QWidget* parent) : QDialog(parent) {}
