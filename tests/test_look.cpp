// What the operator reads, as Qt resolves it from the style sheets and
// palettes: message boxes over the dark dialogs, the printer dialog's radio
// buttons, the detail dialog's boxes, scroll bars and combo lists, the card
// badges and the shop button. Against the sandbox shop and a private CUPS.
#include "api/api_runner.h"
#include "api/client.h"
#include "sandbox_server.h"
#include "services/printer.h"
#include "support/cups_fixture.h"
#include "support/modal_watcher.h"
#include "ui/dialogs/cancel_dialog.h"
#include "ui/dialogs/dispatch_dialog.h"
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
#include "ui/shift/store_switch.h"
#include "ui/board/order_card.h"
#include "ui/dialogs/order_detail_dialog.h"
#include "ui/dialogs/printer_dialog.h"
#include "ui/dialogs/quick_deliveryman_dialog.h"
#include "ui/common/styles.h"
#include "utils/constants.h"

#include <gtest/gtest.h>

#include <QAbstractItemView>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpression>
#include <QScrollArea>
#include <QScrollBar>
#include <QStyleOptionButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <functional>
#include <memory>

// GoogleTest finds PrintTo by argument-dependent lookup, so the overload has to sit in the
// namespace QString lives in, also when Qt is built inside one of its own. Without it a failed
// comparison would print a QString as a container, one QChar at a time.
QT_BEGIN_NAMESPACE
inline void PrintTo(const QString& text, std::ostream* out) { *out << '"' << text.toStdString() << '"'; }
QT_END_NAMESPACE

namespace {

sandbox::SandboxServer* g_shop = nullptr;
// The server in main() starts with these options and signed_in_client() logs in with the same
// ones, so the credentials agree.
const sandbox::Options SHOP_OPTIONS;

// A refused login does not stop here: ASSERT needs a void function, so EXPECT records the failure
// with the service's whole reply and the client is returned all the same.
std::shared_ptr<ApiClient> signed_in_client() {
    auto client = std::make_shared<ApiClient>();
    const Json result = client->login(QString::fromStdString(SHOP_OPTIONS.email),
                                      QString::fromStdString(SHOP_OPTIONS.password));
    EXPECT_TRUE(result.value("success", false)) << result.dump();
    return client;
}

// The printer dialog's background, against which the radio indicators are measured. That test also
// checks that the dialog really paints it.
const QColor WINDOW(0x0f, 0x17, 0x2a);

// The alpha of the pixel is dropped, so the result is opaque and compares equal to colours written
// as plain RGB.
QColor pixel_of(const QImage& image, const QPoint& at) { return QColor(image.pixel(at)); }

// ------------------------------------------------------------ message boxes

// The colours a message box reads in, as resolved for its parts.
struct BoxLook {
    QString title;
    QColor window, text, button, button_text, painted;

