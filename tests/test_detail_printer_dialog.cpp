#include <gtest/gtest.h>

#include <QApplication>
#include <QTemporaryDir>

// Order detail dialog and printer settings dialog, on the offscreen platform.
int main(int argc, char** argv) {
    // Settings written by the dialogs stay in a folder of this run only, and
    // the CUPS tools answer in the untranslated wording that the listing reads.
    QTemporaryDir config_home;
    qputenv("XDG_CONFIG_HOME", config_home.path().toLocal8Bit());
    qputenv("LC_ALL", "C");
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");

    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
