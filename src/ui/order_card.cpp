/*
 * Moves the given order pointer into the card's public member.
 */
#include "ui/order_card.h"

OrderCard::OrderCard(OrderPtr o, QWidget* parent) : QFrame(parent), order(std::move(o)) {}
