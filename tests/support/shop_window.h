#pragma once

#include "support/board_shop.h"
#include "support/settle.h"
#include "support/window_test.h"

#include "api/client.h"
#include "ui/board/kanban_column.h"
#include "ui/board/order_card.h"
#include "ui/main_window.h"
#include "ui/shift/session_recovery.h"

#include <gtest/gtest.h>

#include <QAbstractButton>

#include <memory>

// A test of the real main window against the loopback shop: no stored
// settings or prints, the poll timers stopped, a shop back to its start.
class ShopWindowTest : public ::testing::Test {
protected:
    static inline const QString EMAIL = QStringLiteral("loja@exemplo.com.br");

    void SetUp() override {
        window_test::forget_settings_and_prints();
        board_shop::g_shop->reset();
    }
    void TearDown() override { board_shop::g_shop->release_stall(); }

    static std::unique_ptr<MainWindow> make_window() {
        auto w = std::make_unique<MainWindow>(std::make_shared<ApiClient>());
        window_test::stop_poll_timers(*w);
        w->session_recovery().set_email(EMAIL);
        settle(*w);
        return w;
    }
    static OrderCard* card(MainWindow& w, const QString& column, qint64 id) {
        return w.frame().columns.value(column)->cards.value(id);
    }
    static std::size_t list_polls() { return board_shop::g_shop->requests_to("/api/orders/list").size(); }
};
