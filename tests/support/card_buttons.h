#pragma once

// The strip's buttons are drawn by their card, not widgets of their own:
// tests find them on the card.

#include "ui/board/order_card.h"

#include <QString>

// The card's shown button with `text`, or null.
inline CardButton* card_button(const OrderCard* card, const QString& text) {
    if (!card) return nullptr;
    for (CardButton* button : card->buttons())
        if (button->text() == text) return button;
    return nullptr;
}

inline CardButton* card_button(const OrderCard* card, const char* text) {
    return card_button(card, QString::fromUtf8(text));
}
