#pragma once

#include "api/models.h"

#include <QFrame>

// One order on the board: a compact card of fixed height whose buttons
// depend on the order's status. It is filled once and never refreshed.
class OrderCard : public QFrame {
    Q_OBJECT
public:
    explicit OrderCard(OrderPtr order, QWidget* parent = nullptr);

    OrderPtr order;

signals:
    void accept_clicked(OrderPtr order);
    void cancel_clicked(OrderPtr order);
    void ready_clicked(OrderPtr order);
    void dispatch_clicked(OrderPtr order);
    void complete_clicked(OrderPtr order);
    void details_clicked(OrderPtr order);
    void print_clicked(OrderPtr order);
    void verify_payment_clicked(OrderPtr order);
};
