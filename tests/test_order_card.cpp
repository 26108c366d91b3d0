/*
 * Builds order cards from small made-up orders and checks what they show, where the parts sit, how
 * they look and what they emit when pressed. A test passes make_order a function that sets the
 * fields it cares about, constructs an OrderCard from the result and reads the card's parts
 * directly. Buttons, texts and badges are layout items that the card draws itself, not child
 * widgets, so mouse presses, tool tip events and screen reader queries go to the card, at the
 * places its layout gave them. Tests that need real positions or focus show the widget first and
 * wait until it is exposed. The QApplication made in main has to exist before the first card.
 */
#include "ui/board/order_card.h"

#include <gtest/gtest.h>

#include <QAccessible>
#include <QApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QHelpEvent>
#include <QTest>
#include <QToolTip>
#include <QPushButton>
#include <QSignalSpy>

#include <functional>

namespace {

// The edit runs last, so it can override the values set here, even clearing them to null. Fields
// that neither sets keep the defaults of Order.
OrderPtr make_order(const std::function<void(Order&)>& edit = {}) {
    auto o = std::make_shared<Order>();
    o->id = 1042;
    o->customer_name = QStringLiteral("Maria Souza");
    o->total = 57.9;
    o->created_at = QStringLiteral("2024-03-05 19:07:42");
    if (edit)
        edit(*o);
    return o;
}

// Widget texts of the button strip, left to right, stretches left out.
QStringList strip(const OrderCard& card) {
    QStringList texts;
    QLayout* layout = card.actions_row();
    // Walks the layout rather than a list of buttons, so the result is the order on screen. An
    // item that is not a CardButton, such as a stretch, makes the cast null and is skipped.
    for (int i = 0; i < layout->count(); ++i)
        if (auto* btn = dynamic_cast<CardButton*>(layout->itemAt(i)))
            texts << btn->text();
    return texts;
}

// What a plain-text QLabel of the same font and text asks for.
struct LabelHints {
    // Both hints are kept, because a card text may match the label in one and differ on purpose in
    // the other, as the courier's name does.
    QSize size;
    QSize minimum;
};
// A real QLabel is the yardstick for the card's own measuring. The format is set to plain text
// because a label would otherwise guess, and would measure "<b>Ana</b>" as rich text.
LabelHints label_hints(const CardText* text) {
    QLabel label;
    label.setTextFormat(Qt::PlainText);
    label.setFont(text->font());
    label.setText(text->text());
    return {label.sizeHint(), label.minimumSizeHint()};
}

// Where a part of a card sits in it: everything on a card is drawn by the
// card, at its layout's place.
QPoint place_in(QWidget*, const QLayoutItem* part) { return part->geometry().topLeft(); }

// Repeats a unit that is one code point long. The UTF-16 length can be larger: 28 times an emoji
// outside the basic plane is 56 units.
QString code_points(int n, const QString& unit) {
    QString s;
    for (int i = 0; i < n; ++i)
        s += unit;
    return s;
}

// ---- status buttons -------------------------------------------------------

struct StripCase {
    // One row of the status table: the four order fields that decide the buttons, and the texts
    // expected from left to right.
    const char* label;
    OptText status;
    OptText payment_method;
    OptText payment_status;
    OptText delivery_method;
    QStringList expected;
};

// Holds no state; it only ties the table's rows to the test below.
class CardStrip : public ::testing::TestWithParam<StripCase> {};

TEST_P(CardStrip, ShowsTheStatusButtonsOfTheOrder) {
    const StripCase& c = GetParam();
    // All four fields are assigned even when null, so no default of Order decides a row.
    OrderCard card(make_order([&](Order& o) {
        o.status = c.status;
        o.payment_method = c.payment_method;
        o.payment_status = c.payment_status;
        o.delivery_method = c.delivery_method;
    }));
    EXPECT_EQ(strip(card), c.expected) << c.label;
    // The fixed buttons are never among the action buttons.
    EXPECT_FALSE(card.action_buttons.contains(card.details_btn));
    EXPECT_FALSE(card.action_buttons.contains(card.print_btn));
    // The expected texts include Detalhes and the print button, which are not action buttons: for
    // a pending order, 4 texts leave 2 actions.
    EXPECT_EQ(card.action_buttons.size(), c.expected.size() - 2) << c.label;
}

// Short names for the texts that occur in nearly every row of the table, and for a field without a
// value, which is not the same as an empty text.
const QString D = QStringLiteral("Detalhes");
const QString P = QStringLiteral("🖨");
const QString X = QStringLiteral("✕");
const OptText NUL = std::nullopt;
// Decodes the literal as UTF-8, so accents and emoji survive. The result always holds a value,
// even for "".
OptText txt(const char* s) { return QString::fromUtf8(s); }

// The rows fix these rules. A pending order asks for Verificar only with an online method that is
// not yet paid; once paid, or with pix_delivery, it offers Aceitar. A ready order is dispatched
// for delivery and condominium and completed for any other method, null included. On route the
// cancel button is gone, and a completed, cancelled or null status leaves only the two fixed
// buttons.
INSTANTIATE_TEST_SUITE_P(
    Table, CardStrip,
    ::testing::Values(
        StripCase{"pending money", txt("pending"), txt("money"), txt("pending"), txt("delivery"),
                  {D, "Aceitar", X, P}},
        StripCase{"pending no method", txt("pending"), NUL, txt("pending"), txt("pickup"),
                  {D, "Aceitar", X, P}},
        StripCase{"pending online unpaid", txt("pending"), txt("online_payment"), txt("pending"),
                  txt("delivery"), {D, "Verificar", X, P}},
        StripCase{"pending mercado_pago unpaid", txt("pending"), txt("mercado_pago"), txt("pending"),
                  txt("pickup"), {D, "Verificar", X, P}},
        StripCase{"pending online already paid", txt("pending"), txt("online_payment"), txt("paid"),
                  txt("delivery"), {D, "Aceitar", X, P}},
        StripCase{"pending pix_delivery", txt("pending"), txt("pix_delivery"), txt("pending"),
                  txt("delivery"), {D, "Aceitar", X, P}},
        StripCase{"accepted", txt("accepted"), txt("money"), txt("pending"), txt("pickup"),
                  {D, "Pronto", X, P}},
        StripCase{"preparation", txt("preparation"), txt("money"), txt("paid"), txt("delivery"),
                  {D, "Pronto", X, P}},
        StripCase{"ready delivery", txt("ready"), txt("money"), txt("pending"), txt("delivery"),
                  {D, "Despachar", X, P}},
        StripCase{"ready condominium", txt("ready"), txt("money"), txt("pending"), txt("condominium"),
                  {D, "Despachar", X, P}},
        StripCase{"ready pickup", txt("ready"), txt("money"), txt("pending"), txt("pickup"),
                  {D, "Concluir", X, P}},
        StripCase{"ready other method", txt("ready"), txt("money"), txt("pending"), txt("balcao"),
                  {D, "Concluir", X, P}},
        StripCase{"ready null method", txt("ready"), txt("money"), txt("pending"), NUL,
                  {D, "Concluir", X, P}},
        StripCase{"on route", txt("delivery"), txt("money"), txt("pending"), txt("delivery"),
                  {D, "Concluir", P}},
        StripCase{"completed", txt("completed"), txt("money"), txt("paid"), txt("delivery"), {D, P}},
        StripCase{"cancelled", txt("cancelled"), txt("money"), txt("paid"), txt("delivery"), {D, P}},
        StripCase{"null status", NUL, txt("money"), txt("paid"), txt("delivery"), {D, P}}));

// ---- signals ----------------------------------------------------------------

struct SignalCase {
    // The payment status is not part of a case and stays at Order's default; with online_payment
    // that must still lead to Verificar.
    OptText status;
    OptText payment_method;
    OptText delivery_method;
    QString button;
    // A pointer to the signal, so that it can be compared with the entries of the full list in the
    // test.
    void (OrderCard::*signal)(OrderPtr);
    OrderCard::Action action; // what the board hears after it
};

TEST(CardSignals, EveryButtonEmitsItsSignalWithTheCardsOrder) {
    const std::vector<SignalCase> cases = {
        {txt("pending"), txt("money"), txt("delivery"), "Aceitar", &OrderCard::accept_clicked, OrderCard::Action::Accept},
        {txt("pending"), txt("online_payment"), txt("delivery"), "Verificar",
         &OrderCard::verify_payment_clicked, OrderCard::Action::VerifyPayment},
        {txt("pending"), txt("money"), txt("delivery"), X, &OrderCard::cancel_clicked, OrderCard::Action::Cancel},
        {txt("accepted"), txt("money"), txt("delivery"), "Pronto", &OrderCard::ready_clicked, OrderCard::Action::Ready},
        {txt("ready"), txt("money"), txt("delivery"), "Despachar", &OrderCard::dispatch_clicked,
         OrderCard::Action::Dispatch},
        {txt("ready"), txt("money"), txt("pickup"), "Concluir", &OrderCard::complete_clicked,
         OrderCard::Action::Complete},
        {txt("delivery"), txt("money"), txt("delivery"), "Concluir", &OrderCard::complete_clicked,
         OrderCard::Action::Complete},
        {txt("completed"), txt("money"), txt("delivery"), D, &OrderCard::details_clicked, OrderCard::Action::Details},
        {txt("completed"), txt("money"), txt("delivery"), P, &OrderCard::print_clicked, OrderCard::Action::Print},
    };
    // The full list is watched for each press, so a button that fires a second signal besides its
    // own is caught too. A new signal of this kind has to be added here to be covered.
    const std::vector<void (OrderCard::*)(OrderPtr)> all = {
        &OrderCard::accept_clicked,   &OrderCard::cancel_clicked,
        &OrderCard::ready_clicked,    &OrderCard::dispatch_clicked,
        &OrderCard::complete_clicked, &OrderCard::details_clicked,
        &OrderCard::print_clicked,    &OrderCard::verify_payment_clicked};
    for (const SignalCase& c : cases) {
        OrderPtr order = make_order([&](Order& o) {
            o.status = c.status;
            o.payment_method = c.payment_method;
            o.delivery_method = c.delivery_method;
        });
        OrderCard card(order);
        // Held by pointer because a QSignalSpy is a QObject and can be neither copied nor moved
        // into the vector.
        std::vector<std::unique_ptr<QSignalSpy>> spies;
        for (auto sig : all)
            spies.push_back(std::make_unique<QSignalSpy>(&card, sig));
        std::vector<std::pair<OrderCard::Action, OrderPtr>> heard;
        // Listens with a lambda instead of a spy, which gives the action and the order with their
        // own types.
        QObject::connect(&card, &OrderCard::acted,
                         [&heard](OrderCard::Action a, const OrderPtr& o) { heard.emplace_back(a, o); });

        CardButton* target = nullptr;
        // Searched among all the card's buttons, fixed ones included, since Detalhes and the print
        // button are cases as well.
        for (CardButton* btn : card.buttons())
            if (btn->text() == c.button)
                target = btn;
        ASSERT_NE(target, nullptr) << c.button.toStdString();
        target->click();

        for (size_t i = 0; i < all.size(); ++i) {
            // Exactly one entry of the list equals the case's signal: that spy must have counted
            // one, the others zero.
            const bool expected = all[i] == c.signal;
            ASSERT_EQ(spies[i]->count(), expected ? 1 : 0) << c.button.toStdString();
            if (expected) {
                const auto sent = qvariant_cast<OrderPtr>(spies[i]->at(0).at(0));
                // The pointers are compared, not the contents: the receiver must get the very
                // order the card was built with, not a copy.
                EXPECT_EQ(sent.get(), order.get()) << c.button.toStdString();
            }
        }
        // The general signal comes once per press, alongside the specific one, with the matching
        // action.
        ASSERT_EQ(heard.size(), 1u) << c.button.toStdString();
        EXPECT_EQ(heard[0].first, c.action) << c.button.toStdString();
        EXPECT_EQ(heard[0].second.get(), order.get()) << c.button.toStdString();
    }
}

// The card draws its buttons and takes the pointer for them as a push button
// does: only a left press let go on the same enabled button clicks it.
TEST(CardSignals, TheStripTakesThePointerAsPushButtonsDo) {
    // Where the press and the release land and whether the button is enabled; together they decide
    // the number of clicks.
    struct Case {
        const char* label;
        Qt::MouseButton button;
        bool press_on, release_on, enabled;
        int clicks;
    };
    // One row that clicks, and four that each break a single condition of it.
    const Case cases[] = {
        {"pressed and let go on it", Qt::LeftButton, true, true, true, 1},
        {"let go off it", Qt::LeftButton, true, false, true, 0},
        {"pressed off it, let go on it", Qt::LeftButton, false, true, true, 0},
        {"right button", Qt::RightButton, true, true, true, 0},
        {"disabled", Qt::LeftButton, true, true, false, 0},
    };
    for (const Case& c : cases) {
        // Beside a field that has the keyboard, as the search field may.
        QWidget window;
        auto* field = new QLineEdit(&window);
        // Owned by the window, which deletes it at the end of each round.
        auto* card_ptr = new OrderCard(make_order([](Order& o) { o.status = QStringLiteral("pending"); }), &window);
        OrderCard& card = *card_ptr;
        card.setGeometry(0, 30, 300, 130);
        window.resize(300, 170);
        window.show();
        // Keyboard focus is only meaningful in a window that is shown and active, and the focus
        // checks below depend on it.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
        QApplication::setActiveWindow(&window);
        field->setFocus();
        QSignalSpy accepted(&card, &OrderCard::accept_clicked);
        CardButton* accept = card.status_btn;
        accept->setEnabled(c.enabled);
        // The button's geometry is already in the card's coordinates, which is what the mouse
        // events sent to the card need.
        const QPoint on = accept->geometry().center();
        // The card is 300 by 130, so its centre is (149, 64) and this point (149, 34), well above
        // the button row.
        const QPoint off = card.rect().center() - QPoint(0, 30); // the customer's line
        QTest::mousePress(&card, c.button, {}, c.press_on ? on : off);
        // A press counts as taken only when it is a left press on the enabled button. The button
        // is then down and the field loses the keyboard; any other press must leave the typing
        // undisturbed.
        const bool taken = c.press_on && c.enabled && c.button == Qt::LeftButton;
        EXPECT_EQ(accept->is_down(), taken) << c.label;
        EXPECT_EQ(field->hasFocus(), !taken) << c.label;
        QTest::mouseRelease(&card, c.button, {}, c.release_on ? on : off);
        // The release ends the pressed state wherever it lands, so letting go off the button
        // cannot leave it stuck down.
        EXPECT_FALSE(accept->is_down()) << c.label;
        EXPECT_EQ(accepted.count(), c.clicks) << c.label;
    }
    // A click by code on a disabled button does nothing either, as on a push
    // button; the board's keyboard and the tests click that way.
    OrderCard card(make_order([](Order& o) { o.status = QStringLiteral("pending"); }));
    QSignalSpy heard(&card, &OrderCard::acted);
    card.status_btn->setEnabled(false);
    card.status_btn->click();
    EXPECT_EQ(heard.count(), 0);
    // Enabled again, the same button works, so the silence before came from its being disabled and
    // not from a missing connection.
    card.status_btn->setEnabled(true);
    card.status_btn->click();
    EXPECT_EQ(heard.count(), 1);
}

// A screen reader finds the strip's buttons under the card: push buttons
// named by their text, or by their tool tip when they show an icon, each
// with its press action.
TEST(CardSignals, AScreenReaderPressesTheStripsButtons) {
    OrderCard card(make_order([](Order& o) { o.status = QStringLiteral("pending"); }));
    card.resize(300, 130);
    card.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&card));
    QAccessibleInterface* reader = QAccessible::queryAccessibleInterface(&card);
    ASSERT_NE(reader, nullptr);
    QStringList names;
    QAccessibleInterface* accept = nullptr;
    // The loop runs over all the children and skips those that are not buttons, so the index
    // compared below is the child's place in the whole list.
    for (int i = 0; i < reader->childCount(); ++i) {
        QAccessibleInterface* child = reader->child(i);
        ASSERT_NE(child, nullptr) << i;
        if (child->role() != QAccessible::Button) continue;
        names << child->text(QAccessible::Name);
        // Parent, child and index have to agree in both directions, as a screen reader walks the
        // tree either way.
        EXPECT_EQ(child->parent(), reader);
        EXPECT_EQ(reader->indexOfChild(child), i);
        if (child->text(QAccessible::Name) == QStringLiteral("Aceitar")) accept = child;
    }
    // The two icon buttons are named by their tool tips, Cancelar and Imprimir, and not by the
    // symbols they show.
    EXPECT_EQ(names, (QStringList{"Detalhes", "Aceitar", "Cancelar", "Imprimir"}));
    ASSERT_NE(accept, nullptr);
    // Accessible rectangles are in screen coordinates, so the button's place in the card has to be
    // mapped.
    const QRect place(card.mapToGlobal(card.status_btn->geometry().topLeft()), card.status_btn->geometry().size());
    EXPECT_EQ(accept->rect(), place);
    // Compares pointers: the lookup by position must return the same interface object as the
    // lookup by index.
    EXPECT_EQ(reader->childAt(place.center().x(), place.center().y()), accept);

    QSignalSpy heard(&card, &OrderCard::acted);
    QAccessibleActionInterface* press = accept->actionInterface();
    ASSERT_NE(press, nullptr);
    // The press action has to end in the same signal as a mouse click on the button.
    press->doAction(QAccessibleActionInterface::pressAction());
    ASSERT_EQ(heard.count(), 1);
    EXPECT_EQ(qvariant_cast<OrderCard::Action>(heard.at(0).at(0)), OrderCard::Action::Accept);

    // The interface was obtained before the change, so it must read the button's present state. A
    // disabled button also offers no action.
    card.status_btn->setEnabled(false);
    EXPECT_TRUE(accept->state().disabled);
    EXPECT_TRUE(press->actionNames().isEmpty());
}

