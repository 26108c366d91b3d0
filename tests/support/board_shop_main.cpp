#include "support/board_shop.h"

#include <QApplication>
#include <gtest/gtest.h>

// The main() of the window tests that run against the loopback BoardShop: the
// shop is up and the process prepared before the application exists, and a
// stall a test left behind is let go before the shop stops.
int main(int argc, char** argv) {
    BoardShop shop;
    board_shop::g_shop = &shop;
    board_shop::g_paplay_log = prepare_board_process(shop);
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    const int rc = RUN_ALL_TESTS();
    shop.release_stall();
    shop.stop();
    return rc;
}
