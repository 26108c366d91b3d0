/*
 * Binds the loopback shop, puts its address into the environment before the application exists,
 * and stops it only after the application is gone; exits with 2 when binding fails.
 */
#include "support/dialog_shop.h"

#include <QApplication>

using dialog_shop::Shop;
using dialog_shop::shop;

int main(int argc, char** argv) {
    Shop server;
    const int port = server.start();
    if (port <= 0)
        return 2;
    // Before anything reads the service's address.
    qputenv("KORVANA_BASE_URL", QByteArray("http://127.0.0.1:") + QByteArray::number(port));
    shop = &server;
    int rc = 0;
    {
        QApplication app(argc, argv);
        ::testing::InitGoogleTest(&argc, argv);
        rc = RUN_ALL_TESTS();
    }
    server.stop();
    return rc;
}
