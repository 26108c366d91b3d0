// The printer status beside "🖨 Impressora": one state, the first of its
// table that holds, as a table of cases.
#include "ui/shift/print_health.h"

#include <gtest/gtest.h>

#include <functional>

namespace {

// PrintHealth::status_of() is given facts under which several states hold at once, and must pick
// the one with the lowest number. The number that opens each case's name is its place in that
// order.
TEST(PrinterStatus, TheFirstStateThatHoldsIsShown) {
    using print_queue::Reason;
    // A fixed time, so that the failure text can be compared as "19:42".
    const QDateTime at(QDate(2026, 1, 1), QTime(19, 42));
    // Starts with the conditions of the competing states all set, then lets the case switch off
    // those that rank above its own. A state added to the order needs its condition set here too,
    // or the cases no longer prove its rank.
    auto facts = [&](std::function<void(PrinterStatusFacts&)> change) {
        PrinterStatusFacts f;
        f.printer_chosen = true;
        f.queue = {true, true, Reason::PaperOut, {}};
        f.failing_since = at;
        f.failure_reason = QStringLiteral("lp recusou");
        f.ledger_unwritable = QStringLiteral("disco cheio");
        f.waiting_for_server = true;
        f.prints_here = false;
        f.printed = true;
        change(f);
        return f;
    };
    // The expected status is text, colour and a third string, filled only with the spooler's words
    // or the failure's reason. An empty status means nothing is shown.
    const struct {
        const char* what;
        std::function<void(PrinterStatusFacts&)> change;
        PrintHealth::Status shown;
    } cases[] = {
        {"1 the queue stopped", [](auto&) {},
         {"● Impressora parada — sem papel", "#ef4444", ""}},
        {"1 with the spooler's own words",
         [](auto& f) { f.queue = {true, true, Reason::Other, QStringLiteral("Toner vazio")}; },
         {"● Impressora parada — Toner vazio", "#ef4444", "Toner vazio"}},
        {"1 offline", [](auto& f) { f.queue.reason = Reason::Offline; },
         {"● Impressora parada — desligada ou desconectada", "#ef4444", ""}},
        {"1 paused", [](auto& f) { f.queue.reason = Reason::Paused; },
         {"● Impressora parada — pausada", "#ef4444", ""}},
        {"1 cover open", [](auto& f) { f.queue.reason = Reason::CoverOpen; },
         {"● Impressora parada — tampa aberta", "#ef4444", ""}},
        {"2 the last automatic print failed", [](auto& f) { f.queue.stopped = false; },
         {"● Falha na impressão — 19:42", "#ef4444", "lp recusou"}},
        {"3 the ledger not written",
         [](auto& f) {
             f.queue.stopped = false;
             // Only the time is cleared; failure_reason still says "lp recusou". So it is
             // failing_since that decides whether a failure is shown.
             f.failing_since.reset();
         },
         {"● Histórico de impressões não gravado — disco cheio", "#f59e0b", ""}},
        {"4 a poll waiting on the server",
         [](auto& f) {
             f.queue.stopped = false;
             f.failing_since.reset();
             f.ledger_unwritable.clear();
         },
         {"● Aguardando resposta do servidor...", "#f59e0b", ""}},
        {"5 this station does not print",
         [](auto& f) {
             f.queue.stopped = false;
             f.failing_since.reset();
             f.ledger_unwritable.clear();
             f.waiting_for_server = false;
         },
         {"● Impressão automática desligada", "#64748b", ""}},
        {"6 the last print succeeded",
         [](auto& f) {
             f.queue.stopped = false;
             f.failing_since.reset();
             f.ledger_unwritable.clear();
             f.waiting_for_server = false;
             f.prints_here = true;
         },
         {"● Impressora pronta", "#10b981", ""}},
        {"7 nothing printed yet",
         [](auto& f) {
             // Begins again from default facts instead of clearing them one by one, so nothing has
             // been printed, waited for or failed.
             f = PrinterStatusFacts{};
             f.printer_chosen = true;
         },
         {}},
        {"no printer: neither the queue nor a failure nor a success",
         [](auto& f) {
             // The stopped queue, the failure and the earlier success are all still set, yet
             // without a chosen printer none of them may show.
             f.printer_chosen = false;
             f.ledger_unwritable.clear();
             f.waiting_for_server = false;
             f.prints_here = true;
         },
         {}},
        {"no printer, not printing here", [](auto& f) {
             // Here prints_here keeps its false from the start, so this state is shown even with
             // no printer chosen.
             f.printer_chosen = false;
             f.ledger_unwritable.clear();
             f.waiting_for_server = false;
         },
         {"● Impressão automática desligada", "#64748b", ""}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(PrintHealth::status_of(facts(c.change)), c.shown) << c.what;
}

} // namespace
