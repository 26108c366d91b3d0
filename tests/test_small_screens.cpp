// The window and the dialogs on the screen this run gives them (CTest runs
// this program on a counter's 1920 x 1080, on a 1366 x 768 laptop at 125 %
// (QT_SCALE_FACTOR=1.25: 1093 x 614 logical pixels) and on 1024 x 600):
// everything on screen, nothing overlapping, long names cut with "...", the
// dialogs within the free height; and where the usual window fits, the
// usual sizes.

#include "support/board_shop.h"
#include "support/settle.h"
#include "support/window_test.h"

#include "api/api_runner.h"
#include "api/client.h"
#include "ui/board/kanban_column.h"
#include "ui/board/order_card.h"
#include "ui/dialogs/cancel_dialog.h"
#include "ui/dialogs/dispatch_dialog.h"
#include "ui/dialogs/login_dialog.h"
#include "ui/dialogs/order_detail_dialog.h"
#include "ui/dialogs/printer_dialog.h"
#include "ui/dialogs/quick_deliveryman_dialog.h"
#include "ui/main_window.h"
#include "ui/common/window_fit.h"
#include "ui/shift/board_poll.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <QVBoxLayout>

namespace {

using board_shop::g_shop;

// The rectangle of a widget in the coordinates of the window, which must be one of its ancestors
// for mapTo() to work. Rectangles of widgets with different parents can be compared this way.
QRect in_window(const QWidget* w, const QWidget* window) { return QRect(w->mapTo(window, QPoint(0, 0)), w->size()); }

// The screen without the space the desktop reserves for panels, in logical pixels, so a scale
// factor is already counted in.
QRect available() { return QGuiApplication::primaryScreen()->availableGeometry(); }

// The usual window (1400 x 850) fits this screen.
bool usual_size_fits() { return available().width() >= 1400 && available().height() >= 850; }

std::string where(const QRect& r) {
    return std::to_string(r.x()) + "," + std::to_string(r.y()) + " " + std::to_string(r.width()) + "x" +
           std::to_string(r.height());
}

// Every column busy: long names, couriers, badges.
Json busy_board() {
    // Twelve orders go round the four stages, three to a column. The even ones, in pending and
    // ready, get one unbroken word of wide letters; the odd ones get a name with spaces to break
    // at. Orders 0, 3, 6 and 9 are unpaid, which puts one unpaid order in each column.
    Json records = Json::array();
    const char* stages[] = {"pending", "accepted", "ready", "delivery"};
    for (int i = 0; i < 12; ++i) {
        Json r = order_record(1000 + i, stages[i % 4], "pix",
                              i % 2 ? "Maximiliano Wenceslau Bragança Albuquerque" : "WWWWWWWWWWWWWWWWWWWWWWWWWW");
        r["payment_status"] = i % 3 ? "paid" : "pending";
        r["deliveryman_name"] = "Wolfgang Amadeus";
        r["created_at"] = "2026-01-01 11:00:00";
        records.push_back(r);
    }
    return records;
}

class SmallScreens : public ::testing::Test {
protected:
    void SetUp() override {
        // The settings and the shop outlive a single test, so both are put back before each one; a
        // saved window size or old orders would change the layout measured.
        window_test::forget_settings_and_prints();
        g_shop->reset();
    }
};

TEST_F(SmallScreens, TheBoardFitsItsScreenAndNothingOverlaps) {
    std::printf("screen %s, scale %s\n", where(available()).c_str(), qgetenv("QT_SCALE_FACTOR").constData());
    g_shop->set_orders(busy_board());
    MainWindow w(std::make_shared<ApiClient>());
    // With the timers stopped the board loads when the test calls poll(), and no refresh moves the
    // cards while they are measured.
    window_test::stop_poll_timers(w);
    w.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&w));
    w.board_poll().poll();
    settle(w);
    QApplication::processEvents();

    // The expected minimum follows from the screen: the usual width where 1400 x 850 fits, the
    // narrow one elsewhere. The test works this out from the screen itself and does not ask the
    // window.
    const int column_minimum = usual_size_fits() ? KanbanColumn::MIN_WIDTH : KanbanColumn::NARROW_MIN_WIDTH;
    if (usual_size_fits()) {
        // Nothing changes where the window fits.
        EXPECT_FALSE(w.windowState() & Qt::WindowMaximized);
        EXPECT_EQ(w.size(), QSize(1400, 850));
        EXPECT_EQ(w.minimumSize(), QSize(1200, 750));
    }
    // At 125 % the maximised window's 1366 device pixels read as 1094 logical
    // ones, the screen's as 1093: a pixel of rounding either way.
    EXPECT_TRUE(available().adjusted(-1, -1, 1, 1).contains(w.frameGeometry()))
        << where(w.frameGeometry()) << " in " << where(available());

    const QRect window = w.rect();
    // The casts give the list a single element type, as the controls are of different classes.
    for (const QWidget* part : {static_cast<QWidget*>(w.frame().status_label), static_cast<QWidget*>(w.frame().printer_btn),
                                static_cast<QWidget*>(w.frame().toggle_button),
                                static_cast<QWidget*>(w.frame().search_input),
                                static_cast<QWidget*>(w.frame().refresh_btn)})
        EXPECT_TRUE(window.contains(in_window(part, &w))) << part->metaObject()->className();

    auto* board = w.findChild<QScrollArea*>(QStringLiteral("board-scroll"));
    ASSERT_NE(board, nullptr);
    EXPECT_FALSE(board->horizontalScrollBar()->isVisible()) << "the four columns share the width";
    std::vector<QRect> columns;
    for (const auto& def : constants::COLUMN_DEFS()) {
        KanbanColumn* column = w.frame().columns.value(def.key);
        SCOPED_TRACE(def.key.toStdString());
        EXPECT_EQ(column->minimumWidth(), column_minimum);
        EXPECT_GE(column->width(), column_minimum);
        const QRect r = in_window(column, &w);
        EXPECT_TRUE(window.contains(r)) << where(r);
        // Each column is compared with the ones before it, which covers every pair. Columns that
        // touch without sharing a pixel do not intersect.
        for (const QRect& other : columns) EXPECT_FALSE(other.intersects(r)) << where(other) << " and " << where(r);
        columns.push_back(r);

        // Each card within its column's view, the cards one below the other.
        const QWidget* view = column->scroll_area->viewport();
        EXPECT_GE(view->height(), 130) << "room for a card, the rest scrolls";
        // Starting at -1 lets the first card sit at 0. bottom() is the last row inside a
        // rectangle, so a card at 0 with a height of 130 ends at 129 and the next may start at
        // 130.
        int below = -1;
        const auto cards = column->cards_in_layout_order();
        ASSERT_FALSE(cards.empty());
        for (OrderCard* card : cards) {
            const QRect c = QRect(card->mapTo(view, QPoint(0, 0)), card->size());
            EXPECT_GE(c.left(), 0) << card->order->id;
            // right() is the last column inside the rectangle, hence the width less one. The lower
            // edge is not checked, because cards further down are reached by scrolling.
            EXPECT_LE(c.right(), view->width() - 1) << card->order->id << " " << where(c);
            EXPECT_GT(c.top(), below) << card->order->id;
            below = c.bottom();
            // Every part of the card within the card.
            for (const QWidget* part : card->findChildren<QWidget*>()) {
                // Direct children alone are checked, because pos() is relative to the parent and
                // compares with the card's own rectangle for them only. Hidden parts may have any
                // geometry.
                if (!part->isVisibleTo(card) || part->parentWidget() != card) continue;
                EXPECT_TRUE(card->rect().contains(QRect(part->pos(), part->size())))
                    << card->order->id << " " << part->objectName().toStdString() << " " << where(part->geometry());
            }
            // The name and the courier are cut to the card, the whole in the tool tip.
            for (CardText* label : {card->customer_label, card->deliveryman_label()}) {
                const QString painted = label->painted_text();
                // Measures the text as painted, dots included, in the label's own font.
                EXPECT_LE(label->fontMetrics().horizontalAdvance(painted), label->contentsRect().width())
                    << painted.toStdString();
                if (painted != label->text()) {
                    EXPECT_TRUE(painted.endsWith(QStringLiteral("..."))) << painted.toStdString();
                    EXPECT_FALSE(label->toolTip().isEmpty());
                }
            }
            // A name that fits may go without a tool tip, but if there is one it must be the full
            // name.
            EXPECT_TRUE(card->customer_label->toolTip().isEmpty() ||
                        card->customer_label->toolTip() == *card->order->customer_name);
        }
    }
}

