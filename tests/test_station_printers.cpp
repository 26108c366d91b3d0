// A station with two printers, through the real window: the main printer on
// a capture queue of a private CUPS (the whole receipt, two copies) and a
// kitchen printer on a loopback network printer (the kitchen ticket), against
// a scripted order service on loopback. What arrives, byte for byte; a
// printer that refuses and then takes jobs again, alone; paper out; a restart
// in between; the order confirmed once, after both.

#include "support/board_shop.h"
#include "support/cups_fixture.h"
#include "support/fake_net_printer.h"
#include "support/modal_watcher.h"
#include "support/settle.h"
#include "support/window_test.h"

#include "api/client.h"
#include "services/printer_settings.h"
#include "ui/board/kanban_column.h"
#include "ui/board/order_card.h"
#include "ui/main_window.h"
#include "utils/constants.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QFile>
#include <QLabel>
#include <QLoggingCategory>
#include <QPushButton>

namespace {

using board_shop::g_shop;
using Answer = FakeNetPrinter::Answer;
using Mode = FakeNetPrinter::Mode;

const QString COUNTER = QStringLiteral("balcao");
const QByteArray kCut("\x0a\x0a\x1d\x56\x42\x00", 6);
const QDateTime kGoldenNow(QDate(2024, 3, 5), QTime(9, 7, 3));

QByteArray data_file(const QString& name) {
    QFile f(QStringLiteral(KORVANA_TEST_DATA_DIR "/receipts/") + name);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

Json golden_case(const char* name) {
    for (const Json& c : Json::parse(data_file(QStringLiteral("cases.json")).toStdString()))
        if (c.at("name") == name) return c;
    return Json();
}

QStringList g_log;
void collect(QtMsgType, const QMessageLogContext&, const QString& message) { g_log << message; }

class StationPrinters : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        cups = new CupsFixture();
        if (!cups->start() || cups->add_queue(COUNTER).isEmpty()) start_error = cups->last_error();
    }
    static void TearDownTestSuite() {
        delete cups;
        cups = nullptr;
    }
    void SetUp() override {
        window_test::forget_settings_and_prints();
        if (!start_error.isEmpty()) GTEST_SKIP() << "CUPS: " << start_error.toStdString();
        g_shop->reset();
        cups->enable_queue(COUNTER);
        ASSERT_TRUE(kitchen.start());
        // The station: the counter prints the whole receipt twice, the
        // kitchen its ticket once.
        PrinterSettings main;
        main.name = COUNTER;
        main.copies = 2;
        PrinterSettings cook;
        cook.network = true;
        cook.address = kitchen.address();
        cook.ticket = TicketType::Kitchen;
        auto s = constants::open_settings();
        printer_settings::write_main(*s, main);
        printer_settings::write_extra(*s, {cook});
        s->sync();
    }

    // The order of a golden case, due for printing, with its store.
    void list(const char* name) {
        const Json c = golden_case(name);
        g_shop->set_accepted_answer(Json{{"success", true}, {"orders", Json::array({c.at("order")})}, {"store", c.at("store")}});
    }

    std::unique_ptr<MainWindow> make_window() {
        auto w = std::make_unique<MainWindow>(std::make_shared<ApiClient>());
        window_test::stop_poll_timers(*w);
        // The footer time of the golden files, on every printer.
        w->shift().printer.set_clock([] { return kGoldenNow; });
        for (ThermalPrinter& p : w->shift().extra_printers) p.set_clock([] { return kGoldenNow; });
        settle(*w);
        return w;
    }
    static void poll(MainWindow& w) {
        w.auto_print().poll();
        settle(w);
    }
    static std::size_t confirmations(int id) {
        return g_shop->requests_to("/api/kitchen/mark-printed/" + std::to_string(id)).size();
    }
    static QString status_text(MainWindow& w) {
        QLabel* label = w.frame().printer_status_label;
        return label->isVisibleTo(&w) ? label->text() : QString();
    }
    static OrderCard* card(MainWindow& w, qint64 id) {
        for (KanbanColumn* column : std::as_const(w.frame().columns))
            if (OrderCard* c = column->cards.value(id)) return c;
        return nullptr;
    }
    // The counter's bytes since `from`.
    static QByteArray counter_since(qsizetype from) { return cups->captured(COUNTER).mid(from); }

    FakeNetPrinter kitchen;
    static inline CupsFixture* cups = nullptr;
    static inline QString start_error;
};

