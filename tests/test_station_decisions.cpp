// What a station with several printers decides, by tables: what each printer
// still has to print and when an order may be confirmed, which printer the
// status beside "🖨 Impressora" speaks of, and how the printers are kept in
// the settings store.

#include "services/print_ledger.h"
#include "services/printer.h"
#include "services/printer_settings.h"
#include "ui/shift/print_health.h"

#include <gtest/gtest.h>

#include <QSettings>
#include <QTemporaryDir>

namespace {

using State = PrintLedger::State;
using Action = PrintLedger::Action;

// The two kinds of name a printer goes by here: a system queue's name and a network address with
// its port. The ledger, the status and the settings all use such a string as the printer's key.
const QString COUNTER = QStringLiteral("balcao");
const QString KITCHEN = QStringLiteral("192.168.0.50:9100");

// ------------------------------------------------------------ the ledger per printer

TEST(StationLedger, EachPrinterHasItsOwnRecordAndAnOrderIsConfirmedWhenAllPrinted) {
    struct Record {
        QString printer;
        State state;
    };
    // One row: the records put in the ledger for order 7, the action then expected for each
    // printer, and whether the order may be confirmed.
    struct Case {
        const char* what;
        std::vector<Record> records;
        Action counter;
        Action kitchen;
        bool ready;                  // with both printers of the station
        bool ready_counter_only;     // with the counter alone
    };
    // Printed leads to Confirm, Unfinished to Follow, Confirmed to Done; no record and HandingOver
    // both lead to Print. An order is ready only when the printers asked about are all at Printed,
    // so one already confirmed is not ready again. A record with an empty printer name counts for
    // whichever printer is asked about, while one under a foreign name counts for neither.
    const Case cases[] = {
        {"nothing yet", {}, Action::Print, Action::Print, false, false},
        {"the counter printed, the kitchen failed", {{COUNTER, State::Printed}}, Action::Confirm, Action::Print,
         false, true},
        {"both printed", {{COUNTER, State::Printed}, {KITCHEN, State::Printed}}, Action::Confirm, Action::Confirm,
         true, true},
        {"the kitchen's job waits in a queue", {{COUNTER, State::Printed}, {KITCHEN, State::Unfinished}},
         Action::Confirm, Action::Follow, false, false},
        {"one handing over", {{COUNTER, State::Printed}, {KITCHEN, State::HandingOver}}, Action::Confirm,
         Action::Print, false, false},
        {"confirmed already", {{COUNTER, State::Confirmed}, {KITCHEN, State::Confirmed}}, Action::Done, Action::Done,
         false, false},
        {"the version before named no printer: it stands for all", {{QString(), State::Printed}}, Action::Confirm,
         Action::Confirm, true, true},
        {"a printer the station no longer has", {{QStringLiteral("antiga"), State::Printed}}, Action::Print,
         Action::Print, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A new folder for each case keeps the records of one row out of the next. It is declared
        // before the ledger, so it is removed only after the ledger is destroyed.
        QTemporaryDir dir;
        PrintLedger ledger(dir.path());
        for (const Record& r : c.records) ledger.set(7, r.printer, r.state, QStringLiteral("balcao-3"));
        EXPECT_EQ(ledger.action_for(7, COUNTER), c.counter);
        EXPECT_EQ(ledger.action_for(7, KITCHEN), c.kitchen);
        // Readiness depends on the list passed in, not on the records alone. With just the counter
        // printed, asking about both printers gives false and asking about the counter gives true.
        EXPECT_EQ(ledger.ready_to_confirm(7, {COUNTER, KITCHEN}), c.ready);
        EXPECT_EQ(ledger.ready_to_confirm(7, {COUNTER}), c.ready_counter_only);
        // Another order is another matter.
        EXPECT_EQ(ledger.action_for(8, COUNTER), Action::Print);
    }
    QTemporaryDir dir;
    PrintLedger ledger(dir.path());
    // Order 3 is recorded first and again after order 1, yet is expected once and in first place:
    // the list follows first appearance, not the order number, and does not repeat an order with
    // two printers. Order 2 is Confirmed and so stays out.
    ledger.set(3, COUNTER, State::Printed);
    ledger.set(1, KITCHEN, State::Printed);
    ledger.set(3, KITCHEN, State::Printed);
    ledger.set(2, KITCHEN, State::Confirmed);
    EXPECT_EQ(ledger.orders_in(State::Printed), (std::vector<qint64>{3, 1}));
}

// ------------------------------------------------------------ the status over the printers

TEST(StationStatus, ThePrinterWhoseStateComesFirstIsShownAndNamed) {
    using Status = PrintHealth::Status;
    const QString red = QStringLiteral("#ef4444");
    const QString amber = QStringLiteral("#f59e0b");
    const QString green = QStringLiteral("#10b981");
    // The source of the 19:42 in the expected failure texts.
    const QDateTime at(QDate(2026, 3, 5), QTime(19, 42));
    // A short form of the facts about a printer, so the rows of the table stay readable; the loop
    // below turns it into PrinterStatusFacts.
    struct Printer {
        QString name;
        bool printed;
        bool failing;
        QString reason;
        print_queue::QueueState queue;
    };
    const auto ready = [](const QString& n) { return Printer{n, true, false, {}, {}}; };
    // Neither printed nor failing: a printer that has not been used yet, which is enough to keep
    // the station from being called ready.
    const auto untried = [](const QString& n) { return Printer{n, false, false, {}, {}}; };
    const auto failing = [](const QString& n, const char* why) {
        return Printer{n, false, true, QString::fromUtf8(why), {}};
    };
    print_queue::QueueState paper_out;
    // known marks a state that was really read from a queue; a default QueueState, as the helpers
    // above use, reports nothing.
    paper_out.known = paper_out.stopped = true;
    paper_out.reason = print_queue::Reason::PaperOut;
    print_queue::QueueState paper_low;
    paper_low.known = paper_low.paper_low = true;
    struct Case {
        const char* what;
        std::vector<Printer> printers;
        Status shown;
    };
    // The rows fix the precedence: a printer stopped for paper, then a failure, then paper running
    // low, then ready. Rank beats position, so a kitchen out of paper is shown although the
    // counter, listed first, is failing. Between equals the station's order decides: with both
    // failing, the counter's reason "a" is shown. A lone ready printer gets no tooltip, since
    // there is nothing to tell apart.
    const Case cases[] = {
        {"both ready", {ready(COUNTER), ready(KITCHEN)},
         {QStringLiteral("● Impressora pronta"), green, COUNTER + ", " + KITCHEN}},
        {"one ready, the other untried: not every printer is", {ready(COUNTER), untried(KITCHEN)}, {}},
        {"the kitchen failing", {ready(COUNTER), failing(KITCHEN, "conexão recusada")},
         {QStringLiteral("● Falha na impressão — 19:42"), red, KITCHEN + ": conexão recusada"}},
        {"out of paper comes before a failure elsewhere",
         {failing(COUNTER, "lp: recusado"), Printer{KITCHEN, false, true, QStringLiteral("sem papel"), paper_out}},
         {QStringLiteral("● Impressora parada — sem papel"), red, KITCHEN}},
        {"paper near its end after a failure",
         {Printer{COUNTER, true, false, {}, paper_low}, failing(KITCHEN, "x")},
         {QStringLiteral("● Falha na impressão — 19:42"), red, KITCHEN + ": x"}},
        {"paper near its end", {ready(COUNTER), Printer{KITCHEN, true, false, {}, paper_low}},
         {QStringLiteral("● Papel acabando"), amber, KITCHEN}},
        {"two failing: the first in the station's order", {failing(COUNTER, "a"), failing(KITCHEN, "b")},
         {QStringLiteral("● Falha na impressão — 19:42"), red, COUNTER + ": a"}},
        {"one printer, ready: as it always was", {ready(COUNTER)}, {QStringLiteral("● Impressora pronta"), green, {}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<PrinterStatusFacts> facts;
        for (const Printer& p : c.printers) {
            PrinterStatusFacts f;
            f.printer_chosen = true;
            f.printer = p.name;
            f.printed = p.printed;
            if (p.failing) {
                // Set only for a failing printer; for the others the time stays unset, which is
                // how the facts say that there is no failure.
                f.failing_since = at;
                f.failure_reason = p.reason;
            }
            f.queue = p.queue;
            facts.push_back(f);
        }
        EXPECT_EQ(PrintHealth::status_of(facts), c.shown);
    }
    // Paper near its end sits between a failure and the ledger not written.
    PrinterStatusFacts low;
    low.printer_chosen = true;
    low.queue = paper_low;
    low.ledger_unwritable = QStringLiteral("disco cheio");
    EXPECT_EQ(PrintHealth::status_of(low).text, QStringLiteral("● Papel acabando"));
    // Both conditions were present at once and the low paper hid the other. With the queue's state
    // cleared, the unwritten ledger comes to the surface.
    low.queue = {};
    EXPECT_EQ(PrintHealth::status_of(low).text, QStringLiteral("● Histórico de impressões não gravado — disco cheio"));
}

TEST(StationStatus, OutcomesPerPrinterAndTheOrdersStillMissingOne) {
    using Kind = PrintObserver::Kind;
    const QDateTime now(QDate(2026, 3, 5), QTime(20, 15));
    // The clock is passed in, so failures are stamped with the fixed 20:15 that the texts below
    // expect. The lambda refers to now, which must outlive health and does, being declared first.
    PrintHealth health([&] { return now; });
    const QStringList both{COUNTER, KITCHEN};
    health.print_succeeded(Kind::Automatic, 5, COUNTER);
    EXPECT_EQ(health.status(both), PrintHealth::Status{}) << "the kitchen has printed nothing yet";
    // Order 5 has its counter ticket already, so only the kitchen is missing; a failure on one
    // printer does not undo a success on the other.
    health.print_failed(Kind::Automatic, 5, QStringLiteral("conexão recusada"), KITCHEN);
    EXPECT_EQ(health.status(both).text, QStringLiteral("● Falha na impressão — 20:15"));
    EXPECT_EQ(health.status(both).tool_tip, KITCHEN + ": conexão recusada");
    EXPECT_EQ(health.missing_printers(5), QStringList{KITCHEN});
    health.print_failed(Kind::Automatic, 6, QStringLiteral("lp"), COUNTER);
    health.print_failed(Kind::Automatic, 6, QStringLiteral("recusada"), KITCHEN);
    EXPECT_EQ(health.missing_printers(6), both);
    // The counter failed after the kitchen did, yet it is the one named now: the station's order
    // decides, not the time of the failure.
    EXPECT_EQ(health.status(both).tool_tip, COUNTER + ": lp");

    // The kitchen prints again: order 5 is complete, 6 still misses the counter.
    health.print_succeeded(Kind::Automatic, 5, KITCHEN);
    // The success also ends the kitchen's failure, but order 6 stays unprinted until the counter
    // has delivered its ticket too.
    health.print_succeeded(Kind::Automatic, 6, KITCHEN);
    EXPECT_FALSE(health.unprinted(5));
    EXPECT_EQ(health.missing_printers(6), QStringList{COUNTER});
    // A reprint gives the order its ticket.
    health.print_succeeded(Kind::Reprint, 6, COUNTER);
    EXPECT_TRUE(health.unprinted_ids().isEmpty());
    // The reprint counted as a success of the counter as well, so its failure is over and both
    // printers are ready.
    EXPECT_EQ(health.status(both).text, QStringLiteral("● Impressora pronta"));

    // The paper runs short on the kitchen, then out.
    print_queue::QueueState low;
    low.known = low.paper_low = true;
    // Both printers last printed well, yet low paper on one of them takes the place of the ready
    // text.
    health.queue_seen(KITCHEN, low);
    EXPECT_EQ(health.status(both).text, QStringLiteral("● Papel acabando"));
    print_queue::QueueState out;
    out.known = out.stopped = true;
    out.reason = print_queue::Reason::PaperOut;
    // The newer state replaces the earlier one for that printer, and a stopped queue outranks
    // paper that is merely low.
    health.queue_seen(KITCHEN, out);
    EXPECT_EQ(health.status(both).text, QStringLiteral("● Impressora parada — sem papel"));
    // A queue that could not be read keeps what was seen.
    health.queue_seen(KITCHEN, {});
    EXPECT_TRUE(health.queue(KITCHEN).stopped);
    // The kitchen printer is dropped from the station: nothing of it stays.
    health.keep_only({COUNTER});
    // Asking about a dropped printer gives a state that is not stopped, where just before it was;
    // the old paper-out state must not come back with it.
    EXPECT_FALSE(health.queue(KITCHEN).stopped);
    EXPECT_EQ(health.status(QStringList{COUNTER}).text, QStringLiteral("● Impressora pronta"));
}

// ------------------------------------------------------------ the settings store

TEST(StationSettings, MainAndOtherPrintersRoundTrip) {
    QTemporaryDir dir;
    // An INI file in a temporary folder keeps the test away from the settings of whoever runs it.
    QSettings s(dir.filePath("korvana.ini"), QSettings::IniFormat);
    // Nothing saved: no printer; a station of the version before: its three keys.
    EXPECT_TRUE(printer_settings::read_main(s).target().isEmpty());
    s.setValue("printer/name", "balcao");
    s.setValue("printer/paper_width", "58mm");
    // With only a name and a paper width stored, the rest must fall back to what such a station
    // did: a system printer, one copy, the full receipt and plain ASCII.
    PrinterSettings old = printer_settings::read_main(s);
    EXPECT_EQ(old.target(), COUNTER);
    EXPECT_FALSE(old.network);
    EXPECT_EQ(old.copies, 1);
    EXPECT_EQ(old.ticket, TicketType::Receipt);
    EXPECT_EQ(old.code_page, "ascii");
    EXPECT_TRUE(printer_settings::read_extra(s).empty());

    PrinterSettings main;
    main.name = COUNTER;
    main.copies = 2;
    PrinterSettings kitchen;
    kitchen.network = true;
    kitchen.address = QStringLiteral("192.168.0.50");
    kitchen.ticket = TicketType::Kitchen;
    kitchen.paper_width = QStringLiteral("58mm");
    kitchen.code_page = QStringLiteral("cp860");
    PrinterSettings office;
    office.name = QStringLiteral("escritorio");
    printer_settings::write_main(s, main);
    printer_settings::write_extra(s, {kitchen, office});
    EXPECT_EQ(s.value("printer/copies").toInt(), 2);
    EXPECT_EQ(s.value("printer/ticket").toString(), "receipt");
    EXPECT_EQ(s.value("printer/kind").toString(), "system");
    // Entries in the store are numbered from 1, so the first of the list, extra[0] when read back,
    // is printers/extra/1.
    EXPECT_EQ(s.value("printers/extra/1/kind").toString(), "network");
    EXPECT_EQ(s.value("printers/extra/1/address").toString(), KITCHEN);
    EXPECT_EQ(s.value("printers/extra/1/name").toString(), KITCHEN) << "the name is the address";
    EXPECT_EQ(s.value("printers/extra/1/ticket").toString(), "kitchen");
    EXPECT_EQ(printer_settings::read_main(s), main);
    const auto extra = printer_settings::read_extra(s);
    ASSERT_EQ(extra.size(), 2u);
    // The kitchen is checked field by field because its address comes back with the port added and
    // may differ from what was written; the office, a system printer, can be compared whole.
    EXPECT_EQ(extra[0].target(), KITCHEN);
    EXPECT_EQ(extra[0].ticket, TicketType::Kitchen);
    EXPECT_EQ(extra[0].code_page, "cp860");
    EXPECT_EQ(extra[1], office);
    // A shorter list leaves nothing of the longer one behind.
    printer_settings::write_extra(s, {office});
    EXPECT_EQ(printer_settings::read_extra(s).size(), 1u);
    EXPECT_FALSE(s.contains("printers/extra/2/name"));
    printer_settings::write_extra(s, {});
    EXPECT_TRUE(printer_settings::read_extra(s).empty());

    // Values the program never wrote read as the defaults, or in range.
    s.setValue("printer/copies", 12);
    s.setValue("printer/ticket", "cozinha");
    EXPECT_EQ(printer_settings::read_main(s).copies, ThermalPrinter::MAX_COPIES);
    EXPECT_EQ(printer_settings::read_main(s).ticket, TicketType::Receipt);
    // Text that is no number must give one copy, not the zero a plain conversion to int yields.
    s.setValue("printer/copies", "duas");
    EXPECT_EQ(printer_settings::read_main(s).copies, 1);
}

TEST(StationSettings, AppliedToAPrinterAndReadBack) {
    // The same printer serves the whole test, so the refused settings further down can be shown to
    // leave the accepted ones in place.
    ThermalPrinter p;
    PrinterSettings kitchen;
    kitchen.network = true;
    // A port that is given is kept: 9101 must not be replaced by the default.
    kitchen.address = QStringLiteral("cozinha.local:9101");
    kitchen.ticket = TicketType::Kitchen;
    kitchen.copies = 3;
    kitchen.paper_width = QStringLiteral("58mm");
    ASSERT_TRUE(printer_settings::apply(kitchen, p));
    EXPECT_TRUE(p.is_network());
    EXPECT_EQ(p.printer_name(), QStringLiteral("cozinha.local:9101"));
    // Paper of 58mm leaves room for 32 characters on a line.
    EXPECT_EQ(p.chars_per_line(), 32);
    EXPECT_EQ(p.copies(), 3);
    EXPECT_EQ(p.ticket(), TicketType::Kitchen);
    PrinterSettings back = printer_settings::of(p);
    EXPECT_EQ(back.target(), kitchen.target());
    EXPECT_EQ(back.copies, 3);
    EXPECT_TRUE(back.network);

    PrinterSettings nothing;
    // With neither a name nor an address there is no target, so apply refuses.
    EXPECT_FALSE(printer_settings::apply(nothing, p));
    PrinterSettings bad;
    bad.network = true;
    // A colon with no port after it makes the address invalid, and apply must reject it before it
    // changes the printer.
    bad.address = QStringLiteral("sem porta:");
    EXPECT_FALSE(printer_settings::apply(bad, p));
    EXPECT_EQ(p.printer_name(), QStringLiteral("cozinha.local:9101")) << "left as it was";

    // One copy takes the singular and two the plural, so the label cannot be a number with a fixed
    // word.
    EXPECT_EQ(printer_settings::copies_label(1), QStringLiteral("1 via"));
    EXPECT_EQ(printer_settings::copies_label(2), QStringLiteral("2 vias"));
    EXPECT_EQ(printer_settings::ticket_label(TicketType::Receipt), QStringLiteral("Comprovante completo"));
    EXPECT_EQ(printer_settings::ticket_label(TicketType::Kitchen), QStringLiteral("Cozinha (sem valores)"));
}

} // namespace
