#include "support/loopback_server.h"

#include <QApplication>
#include <gtest/gtest.h>

// The main() of the service client tests: the base URL is read once per
// process, so one loopback service serves every test.
int main(int argc, char** argv) {
    loopback::LoopbackServer server;
    loopback::g_server = &server;
    qputenv("KORVANA_BASE_URL", server.base().c_str());
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
