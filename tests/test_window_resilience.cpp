// The main window in the rough moments of a shift, against a loopback shop
// that stalls, refuses and drops the session: the window stays usable, the
// status line tells the truth, and a lost session is signed in again in place.

#include "support/card_buttons.h"
#include "support/shop_window.h"

#include "api/api_runner.h"
#include "api/client.h"
#include "ui/shift/board_poll.h"
#include "ui/shift/connection_state.h"
#include "ui/board/kanban_column.h"
#include "ui/dialogs/login_dialog.h"
#include "ui/main_window.h"
#include "ui/board/board_fill.h"
#include "ui/board/board_keyboard.h"
#include "ui/shift/auto_print.h"
#include "ui/shift/card_actions.h"
#include "ui/shift/print_status.h"
#include "ui/shift/repeat_chime.h"
#include "ui/board/order_card.h"
#include "ui/shift/session_recovery.h"
#include "utils/constants.h"

#include <gtest/gtest.h>

#include <QFile>

#include <QAbstractButton>
#include <QApplication>
#include <QElapsedTimer>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QTest>

#include <optional>

namespace {

using board_shop::g_shop;

// Counts the paints of one widget.
class PaintCounter : public QObject {
public:
    // The watched widget is the parent and deletes the counter, so a test can create one with new
    // and leave it.
    explicit PaintCounter(QWidget* widget) : QObject(widget) { widget->installEventFilter(this); }
    int paints = 0;
    // Returning false passes the event on, so the widget still paints itself while being counted.
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::Paint) ++paints;
        return false;
    }
};

class Resilience : public ShopWindowTest {
protected:
    static QString status(MainWindow& w) { return w.frame().status_label->text(); }
    static QString style(MainWindow& w) { return w.frame().status_label->styleSheet(); }
};

// ------------------------------------------------------------ status line rule

TEST(ConnectionStateRule, FailuresInARowAndTheLastGoodPoll) {
    using Line = ConnectionState::Line;
    const QString red = QStringLiteral("#ef4444");
    // The steps run in order against one ConnectionState, so each expected line depends on the
    // rows before it. Moving or adding a row changes what the later ones must show.
    struct Step {
        const char* what;
        std::optional<QTime> good_at;  // a good poll at that time, else a failure:
        QString error;
        // True when no answer came at all, false when the service replied with an error. An
        // answered error ends the run of unanswered failures: after "Loja fechada" the next
        // unanswered one shows "Erro: y" and not "Sem conexão".
        bool unanswered;
        std::optional<Line> expected;  // the line a failure shows
    };
    // The first unanswered failure quotes its error. From the second in a row the line says "Sem
    // conexão" and leaves the error out, so the third step's "x" does not appear. The time is
    // added only once a poll has succeeded: QTime(9, 5, 7) comes back as 09:05:07.
    const Step steps[] = {
        {"first failure, nothing good yet", {}, "Sem conexão com o servidor", true,
         Line{"● Erro: Sem conexão com o servidor", red}},
        {"second in a row, nothing good yet", {}, "Sem conexão com o servidor", true, Line{"● Sem conexão", red}},
        {"a good poll", QTime(9, 5, 7), {}, false, {}},
        {"first after it", {}, "O servidor não respondeu a tempo", true,
         Line{"● Erro: O servidor não respondeu a tempo", red}},
        {"second", {}, "O servidor não respondeu a tempo", true,
         Line{"● Sem conexão — última atualização às 09:05:07", red}},
        {"third", {}, "x", true, Line{"● Sem conexão — última atualização às 09:05:07", red}},
        {"the service answers with an error", {}, "Loja fechada", false, Line{"● Erro: Loja fechada", red}},
        {"one unanswered after it", {}, "y", true, Line{"● Erro: y", red}},
    };
    ConnectionState state;
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        // A good step has no expected line, so it must skip the comparison below, which
        // dereferences that optional.
        if (step.good_at) {
            state.succeeded(*step.good_at);
            EXPECT_EQ(state.failures_in_a_row(), 0);
            continue;
        }
        EXPECT_EQ(state.failed(step.error, step.unanswered), *step.expected);
    }
    EXPECT_EQ(ConnectionState::waiting(),
              (Line{"● Aguardando resposta do servidor...", "#f59e0b"}));
    EXPECT_EQ(ConnectionState::session_lost(), (Line{"● Sessão expirada — entre novamente", red}));
}

