// A ticket comes out where it was meant to, and is confirmed only once it
// did: the real window against the sandbox shop and a private CUPS scheduler
// with two capture queues. Queues stopped as CUPS stops them for a printer out
// of paper (jobs taken, held), started again, jobs cancelled in CUPS, a
// confirmation the shop refuses, a restart over the same ledger, a station
// that does not print, and the poll that follows an acceptance made here.

#include "support/card_buttons.h"
#include "support/print_following.h"

#include <QFile>

using namespace print_following;

namespace {

// ------------------------------------------------------------ through the window

// "Testar Impressão" on the second queue, then "Cancelar": the printer in
// force stays the first, and an order accepted here prints on it at once,
// with no timer running.
TEST_F(Following, TestOnTheSecondQueueCancelThenAnAcceptedOrderPrintsOnTheFirst) {
    auto w = make_window();
    const int counter_jobs = cups->job_count(COUNTER);
    {
        ModalWatcher modals(drive_printer_dialog([](PrinterDialog* d) {
            d->printer_combo->setCurrentIndex(d->printer_combo->findData(COUNTER));
            d->radio_58mm->setChecked(true);
            d->test_btn->click();
        }));
        w->frame().printer_btn->click();
        settle(*w);
        ASSERT_EQ(modals.boxes().size(), 1u);
        EXPECT_EQ(modals.boxes()[0].title, QStringLiteral("Sucesso"));
    }
    const QByteArray page = cups->wait_for_jobs(COUNTER, counter_jobs + 1);
    EXPECT_TRUE(page.contains("Impressora: balcao"));
    EXPECT_TRUE(page.contains("Caracteres: 32"));
    EXPECT_EQ(w->shift().printer.printer_name(), KITCHEN);
    EXPECT_EQ(w->shift().printer.paper_width(), QStringLiteral("80mm"));
    // A page on another queue says nothing of the one in force.
    EXPECT_EQ(printer_status(*w), QString());

    const int id = add_order("pending");
    w->board_poll().poll();
    settle(*w);
    const int kitchen_jobs = cups->job_count(KITCHEN);
    ASSERT_TRUE(card(*w, id));
    card_button(card(*w, id), QStringLiteral("Aceitar"))->click();
    settle(*w);
    cups->wait_for_jobs(KITCHEN, kitchen_jobs + 1);
    EXPECT_EQ(receipts_of(id, KITCHEN), 1);
    EXPECT_EQ(receipts_of(id, COUNTER), 0);
    EXPECT_EQ(list_requests(), 1u) << "one poll, right after the acceptance";
    EXPECT_EQ(confirmations_of(id), 1u);
    EXPECT_TRUE(g_server->printed(id));
    EXPECT_EQ(printer_status(*w), QStringLiteral("● Impressora pronta"));
}

// The queue stopped as CUPS stops it for a printer out of paper: lp takes the
// job, which waits. The board says so, and the service hears nothing until
// the ticket has come out; then exactly once.
TEST_F(Following, AStoppedQueueHoldsTheTicketAndItIsConfirmedOnceWhenItComesOut) {
    auto w = make_window();
    w->show();
    WarningCapture warnings;
    ASSERT_TRUE(cups->stop_queue(KITCHEN, QStringLiteral("sem papel")));
    const int id = add_order("accepted");
    const int jobs_before = cups->job_count(KITCHEN);
    poll(*w);
    w->board_poll().poll();
    settle(*w);

    const QStringList held = cups->pending_jobs(KITCHEN);
    ASSERT_EQ(held.size(), 1);
    EXPECT_EQ(w->shift().print_ledger.record(id, KITCHEN),
              (PrintLedger::Record{id, KITCHEN, PrintLedger::State::Unfinished, held[0],
                                   w->shift().print_ledger.record(id, KITCHEN)->since}));
    EXPECT_EQ(confirmations_of(id), 0u);
    EXPECT_FALSE(g_server->printed(id));
    QLabel* status = w->frame().printer_status_label;
    EXPECT_EQ(printer_status(*w), QStringLiteral("● Impressora parada — sem papel"));
    EXPECT_EQ(text_color(status), QColor(QStringLiteral("#ef4444")));
    EXPECT_EQ(status->font().pixelSize(), 12);
    EXPECT_TRUE(status->font().bold());
    ASSERT_TRUE(queued_badge(*w, id));
    CardBadge* badge = card(*w, id)->queued_label();
    EXPECT_EQ(badge->text(), QStringLiteral("NA FILA"));
    EXPECT_EQ(text_color(badge), QColor(QStringLiteral("#f59e0b")));
    EXPECT_EQ(badge->font().pixelSize(), 8);
    EXPECT_TRUE(badge->font().bold());
    EXPECT_FALSE(card(*w, id)->unprinted_label()->isVisibleTo(card(*w, id)));
    EXPECT_EQ(warnings.count_starting(QStringLiteral("Pedido #%1 na fila de cozinha, ainda não impresso").arg(id)), 1)
        << warnings.all().toStdString();

    // More polls while it waits: never sent again, never confirmed.
    poll(*w);
    poll(*w);
    EXPECT_EQ(cups->pending_jobs(KITCHEN), held);
    EXPECT_EQ(confirmations_of(id), 0u);
    EXPECT_TRUE(queued_badge(*w, id));
    EXPECT_EQ(warnings.count_starting(QStringLiteral("Pedido #%1 na fila").arg(id)), 1) << "logged once";

    ASSERT_TRUE(cups->start_queue(KITCHEN));
    cups->wait_for_jobs(KITCHEN, jobs_before + 1);
    poll(*w);
    EXPECT_EQ(receipts_of(id, KITCHEN), 1);
    EXPECT_EQ(confirmations_of(id), 1u);
    EXPECT_TRUE(g_server->printed(id));
    EXPECT_FALSE(queued_badge(*w, id));
    EXPECT_EQ(printer_status(*w), QStringLiteral("● Impressora pronta"));
    poll(*w);
    poll(*w);
    EXPECT_EQ(cups->job_count(KITCHEN), jobs_before + 1);
    EXPECT_EQ(confirmations_of(id), 1u);
}

// Someone removes the waiting job in CUPS: it is finished all the same, so
// it is confirmed once and not printed again (the card's 🖨 is there for it).
TEST_F(Following, AJobCancelledInCupsCountsAsPrinted) {
    auto w = make_window();
    ASSERT_TRUE(cups->stop_queue(KITCHEN));
    const int id = add_order("accepted");
    const int jobs_before = cups->job_count(KITCHEN);
    poll(*w);
    const QStringList held = cups->pending_jobs(KITCHEN);
    ASSERT_EQ(held.size(), 1);
    EXPECT_EQ(printer_status(*w), QStringLiteral("● Impressora parada — pausada"));
    ASSERT_TRUE(cups->cancel_job(held[0]));
    poll(*w);
    EXPECT_EQ(confirmations_of(id), 1u);
    EXPECT_EQ(w->shift().print_ledger.record(id, KITCHEN)->state, PrintLedger::State::Confirmed);

    ASSERT_TRUE(cups->start_queue(KITCHEN));
    poll(*w);
    poll(*w);
    // A test page behind it: once it is out, nothing else was queued.
    ASSERT_TRUE(w->shift().printer.print_test());
    cups->wait_for_jobs(KITCHEN, jobs_before + 1);
    EXPECT_EQ(receipts_of(id, KITCHEN), 0);
    EXPECT_EQ(cups->job_count(KITCHEN), jobs_before + 1);
    EXPECT_EQ(confirmations_of(id), 1u);
}

// The shop refuses the confirmation twice: it is sent again at each poll
// until accepted, and the ticket is never printed again for it.
TEST_F(Following, AFailingConfirmationIsSentAgainAtEachPollUntilTheShopAcceptsIt) {
    auto w = make_window();
    WarningCapture warnings;
    const int id = add_order("accepted");
    const int jobs_before = cups->job_count(KITCHEN);
    g_server->inject_status("/api/kitchen/mark-printed/" + std::to_string(id), 404, 2);
    poll(*w);
    EXPECT_EQ(confirmations_of(id), 1u);
    EXPECT_FALSE(g_server->printed(id));
    EXPECT_EQ(w->shift().print_ledger.record(id, KITCHEN)->state, PrintLedger::State::Printed);
    poll(*w);
    EXPECT_EQ(confirmations_of(id), 2u);
    EXPECT_FALSE(g_server->printed(id));
    poll(*w);
    EXPECT_EQ(confirmations_of(id), 3u);
    EXPECT_TRUE(g_server->printed(id));
    EXPECT_EQ(w->shift().print_ledger.record(id, KITCHEN)->state, PrintLedger::State::Confirmed);
    poll(*w);
    EXPECT_EQ(confirmations_of(id), 3u);
    cups->wait_for_jobs(KITCHEN, jobs_before + 1);
    EXPECT_EQ(receipts_of(id, KITCHEN), 1);
    EXPECT_EQ(cups->job_count(KITCHEN), jobs_before + 1);
    EXPECT_EQ(warnings.count_starting(QStringLiteral("Falha ao confirmar a impressão do pedido #%1 (cozinha): ").arg(id)), 2)
        << warnings.all().toStdString();
}

// A print that fails is logged as a warning with the order and the printer.
TEST_F(Following, AFailedAutomaticPrintIsAWarningWithTheOrderAndThePrinter) {
    auto w = make_window();
    WarningCapture warnings;
    ASSERT_TRUE(cups->disable_queue(KITCHEN));  // stopped and refusing: lp fails
    const int id = add_order("accepted");
    poll(*w);
    EXPECT_EQ(warnings.count_starting(QStringLiteral("Falha na impressão automática do pedido #%1 em cozinha: ").arg(id)), 1)
        << warnings.all().toStdString();
    EXPECT_FALSE(w->shift().print_ledger.record(id, KITCHEN)) << "nothing was handed over";
    EXPECT_TRUE(printer_status(*w).startsWith(QStringLiteral("● Falha na impressão — ")));
    ASSERT_TRUE(cups->enable_queue(KITCHEN));
    poll(*w);
    EXPECT_EQ(confirmations_of(id), 1u);
}

// A station set not to print asks nothing of the accepted orders; its
// reprints still print; a job it handed over before is still followed and
// confirmed.
TEST_F(Following, AStationThatDoesNotPrintAsksNothingButFollowsWhatItHandedOver) {
    ASSERT_TRUE(cups->stop_queue(KITCHEN, QStringLiteral("sem papel")));
    const int handed_over = add_order("accepted");
    const int kitchen_jobs = cups->job_count(KITCHEN);
    auto w = make_window();
    w->show();
    poll(*w);
    ASSERT_EQ(cups->pending_jobs(KITCHEN).size(), 1);

    // Unchecked in the dialog and saved.
    {
        ModalWatcher modals(drive_printer_dialog(
            [](PrinterDialog* d) {
                d->auto_print_checkbox->setChecked(false);
                d->save_btn->click();
            },
            [](PrinterDialog*) {}));
        w->frame().printer_btn->click();
        settle(*w);
        ASSERT_EQ(modals.boxes().size(), 1u);
        EXPECT_EQ(modals.boxes()[0].title, QStringLiteral("Salvo"));
    }
    EXPECT_FALSE(w->shift().auto_print_enabled);
    EXPECT_EQ(constants::open_settings()->value(constants::KEY_PRINTER_AUTO), QVariant(false));
    EXPECT_EQ(printer_status(*w), QStringLiteral("● Impressora parada — sem papel")) << "a stopped queue comes first";

    const int later = add_order("accepted");
    const std::size_t lists = list_requests();
    ASSERT_TRUE(cups->start_queue(KITCHEN));
    cups->wait_for_jobs(KITCHEN, kitchen_jobs + 1);
    poll(*w);
    poll(*w);
    EXPECT_EQ(list_requests(), lists) << "no accepted-orders request";
    EXPECT_EQ(confirmations_of(handed_over), 1u);
    EXPECT_EQ(receipts_of(handed_over, KITCHEN), 1);
    EXPECT_EQ(receipts_of(later, KITCHEN), 0);
    EXPECT_EQ(confirmations_of(later), 0u);
    QLabel* status = w->frame().printer_status_label;
    EXPECT_EQ(printer_status(*w), QStringLiteral("● Impressão automática desligada"));
    EXPECT_EQ(text_color(status), QColor(QStringLiteral("#64748b")));

    // A new run of the same station: the same, from the start.
    w.reset();
    auto again = make_window();
    again->show();
    EXPECT_EQ(printer_status(*again), QStringLiteral("● Impressão automática desligada"));
    poll(*again);
    EXPECT_EQ(list_requests(), lists);
    // The card's 🖨 prints all the same.
    again->board_poll().poll();
    settle(*again);
    ASSERT_TRUE(card(*again, later));
    const int jobs_before = cups->job_count(KITCHEN);
    {
        ModalWatcher modals;
        card(*again, later)->print_btn->click();
        settle(*again);
        ASSERT_EQ(modals.boxes().size(), 1u);
        EXPECT_EQ(modals.boxes()[0].title, QStringLiteral("Impressão"));
    }
    cups->wait_for_jobs(KITCHEN, jobs_before + 1);
    EXPECT_EQ(receipts_of(later, KITCHEN), 1);
    EXPECT_EQ(confirmations_of(later), 0u);
}

// A reprint into a stopped queue is taken, not printed: the status says so
// until the queue prints again, and the next polls read it until then.
TEST_F(Following, AReprintIntoAStoppedQueueShowsItStoppedUntilItPrintsAgain) {
    const int id = add_order("accepted");
    auto w = make_window();
    w->show();
    poll(*w);
    ASSERT_EQ(confirmations_of(id), 1u);
    w->board_poll().poll();
    settle(*w);
    ASSERT_TRUE(card(*w, id));
    ASSERT_TRUE(cups->stop_queue(KITCHEN, QStringLiteral("sem papel")));
    {
        ModalWatcher modals;
        card(*w, id)->print_btn->click();
        settle(*w);
        ASSERT_EQ(modals.boxes().size(), 1u);
        EXPECT_EQ(modals.boxes()[0].title, QStringLiteral("Impressão"));
    }
    EXPECT_EQ(printer_status(*w), QStringLiteral("● Impressora parada — sem papel"));
    EXPECT_FALSE(queued_badge(*w, id)) << "a reprint is the operator's own copy";
    ASSERT_TRUE(cups->start_queue(KITCHEN));
    poll(*w);
    EXPECT_EQ(printer_status(*w), QStringLiteral("● Impressora pronta"));
    EXPECT_EQ(confirmations_of(id), 1u) << "a reprint confirms nothing";
}

// Asks of a poll while one is in flight: timer ticks are dropped as before;
// acceptances made here coalesce into exactly one more poll right after it.
TEST_F(Following, AcceptancesDuringAPollRunExactlyOneMoreRightAfterIt) {
    const struct {
        const char* what;
        void (AutoPrint::*ask)();
        std::size_t polls;
    } cases[] = {
        {"timer ticks", &AutoPrint::poll, 1u},
        {"acceptances here", &AutoPrint::poll_soon, 2u},
    };
    for (const auto& c : cases) {
        auto w = make_window();
        g_server->clear_requests();
        g_server->inject_delay("/api/kitchen/accepted-orders", 600, 1);
        w->auto_print().poll();
        ASSERT_TRUE(w->auto_print().in_flight());
        for (int i = 0; i < 3; ++i) {
            QTest::qWait(50);
            (w->auto_print().*c.ask)();
        }
        settle(*w);
        EXPECT_EQ(list_requests(), c.polls) << c.what;
        EXPECT_FALSE(w->auto_print().in_flight());
    }
}

// The automatic acceptance of a cash order asks for its ticket at once.
TEST_F(Following, AnAutomaticAcceptancePrintsAtOnce) {
    {
        auto s = constants::open_settings();
        s->setValue(constants::KEY_AUTO_ACCEPT, true);
        s->sync();
    }
    auto w = make_window();
    const int id = add_order("pending");
    const int jobs_before = cups->job_count(KITCHEN);
    w->board_poll().poll();
    settle(*w);
    cups->wait_for_jobs(KITCHEN, jobs_before + 1);
    EXPECT_EQ(receipts_of(id, KITCHEN), 1);
    EXPECT_EQ(confirmations_of(id), 1u);
    EXPECT_EQ(list_requests(), 1u);
}

// A poll kept waiting by the server past its patience shows on the status.
TEST_F(Following, APollKeptWaitingByTheServerShowsOnThePrinterStatus) {
    auto w = make_window();
    w->show();
    w->auto_print().set_patience_ms(150);
    g_server->inject_delay("/api/kitchen/accepted-orders", 1200, 1);
    w->auto_print().poll();
    ASSERT_TRUE(QTest::qWaitFor([&] { return printer_status(*w) == QStringLiteral("● Aguardando resposta do servidor..."); },
                                3000));
    EXPECT_EQ(text_color(w->frame().printer_status_label), QColor(QStringLiteral("#f59e0b")));
    settle(*w);
    EXPECT_EQ(printer_status(*w), QString()) << "answered, nothing printed yet";
}

} // namespace

int main(int argc, char** argv) {
    sandbox::Options options;
    options.email = EMAIL;
    options.password = PASSWORD;
    options.seed_orders = false;
    sandbox::SandboxServer server(options);
    if (server.start() <= 0) return 2;
    g_server = &server;
    // Before anything reads the service's address; the chime is cached, so
    // nothing is fetched.
    qputenv("KORVANA_BASE_URL", QByteArray::fromStdString(server.base_url()));
    qputenv("no_proxy", "127.0.0.1");
    QDir().mkpath(QDir::tempPath() + "/Korvana");
    QFile wav(QDir::tempPath() + "/Korvana/notify.wav");
    if (wav.open(QIODevice::WriteOnly)) wav.write("RIFF0000WAVEfmt ");
    wav.close();
    int rc = 0;
    {
        QApplication app(argc, argv);
        QApplication::setOrganizationName(QStringLiteral("Korvana"));
        QApplication::setApplicationName(QStringLiteral("Korvana Ruvara"));
        ::testing::InitGoogleTest(&argc, argv);
        rc = RUN_ALL_TESTS();
    }
    server.stop();
    return rc;
}
