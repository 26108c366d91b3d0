#include "ui/shift/print_health.h"

PrintHealth::PrintHealth(std::function<QDateTime()> clock) : _clock(std::move(clock)) {
    if (!_clock)
        _clock = [] { return QDateTime::currentDateTime(); };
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

void PrintHealth::printer_changed() {
    _state = State::Unknown;
    _first_failure = {};
    _reason.clear();
}

PrintHealth::Status PrintHealth::status(bool printer_chosen) const {
    if (!printer_chosen)
        return {};
    switch (_state) {
    case State::Unknown:
        return {};
    case State::Ready:
        return {QStringLiteral("● Impressora pronta"), QStringLiteral("#10b981"), QString()};
    case State::Failing:
        return {QStringLiteral("● Falha na impressão — %1")
                    .arg(_first_failure.toString(QStringLiteral("HH:mm"))),
                QStringLiteral("#ef4444"), _reason};
    }
    return {};
}
