#pragma once

#include "ui/shift/print_health.h"

#include <QObject>
#include <QSet>
#include <QString>
#include <QStringList>
#include <optional>

struct Shift;

// Where every print reports its outcome: the automatic printing, the
// reprint and the printer dialog's test page. It keeps the shift's printer
// health and says `changed` for the window to show the printer status and
// the cards' "NÃO IMPRESSO" and "NA FILA" badges again.
class PrintStatus : public QObject, public PrintObserver {
    Q_OBJECT
public:
    PrintStatus(Shift& shift, QObject* parent);

    void print_succeeded(Kind kind, std::optional<qint64> order_id, const QString& printer = {}) override;
    void print_failed(Kind kind, std::optional<qint64> order_id, const QString& reason,
                      const QString& printer = {}) override;
    // Only the queues of the station's printers are shown.
    void queue_seen(const QString& printer, const print_queue::QueueState& state) override;
    void jobs_changed() override;
    void waiting_for_server(bool waiting) override;
    void ledger_unwritable(const QString& reason) override;

    // The status beside the printer button, over the station's printers (a
    // new one starts with nothing known).
    PrintHealth::Status status();
    bool unprinted(qint64 order_id) const;
    // The tool tip of the order's "NÃO IMPRESSO" badge: the printers that
    // still miss it.
    QString unprinted_tool_tip(qint64 order_id) const;
    // The orders whose automatic job waits in a queue, unprinted.
    QSet<qint64> queued_ids() const;

signals:
    void changed();

private:
    // The printers the status speaks of.
    void _note_printers();

    Shift& _shift;
    std::optional<QStringList> _health_printers;
};
