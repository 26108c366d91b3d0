// The main window on a counter laptop: the offscreen screen here is the
// 1366 x 728 a 1366 x 768 screen leaves free above a 40 px task bar.

#include "support/board_shop.h"
#include "support/window_test.h"
#include "support/settle.h"

#include "api/client.h"
#include "ui/board/kanban_column.h"
#include "ui/main_window.h"
#include "ui/board/board_fill.h"
#include "ui/board/board_keyboard.h"
#include "ui/shift/auto_print.h"
#include "ui/shift/board_poll.h"
#include "ui/shift/card_actions.h"
#include "ui/shift/print_status.h"
#include "ui/shift/repeat_chime.h"
#include "ui/shift/session_recovery.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QLineEdit>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QScreen>
#include <QTimer>

namespace {
using board_shop::g_shop;

// Maps the widget's top-left corner into the window's coordinates, so the result can be compared
// with the window's own rect. mapTo needs the window to be an ancestor of the widget.
QRect in_window(const QWidget* w, const QWidget* window) {
    return QRect(w->mapTo(window, QPoint(0, 0)), w->size());
}
} // namespace

TEST(WindowOnASmallScreen, OpensMaximisedWithTheHeaderAndEveryColumnInside) {
    // The limits below are worked out for this screen size, so the test stops here if the platform
    // offers another one.
    ASSERT_EQ(QGuiApplication::primaryScreen()->availableGeometry().size(), QSize(1366, 728));
    g_shop->set_orders(Json::array({order_record(1), order_record(2, "accepted"), order_record(3, "ready"),
                                    order_record(4, "delivery")}));
    MainWindow w(std::make_shared<ApiClient>());
    window_test::stop_poll_timers(w);
    settle(w);  // the shop's state at start
    EXPECT_TRUE(w.windowState() & Qt::WindowMaximized);
    // The minimum has to stay within 1366 - 8 = 1358 by 728 - 40 = 688. A width of 1200 already
    // fits and must be left alone.
    EXPECT_LE(w.minimumWidth(), 1366 - 8);
    EXPECT_LE(w.minimumHeight(), 728 - 40);
    EXPECT_EQ(w.minimumWidth(), 1200) << "the width still fits: only the height shrinks";

    w.show();
    w.board_poll().poll();
    settle(w);
    QApplication::processEvents();
    // A card in the delivery column shows that the poll has filled the board, so the geometry
    // below is not measured on an empty one.
    ASSERT_EQ(w.frame().columns.value("delivery")->cards.size(), 1);
    const QRect window = w.rect();
    // Checked before containment: a window taller than the screen would still contain all its
    // parts.
    ASSERT_LE(w.height(), 728);
    const QWidget* header_and_search[] = {w.frame().status_label, w.frame().printer_btn, w.frame().toggle_button, w.frame().search_input,
                                          w.frame().refresh_btn};
    for (const QWidget* part : header_and_search)
        EXPECT_TRUE(window.contains(in_window(part, &w))) << part->metaObject()->className();
    for (KanbanColumn* column : std::as_const(w.frame().columns)) {
        const QRect r = in_window(column, &w);
        EXPECT_TRUE(window.contains(r)) << column->objectName().toStdString() << " at " << r.x() << ","
                                        << r.y() << " " << r.width() << "x" << r.height();
        // Containment alone would also pass for a column squeezed to almost no height.
        EXPECT_GE(column->scroll_area->viewport()->height(), 130) << "room for a card, the rest scrolls";
    }
}
