#include "ui/shift/print_health.h"

PrintHealth::PrintHealth(std::function<QDateTime()> clock) : _clock(std::move(clock)) {
    if (!_clock)
        _clock = [] { return QDateTime::currentDateTime(); };
}

PrintHealth::Status PrintHealth::status_of(const PrinterStatusFacts& f) {
    const QString red = QStringLiteral("#ef4444");
    const QString amber = QStringLiteral("#f59e0b");
    if (f.printer_chosen && f.queue.stopped)
        return {QStringLiteral("● Impressora parada — %1").arg(print_queue::reason_text(f.queue)), red, f.queue.text};
    if (f.printer_chosen && f.failing_since)
        return {QStringLiteral("● Falha na impressão — %1").arg(f.failing_since->toString(QStringLiteral("HH:mm"))),
                red, f.failure_reason};
    if (!f.ledger_unwritable.isEmpty())
        return {QStringLiteral("● Histórico de impressões não gravado — %1").arg(f.ledger_unwritable), amber, {}};
    if (f.waiting_for_server)
        return {QStringLiteral("● Aguardando resposta do servidor..."), amber, {}};
    if (!f.prints_here)
        return {QStringLiteral("● Impressão automática desligada"), QStringLiteral("#64748b"), {}};
    if (f.printer_chosen && f.printed)
        return {QStringLiteral("● Impressora pronta"), QStringLiteral("#10b981"), {}};
    return {};
}

void PrintHealth::print_succeeded(Kind kind, std::optional<qint64> order_id) {
    // Any print that reached the printer shows it works again.
    _state = State::Ready;
    _first_failure = {};
    _reason.clear();
    if (order_id && kind != Kind::TestPage)
        _unprinted.remove(*order_id);
}

void PrintHealth::print_failed(Kind kind, std::optional<qint64> order_id, const QString& reason) {
    // A failed reprint or test page is answered by its own message box; the
    // status line follows the automatic printing, which nobody watches.
    if (kind != Kind::Automatic)
        return;
    if (_state != State::Failing)
        _first_failure = _clock();
    _state = State::Failing;
    _reason = reason;
    if (order_id)
        _unprinted.insert(*order_id);
}

void PrintHealth::queue_seen(const QString&, const print_queue::QueueState& state) {
    // A queue that could not be read keeps what was last seen of it.
    if (state.known)
        _queue = state;
}

void PrintHealth::printer_changed() {
    _state = State::Unknown;
    _first_failure = {};
    _reason.clear();
    _queue = {};
}

PrintHealth::Status PrintHealth::status(bool printer_chosen, bool prints_here) const {
    PrinterStatusFacts facts;
    facts.printer_chosen = printer_chosen;
    facts.queue = _queue;
    if (_state == State::Failing) {
        facts.failing_since = _first_failure;
        facts.failure_reason = _reason;
    }
    facts.ledger_unwritable = _ledger_unwritable;
    facts.waiting_for_server = _waiting;
    facts.prints_here = prints_here;
    facts.printed = _state == State::Ready;
    return status_of(facts);
}
