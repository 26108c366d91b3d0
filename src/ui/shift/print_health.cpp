/*
 * Gathers print outcomes and queue states per printer, and turns them into one status line and a
 * list of orders still missing their ticket. Reports update `_printers` and `_unprinted`; `status`
 * copies the state into plain facts, `ranked` gives each printer's facts a row, and the lowest row
 * is shown. The two maps live apart: forgetting a printer leaves the orders it missed in place.
 */
#include "ui/shift/print_health.h"

namespace {

// The tool tip of a printer's state: its name, then what it said.
QString tip(const QString& printer, const QString& detail) {
    // Either part may be empty, and the colon appears only between two that are not.
    if (printer.isEmpty()) return detail;
    return detail.isEmpty() ? printer : printer + QStringLiteral(": ") + detail;
}

// The row of the status table the facts fall in (1 first, 8 for nothing),
// and what it shows.
std::pair<int, PrintHealth::Status> ranked(const PrinterStatusFacts& f) {
    using Status = PrintHealth::Status;
    const QString red = QStringLiteral("#ef4444");
    const QString amber = QStringLiteral("#f59e0b");
    // The order of these tests is the priority. A stopped queue hides a failed print, and low
    // paper hides an unwritten ledger. Rows 1, 2, 3 and 7 need a chosen printer; the others
    // describe the station.
    if (f.printer_chosen && f.queue.stopped)
        return {1, Status{QStringLiteral("● Impressora parada — %1").arg(print_queue::reason_text(f.queue)), red,
                          tip(f.printer, f.queue.text)}};
    if (f.printer_chosen && f.failing_since)
        return {2, Status{QStringLiteral("● Falha na impressão — %1").arg(f.failing_since->toString(QStringLiteral("HH:mm"))),
                          red, tip(f.printer, f.failure_reason)}};
    if (f.printer_chosen && f.queue.paper_low)
        return {3, Status{QStringLiteral("● Papel acabando"), amber, f.printer}};
    if (!f.ledger_unwritable.isEmpty())
        return {4, Status{QStringLiteral("● Histórico de impressões não gravado — %1").arg(f.ledger_unwritable), amber, {}}};
    if (f.waiting_for_server) return {5, Status{QStringLiteral("● Aguardando resposta do servidor..."), amber, {}}};
    if (!f.prints_here) return {6, Status{QStringLiteral("● Impressão automática desligada"), QStringLiteral("#64748b"), {}}};
    if (f.printer_chosen && f.printed) return {7, Status{QStringLiteral("● Impressora pronta"), QStringLiteral("#10b981"), {}}};
    return {8, Status{}};
}

} // namespace

// An empty function would throw when called, so it is replaced here and `print_failed` can call
// the clock unchecked.
PrintHealth::PrintHealth(std::function<QDateTime()> clock) : _clock(std::move(clock)) {
    if (!_clock)
        _clock = [] { return QDateTime::currentDateTime(); };
}

PrintHealth::Status PrintHealth::status_of(const PrinterStatusFacts& f) { return ranked(f).second; }

PrintHealth::Status PrintHealth::status_of(const std::vector<PrinterStatusFacts>& printers) {
    if (printers.empty()) return {};
    // One past the last row, so the first printer always replaces it.
    int best = 9;
    Status shown;
    bool all_ready = true;
    QStringList names;
    for (const PrinterStatusFacts& f : printers) {
        const auto [row, status] = ranked(f);
        // Strictly less: when two printers share a row, the earlier in the list is shown.
        if (row < best) {
            best = row;
            shown = status;
        }
        all_ready = all_ready && row == 7;
        names << f.printer;
    }
    // Ready is the one state that must hold for all. Rows 7 and 8 give a best of 7, yet nothing is
    // shown, since the second printer has not printed; rows 7 and 2 show the failure.
    if (best == 7) {
        if (!all_ready) return {};
        // With several printers, which ones are ready.
        if (printers.size() > 1) shown.tool_tip = names.join(QStringLiteral(", "));
    }
    return shown;
}