// Every golden case: two receipts on the counter in one job, one kitchen
// ticket on the network printer, each byte for byte its golden file; the
// order confirmed once, after both.
TEST_F(StationPrinters, EachPrinterGetsItsTicketAndCopiesByteForByte) {
    const char* cases[] = {"delivery", "addons_grouped", "order_note", "cancelled"};
    for (const char* name : cases) {
        SCOPED_TRACE(name);
        if (name != cases[0]) {
            // A fresh station: nothing printed, a kitchen printer of its own.
            kitchen.stop();
            kitchen.clear();
            SetUp();
        }
        list(name);
        const int id = golden_case(name).at("order").at("id").get<int>();
        const int jobs = cups->job_count(COUNTER);
        const qsizetype had = cups->captured(COUNTER).size();
        g_shop->clear_requests();
        auto w = make_window();
        poll(*w);
        ASSERT_FALSE(cups->wait_for_jobs(COUNTER, jobs + 1).isEmpty());
        const QByteArray receipt = data_file(QStringLiteral("%1_48.txt").arg(QLatin1String(name)));
        EXPECT_EQ(counter_since(had).toStdString(), (receipt + receipt).toStdString());
        EXPECT_EQ(cups->job_count(COUNTER), jobs + 1) << "one job holding both copies";
        ASSERT_TRUE(kitchen.wait_for_connections(1));
        EXPECT_EQ(kitchen.jobs().at(0).toStdString(),
                  (QByteArray("\x1b\x40") + data_file(QStringLiteral("kitchen_%1_48.txt").arg(QLatin1String(name))) + kCut)
                      .toStdString());
        EXPECT_EQ(confirmations(id), 1u);
        EXPECT_EQ(status_text(*w), QStringLiteral("● Impressora pronta"));
        EXPECT_EQ(w->frame().printer_status_label->toolTip(), COUNTER + ", " + kitchen.address());

        // Later polls print nothing again and confirm nothing again.
        poll(*w);
        EXPECT_EQ(cups->job_count(COUNTER), jobs + 1);
        EXPECT_EQ(kitchen.connection_count(), 1);
        EXPECT_EQ(confirmations(id), 1u);
    }
}

// The kitchen refuses the connection: the counter prints, the order waits
// unconfirmed, its card names the kitchen; a restart in between prints
// nothing twice; once the kitchen takes jobs it alone prints, and the order
// is confirmed once.
TEST_F(StationPrinters, TheKitchenRefusingThenAcceptingPrintsAloneAndIsConfirmedOnceAfterBoth) {
    list("pickup");
    const int id = 5;
    g_shop->set_orders(Json::array({order_record(id, "accepted", "credit")}));
    kitchen.set_mode(Mode::Refuse);
    const int jobs = cups->job_count(COUNTER);
    const qsizetype had = cups->captured(COUNTER).size();
    QtMessageHandler previous = qInstallMessageHandler(collect);
    g_log.clear();
    {
        auto w = make_window();
        w->show();
        w->board_poll().poll();
        settle(*w);
        poll(*w);
        ASSERT_FALSE(cups->wait_for_jobs(COUNTER, jobs + 1).isEmpty());
        EXPECT_EQ(confirmations(id), 0u);
        EXPECT_TRUE(status_text(*w).startsWith(QStringLiteral("● Falha na impressão — "))) << status_text(*w).toStdString();
        EXPECT_TRUE(w->frame().printer_status_label->toolTip().startsWith(kitchen.address() + ": "))
            << w->frame().printer_status_label->toolTip().toStdString();
        OrderCard* c = card(*w, id);
        ASSERT_TRUE(c);
        EXPECT_TRUE(c->unprinted_label()->isVisibleTo(c));
        EXPECT_EQ(c->unprinted_label()->toolTip(), QStringLiteral("Não impresso em: ") + kitchen.address());
        EXPECT_TRUE(g_log.join('\n').contains(
            QStringLiteral("Falha na impressão automática do pedido #%1 em %2: ").arg(id).arg(kitchen.address())))
            << g_log.join('\n').toStdString();

        // Still refusing: the counter is not printed again.
        poll(*w);
        EXPECT_EQ(cups->job_count(COUNTER), jobs + 1);
        EXPECT_EQ(confirmations(id), 0u);
    }
    qInstallMessageHandler(previous);

    // A restart: the ledger remembers the counter's ticket.
    kitchen.set_mode(Mode::Accept);
    auto w = make_window();
    w->show();
    w->board_poll().poll();
    settle(*w);
    poll(*w);
    ASSERT_TRUE(kitchen.wait_for_connections(1));
    EXPECT_EQ(kitchen.jobs().at(0), QByteArray("\x1b\x40") + data_file(QStringLiteral("kitchen_pickup_48.txt")) + kCut);
    EXPECT_EQ(cups->job_count(COUNTER), jobs + 1) << "the counter's receipts came out once";
    const QByteArray receipt = data_file(QStringLiteral("pickup_48.txt"));
    EXPECT_EQ(counter_since(had), receipt + receipt);
    EXPECT_EQ(confirmations(id), 1u);
    OrderCard* c = card(*w, id);
    ASSERT_TRUE(c);
    EXPECT_FALSE(c->unprinted_label()->isVisibleTo(c));
    // The counter has printed nothing since the restart: not every printer
    // is known to be ready, so nothing is claimed.
    EXPECT_EQ(status_text(*w), QString());
    poll(*w);
    EXPECT_EQ(kitchen.connection_count(), 1);
    EXPECT_EQ(confirmations(id), 1u);
}