// An icon button tells what it does when the pointer rests on it, and a
// badge what it has to say; the other buttons leave the card's own tip, as
// they did as widgets.
TEST(CardSignals, IconButtonsAndBadgesTellTheirToolTips) {
    OrderCard card(make_order([](Order& o) { o.status = QStringLiteral("pending"); }));
    card.resize(300, 130);
    card.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&card));
    // Sends the tool tip event straight to the card, at the middle of the part, and returns the
    // text that is then showing.
    const auto tip_at = [&card](const QLayoutItem* part) {
        // Without this a tip left over from the call before could be read as the answer.
        QToolTip::hideText();
        const QPoint at = part->geometry().center();
        QHelpEvent help(QEvent::ToolTip, at, card.mapToGlobal(at));
        QApplication::sendEvent(&card, &help);
        return QToolTip::text();
    };
    EXPECT_EQ(tip_at(card.print_btn), QStringLiteral("Imprimir"));
    EXPECT_EQ(tip_at(card.cancel_btn), QStringLiteral("Cancelar"));
    // Detalhes has a text and no tip of its own, so the card's tip shows there. The next line
    // makes sure that this is not merely two empty texts agreeing.
    EXPECT_EQ(tip_at(card.details_btn), card.toolTip());
    EXPECT_FALSE(card.toolTip().isEmpty());
    // The badge of a failed print names the printers that still miss it,
    // and a screen reader hears it after the number.
    card.set_unprinted(true, QStringLiteral("Não impresso em: cozinha"));
    // The badge was only just made; the pending layout has to run before its geometry can be used
    // as a position.
    QApplication::processEvents();
    EXPECT_EQ(tip_at(card.unprinted_label()), QStringLiteral("Não impresso em: cozinha"));
    QToolTip::hideText();
    const QString heard = QAccessible::queryAccessibleInterface(&card)->text(QAccessible::Name);
    // The order number comes first, then the badge; the comma at the end shows that more of the
    // card's description follows.
    EXPECT_TRUE(heard.startsWith(QStringLiteral("#1042, NÃO IMPRESSO, "))) << heard.toStdString();
}