    // The title stays out of the comparison: the boxes say different things and need only look
    // alike. The test checks titles by themselves.
    bool operator==(const BoxLook& o) const {
        return window == o.window && text == o.text && button == o.button &&
               button_text == o.button_text && painted == o.painted;
    }
};

std::ostream& operator<<(std::ostream& out, const BoxLook& l) {
    return out << l.title.toStdString() << " window " << l.window.name().toStdString() << " text "
               << l.text.name().toStdString() << " button " << l.button.name().toStdString()
               << " button text " << l.button_text.name().toStdString() << " painted "
               << l.painted.name().toStdString();
}

// Polishing comes first because style sheet colours reach the palettes only then. A missing label
// or button gives an invalid QColor instead of a crash, as value(0) on an empty list is null.
// `painted` is a real pixel just inside the top left corner, so it can show a background that
// differs from what the palette claims.
BoxLook look_of(QMessageBox* box) {
    box->ensurePolished();
    auto* label = box->findChild<QLabel*>(QStringLiteral("qt_msgbox_label"));
    auto* button = box->findChildren<QPushButton*>().value(0);
    BoxLook look;
    look.title = box->windowTitle();
    look.window = box->palette().color(QPalette::Window);
    // The role is asked of the label, since a label may draw its text in another role than
    // WindowText.
    look.text = label ? label->palette().color(label->foregroundRole()) : QColor();
    look.button = button ? button->palette().color(QPalette::Button) : QColor();
    look.button_text = button ? button->palette().color(QPalette::ButtonText) : QColor();
    look.painted = pixel_of(box->grab().toImage(), QPoint(2, 2));
    return look;
}

// Records the look of every message box that comes up, then lets the
// watcher close it.
ModalWatcher::Handler note_boxes(std::vector<BoxLook>& looks) {
    // `looks` is held by reference and must outlive the watcher that keeps this handler. Modal
    // widgets that are not message boxes leave no entry.
    return [&looks](QWidget* w) {
        if (auto* box = qobject_cast<QMessageBox*>(w)) looks.push_back(look_of(box));
        return false;
    };
}

// The spooler, the signed-in client and the runner are static and shared by all tests of the
// suite; only the settings start afresh for each test.
class Look : public ::testing::Test {
protected:
    // A failed ASSERT leaves this function at once, so without a working queue the client and the
    // runner stay null. The queue "cozinha" is the one the printer dialog case later picks.
    static void SetUpTestSuite() {
        cups = std::make_unique<CupsFixture>();
        ASSERT_TRUE(cups->start()) << cups->last_error().toStdString();
        ASSERT_FALSE(cups->add_queue(QStringLiteral("cozinha")).isEmpty()) << cups->last_error().toStdString();
        client = signed_in_client();
        runner = std::make_unique<ApiRunner>(client);
    }
    // Reverse order of creation: the runner was built on the client, so it goes first.
    static void TearDownTestSuite() {
        runner.reset();
        client.reset();
        cups.reset();
    }
    // Clearing keeps a printer or paper width saved by one test from becoming the starting state
    // of the next. The sync writes the empty state out before a dialog opens the settings again.
    void SetUp() override {
        auto settings = constants::open_settings();
        settings->clear();
        settings->sync();
    }
    static std::unique_ptr<CupsFixture> cups;
    static std::shared_ptr<ApiClient> client;
    static std::unique_ptr<ApiRunner> runner;
};
std::unique_ptr<CupsFixture> Look::cups;
std::shared_ptr<ApiClient> Look::client;
std::unique_ptr<ApiRunner> Look::runner;

// Each call builds a new order, so dialogs that change theirs cannot affect one another.
OrderPtr unknown_ready_order() {
    auto o = std::make_shared<Order>();
    o->id = 987654;  // not in the shop: the service refuses every change
    o->customer_name = QStringLiteral("Ana Lima");
    o->status = QStringLiteral("ready");
    o->total = 42.5;
    return o;
}

// The timers are stopped before the test shows the window, so no poll or automatic print starts
// from them while the test runs the event loop.
std::unique_ptr<MainWindow> quiet_main_window(std::shared_ptr<ApiClient> client) {
    auto window = std::make_unique<MainWindow>(std::move(client));
    window->board_poll().timer()->stop();
    window->board_poll().first_timer()->stop();
    window->auto_print().timer()->stop();
    return window;
}

// Every box the dialogs open reads as a box over the main window does: the
// same resolved colours, and text and buttons at WCAG AA contrast or better.
TEST_F(Look, MessageBoxesOverTheDarkDialogsReadLikeTheMainWindowsOnes) {
    // Filled with plain colour values, so it stays valid after the window and the box of the inner
    // block are gone.
    BoxLook reference;
    {
        auto window = quiet_main_window(client);
        window->show();
        // With the window as parent the box inherits its style sheet. The box is declared after
        // the window and so destroyed first; otherwise the window would try to delete a child that
        // lives on the stack.
        QMessageBox box(QMessageBox::Warning, QStringLiteral("Erro"), QStringLiteral("Falha."),
                        QMessageBox::Ok, window.get());
        box.show();
        reference = look_of(&box);
    }
    // Fatal, because every case below is compared with this reference.
    ASSERT_GE(styles::contrast_ratio(reference.text, reference.window), 4.5) << reference;

    // `open` keeps its dialog on the stack and must call `shown` before returning, or the dialog
    // would be gone before a late answer could raise the box. If the box already came and went
    // during the click, the list is not empty and the wait ends at once.
    struct Case {
        const char* name;
        QString title;
        // Opens the dialog and does what brings the box up; `shown` waits
        // until the box has come (the answers arrive asynchronously).
        std::function<void(const std::function<void()>& shown)> open;
    };
    const Case cases[] = {
        {"cancel dialog, refused", QStringLiteral("Erro"),
         [](const auto& shown) {
             // The reason and the confirmation are filled in first, so that the click gets as far
             // as the service and the box reports its refusal, not a missing entry.
             CancelDialog dialog(unknown_ready_order(), *runner);
             dialog.show();
             dialog.reason_combo->setCurrentIndex(1);
             dialog.confirm_check->setChecked(true);
             dialog.confirm_btn->click();
             shown();
         }},
        {"dispatch dialog, nobody chosen", QStringLiteral("Aviso"),
         [](const auto& shown) {
             DispatchDialog dialog(unknown_ready_order(), *runner);
             dialog.show();
             // An ASSERT in a lambda leaves only the lambda. If the button never becomes enabled,
             // no box is recorded and the check on the number of looks fails as well.
             ASSERT_TRUE(QTest::qWaitFor([&] { return dialog.dispatch_btn->isEnabled(); }, 10000));
             // Set by hand, so that nobody is chosen whatever entry the dialog had selected.
             dialog.dm_combo->setCurrentIndex(0);
             dialog.dispatch_btn->click();
             shown();
         }},
        {"quick courier over the dispatch dialog, empty", QStringLiteral("Aviso"),
         [](const auto& shown) {
             DispatchDialog dispatch(unknown_ready_order(), *runner);
             dispatch.show();
             // A dialog over a dialog: its box sits below two levels of dark style sheets.
             // Declared after its parent, it is also destroyed before it.
             QuickDeliverymanDialog dialog(*runner, &dispatch);
             dialog.show();
             dialog.save_btn->click();
             shown();
         }},
        {"printer dialog, no printer chosen", QStringLiteral("Aviso"),
         [](const auto& shown) {
             ThermalPrinter printer;
             PrinterDialog dialog(printer, *runner);
             dialog.show();
             ASSERT_TRUE(QTest::qWaitFor([&] { return dialog.save_btn->isEnabled(); }, 20000));
             dialog.save_btn->click();
             shown();
         }},
        {"printer dialog, saved", QStringLiteral("Salvo"),
         [](const auto& shown) {
             ThermalPrinter printer;
             PrinterDialog dialog(printer, *runner);
             dialog.show();
             // Both conditions are needed: findData gives -1 until the queue is listed, and
             // setCurrentIndex(-1) would leave nothing selected, which is the previous case.
             ASSERT_TRUE(QTest::qWaitFor([&] {
                 return dialog.save_btn->isEnabled() &&
                        dialog.printer_combo->findData(QStringLiteral("cozinha")) >= 0;
             }, 20000));
             dialog.printer_combo->setCurrentIndex(dialog.printer_combo->findData(QStringLiteral("cozinha")));
             dialog.save_btn->click();
             shown();
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<BoxLook> looks;
        {
            // The watcher lives only while the case runs; `looks` stands outside the block so that
            // it can be read afterwards.
            ModalWatcher modals(note_boxes(looks));
            c.open([&] { ASSERT_TRUE(QTest::qWaitFor([&] { return !looks.empty(); }, 20000)); });
        }
        // Exactly one: none would make looks[0] invalid, and a second box would mean the action
        // raised something besides the expected message.
        ASSERT_EQ(looks.size(), 1u);
        const BoxLook& look = looks[0];
        EXPECT_EQ(look.title, c.title);
        EXPECT_GE(styles::contrast_ratio(look.text, look.window), 4.5) << look;
        EXPECT_GE(styles::contrast_ratio(look.button_text, look.button), 4.5) << look;
        // The palette says what the colour should be, the pixel what was drawn. They part when a
        // style sheet paints a background the palette knows nothing of.
        EXPECT_EQ(look.painted, look.window) << look;
        EXPECT_EQ(look, reference) << look << "\nreference: " << reference;
    }
}

// ------------------------------------------------------------ printer radios

// Both paper width indicators, checked and not, stand out from the window
// at least 3 : 1 (WCAG for the parts of a control), and the checked one
// carries a mark its unchecked twin does not.
TEST_F(Look, PaperWidthRadioButtonsAreVisibleCheckedAndUnchecked) {
    ThermalPrinter printer;
    PrinterDialog dialog(printer, *runner);
    dialog.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
    // With the settings cleared, 80 mm must be the selected width; the comparison of the two marks
    // below relies on it.
    ASSERT_TRUE(dialog.radio_80mm->isChecked());
    const QImage shot = dialog.grab().toImage();

    // The style gives the indicator's rectangle in the radio button's own coordinates. Mapping it
    // to the dialog makes it fit the grabbed image, where one widget unit is one pixel at a device
    // pixel ratio of 1.
    auto indicator = [&](QRadioButton* radio) {
        QStyleOptionButton option;
        option.initFrom(radio);
        const QRect local = radio->style()->subElementRect(QStyle::SE_RadioButtonIndicator, &option, radio);
        return QRect(radio->mapTo(&dialog, local.topLeft()), local.size());
    };
    // Finds the pixel that stands out most from the window. The search starts at 1.0, the ratio of
    // two equal colours, so an empty rectangle fails the 3 : 1 check. The loops include right()
    // and bottom() because QRect counts them as inside: 14 pixels from x = 10 end at 23.
    auto strongest = [&](const QRect& r) {
        double best = 1.0;
        for (int y = r.top(); y <= r.bottom(); ++y)
            for (int x = r.left(); x <= r.right(); ++x)
                best = std::max(best, styles::contrast_ratio(pixel_of(shot, {x, y}), WINDOW));
        return best;
    };
    const QRect checked = indicator(dialog.radio_80mm);
    const QRect unchecked = indicator(dialog.radio_58mm);
    ASSERT_FALSE(checked.isEmpty());
    EXPECT_GE(strongest(checked), 3.0);
    EXPECT_GE(strongest(unchecked), 3.0);
    // The centre is where a checked radio carries its dot; comparing the two centres proves more
    // than a visible ring around both.
    const QColor mark = pixel_of(shot, checked.center());
    const QColor no_mark = pixel_of(shot, unchecked.center());
    EXPECT_GE(styles::contrast_ratio(mark, no_mark), 3.0) << mark.name().toStdString() << " "
                                                          << no_mark.name().toStdString();

    // The window around them is the dialog's own colour, and the texts keep
    // theirs.
    EXPECT_EQ(pixel_of(shot, {3, 3}), WINDOW);
    for (QRadioButton* radio : {dialog.radio_80mm, dialog.radio_58mm}) {
        EXPECT_EQ(radio->palette().color(QPalette::WindowText).name(), QStringLiteral("#e2e8f0"));
        // pixelSize() is -1 for a font set in points, so this also checks that the size was given
        // in pixels.
        EXPECT_EQ(radio->font().pixelSize(), 13);
    }
}

// ------------------------------------------------------------ detail dialog

OrderPtr detailed_order(int items) {
    // The item count sets the height: one item for the box checks, eight to make the dialog
    // scroll. The totals stay at 59.9 for any count, though eight items would add up to 479.2.
    auto o = std::make_shared<Order>();
    o->id = 1048;
    o->customer_name = QStringLiteral("João Antônio");
    o->status = QStringLiteral("accepted");
    o->address_formatted = QStringLiteral("Rua das Flores, 120\nCentro");
    o->notes = QStringLiteral("Sem cebola");
    o->subtotal = o->total = 59.9;
    for (int i = 0; i < items; ++i) {
        OrderItem item;
        item.quantity = 1;
        item.product_name = QStringLiteral("Pizza Grande");
        item.total_price = 59.9;
        item.variation_name = QStringLiteral("Meia Calabresa / Meia Muçarela");
        // The nested braces make an array holding one object: a list whose elements are all pairs
        // starting with a string is read as keys and values.
        item.addons = Json::array({{{"group", "Bordas"}, {"name", "Catupiry"}, {"price", 8}}});
        item.obs = QStringLiteral("Bem passada");
        o->items.push_back(item);
    }
    return o;
}

TEST_F(Look, DetailDialogDrawsBoxesAroundSectionsOnly) {
    OrderDetailDialog dialog(detailed_order(1));
    dialog.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
    const QImage shot = dialog.grab().toImage();

    const QStringList sections = {"address-section", "item-section", "notes-section", "summary-section"};
    for (const QString& name : sections) {
        SCOPED_TRACE(name.toStdString());
        auto* section = dialog.findChild<QFrame*>(name);
        ASSERT_NE(section, nullptr);
        EXPECT_EQ(section->frameWidth(), 1);
        // Halfway down the left side, x = 0 is the border line itself, away from corners that may
        // be rounded.
        const QPoint left_edge = section->mapTo(&dialog, QPoint(0, section->height() / 2));
        EXPECT_EQ(pixel_of(shot, left_edge).name(), QStringLiteral("#334155"));
        // QLabel derives from QFrame, so a border rule written for QFrame would also draw a box
        // around each label in the section. The search goes through all levels of children.
        for (QLabel* label : section->findChildren<QLabel*>()) {
            SCOPED_TRACE(label->text().toStdString());
            EXPECT_EQ(label->frameWidth(), 0);
            // No border line at the label's edge: the section's fill shows.
            EXPECT_EQ(pixel_of(shot, label->mapTo(&dialog, QPoint(0, 0))).name(), QStringLiteral("#1e293b"));
        }
    }
    // The wider search also covers labels outside the four sections, where no fill colour is
    // assumed.
    auto* content = dialog.findChild<QFrame*>(QStringLiteral("detail-content"));
    ASSERT_NE(content, nullptr);
    for (QLabel* label : content->findChildren<QLabel*>()) {
        SCOPED_TRACE(label->text().toStdString());
        EXPECT_EQ(label->frameWidth(), 0);
    }

    // The variation stands on its own line under the name, above the add-on.
    auto* name = dialog.findChild<QLabel*>(QStringLiteral("item-name"));
    auto* variation = dialog.findChild<QLabel*>(QStringLiteral("item-variation"));
    auto* addon = dialog.findChild<QLabel*>(QStringLiteral("item-addon"));
    ASSERT_TRUE(name && variation && addon);
    EXPECT_EQ(variation->text(), QStringLiteral("Meia Calabresa / Meia Muçarela"));
    // y() counts from the parent widget, so these comparisons show the order of lines for labels
    // that share a parent.
    EXPECT_GT(variation->y(), name->y());
    EXPECT_LT(variation->y(), addon->y());
}

TEST_F(Look, DetailDialogWithoutVariationShowsNoVariationLine) {
    auto order = detailed_order(1);
    // The two items cover both ways of having no variation: the first has no value, the second an
    // empty string. Neither may leave an empty line.
    order->items[0].variation_name = std::nullopt;
    order->items.push_back(order->items[0]);
    order->items[1].variation_name = QString();
    OrderDetailDialog dialog(order);
    EXPECT_EQ(dialog.findChild<QLabel*>(QStringLiteral("item-variation")), nullptr);
}

// ------------------------------------------------------------ scroll bars, lists

// The lightest pixel of an image, by HSL lightness (0-255).
int lightest(const QImage& image) {
    // Lightness is the mean of the largest and smallest channel. For the hover handle #475569 that
    // is (105 + 71) / 2 = 88, the limit for the bars; white would give 255. An empty image gives
    // 0.
    int most = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) most = std::max(most, pixel_of(image, {x, y}).lightness());
    return most;
}

// No part of a bar (track, handle, arrows) is lighter than the hover handle.
const int DARKEST_LIGHT = QColor(0x47, 0x55, 0x69).lightness();

TEST_F(Look, ScrollBarsAreDarkOnTheColumnsAndTheDetailDialog) {
    {
        KanbanColumn column(constants::COLUMN_DEFS().front());
        std::vector<OrderPtr> list;
        // Twenty cards are more than a column 500 pixels high can show, so the vertical bar has to
        // appear.
        for (int id = 20; id > 0; --id) {
            auto o = std::make_shared<Order>();
            o->id = id;
            o->customer_name = QStringLiteral("Cliente");
            list.push_back(o);
        }
        column.set_orders(list);
        column.resize(320, 500);
        column.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&column));
        QScrollBar* bar = column.scroll_area->verticalScrollBar();
        // Checked before the colours, as a hidden bar would leave only dark background to measure.
        ASSERT_TRUE(bar->isVisible());
        EXPECT_EQ(bar->width(), 6);
        // The bar's rectangle is grabbed through the column, so whatever shows behind transparent
        // parts of the bar is measured too.
        EXPECT_LE(lightest(column.grab(QRect(bar->mapTo(&column, QPoint(0, 0)), bar->size())).toImage()),
                  DARKEST_LIGHT);
    }
    {
        // Eight items make the content taller than the dialog, which brings up its bar.
        OrderDetailDialog dialog(detailed_order(8));
        dialog.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
        auto* scroll = dialog.findChild<QScrollArea*>(QStringLiteral("detail-scroll"));
        ASSERT_NE(scroll, nullptr);
        QScrollBar* bar = scroll->verticalScrollBar();
        ASSERT_TRUE(bar->isVisible());
        EXPECT_LE(lightest(dialog.grab(QRect(bar->mapTo(&dialog, QPoint(0, 0)), bar->size())).toImage()),
                  DARKEST_LIGHT);
    }
}

