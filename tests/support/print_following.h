/*
 * Drives a real MainWindow against a sandbox order server and a private CUPS, so that a test can
 * add orders, poll, and read the outcome from three sides: the requests the server saw, the bytes
 * the queues captured and what the window shows. CUPS and its two queues last for the whole suite,
 * while SetUp brings the server, the queues and the saved printer back to a known state before
 * each test. Printer settings have to be saved before make_window for the window to start with
 * them.
 */
#pragma once

// What the tests of following printed jobs share: the sandbox shop of the
// process (main() starts it), a private CUPS with two capture queues, a
// capture of the warnings, and the fixture that makes the real window.

#include "support/cups_fixture.h"
#include "support/modal_watcher.h"
#include "support/settle.h"
#include "support/window_test.h"

#include "api/client.h"
#include "sandbox_server.h"
#include "services/print_ledger.h"
#include "ui/board/board_logic.h"
#include "ui/board/kanban_column.h"
#include "ui/board/order_card.h"
#include "ui/dialogs/printer_dialog.h"
#include "ui/main_window.h"
#include "ui/shift/auto_print.h"
#include "ui/shift/board_poll.h"
#include "ui/shift/print_health.h"
#include "ui/shift/print_status.h"
#include "utils/constants.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>

#include <functional>
#include <memory>