// ------------------------------------------------------------ the window

TEST_F(Resilience, TypingInTheSearchFieldIsPaintedWhileAPollIsStalled) {
    // Only order 30 matches the text typed later, so the filter has to take the column from two
    // cards to one.
    g_shop->set_orders(Json::array({order_record(12, "pending", "pix", "Ana"),
                                    order_record(30, "pending", "pix", "Maria Silva")}));
    auto w = make_window();
    w->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(w.get()));
    w->board_poll().poll();
    settle(*w);

    // The stall starts after a completed poll, so there are cards to filter. It outlasts the 5 s
    // waits below, which therefore cannot pass because the stall ran out.
    g_shop->stall_list(30000);
    w->board_poll().poll();
    // Typing starts only once the shop holds the request; otherwise the keys could be handled
    // before the poll is really stuck.
    ASSERT_TRUE(QTest::qWaitFor([] { return g_shop->stalled() == 1; }, 5000));
    // Installed only now, so the paints from showing the window are not counted.
    auto* counter = new PaintCounter(w->frame().search_input);
    w->activateWindow();
    w->frame().search_input->setFocus();
    QTest::keyClicks(w->frame().search_input, QStringLiteral("Maria"));
    // qWaitFor runs the event loop on this thread, so a paint can arrive only if the stalled poll
    // does not block it. The in-flight check comes afterwards to prove that the paint happened
    // during the request.
    ASSERT_TRUE(QTest::qWaitFor([&] { return counter->paints > 0; }, 5000));
    EXPECT_TRUE(w->board_poll().in_flight());  // still waiting for the service
    EXPECT_EQ(w->frame().search_input->text(), QStringLiteral("Maria"));
    EXPECT_EQ(w->frame().columns.value("pending")->cards.size(), 1);
    EXPECT_NE(card(*w, "pending", 30), nullptr);
    g_shop->release_stall();
    settle(*w);
}

TEST_F(Resilience, ACardActionGoesOutWhileAPollWaitsToRetry) {
    g_shop->set_orders(Json::array({order_record(1, "pending", "pix")}));
    auto w = make_window();
    w->board_poll().poll();
    settle(*w);
    ASSERT_NE(card(*w, "pending", 1), nullptr);

    g_shop->refuse_list(true, 30);  // the poll then waits 30 s before its retry
    w->board_poll().poll();
    // One request is the good poll above, the second is the refused one. A retry would make it
    // three, so the count still being 2 after the click shows that the action did not wait for the
    // retry.
    ASSERT_TRUE(QTest::qWaitFor([] { return list_polls() == 2; }, 5000));
    CardButton* accept = card_button(card(*w, "pending", 1), QStringLiteral("Aceitar"));
    ASSERT_NE(accept, nullptr);
    accept->click();
    // No events are processed between the click and this check, so the button has to be disabled
    // within the click itself.
    EXPECT_FALSE(accept->isEnabled());  // busy while its request runs
    ASSERT_TRUE(QTest::qWaitFor(
        [] { return !g_shop->requests_to("/tenant/orders/update-api").empty(); }, 5000));
    EXPECT_TRUE(w->board_poll().in_flight());
    EXPECT_EQ(list_polls(), 2u);
    QElapsedTimer clock;
    clock.start();
    w.reset();  // closing cuts the retry wait short
    // The bound leaves room for a slow machine, yet fails if closing waits out the 30 s.
    EXPECT_LT(clock.elapsed(), 10000);
}