TEST(CardSignals, KeepTheOrderTheCardWasBuiltWith) {
    // The board changes an order's status in place; the card neither
    // rebuilds nor swaps its order, so the signal still carries it.
    OrderPtr order = make_order([](Order& o) { o.status = QStringLiteral("pending"); });
    OrderCard card(order);
    // Built anew from this status, the card would offer Pronto. The existing one must go on
    // showing Aceitar.
    order->status = QStringLiteral("accepted");
    QSignalSpy spy(&card, &OrderCard::accept_clicked);
    // The first action button is Aceitar, since the cancel button comes after it.
    card.action_buttons.first()->click();
    ASSERT_EQ(spy.count(), 1);
    EXPECT_EQ(qvariant_cast<OrderPtr>(spy.at(0).at(0)).get(), order.get());
    EXPECT_EQ(card.order.get(), order.get());
    EXPECT_EQ(strip(card), (QStringList{D, "Aceitar", X, P}));
}

// ---- fill -----------------------------------------------------------------

TEST(CardFill, CustomerNamesAreCutByCodePoints) {
    // The name in the order and the text expected on the card.
    struct Case {
        QString name;
        QString shown;
    };
    const QString smile = QStringLiteral("😀");  // one code point, two UTF-16 units
    // Up to 28 code points stay whole; from 29 on, the first 25 are kept and "..." is added, 28
    // again. In the mixed case, 24 letters and the emoji make those 25. A cut after 25 UTF-16
    // units would split the emoji's surrogate pair.
    const std::vector<Case> cases = {
        {code_points(28, "a"), code_points(28, "a")},
        {code_points(29, "a"), code_points(25, "a") + "..."},
        {code_points(28, smile), code_points(28, smile)},
        {code_points(29, smile), code_points(25, smile) + "..."},
        {code_points(24, "b") + smile + code_points(4, "c"),
         code_points(24, "b") + smile + "..."},
        {QStringLiteral("José da Conceição Ávila Júnior"),
         QStringLiteral("José da Conceição Ávila J...")},
        {QString(), QString()},
    };
    for (const Case& c : cases) {
        OrderCard card(make_order([&](Order& o) { o.customer_name = c.name; }));
        EXPECT_EQ(card.customer_label->text(), c.shown) << c.name.toStdString();
    }
    // A missing name gives an empty text, the same as an empty one.
    OrderCard null_name(make_order([](Order& o) { o.customer_name = std::nullopt; }));
    EXPECT_EQ(null_name.customer_label->text(), QString());
}