namespace print_following {

// Not owned here. The fixture and the request counters use it without a null check, so it must be
// set before the first test runs.
inline sandbox::SandboxServer* g_server = nullptr;
inline const char* const EMAIL = "estacao@korvana.local";
inline const char* const PASSWORD = "fila-parada-1";
inline const QString KITCHEN = QStringLiteral("cozinha");
inline const QString COUNTER = QStringLiteral("balcao");

// ---- warnings of the run, as the log file gets them

inline QStringList g_warnings;
// Nothing is passed on to the earlier handler, so debug and info messages disappear while this one
// is installed.
inline void collect(QtMsgType type, const QMessageLogContext&, const QString& message) {
    if (type == QtWarningMsg || type == QtCriticalMsg) g_warnings << message;
}
// The list is emptied when a capture starts, not when it ends; a second capture opened inside the
// first would wipe the lines the first had gathered.
struct WarningCapture {
    WarningCapture() {
        g_warnings.clear();
        previous = qInstallMessageHandler(collect);
    }
    ~WarningCapture() { qInstallMessageHandler(previous); }
    int count_starting(const QString& prefix) const {
        int n = 0;
        for (const QString& line : g_warnings) n += line.startsWith(prefix) ? 1 : 0;
        return n;
    }
    QString all() const { return g_warnings.join(QLatin1Char('\n')); }
    QtMessageHandler previous;
};

// The expectation is not fatal: after a refused sign-in the test is marked failed, with the answer
// printed, but still gets a client and goes on.
inline std::shared_ptr<ApiClient> signed_in_client() {
    auto client = std::make_shared<ApiClient>();
    const Json env = client->login(QString::fromLatin1(EMAIL), QString::fromLatin1(PASSWORD));
    EXPECT_TRUE(board::envelope_success(env)) << env.dump();
    return client;
}

// Counts since the last clear_requests(), which SetUp calls. The path must match whole, so id 7 is
// not counted for id 70.
inline std::size_t requests_to(const std::string& path) {
    std::size_t n = 0;
    for (const auto& r : g_server->requests())
        if (r.path == path) ++n;
    return n;
}

inline std::size_t confirmations_of(int id) { return requests_to("/api/kitchen/mark-printed/" + std::to_string(id)); }
inline std::size_t list_requests() { return requests_to("/api/kitchen/accepted-orders"); }

inline QColor text_color(const CardText* text) { return text->color(); }
// A style sheet's colour reaches the palette only when the label is polished, which Qt otherwise
// leaves until it is first shown.
inline QColor text_color(QLabel* label) {
    label->ensurePolished();
    return label->palette().color(label->foregroundRole());
}

// Takes the printer dialog over once its printers are listed: `step` runs
// then (it may click "Testar Impressão"); once that has been answered, the
// dialog is cancelled, or `finish` runs instead. Message boxes are recorded
// and closed by the watcher.
inline ModalWatcher::Handler drive_printer_dialog(std::function<void(PrinterDialog*)> step,
                                           std::function<void(PrinterDialog*)> finish = {}) {
    // Both callbacks are captured by value because the handler outlives this call. Returning false
    // leaves any other window to the watcher.
    return [step, finish](QWidget* modal) {
        auto* dialog = qobject_cast<PrinterDialog*>(modal);
        if (!dialog) return false;
        auto* ticks = new QTimer(dialog);
        // Shared, because the timer's lambda captures by value and could not change a plain
        // counter.
        auto stage = std::make_shared<int>(0);
        QObject::connect(ticks, &QTimer::timeout, dialog, [=] {
            // A message box on top of the dialog also holds the sequence back, until it is closed
            // and the dialog is the active modal again.
            if (!dialog->test_btn->isEnabled() || dialog->printer_combo->findData(KITCHEN) < 0 ||
                QApplication::activeModalWidget() != dialog)
                return;
            // The first tick to get here sees 0 and runs `step`; the next one sees 1 and goes on
            // to the end. The counter rises before `step` is called, so `step` cannot run twice.
            if ((*stage)++ == 0) return step(dialog);
            ticks->stop();
            if (finish)
                finish(dialog);
            else
                dialog->reject();
        });
        ticks->start(10);
        return true;
    };
}

class Following : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        cups = new CupsFixture();
        // An empty name from add_queue means failure. The error is kept instead of asserted, so
        // that each test can skip itself with the reason.
        if (!cups->start() || cups->add_queue(KITCHEN).isEmpty() || cups->add_queue(COUNTER).isEmpty())
            start_error = cups->last_error();
    }
    static void TearDownTestSuite() {
        delete cups;
        cups = nullptr;
    }
    void SetUp() override {
        window_test::forget_settings_and_prints();
        // The skip returns from SetUp, so nothing below touches queues that were never made.
        if (!start_error.isEmpty()) GTEST_SKIP() << "CUPS: " << start_error.toStdString();
        g_server->clear_faults();
        g_server->clear_requests();
        g_server->set_orders(Json::array());
        // The queues outlive each test, so one may have been left stopped or with jobs that would
        // otherwise print into the next test.
        for (const QString& q : {KITCHEN, COUNTER}) {
            cups->enable_queue(q);
            for (const QString& job : cups->pending_jobs(q)) cups->cancel_job(job);
        }
        saved_printer(KITCHEN);
    }

    static void saved_printer(const QString& name, bool prints_here = true) {
        auto s = constants::open_settings();
        s->setValue(constants::KEY_PRINTER_NAME, name);
        s->setValue(constants::KEY_PAPER_WIDTH, QStringLiteral("80mm"));
        s->setValue(constants::KEY_PRINTER_AUTO, prints_here);
        s->sync();
    }

    // A window as at start, over the saved settings and the ledger on disk;
    // its timers stopped, so that only what the test does (or what the
    // window does by itself) polls.
    static std::unique_ptr<MainWindow> make_window() {
        auto w = std::make_unique<MainWindow>(signed_in_client());
        window_test::stop_poll_timers(*w);
        settle(*w);
        return w;
    }

    static int add_order(const char* status) {
        return g_server->add_order(Json{{"status", status}, {"payment_method", "money"}, {"is_scheduled", false}})["id"]
            .get<int>();
    }
    // Counts printed headings, so a receipt printed twice gives 2. Order 42 is looked for as
    // "PEDIDO #000042".
    static int receipts_of(int id, const QString& queue) {
        const QByteArray all = cups->captured(queue);
        return static_cast<int>(all.count(QByteArray("PEDIDO #") + QByteArray::number(id).rightJustified(6, '0')));
    }
    // Looks through all columns, so the caller need not know where the order stands; null when no
    // column has it.
    static OrderCard* card(MainWindow& w, qint64 id) {
        for (KanbanColumn* column : std::as_const(w.frame().columns))
            if (OrderCard* c = column->cards.value(id)) return c;
        return nullptr;
    }
    // isVisibleTo() ignores whether the window itself is on screen. An order without a card reads
    // as false.
    static bool queued_badge(MainWindow& w, qint64 id) {
        OrderCard* c = card(w, id);
        return c && c->queued_label()->isVisibleTo(c);
    }
    static QString printer_status(MainWindow& w) {
        QLabel* label = w.frame().printer_status_label;
        return label->isVisibleTo(&w) ? label->text() : QString();
    }
    static void poll(MainWindow& w) {
        w.auto_print().poll();
        settle(w);
    }

    static inline CupsFixture* cups = nullptr;
    static inline QString start_error;
};

} // namespace print_following
