#pragma once

#include "ui/shift/print_health.h"

#include <QObject>
#include <QString>
#include <optional>

struct Shift;

// Where every print reports its outcome: the automatic printing, the
// reprint and the printer dialog's test page. It keeps the shift's printer
// health and says `changed` for the window to show the printer status and
// the cards' "NÃO IMPRESSO" badges again.
class PrintStatus : public QObject, public PrintObserver {
    Q_OBJECT
public:
    PrintStatus(Shift& shift, QObject* parent);

    void print_succeeded(Kind kind, std::optional<qint64> order_id) override;
    void print_failed(Kind kind, std::optional<qint64> order_id, const QString& reason) override;

    // The status beside the printer button, for the printer in force (a new
    // one starts with nothing known).
    PrintHealth::Status status();
    bool unprinted(qint64 order_id) const;

signals:
    void changed();

private:
    // The printer the status speaks of.
    void _note_printer();

    Shift& _shift;
    std::optional<QString> _health_printer;
};