TEST_F(Resilience, TheStatusLineTellsHowTheLinkIs) {
    g_shop->set_orders(Json::array({order_record(1, "pending", "pix")}));
    auto w = make_window();
    // A short patience brings up the waiting line soon after the stalled poll below begins.
    w->board_poll().set_patience_ms(50);

    // No good poll yet: two polls without an answer say only that.
    g_shop->refuse_list(true);
    w->board_poll().poll();
    settle(*w);
    EXPECT_EQ(status(*w), QStringLiteral("● Erro: Máximo de tentativas excedido (HTTP 503)"));
    // The 503 refusals count as unanswered, so a second one in a row replaces the error text with
    // "Sem conexão". No time follows, because no poll has succeeded yet.
    w->board_poll().poll();
    settle(*w);
    EXPECT_EQ(status(*w), QStringLiteral("● Sem conexão"));
    EXPECT_EQ(style(*w), QStringLiteral("color: #ef4444; font-size: 12px;"));

    g_shop->refuse_list(false);
    w->board_poll().poll();
    settle(*w);
    const QString connected = status(*w);
    ASSERT_TRUE(connected.startsWith(QStringLiteral("● Conectado — Atualizado: "))) << connected.toStdString();
    // Takes what follows the last space, which is the time of the update.
    const QString at = connected.mid(connected.lastIndexOf(QLatin1Char(' ')) + 1);

    g_shop->stall_list(30000);
    w->board_poll().poll();
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return status(*w) == QStringLiteral("● Aguardando resposta do servidor..."); }, 5000));
    EXPECT_EQ(style(*w), QStringLiteral("color: #f59e0b; font-size: 12px;"));
    g_shop->release_stall();
    settle(*w);
    const QString again = status(*w);
    EXPECT_TRUE(again.startsWith(QStringLiteral("● Conectado — Atualizado: ")));
    // Read again after the stalled poll, because the offline line further down must give the
    // latest success and not the first.
    const QString last_good = again.mid(again.lastIndexOf(QLatin1Char(' ')) + 1);

    // A failure the service answers shows its own words and proves the link.
    g_shop->set_orders_answer(Json{{"error", "Loja em manutenção"}});
    // Polled twice on purpose: two answered errors in a row still show the service's words, where
    // two unanswered polls would show "Sem conexão".
    w->board_poll().poll();
    settle(*w);
    w->board_poll().poll();
    settle(*w);
    EXPECT_EQ(status(*w), QStringLiteral("● Erro: Loja em manutenção"));

    g_shop->refuse_list(true);
    w->board_poll().poll();
    settle(*w);
    // The answered errors before this do not count towards the run, so this refusal is a first
    // failure again and quotes its error.
    EXPECT_EQ(status(*w), QStringLiteral("● Erro: Máximo de tentativas excedido (HTTP 503)"));
    w->board_poll().poll();
    settle(*w);
    EXPECT_EQ(status(*w), QStringLiteral("● Sem conexão — última atualização às ") + last_good);
    EXPECT_EQ(style(*w), QStringLiteral("color: #ef4444; font-size: 12px;"));
    EXPECT_FALSE(at.isEmpty());

    // Both the refusal and the error answer have to be replaced before a poll can succeed again.
    g_shop->refuse_list(false);
    g_shop->set_orders(Json::array({order_record(1, "pending", "pix")}));
    w->board_poll().poll();
    settle(*w);
    EXPECT_TRUE(status(*w).startsWith(QStringLiteral("● Conectado — Atualizado: ")));
    EXPECT_EQ(style(*w), QStringLiteral("color: #10b981; font-size: 12px;"));
}