// An open combo list has no light band above or below its entries, and the
// list keeps its dark colours.
TEST_F(Look, OpenComboListsAreDarkToTheirEdges) {
    CancelDialog cancel(unknown_ready_order(), *runner);
    DispatchDialog dispatch(unknown_ready_order(), *runner);
    ThermalPrinter printer;
    PrinterDialog printers(printer, *runner);
    // The printer dialog stands here twice, once for each of its lists. Showing it again changes
    // nothing.
    const std::pair<QWidget*, QComboBox*> combos[] = {
        {&cancel, cancel.reason_combo},
        {&dispatch, dispatch.dm_combo},
        {&printers, printers.printer_combo},
        {&printers, printers.code_page_combo}};
    for (const auto& entry : combos) {
        // Plain names: the wait below captures them in a lambda.
        QWidget* dialog = entry.first;
        QComboBox* combo = entry.second;
        SCOPED_TRACE(dialog->windowTitle().toStdString());
        dialog->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(dialog));
        // Lists filled from the service or the spooler come asynchronously.
        ASSERT_TRUE(QTest::qWaitFor([&] { return combo->isEnabled() && combo->count() > 1; }, 20000));
        combo->showPopup();
        // The list opens in a top-level container of its own, and its margins are where a light
        // band would show. Grabbing the view alone would miss them.
        QWidget* popup = combo->view()->window();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(popup));
        const QImage list = popup->grab().toImage();
        // The first and last rows of the popup: no light band there (the
        // current entry may stand at the top, in its indigo).
        const int light_band = 128;
        // Two rows of pixels at each end are enough for a band. The list colour #1e293b has a
        // lightness of 44, far below the limit of 128.
        EXPECT_LT(lightest(list.copy(0, 0, list.width(), 2)), light_band);
        EXPECT_LT(lightest(list.copy(0, list.height() - 2, list.width(), 2)), light_band);
        EXPECT_EQ(combo->view()->palette().color(QPalette::Base).name(), QStringLiteral("#1e293b"));
        EXPECT_EQ(combo->view()->palette().color(QPalette::Text).name(), QStringLiteral("#f1f5f9"));
        // Closed before the next turn, since an open popup holds the mouse and keyboard.
        combo->hidePopup();
    }
}