TEST_F(SmallScreens, BelowFourNarrowColumnsTheBoardScrollsSideways) {
    if (usual_size_fits()) GTEST_SKIP() << "the usual window keeps its minimum size";
    g_shop->set_orders(busy_board());
    MainWindow w(std::make_shared<ApiClient>());
    window_test::stop_poll_timers(w);
    w.show();
    // The window may have opened maximised, and its minimum may be wider than 800. The state and
    // the minimum are changed first, or the resize would not give the width asked for.
    w.setWindowState(Qt::WindowNoState);
    w.setMinimumSize(600, 400);
    w.resize(800, w.height());
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&w));
    w.board_poll().poll();
    settle(w);
    QApplication::processEvents();
    auto* board = w.findChild<QScrollArea*>(QStringLiteral("board-scroll"));
    ASSERT_NE(board, nullptr);
    EXPECT_TRUE(board->horizontalScrollBar()->isVisible());
    std::vector<QRect> columns;
    for (KanbanColumn* column : std::as_const(w.frame().columns)) {
        // Exactly the narrow minimum: when space runs out the columns stop shrinking and the board
        // scrolls instead.
        EXPECT_EQ(column->width(), KanbanColumn::NARROW_MIN_WIDTH);
        const QRect r = column->geometry();
        for (const QRect& other : columns) EXPECT_FALSE(other.intersects(r));
        columns.push_back(r);
    }
    // The last column is reached by scrolling.
    board->horizontalScrollBar()->setValue(board->horizontalScrollBar()->maximum());
    QApplication::processEvents();
    // Mapped again after the scrolling, as the column's place in the window has changed. All of it
    // must be in view, not just an edge.
    const QRect last = in_window(w.frame().columns.value(QStringLiteral("delivery")), &w);
    EXPECT_TRUE(w.rect().contains(last)) << where(last);
}

