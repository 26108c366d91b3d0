#include "ui/shift/print_status.h"

#include "ui/shift/shift.h"

PrintStatus::PrintStatus(Shift& shift, QObject* parent) : QObject(parent), _shift(shift) {}

void PrintStatus::print_succeeded(Kind kind, std::optional<qint64> order_id) {
    _note_printer();
    _shift.print_health.print_succeeded(kind, order_id);
    emit changed();
}

void PrintStatus::print_failed(Kind kind, std::optional<qint64> order_id, const QString& reason) {
    _note_printer();
    _shift.print_health.print_failed(kind, order_id, reason);
    emit changed();
}

void PrintStatus::queue_seen(const QString& printer, const print_queue::QueueState& state) {
    _note_printer();
    if (_health_printer != printer) return;
    _shift.print_health.queue_seen(printer, state);
    emit changed();
}

void PrintStatus::jobs_changed() { emit changed(); }

void PrintStatus::waiting_for_server(bool waiting) {
    _shift.print_health.waiting_for_server(waiting);
    emit changed();
}

void PrintStatus::_note_printer() {
    const auto name = _shift.printer.printer_name();
    if (name == _health_printer) return;
    _health_printer = name;
    _shift.print_health.printer_changed();
}

PrintHealth::Status PrintStatus::status() {
    _note_printer();
    const auto name = _shift.printer.printer_name();
    return _shift.print_health.status(name && !name->isEmpty(), _shift.auto_print_enabled);
}

bool PrintStatus::unprinted(qint64 order_id) const { return _shift.print_health.unprinted(order_id); }

QSet<qint64> PrintStatus::queued_ids() const {
    QSet<qint64> ids;
    for (const PrintLedger::Record& r : _shift.print_ledger.records_in(PrintLedger::State::Unfinished))
        ids.insert(r.order);
    return ids;
}
