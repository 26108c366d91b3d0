#pragma once

#include "api/models.h"

#include <QFrame>

// Filled in by the board work.
class OrderCard : public QFrame {
    Q_OBJECT
public:
    explicit OrderCard(OrderPtr order, QWidget* parent = nullptr);
    OrderPtr order;
};
