#pragma once

#include "api/models.h"

#include <QString>
#include <vector>

class QWidget;

// What the shift's controllers ask of the window that shows the shift. The
// main window implements it; a controller never reaches the window's widgets
// otherwise.
class ShiftView {
public:
    virtual ~ShiftView() = default;

    // The status line under the title.
    virtual void show_status(const QString& text, const QString& color) = 0;
    // The columns show these lists, in COLUMN_DEFS order (empty: no cards).
    virtual void show_board(const std::vector<std::vector<OrderPtr>>& lists) = 0;
    // What the search field holds now.
    virtual QString search_text() const = 0;
    // The card of this order has its buttons disabled while `busy`.
    virtual void show_busy(qint64 order_id, bool busy) = 0;
    // The widget that dialogs and message boxes open over.
    virtual QWidget* dialog_parent() = 0;
};