// ------------------------------------------------------------ card badge

TEST_F(Look, CardBadgesKeepTheirOwnHeightCentredInTheRow) {
    struct Case {
        const char* name;
        QString payment_status;
        bool scheduled;
        QString text;
    };
    // Each order has one reason for a badge, so the expected text is unambiguous: paid but not
    // scheduled, then scheduled but not paid.
    for (const Case& c : {Case{"paid", "paid", false, "PAGO"}, Case{"scheduled", "pending", true, "AGEND"}}) {
        SCOPED_TRACE(c.name);
        auto o = std::make_shared<Order>();
        o->id = 1234;
        o->customer_name = QStringLiteral("Ana");
        o->payment_status = c.payment_status;
        o->is_scheduled = c.scheduled;
        OrderCard card(o);
        card.resize(320, 130);
        card.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&card));
        ASSERT_EQ(card.badge_label()->text(), c.text);
        // Equal to the size hint means the layout did not stretch the badge to the row. The next
        // check makes this meaningful: the number beside it is taller.
        EXPECT_EQ(card.badge_label()->height(), card.badge_label()->sizeHint().height());
        EXPECT_LT(card.badge_label()->height(), card.number_label->height());
        const int badge_middle = card.badge_label()->geometry().center().y();
        const int number_middle = card.number_label->geometry().center().y();
        // One pixel of tolerance, as centres are whole numbers. In a row of 24 the number's centre
        // is 11, while a badge 17 high placed at y = 4 has its centre at 12.
        EXPECT_LE(std::abs(badge_middle - number_middle), 1);
    }
}

