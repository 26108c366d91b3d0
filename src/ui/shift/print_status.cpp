/*
 * Passes print outcomes on to the shift's print health and emits `changed` so that the window can
 * refresh. Calls that depend on the station's printers first compare the current printer names
 * with the ones noted last, and hand the health a new list before anything is recorded or read.
 * The queries read the health and the print ledger directly, so no second copy of the state has to
 * be kept in step.
 */
#include "ui/shift/print_status.h"

#include "ui/shift/shift.h"

PrintStatus::PrintStatus(Shift& shift, QObject* parent) : QObject(parent), _shift(shift) {}

void PrintStatus::print_succeeded(Kind kind, std::optional<qint64> order_id, const QString& printer) {
    _note_printers();
    _shift.print_health.print_succeeded(kind, order_id, printer);
    emit changed();
}

void PrintStatus::print_failed(Kind kind, std::optional<qint64> order_id, const QString& reason,
                               const QString& printer) {
    _note_printers();
    _shift.print_health.print_failed(kind, order_id, reason, printer);
    emit changed();
}

void PrintStatus::queue_seen(const QString& printer, const print_queue::QueueState& state) {
    _note_printers();
    // Dereferencing the optional is sound here because `_note_printers` has just filled it.
    if (!_health_printers->contains(printer)) return;
    _shift.print_health.queue_seen(printer, state);
    emit changed();
}

void PrintStatus::jobs_changed() { emit changed(); }

void PrintStatus::waiting_for_server(bool waiting) {
    _shift.print_health.waiting_for_server(waiting);
    emit changed();
}

void PrintStatus::ledger_unwritable(const QString& reason) {
    // The same reason reported again emits nothing, so a repeated failure doesn't refresh the
    // window each time.
    if (reason == _shift.print_health.ledger_unwritable()) return;
    _shift.print_health.set_ledger_unwritable(reason);
    emit changed();
}

void PrintStatus::_note_printers() {
    const QStringList names = _shift.station_printer_names();
    // The optional starts empty and differs from every list, even an empty one, so the first call
    // goes on to `keep_only`.
    if (names == _health_printers) return;
    _health_printers = names;
    _shift.print_health.keep_only(names);
}

PrintHealth::Status PrintStatus::status() {
    _note_printers();
    return _shift.print_health.status(*_health_printers, _shift.auto_print_enabled);
}

bool PrintStatus::unprinted(qint64 order_id) const { return _shift.print_health.unprinted(order_id); }

QString PrintStatus::unprinted_tool_tip(qint64 order_id) const {
    QStringList missing = _shift.print_health.missing_printers(order_id);
    // Failures may be reported without a printer name. Missing printers "" and "Bar" give "Não
    // impresso em: Bar"; "" alone gives no tip.
    missing.removeAll(QString());
    if (missing.isEmpty()) return {};
    return QStringLiteral("Não impresso em: %1").arg(missing.join(QStringLiteral(", ")));
}

QSet<qint64> PrintStatus::queued_ids() const {
    // A set, so an order with unfinished records on two printers appears once.
    QSet<qint64> ids;
    for (const PrintLedger::Record& r : _shift.print_ledger.records_in(PrintLedger::State::Unfinished))
        ids.insert(r.order);
    return ids;
}