TEST(CardFill, CourierNamesAreCutByCodePoints) {
    struct Case {
        OptText name;
        bool shown;
        QString text;
    };
    // The prefix does not count towards the limit: 15 code points of the name itself still fit,
    // while 16 are cut to 12 and "...".
    const QString moto = QStringLiteral("🏍 ");
    const QString e = QStringLiteral("🚀");
    // An empty name hides the courier just as a missing one does, so the prefix never stands
    // alone.
    const std::vector<Case> cases = {
        {code_points(15, "x"), true, moto + code_points(15, "x")},
        {code_points(16, "x"), true, moto + code_points(12, "x") + "..."},
        {code_points(15, e), true, moto + code_points(15, e)},
        {code_points(16, e), true, moto + code_points(12, e) + "..."},
        {QString(), false, {}},
        {std::nullopt, false, {}},
    };
    for (const Case& c : cases) {
        OrderCard card(make_order([&](Order& o) { o.deliveryman_name = c.name; }));
        EXPECT_EQ(!card.deliveryman_label()->isHidden(), c.shown)
            << c.name.value_or("<null>").toStdString();
        // For a hidden courier the text is of no interest and is not checked.
        if (c.shown) {
            EXPECT_EQ(card.deliveryman_label()->text(), c.text);
        }
    }
}