// ------------------------------------------------------------ shop button

TEST_F(Look, ShopButtonIsAPillInBothStates) {
    auto window = quiet_main_window(client);
    window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    static const QRegularExpression radius_rule(QStringLiteral("border-radius: (\\d+)px"));
    for (bool open : {true, false}) {
        SCOPED_TRACE(open ? "open" : "closed");
        // The state is set directly and the signal sent by hand, so the button is restyled without
        // asking the service to open or close the shop. The events are then processed so that
        // style and layout settle before measuring.
        window->shift().is_store_open = open;
        emit window->store_switch().changed();
        QApplication::processEvents();
        QPushButton* button = window->frame().toggle_button;
        const auto m = radius_rule.match(button->styleSheet());
        ASSERT_TRUE(m.hasMatch());
        const int radius = m.captured(1).toInt();
        // The radius must be half the height, rounded down: 36 gives 18, 35 gives 17. A larger one
        // is no rounder, because Qt drops radii that do not fit and draws square corners; a
        // smaller one leaves straight sides.
        EXPECT_LE(2 * radius, button->height());
        EXPECT_GE(2 * radius, button->height() - 1);
        // Rounded: the corner shows the window, the middle the button.
        const QImage shot =
            window->grab(QRect(button->mapTo(window.get(), QPoint(0, 0)), button->size())).toImage();
        const QColor fill = open ? QColor(0x06, 0x4e, 0x3b) : QColor(0x7f, 0x1d, 0x1d);
        // Sampled near the top, below the edge and above the text. At the corner, with a radius of
        // 18, the pixel (1, 1) lies about 23 from the centre of the arc and so outside the button.
        EXPECT_EQ(pixel_of(shot, {shot.width() / 2, 3}), fill);
        EXPECT_NE(pixel_of(shot, {0, 0}), fill);
        EXPECT_NE(pixel_of(shot, {1, 1}), fill);
    }
}

} // namespace

