// A printing station in a process of its own, for tests that end it while it
// prints: the real window over the saved settings and the print ledger of
// the environment (XDG_*), signed in to the service at KORVANA_BASE_URL,
// printing through the CUPS at CUPS_SERVER. It runs one print poll at once,
// then the usual timers of the print poll; closing its standard input quits
// it as the program quits. Usage: korvana-test-station EMAIL PASSWORD

#include "api/client.h"
#include "ui/board/board_logic.h"
#include "ui/main_window.h"
#include "ui/shift/auto_print.h"
#include "ui/shift/board_poll.h"

#include <QApplication>
#include <QSocketNotifier>
#include <QTimer>

#include <cstdio>
#include <unistd.h>

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: korvana-test-station EMAIL PASSWORD\n");
        return 2;
    }
    QApplication app(argc, argv);
    QApplication::setOrganizationName(QStringLiteral("Korvana"));
    QApplication::setApplicationName(QStringLiteral("Korvana Ruvara"));

    auto client = std::make_shared<ApiClient>();
    const Json env = client->login(QString::fromLocal8Bit(argv[1]), QString::fromLocal8Bit(argv[2]));
    if (!board::envelope_success(env)) {
        std::fprintf(stderr, "sign-in failed: %s\n", env.dump().c_str());
        return 3;
    }
    MainWindow window(client);
    // Only the printing runs: the board polls nothing of its own.
    for (QTimer* timer : {window.board_poll().timer(), window.board_poll().first_timer()}) timer->stop();
    QTimer::singleShot(0, &window, [&window] { window.auto_print().poll(); });

    QSocketNotifier input(STDIN_FILENO, QSocketNotifier::Read);
    QObject::connect(&input, &QSocketNotifier::activated, &app, [&input] {
        char byte = 0;
        if (::read(STDIN_FILENO, &byte, 1) <= 0) {
            input.setEnabled(false);
            QApplication::quit();
        }
    });
    std::fprintf(stdout, "signed in\n");
    std::fflush(stdout);
    return QApplication::exec();
}