// Every dialog, opened over the window, stays within the free height.
TEST_F(SmallScreens, EveryDialogFitsTheFreeHeight) {
    MainWindow w(std::make_shared<ApiClient>());
    window_test::stop_poll_timers(w);
    w.show();
    settle(w);
    Json record = order_record(7, "ready", "pix", "Ana Lima");
    // Twenty more items make the order's detail taller than a plain order would.
    for (int i = 0; i < 20; ++i)
        record["items"].push_back(Json{{"id", i}, {"product_name", "Pizza " + std::to_string(i)}, {"quantity", 1},
                                       {"unit_price", "10,00"}, {"total_price", "10,00"}});
    const OrderPtr order = std::make_shared<Order>(Order::from_dict(record));

    // Declared after the window, so the dialogs are destroyed before it. Most of them have the
    // window as parent, and a parent deletes the children it still has, which would leave these
    // pointers to delete them a second time.
    std::vector<std::unique_ptr<QDialog>> dialogs;
    dialogs.push_back(std::make_unique<LoginDialog>());
    dialogs.push_back(std::make_unique<CancelDialog>(order, w.runner(), &w));
    dialogs.push_back(std::make_unique<DispatchDialog>(order, w.runner(), &w));
    dialogs.push_back(std::make_unique<QuickDeliverymanDialog>(w.runner(), &w));
    dialogs.push_back(std::make_unique<OrderDetailDialog>(order, &w));
    dialogs.push_back(std::make_unique<PrinterDialog>(w.shift().printer, w.runner(), &w));
    const int room = window_fit::dialog_room(available().height());
    for (auto& dialog : dialogs) {
        SCOPED_TRACE(dialog->metaObject()->className());
        // Taken before show(), for the check below that fitting leaves the size alone on a large
        // screen.
        const QSize before = dialog->size();
        dialog->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(dialog.get()));
        settle(w);
        EXPECT_LE(dialog->height(), room);
        EXPECT_TRUE(available().contains(dialog->frameGeometry())) << where(dialog->frameGeometry());
        // Whatever does not fit scrolls inside: no widget of the dialog
        // reaches below it.
        for (const QWidget* part : dialog->findChildren<QWidget*>()) {
            // Parts that are windows of their own have a place on the screen, not inside the
            // dialog.
            if (!part->isVisible() || part->isWindow()) continue;
            const QRect r = in_window(part, dialog.get());
            bool scrolled = false;
            // Walks up to the dialog looking for a scroll area. What lies inside one may map to a
            // point below the dialog's edge, since the scroll area clips it.
            for (const QWidget* up = part->parentWidget(); up && up != dialog.get(); up = up->parentWidget())
                scrolled |= qobject_cast<const QScrollArea*>(up) != nullptr;
            if (!scrolled) {
                EXPECT_LE(r.bottom(), dialog->height() - 1) << part->metaObject()->className();
            }
        }
        if (usual_size_fits()) {
            // Left as it was: its own size, no scroll area of the fit.
            EXPECT_EQ(dialog->findChild<QScrollArea*>(QStringLiteral("dialog-scroll")), nullptr);
            // The attribute tells that a size was set explicitly. Without it Qt picks the size
            // when the dialog is shown, so the size from before means nothing.
            if (dialog->testAttribute(Qt::WA_Resized)) {
                EXPECT_EQ(dialog->size(), before);
            }
        }
        dialog->hide();
    }
}