TEST(CardFill, BadgeAndScheduleLine) {
    struct Case {
        const char* label;
        OptText payment_status;
        bool scheduled;
        OptText formatted;
        QString badge;  // empty = hidden
        QString schedule;  // empty = hidden
    };
    // Paid wins over scheduled for the badge, while the schedule line follows its own rule: it
    // needs both the scheduled flag and a text that is not empty. The second row has a text but no
    // flag, and so no line.
    const std::vector<Case> cases = {
        {"paid and scheduled", txt("paid"), true, txt("Hoje às 20:30"), "PAGO", "Hoje às 20:30"},
        {"paid", txt("paid"), false, txt("Hoje às 20:30"), "PAGO", ""},
        {"scheduled without text", txt("pending"), true, txt(""), "AGEND", ""},
        {"scheduled, null text", txt("pending"), true, NUL, "AGEND", ""},
        {"scheduled", txt("pending"), true, txt("06/03 12:00"), "AGEND", "06/03 12:00"},
        {"neither", txt("pending"), false, txt("06/03 12:00"), "", ""},
        {"null payment status", NUL, false, NUL, "", ""},
    };
    for (const Case& c : cases) {
        OrderCard card(make_order([&](Order& o) {
            o.payment_status = c.payment_status;
            o.is_scheduled = c.scheduled;
            o.scheduled_formatted = c.formatted;
        }));
        // The card is not shown in this test, so visibility is asked relative to the card and not
        // to the screen.
        EXPECT_EQ(card.badge_label()->isVisibleTo(&card), !c.badge.isEmpty()) << c.label;
        if (!c.badge.isEmpty()) {
            EXPECT_EQ(card.badge_label()->text(), c.badge) << c.label;
        }
        EXPECT_EQ(card.schedule_label()->isVisibleTo(&card), !c.schedule.isEmpty()) << c.label;
        if (!c.schedule.isEmpty()) {
            EXPECT_EQ(card.schedule_label()->text(), c.schedule) << c.label;
        }
    }
}

