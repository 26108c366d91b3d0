#include "support/cups_fixture.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QProcess>

TEST(CupsFixtureTest, QueueCapturesRawJobBytes) {
    CupsFixture cups;
    ASSERT_TRUE(cups.start()) << cups.last_error().toStdString();
    const QString path = cups.add_queue(QStringLiteral("cozinha"));
    ASSERT_FALSE(path.isEmpty()) << cups.last_error().toStdString();
    QProcess lp;
    lp.start(QStringLiteral("lp"), {"-d", "cozinha", "-o", "raw", "-"});
    ASSERT_TRUE(lp.waitForStarted());
    lp.write(QByteArray("abc\n\x1b@\xff", 7));
    lp.closeWriteChannel();
    ASSERT_TRUE(lp.waitForFinished());
    EXPECT_EQ(lp.exitCode(), 0);
    EXPECT_EQ(cups.wait_for_jobs("cozinha", 1), QByteArray("abc\n\x1b@\xff", 7));
}

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