// Paper out on the network printer: nothing is sent after the status
// request, the status says so and names the printer; with paper again the
// ticket comes out and the order is confirmed. Paper near its end prints and
// says so.
TEST_F(StationPrinters, PaperOutOnTheNetworkPrinterSendsNothingAndSaysSo) {
    list("pickup");
    const int id = 5;
    kitchen.set_answer(Answer::Out);
    auto w = make_window();
    w->show();
    const int jobs = cups->job_count(COUNTER);
    poll(*w);
    cups->wait_for_jobs(COUNTER, jobs + 1);
    ASSERT_TRUE(kitchen.wait_for_connections(1));
    EXPECT_EQ(kitchen.connections().at(0), QByteArray("\x10\x04\x04", 3)) << "nothing after the status request";
    EXPECT_EQ(status_text(*w), QStringLiteral("● Impressora parada — sem papel"));
    EXPECT_EQ(w->frame().printer_status_label->toolTip(), kitchen.address());
    EXPECT_EQ(confirmations(id), 0u);

    // Paper near its end: the ticket goes, and the status says so in amber.
    kitchen.set_answer(Answer::NearEnd);
    poll(*w);
    const int connections = kitchen.connection_count();
    ASSERT_GE(connections, 2);
    EXPECT_EQ(kitchen.jobs().back(), QByteArray("\x1b\x40") + data_file(QStringLiteral("kitchen_pickup_48.txt")) + kCut);
    EXPECT_EQ(status_text(*w), QStringLiteral("● Papel acabando"));
    QLabel* label = w->frame().printer_status_label;
    label->ensurePolished();
    EXPECT_EQ(label->palette().color(label->foregroundRole()), QColor(QStringLiteral("#f59e0b")));
    EXPECT_EQ(label->toolTip(), kitchen.address());
    EXPECT_EQ(confirmations(id), 1u);
    EXPECT_EQ(cups->job_count(COUNTER), jobs + 1);

    // A new roll: the next look at the printer clears the warning.
    kitchen.set_answer(Answer::Present);
    poll(*w);
    EXPECT_EQ(status_text(*w), QStringLiteral("● Impressora pronta"));
}

// The reprint (the card's 🖨) prints once on the main printer, as its
// ticket, with the reprint line; the other printers print nothing.
TEST_F(StationPrinters, TheReprintPrintsOnceOnTheMainPrinter) {
    g_shop->set_orders(Json::array({order_record(77, "accepted", "credit")}));
    auto w = make_window();
    w->show();
    w->board_poll().poll();
    settle(*w);
    const int jobs = cups->job_count(COUNTER);
    const qsizetype had = cups->captured(COUNTER).size();
    ModalWatcher modals;
    card(*w, 77)->print_btn->click();
    settle(*w);
    ASSERT_FALSE(cups->wait_for_jobs(COUNTER, jobs + 1).isEmpty());
    const QByteArray printed = counter_since(had);
    EXPECT_EQ(printed.count("PEDIDO #000077"), 1) << "one copy";
    EXPECT_EQ(printed.count("*** REIMPRESSAO ***"), 1);
    EXPECT_TRUE(printed.contains("TOTAL:"));
    EXPECT_EQ(kitchen.connection_count(), 0);
    ASSERT_EQ(modals.boxes().size(), 1u);
    EXPECT_EQ(modals.boxes()[0].text, QStringLiteral("Pedido #77 enviado para a impressora!"));

    // A kitchen ticket on the main printer reprints as a kitchen ticket.
    w->shift().printer.set_ticket(TicketType::Kitchen);
    card(*w, 77)->print_btn->click();
    settle(*w);
    const QByteArray second = cups->wait_for_jobs(COUNTER, jobs + 2).mid(had + printed.size());
    EXPECT_TRUE(second.contains("*** COZINHA ***")) << second.toStdString();
    EXPECT_LT(second.indexOf("*** COZINHA ***"), second.indexOf("*** REIMPRESSAO ***"));
    EXPECT_FALSE(second.contains("R$"));
}

// The start-up log line names each printer with its ticket and copies.
TEST_F(StationPrinters, TheStartUpLineNamesEachPrinter) {
    QLoggingCategory::setFilterRules(QStringLiteral("korvana.*.info=true"));
    QtMessageHandler previous = qInstallMessageHandler(collect);
    g_log.clear();
    auto w = make_window();
    qInstallMessageHandler(previous);
    QLoggingCategory::setFilterRules(QString());
    EXPECT_TRUE(g_log.contains(QStringLiteral("Configuração de impressora carregada: balcao (80mm, comprovante completo, "
                                              "2 vias); %1 (80mm, cozinha (sem valores), 1 via)")
                                   .arg(kitchen.address())))
        << g_log.join('\n').toStdString();
    EXPECT_EQ(w->shift().station_printer_names(), (QStringList{COUNTER, kitchen.address()}));
}

} // namespace