void PrintHealth::print_succeeded(Kind kind, std::optional<qint64> order_id, const QString& printer) {
    // Any print that reached the printer shows it works again.
    Printer& p = _printers[printer];
    // Runs for test pages and reprints too, before the order is looked at. Clearing the first
    // failure lets the next one start a new run with its own time.
    p.state = State::Ready;
    p.first_failure = {};
    p.reason.clear();
    if (!order_id || kind == Kind::TestPage) return;
    // A reprint gives the order its ticket, whichever printers missed it.
    if (kind == Kind::Reprint) {
        _unprinted.remove(*order_id);
        return;
    }
    const auto it = _unprinted.find(*order_id);
    // An automatic print settles only its own printer: if an order is missing on A and B, a
    // success on A leaves B. The entry goes with its last printer, because `unprinted` tests only
    // that the key exists.
    if (it == _unprinted.end()) return;
    it->removeAll(printer);
    if (it->isEmpty()) _unprinted.erase(it);
}

void PrintHealth::print_failed(Kind kind, std::optional<qint64> order_id, const QString& reason,
                               const QString& printer) {
    // A failed reprint or test page is answered by its own message box; the
    // status line follows the automatic printing, which nobody watches.
    if (kind != Kind::Automatic)
        return;
    Printer& p = _printers[printer];
    // The time is taken only on entering the failing state: failures at 10:00 and 10:05 keep
    // showing 10:00, with the reason of the later one.
    if (p.state != State::Failing)
        p.first_failure = _clock();
    p.state = State::Failing;
    p.reason = reason;
    if (order_id) {
        QStringList& missing = _unprinted[*order_id];
        // Retries can fail repeatedly on one printer, which is still listed once.
        if (!missing.contains(printer)) missing << printer;
    }
}

void PrintHealth::queue_seen(const QString& printer, const print_queue::QueueState& state) {
    // A queue that could not be read keeps what was last seen of it.
    if (state.known)
        _printers[printer].queue = state;
}

void PrintHealth::printer_changed() { _printers.clear(); }

void PrintHealth::keep_only(const QStringList& printers) {
    // `erase` returns the next entry, so the iterator advances only when the entry is kept.
    for (auto it = _printers.begin(); it != _printers.end();) {
        if (printers.contains(it.key()))
            ++it;
        else
            it = _printers.erase(it);
    }
}

PrinterStatusFacts PrintHealth::_facts(const QString& printer, bool prints_here) const {
    // `value` gives a default Printer for an unknown name and adds nothing to the map; its Unknown
    // state is neither failing nor printed.
    const Printer p = _printers.value(printer);
    PrinterStatusFacts facts;
    facts.printer_chosen = true;
    facts.printer = printer;
    facts.queue = p.queue;
    if (p.state == State::Failing) {
        facts.failing_since = p.first_failure;
        facts.failure_reason = p.reason;
    }
    facts.ledger_unwritable = _ledger_unwritable;
    facts.waiting_for_server = _waiting;
    facts.prints_here = prints_here;
    facts.printed = p.state == State::Ready;
    return facts;
}

PrintHealth::Status PrintHealth::status(const QStringList& printers, bool prints_here) const {
    // An empty list would yield an empty status, so the station's own facts go through the
    // single-printer form, where the ledger, the server wait or automatic printing being off can
    // still show.
    if (printers.isEmpty()) {
        PrinterStatusFacts none = _facts(QString(), prints_here);
        none.printer_chosen = false;
        return status_of(none);
    }
    std::vector<PrinterStatusFacts> facts;
    for (const QString& name : printers) facts.push_back(_facts(name, prints_here));
    return status_of(facts);
}

PrintHealth::Status PrintHealth::status(bool printer_chosen, bool prints_here) const {
    // The unnamed printer is the empty key, the one used by reports that give no printer name.
    return printer_chosen ? status(QStringList{QString()}, prints_here) : status(QStringList{}, prints_here);
}

print_queue::QueueState PrintHealth::queue(const QString& printer) const { return _printers.value(printer).queue; }

QSet<qint64> PrintHealth::unprinted_ids() const {
    QSet<qint64> ids;
    for (auto it = _unprinted.cbegin(); it != _unprinted.cend(); ++it) ids.insert(it.key());
    return ids;
}