// The texts few cards show are made when first needed, on a card already on
// screen too, and in whatever order the board asks for them: each still
// takes its place, left to right in the header (number, PAGO/AGEND,
// NÃO IMPRESSO, NA FILA, then the time), the courier after the total, the
// schedule's row above the buttons. A card that never needs one has none.
TEST(CardFill, TextsMadeLateTakeTheirPlaces) {
    {
        OrderCard plain(make_order());
        // Switching off a badge that was never made must not make it.
        plain.set_unprinted(false);
        plain.set_queued(false);
        // Number, time, age, name, total and delivery icon are its only
        // texts, and it has no badge.
        EXPECT_TRUE(plain.badges().empty()) << "a card that shows no badge made one";
        EXPECT_EQ(plain.findChildren<QWidget*>().size(), 0) << "a card has no child widget";
        // Counts the texts, so a card that starts making an optional one up front fails here.
        EXPECT_EQ(plain.texts().size(), 6u) << "a card with no courier or schedule made one";
    }
    // Both forms of the first badge, PAGO and AGEND, have to take the same place before the late
    // ones.
    for (const bool paid : {false, true}) {
        QWidget window;
        auto* card = new OrderCard(make_order([&](Order& o) {
                                       o.payment_status = txt(paid ? "paid" : "pending");
                                       o.is_scheduled = true;
                                       o.scheduled_formatted = txt("Hoje às 20:30");
                                       o.deliveryman_name = txt("Marcos");
                                   }),
                                   &window);
        card->setGeometry(0, 0, 360, 130);
        window.resize(380, 150);
        window.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
        // The later badge first.
        card->set_queued(true);
        // Runs the layout with only the later badge in place, so the next one is really inserted
        // into a row that is already laid out.
        QApplication::processEvents();
        card->set_unprinted(true, QStringLiteral("Não impresso em: cozinha"));
        QApplication::processEvents();
        // Takes any kind of part, because badges and texts are different types.
        const auto x = [card](auto* part) { return place_in(card, part).x(); };
        EXPECT_LT(x(card->number_label), x(card->badge_label())) << "paid " << paid;
        EXPECT_LT(x(card->badge_label()), x(card->unprinted_label())) << "paid " << paid;
        EXPECT_LT(x(card->unprinted_label()), x(card->queued_label())) << "paid " << paid;
        EXPECT_LT(x(card->queued_label()), x(card->time_label)) << "paid " << paid;
        EXPECT_TRUE(card->unprinted_label()->isVisibleTo(&window));
        EXPECT_TRUE(card->queued_label()->isVisibleTo(&window));
        EXPECT_EQ(card->unprinted_label()->toolTip(), QStringLiteral("Não impresso em: cozinha"));
        // The courier was known from the start, but the text is optional as well and must land
        // between total and icon.
        EXPECT_LT(x(card->total_label), x(card->deliveryman_label()));
        EXPECT_LT(x(card->deliveryman_label()), x(card->delivery_icon_label));
        const auto y = [card](auto* part) { return place_in(card, part).y(); };
        EXPECT_LT(y(card->total_label), y(card->schedule_label()));
        EXPECT_LT(y(card->schedule_label()), y(card->actions_row()));
        // Switched off, the badges are hidden but can still be asked for.
        card->set_unprinted(false);
        card->set_queued(false);
        EXPECT_FALSE(card->unprinted_label()->isVisibleTo(card));
        EXPECT_FALSE(card->queued_label()->isVisibleTo(card));
    }
}

TEST(CardFill, TimeOnlyFromServerDateTimeText) {
    // Only the form "date space time" with seconds is read, and the hour is shown as it stands,
    // without conversion; a one-digit hour gains its zero. Anything else gives "--:--": a T
    // separator, milliseconds, a Z, missing seconds, another date order, a leading space, and
    // values that fit the form but do not exist, such as 30 February or 24:00:00.
    const std::vector<std::pair<OptText, QString>> cases = {
        {txt("2024-03-05 19:07:42"), "19:07"},
        {txt("2024-12-31 00:00:00"), "00:00"},
        {txt("2024-03-05 9:07:42"), "09:07"},
        {std::nullopt, "--:--"},
        {txt(""), "--:--"},
        {txt("2024-03-05T19:07:42"), "--:--"},
        {txt("2024-03-05 19:07:42.123"), "--:--"},
        {txt("2024-03-05 19:07:42Z"), "--:--"},
        {txt("2024-03-05 19:07"), "--:--"},
        {txt("05/03/2024 19:07:42"), "--:--"},
        {txt("2024-02-30 10:00:00"), "--:--"},
        {txt("2024-03-05 24:00:00"), "--:--"},
        {txt(" 2024-03-05 19:07:42"), "--:--"},
    };
    for (const auto& [created, shown] : cases) {
        // The name is bound anew in the capture because a structured binding could not be captured
        // directly before C++20.
        OrderCard card(make_order([&created = created](Order& o) { o.created_at = created; }));
        EXPECT_EQ(card.time_label->text(), shown) << created.value_or("<null>").toStdString();
    }
}