TEST_F(Resilience, ALostSessionIsSignedInAgainInPlace) {
    g_shop->set_orders(Json::array({order_record(1, "pending", "pix"), order_record(2, "accepted", "pix")}));
    auto w = make_window();
    w->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(w.get()));
    w->shift().printer.select_printer(QStringLiteral("cozinha"));
    w->board_poll().poll();
    settle(*w);
    // The pointer is kept to check later that the very same card object survives the lost session,
    // not an equal one built anew.
    OrderCard* kept = card(*w, "pending", 1);
    ASSERT_NE(kept, nullptr);

    g_shop->drop_session();
    // Both pollers run into the lost session before the window settles, and together they may open
    // only one dialog.
    w->board_poll().poll();
    w->auto_print().poll();
    settle(*w);
    EXPECT_EQ(status(*w), QStringLiteral("● Sessão expirada — entre novamente"));
    EXPECT_EQ(style(*w), QStringLiteral("color: #ef4444; font-size: 12px;"));
    // A QPointer turns null when the dialog is deleted, so the checks below can watch it go
    // without a dangling pointer.
    QPointer<LoginDialog> dialog = w->session_recovery().dialog();
    ASSERT_TRUE(dialog);
    EXPECT_TRUE(dialog->isVisible());
    EXPECT_TRUE(dialog->isModal());
    EXPECT_EQ(dialog->parentWidget(), w.get());
    EXPECT_EQ(dialog->email_input->text(), EMAIL);
    EXPECT_TRUE(dialog->password_input->text().isEmpty());
    // The board is kept as it was.
    EXPECT_EQ(card(*w, "pending", 1), kept);
    EXPECT_EQ(w->shift().orders.size(), 2u);

    // The timers go on but ask nothing; no second dialog.
    g_shop->clear_requests();
    w->board_poll().poll();
    w->auto_print().poll();
    settle(*w);
    EXPECT_TRUE(g_shop->requests().empty());
    EXPECT_EQ(w->findChildren<LoginDialog*>().size(), 1);

    // Closed without signing in: the board stays lost; the refresh button
    // opens the dialog again.
    dialog->reject();
    // A deleteLater is carried out only when its DeferredDelete event is delivered. Sending those
    // events by hand makes the null check below independent of event loop timing.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_FALSE(dialog);
    EXPECT_EQ(status(*w), QStringLiteral("● Sessão expirada — entre novamente"));
    w->frame().refresh_btn->click();
    dialog = w->session_recovery().dialog();
    ASSERT_TRUE(dialog);
    // The request log was cleared before the dialog was closed, so this also shows that the
    // refresh button sent no poll without a session.
    EXPECT_TRUE(g_shop->requests().empty());

    // Signing in with the keyboard resumes the board and the printing at once.
    dialog->activateWindow();
    // Keyboard focus takes effect only in the active window, so the dialog is activated before its
    // password field is given the focus.
    QApplication::setActiveWindow(dialog);
    dialog->password_input->setFocus();
    QTest::keyClicks(dialog->password_input, QStringLiteral("segredo-1"));
    QTest::keyClick(dialog->password_input, Qt::Key_Return);
    settle(*w);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_FALSE(dialog);
    const auto submits = g_shop->requests_to("/login-submit");
    ASSERT_EQ(submits.size(), 1u);
    EXPECT_EQ(submits[0].form.at("email"), EMAIL.toStdString());
    // The test calls no poll after signing in, so this single request was started by the sign-in
    // itself. Its cookie shows that it already uses the renewed session.
    const auto polls = g_shop->requests_to("/api/orders/list");
    ASSERT_EQ(polls.size(), 1u);
    EXPECT_EQ(polls[0].cookie, "shop_session=renovada");
    EXPECT_EQ(g_shop->requests_to("/api/kitchen/accepted-orders").size(), 1u);
    EXPECT_TRUE(status(*w).startsWith(QStringLiteral("● Conectado — Atualizado: ")));
    EXPECT_NE(card(*w, "pending", 1), nullptr);

    // A second loss opens the dialog again, once.
    g_shop->drop_session();
    // Recovery has to be able to start over after a successful sign-in. The first dialog was
    // deleted above, so the one found here is new.
    w->board_poll().poll();
    settle(*w);
    EXPECT_TRUE(w->session_recovery().dialog());
    EXPECT_EQ(w->findChildren<LoginDialog*>().size(), 1);
}

TEST_F(Resilience, ClosingDuringAStalledPollEndsWithoutWaitingForIt) {
    auto w = make_window();
    g_shop->stall_list(30000);
    w->board_poll().poll();
    // Waits until the shop holds the request, so that the window is destroyed in the middle of it
    // and not before it went out.
    ASSERT_TRUE(QTest::qWaitFor([] { return g_shop->stalled() == 1; }, 5000));
    QElapsedTimer clock;
    clock.start();
    w.reset();
    EXPECT_LT(clock.elapsed(), 10000);  // the 30 s stall was not waited out
    // Events keep running for a moment with the window gone, which gives a leftover callback the
    // chance to show itself within this test.
    QTest::qWait(50);  // no late answer reaches anything
}

} // namespace
