// A busy shift's timing against the loopback shop, through the real window:
// a poll asked while one runs, the operator's requests next to the automatic
// ones and the printing's, and a lost-session answer from before a sign-in.

#include "support/card_buttons.h"
#include "support/shop_window.h"

#include "api/api_runner.h"
#include "api/client.h"
#include "ui/shift/auto_print.h"
#include "ui/board/kanban_column.h"
#include "ui/board/order_card.h"
#include "ui/dialogs/login_dialog.h"
#include "ui/main_window.h"
#include "ui/shift/board_poll.h"
#include "ui/shift/session_recovery.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QCheckBox>
#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QTest>

namespace {

using board_shop::g_shop;

class BusyShift : public ShopWindowTest {
protected:
    // The order ids of the status writes, in the order the shop got them.
    static std::vector<std::string> written_ids() {
        std::vector<std::string> ids;
        for (const auto& post : g_shop->requests_to("/tenant/orders/update-api")) ids.push_back(post.form.at("order_id"));
        return ids;
    }
};

// The poll that was under way read the list before the acceptance landed;
// the poll the acceptance asked for runs after it, and reads it after.
TEST_F(BusyShift, APollAskedWhileOneRunsRunsOnceRightAfterIt) {
    g_shop->set_orders(Json::array({order_record(1, "pending", "pix")}));
    auto w = make_window();
    w->board_poll().poll();
    settle(*w);
    ASSERT_NE(card(*w, "pending", 1), nullptr);

    g_shop->clear_requests();
    g_shop->hold_list_answers(30000);
    w->board_poll().poll();  // a timer tick
    ASSERT_TRUE(QTest::qWaitFor([] { return g_shop->stalled() == 1; }, 5000));
    card_button(card(*w, "pending", 1), QStringLiteral("Aceitar"))->click();
    ASSERT_TRUE(QTest::qWaitFor([] { return !g_shop->requests_to("/tenant/orders/update-api").empty(); }, 5000));
    g_shop->set_orders(Json::array({order_record(1, "accepted", "pix")}));
    // Asked again and again meanwhile (F5, the timer): still one more poll.
    ASSERT_TRUE(QTest::qWaitFor([&] { return w->board_poll().poll_waiting(); }, 5000));
    w->board_poll().poll();
    w->frame().refresh_btn->click();
    EXPECT_EQ(list_polls(), 1u);

    g_shop->release_stall();
    settle(*w);
    EXPECT_EQ(list_polls(), 2u);
    EXPECT_EQ(card(*w, "pending", 1), nullptr) << "no stale card offers \"Aceitar\" again";
    ASSERT_NE(card(*w, "kitchen", 1), nullptr);
    EXPECT_NE(card_button(card(*w, "kitchen", 1), QStringLiteral("Pronto")), nullptr);
    EXPECT_EQ(written_ids(), std::vector<std::string>{"1"});
}

// Three acceptances by themselves wait at the shop; the operator's own
// acceptance goes out before the two still queued.
TEST_F(BusyShift, TheOperatorsRequestGoesBeforeQueuedAutomaticAcceptances) {
    g_shop->set_orders(Json::array({order_record(9, "pending", "pix")}));
    auto w = make_window();
    w->board_poll().poll();
    settle(*w);
    ASSERT_NE(card(*w, "pending", 9), nullptr);

    w->frame().auto_accept_checkbox->setChecked(true);
    g_shop->clear_requests();
    g_shop->stall_updates(30000);
    g_shop->set_orders(Json::array({order_record(9, "pending", "pix"), order_record(11, "pending", "money"),
                                    order_record(12, "pending", "money"), order_record(13, "pending", "money")}));
    w->board_poll().poll();
    // The first acceptance is under way, its write held at the shop.
    ASSERT_TRUE(QTest::qWaitFor([] { return g_shop->requests_to("/tenant/dashboard").size() == 1; }, 5000));
    card_button(card(*w, "pending", 9), QStringLiteral("Aceitar"))->click();
    // Until its own acceptance is answered, an order accepted by itself
    // offers no "Pronto" that could overtake it.
    for (qint64 id : {11, 12, 13}) {
        ASSERT_NE(card(*w, "kitchen", id), nullptr) << id;
        EXPECT_FALSE(card_button(card(*w, "kitchen", id), QStringLiteral("Pronto"))->isEnabled()) << id;
    }
    g_shop->release_stall();
    settle(*w);
    const std::vector<std::string> expected = {"11", "9", "12", "13"};
    EXPECT_EQ(written_ids(), expected);
    EXPECT_TRUE(w->shift().busy_orders.isEmpty()) << "answered: their buttons are back";
}

// The shop's state read waits 30 s to retry; an acceptance does not wait
// behind it.
TEST_F(BusyShift, AnActionGoesOutWhileTheShopStateReadWaitsToRetry) {
    g_shop->set_orders(Json::array({order_record(1, "pending", "pix")}));
    g_shop->refuse_store_page(true, 30);
    auto w = std::make_unique<MainWindow>(std::make_shared<ApiClient>());
    window_test::stop_poll_timers(*w);
    ASSERT_TRUE(QTest::qWaitFor([] { return !g_shop->requests_to("/tenant/orders").empty(); }, 5000));
    w->board_poll().poll();
    ASSERT_TRUE(QTest::qWaitFor([&] { return card(*w, "pending", 1) != nullptr; }, 5000));

    card_button(card(*w, "pending", 1), QStringLiteral("Aceitar"))->click();
    EXPECT_TRUE(QTest::qWaitFor([] { return !g_shop->requests_to("/tenant/orders/update-api").empty(); }, 10000));
    EXPECT_EQ(w->runner().pending(ApiRunner::Lane::Confirm), 1) << "the read still waits";
    EXPECT_EQ(g_shop->requests_to("/tenant/orders").size(), 1u);
    w.reset();  // closing cuts the retry wait short
}

// A poll left with the old session; the print poll met the loss and the
// operator signed in again; then the old poll comes back lost. That answer
// speaks of a session already replaced: no second loss.
TEST_F(BusyShift, ALostAnswerFromBeforeTheSignInIsIgnored) {
    g_shop->set_orders(Json::array({order_record(1, "pending", "pix")}));
    auto w = make_window();
    w->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(w.get()));
    w->shift().printer.select_printer(QStringLiteral("cozinha"));
    w->board_poll().poll();
    settle(*w);