int main(int argc, char** argv) {
    // The directory must last as long as main(), as the settings are kept there instead of in the
    // user's own. The variables are set before QApplication exists, so that Qt and any child
    // process start with them.
    QTemporaryDir config_home;
    qputenv("XDG_CONFIG_HOME", config_home.path().toLocal8Bit());
    qputenv("LC_ALL", "C");
    // Requests to the local servers must not go through a proxy set in the environment. Both
    // spellings are set because programs differ in which one they read.
    qputenv("no_proxy", "127.0.0.1");
    qputenv("NO_PROXY", "127.0.0.1");
    // A platform chosen by the caller is kept; otherwise the tests run without a display.
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");

    sandbox::SandboxServer shop(SHOP_OPTIONS);
    // Port 0 leaves the choice of port to the system, so the base URL is read only after the
    // start. The exit code 2 tells a failed start from failed tests, for which GoogleTest returns
    // 1.
    if (shop.start(0) < 0) return 2;
    g_shop = &shop;
    // Before anything reads the service's address.
    qputenv("KORVANA_BASE_URL", QByteArray::fromStdString(shop.base_url()));

    // Declared outside the block, so that the application is destroyed while the shop still
    // answers and the result outlives both.
    int rc = 0;
    {
        QApplication app(argc, argv);
        // A fixed style makes the colours and sizes measured here independent of the desktop's own
        // theme.
        QApplication::setStyle(QStringLiteral("Fusion"));
        ::testing::InitGoogleTest(&argc, argv);
        rc = RUN_ALL_TESTS();
    }
    shop.stop();
    g_shop = nullptr;
    return rc;
}
