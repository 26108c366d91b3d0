/*
 * Constructs the dialog as a QDialog under the given parent.
 */
#include "ui/order_detail_dialog.h"

OrderDetailDialog::OrderDetailDialog(OrderPtr, QWidget* parent) : QDialog(parent) {}