TEST(CardFill, NumberTotalAndDeliveryIcon) {
    // Methods the card does not know, an empty one and a missing one share the clipboard icon.
    const std::vector<std::pair<OptText, QString>> icons = {
        {txt("delivery"), "🛵"}, {txt("condominium"), "🏢"}, {txt("pickup"), "📦"},
        {txt("balcao"), "📋"},   {txt(""), "📋"},            {std::nullopt, "📋"},
    };
    for (const auto& [method, icon] : icons) {
        OrderCard card(make_order([&method = method](Order& o) {
            o.delivery_method = method;
            o.total = 1234.5;
        }));
        EXPECT_EQ(card.delivery_icon_label->text(), icon);
        EXPECT_EQ(card.total_label->text(), QStringLiteral("R$ 1.234,50"));
        EXPECT_EQ(card.number_label->text(), QStringLiteral("#1042"));
    }
}

TEST(CardFill, AmountsInTheBrlDisplayFormat) {
    // Rounding comes before sign and grouping: -0.001 becomes zero and loses its minus, and
    // 999.999 becomes 1.000,00 and gains a separator. In cents, 1e20 is 1e22 and -2.5e18 is
    // -2.5e20, both beyond the roughly 9.2e18 a signed 64-bit integer can hold.
    const std::vector<std::pair<double, QString>> cases = {
        {1234.5, "R$ 1.234,50"},
        {0.0, "R$ 0,00"},
        {-0.001, "R$ 0,00"},
        {57.9, "R$ 57,90"},
        {999.999, "R$ 1.000,00"},
        {1234567.891, "R$ 1.234.567,89"},
        {-1234.5, "R$ -1.234,50"},
        {0.1 + 0.2, "R$ 0,30"},
        // Past what whole cents in 64 bits hold: still every digit, grouped.
        {1e20, "R$ 100.000.000.000.000.000.000,00"},
        {-2.5e18, "R$ -2.500.000.000.000.000.000,00"},
    };
    for (const auto& [amount, shown] : cases) {
        OrderCard card(make_order([&amount = amount](Order& o) { o.total = amount; }));
        EXPECT_EQ(card.total_label->text(), shown) << amount;
    }
}

TEST(CardFill, CustomerTextIsNeverReadAsMarkup) {
    OrderCard card(make_order([](Order& o) { o.customer_name = QStringLiteral("<b>Ana</b>"); }));
    EXPECT_EQ(card.customer_label->text(), QStringLiteral("<b>Ana</b>"));
    // The stored text and the text actually painted are checked apart, since either could be
    // altered on its own.
    EXPECT_EQ(card.customer_label->painted_text(), QStringLiteral("<b>Ana</b>"));
    // Measured as the whole markup, tags and all, as a plain-text label is.
    EXPECT_EQ(card.customer_label->sizeHint(), label_hints(card.customer_label).size);
}

// ---- look -----------------------------------------------------------------

