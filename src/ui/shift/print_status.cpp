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

void PrintStatus::_note_printer() {
    const auto name = _shift.printer.printer_name();
    if (name == _health_printer) return;
    _health_printer = name;
    _shift.print_health.printer_changed();
}

PrintHealth::Status PrintStatus::status() {
    _note_printer();
    const auto name = _shift.printer.printer_name();
    return _shift.print_health.status(name && !name->isEmpty());
}

bool PrintStatus::unprinted(qint64 order_id) const { return _shift.print_health.unprinted(order_id); }