    g_shop->drop_session();
    g_shop->stall_list(30000);
    w->board_poll().poll();
    ASSERT_TRUE(QTest::qWaitFor([] { return g_shop->stalled() == 1; }, 5000));
    w->auto_print().poll();
    ASSERT_TRUE(QTest::qWaitFor([&] { return w->session_recovery().dialog() != nullptr; }, 5000));
    QPointer<LoginDialog> dialog = w->session_recovery().dialog();
    dialog->password_input->setText(QStringLiteral("segredo-1"));
    dialog->login_button->click();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !dialog || !dialog->isVisible(); }, 5000));
    EXPECT_FALSE(w->runner().session_lost());

    g_shop->clear_requests();
    g_shop->release_stall();
    settle(*w);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_FALSE(w->runner().session_lost());
    EXPECT_EQ(w->session_recovery().dialog(), nullptr) << "no second sign-in";
    EXPECT_TRUE(w->findChildren<LoginDialog*>().isEmpty());
    EXPECT_TRUE(g_shop->requests_to("/login-submit").empty());
    // The poll asked at the sign-in ran after the old one, in the new session.
    const auto polls = g_shop->requests_to("/api/orders/list");
    ASSERT_EQ(polls.size(), 2u);
    EXPECT_EQ(polls[0].cookie, "") << "the old poll, sent to the sign-in page";
    EXPECT_EQ(polls[1].cookie, "shop_session=renovada");
    EXPECT_TRUE(w->frame().status_label->text().startsWith(QStringLiteral("● Conectado — Atualizado: ")));
}

// A sign-in again after a loss starts from an empty jar: the lost
// session's cookie goes nowhere, not even to the sign-in page.
TEST_F(BusyShift, ASignInAgainStartsFromAnEmptyCookieJar) {
    g_shop->set_orders(Json::array({order_record(1, "pending", "pix")}));
    auto w = make_window();
    for (int loss = 1; loss <= 2; ++loss) {
        SCOPED_TRACE(loss);
        g_shop->drop_session();
        g_shop->clear_requests();
        w->board_poll().poll();
        settle(*w);
        QPointer<LoginDialog> dialog = w->session_recovery().dialog();
        ASSERT_TRUE(dialog);
        dialog->password_input->setText(QStringLiteral("segredo-1"));
        dialog->login_button->click();
        settle(*w);
        const auto pages = g_shop->requests_to("/login");
        ASSERT_FALSE(pages.empty());
        EXPECT_EQ(pages[0].cookie, "") << "the second loss follows a session with a cookie";
        ASSERT_EQ(g_shop->requests_to("/api/orders/list").size(), 2u);
        EXPECT_EQ(g_shop->requests_to("/api/orders/list")[1].cookie, "shop_session=renovada");
    }
}

} // namespace