TEST(CardLook, FrameGeometryAndStyledChildren) {
    // Paid, scheduled and with a courier, so that the optional texts and the badge exist and can
    // be checked as well.
    OrderCard card(make_order([](Order& o) {
        o.payment_status = QStringLiteral("paid");
        o.deliveryman_name = QStringLiteral("Carlos");
        o.is_scheduled = true;
        o.scheduled_formatted = QStringLiteral("Hoje às 20:30");
        o.status = QStringLiteral("pending");
    }));
    EXPECT_EQ(card.objectName(), QStringLiteral("order-card"));
    // Equal minimum and maximum fix the height at 130, while the width may grow up to 420.
    EXPECT_EQ(card.minimumHeight(), 130);
    EXPECT_EQ(card.maximumHeight(), 130);
    EXPECT_EQ(card.maximumWidth(), 420);
    EXPECT_EQ(card.sizePolicy().horizontalPolicy(), QSizePolicy::Expanding);
    EXPECT_EQ(card.sizePolicy().verticalPolicy(), QSizePolicy::Fixed);
    EXPECT_EQ(card.cursor().shape(), Qt::PointingHandCursor);
    card.resize(360, 130);
    // The card is not shown, so its layout has to be run by hand before the geometry of the row
    // means anything.
    card.layout()->activate();
    EXPECT_EQ(card.actions_row()->geometry().height(), 28);
    EXPECT_EQ(card.customer_label->maximumHeight(), 16);
    EXPECT_EQ(card.schedule_label()->maximumHeight(), 14);
    const auto margins = card.layout()->contentsMargins();
    EXPECT_EQ(margins, QMargins(10, 7, 10, 5));
    EXPECT_EQ(card.layout()->spacing(), 2);

    // Qt polishes a widget when it is first shown; here it is forced, so that colours and fonts
    // are read after any styling has been applied.
    card.ensurePolished();
    struct TextLook {
        CardText* text;
        const char* color;
        int px;
        bool bold;
    };
    // Sizes are in pixels, not points, so they do not vary with the screen's resolution setting.
    const std::vector<TextLook> text_looks = {
        {card.number_label, "#f1f5f9", 12, true},
        {card.time_label, "#64748b", 10, false},
        {card.customer_label, "#cbd5e1", 11, true},
        {card.total_label, "#f1f5f9", 13, true},
        {card.deliveryman_label(), "#818cf8", 9, true},
        {card.delivery_icon_label, "#6366f1", 10, true},
        {card.schedule_label(), "#a78bfa", 9, false},
    };
    for (const TextLook& l : text_looks) {
        EXPECT_EQ(l.text->color(), QColor(QLatin1String(l.color))) << l.text->text().toStdString();
        EXPECT_EQ(l.text->font().pixelSize(), l.px) << l.text->text().toStdString();
        EXPECT_EQ(l.text->font().bold(), l.bold) << l.text->text().toStdString();
    }
    CardBadge* badge = card.badge_label();
    EXPECT_EQ(badge->color(), QColor(QStringLiteral("#6ee7b7")));
    EXPECT_EQ(badge->font().pixelSize(), 8);
    EXPECT_TRUE(badge->font().bold());
    struct Look {
        CardButton* button;
        const char* color;
        int px;
        bool bold;
    };
    // For a pending order the first action button is Aceitar and the second the cancel button.
    CardButton* accept = card.action_buttons.at(0);
    CardButton* cancel = card.action_buttons.at(1);
    const std::vector<Look> looks = {
        {card.details_btn, "#94a3b8", 9, true},
        {accept, "#6ee7b7", 9, true},
        {cancel, "#94a3b8", 9, false},
        {card.print_btn, "#94a3b8", 9, false},
    };
    // The buttons' texts are drawn in their box's colour and font.
    for (const Look& l : looks) {
        const std::string name = l.button->text().toStdString();
        EXPECT_EQ(l.button->text_color(), QColor(QLatin1String(l.color))) << name;
        EXPECT_EQ(l.button->text_font().pixelSize(), l.px) << name;
        EXPECT_EQ(l.button->text_font().bold(), l.bold) << name;
    }
    // The text buttons fix only their height; their width follows the text.
    for (CardButton* b : {card.details_btn, accept}) {
        EXPECT_EQ(b->sizeHint().height(), 22);
        EXPECT_EQ(b->sizePolicy().verticalPolicy(), QSizePolicy::Fixed);
    }
    // The icon buttons are fixed squares, whatever the width of the symbol in the font.
    for (CardButton* b : {cancel, card.print_btn}) {
        EXPECT_EQ(b->sizeHint(), QSize(22, 22));
        EXPECT_EQ(b->sizePolicy().horizontalPolicy(), QSizePolicy::Fixed);
        EXPECT_EQ(b->sizePolicy().verticalPolicy(), QSizePolicy::Fixed);
    }
    // Asked again after polishing, which must not have replaced the pointing hand.
    EXPECT_EQ(card.cursor().shape(), Qt::PointingHandCursor);
    EXPECT_EQ(cancel->toolTip(), QStringLiteral("Cancelar"));
    EXPECT_EQ(card.print_btn->toolTip(), QStringLiteral("Imprimir"));
}

TEST(CardLook, RememberedSizeHintsMatchMeasuredOnes) {
    // Cards built again for the same texts reuse the hints of emoji labels;
    // they must be exactly what Qt would measure.
    for (int round = 0; round < 2; ++round) {
        for (const char* method : {"delivery", "condominium", "pickup", "balcao"}) {
            OrderCard card(make_order([&](Order& o) {
                o.delivery_method = QString::fromUtf8(method);
                // An emoji inside the name, so its measuring also covers text that mixes fonts.
                o.deliveryman_name = QStringLiteral("Carlos 🚀 Silva");
            }));
            card.ensurePolished();
            // These texts must match the label in both hints, so they never shrink below what a
            // label would ask for.
            for (CardText* t : {card.delivery_icon_label, card.time_label, card.total_label}) {
                const LabelHints label = label_hints(t);
                EXPECT_EQ(t->sizeHint(), label.size) << method << " " << t->text().toStdString();
                EXPECT_EQ(t->minimumSizeHint(), label.minimum) << method << " " << t->text().toStdString();
            }
            // The courier's name may narrow down to "..." on a narrow board.
            EXPECT_EQ(card.deliveryman_label()->sizeHint(), label_hints(card.deliveryman_label()).size);
            // The full size still matches the label, but the minimum is smaller, which lets the
            // layout squeeze the name instead of widening the card.
            EXPECT_LT(card.deliveryman_label()->minimumSizeHint().width(),
                      label_hints(card.deliveryman_label()).minimum.width());
            for (CardButton* b : card.buttons()) {
                // A tool tip of its own marks the icon buttons, which keep their square size for
                // any delivery method.
                if (!b->toolTip().isEmpty()) {
                    EXPECT_EQ(b->sizeHint(), QSize(22, 22));
                }
            }
        }
    }
}

TEST(CardLook, ScheduledBadgeColours) {
    // The payment status is left alone, so the badge is the one for scheduled orders, whose colour
    // differs from the paid badge's #6ee7b7.
    OrderCard card(make_order([](Order& o) { o.is_scheduled = true; }));
    card.ensurePolished();
    EXPECT_EQ(card.badge_label()->color(), QColor(QStringLiteral("#c4b5fd")));
}

} // namespace

int main(int argc, char** argv) {
    // Widgets, fonts and tool tips need the application object, so the program has its own main.
    // The object lives until the tests have finished, and it takes Qt's own options out of the
    // arguments before GoogleTest reads the rest.
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    // Returns nonzero when a test failed, which is how a test runner learns of it.
    return RUN_ALL_TESTS();
}