// A dialog whose content is taller than any of these screens: it takes the
// free height and its content scrolls, its last button reached by scrolling.
TEST_F(SmallScreens, ATallDialogsContentScrollsInside) {
    QDialog dialog;
    auto* layout = new QVBoxLayout(&dialog);
    auto* tall = new QLabel(QStringLiteral("conteúdo"), &dialog);
    // 1200 is more than the 1080 of the tallest screen used, so the content has to scroll on every
    // one of them, the large one included.
    tall->setMinimumHeight(1200);
    layout->addWidget(tall);
    auto* last = new QPushButton(QStringLiteral("Salvar"), &dialog);
    layout->addWidget(last);
    // Called once the content is in place and before the dialog is shown.
    window_fit::keep_on_screen(&dialog);
    dialog.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
    EXPECT_LE(dialog.height(), window_fit::dialog_room(available().height()));
    auto* scroll = dialog.findChild<QScrollArea*>(QStringLiteral("dialog-scroll"));
    ASSERT_NE(scroll, nullptr);
    // The button has moved into the scroll area but still belongs to the same dialog window.
    EXPECT_EQ(last->window(), &dialog);
    EXPECT_TRUE(scroll->widget()->isAncestorOf(last));
    scroll->ensureWidgetVisible(last);
    QApplication::processEvents();
    // Mapped to the viewport, the part of the scroll area that shows content, so the check holds
    // only if the whole button can be seen.
    const QRect seen(last->mapTo(scroll->viewport(), QPoint(0, 0)), last->size());
    EXPECT_TRUE(scroll->viewport()->rect().contains(seen)) << where(seen);
}

} // namespace
