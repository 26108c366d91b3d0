#include "ui/shift/auto_print.h"

#include "api/api_runner.h"
#include "api/client.h"
#include "api/models.h"
#include "services/printer.h"
#include "ui/board/board_logic.h"
#include "ui/shift/print_health.h"
#include "ui/shift/shift.h"
#include "utils/constants.h"
#include "utils/logging.h"

#include <algorithm>
#include <exception>
#include <stdexcept>

namespace {

using print_queue::JobState;
using print_queue::QueueState;
using State = PrintLedger::State;

// An order id as the accepted-orders answer gives it, checked as the board
// checks it: the same digits are printed, confirmed and kept in the ledger.
// Nothing for an id that is not one; a record that is not an object throws.
std::optional<qint64> print_id_of(const Json& record) {
    if (!record.is_object()) throw std::runtime_error("registro de pedido não é um objeto");
    const auto it = record.find("id");
    if (it == record.end()) return std::nullopt;
    return order_id_of(*it);
}

const Json& member_or(const Json& envelope, const char* key, const Json& fallback) {
    const auto it = envelope.find(key);
    return it == envelope.end() || it->is_null() ? fallback : *it;
}

int job_json(JobState state) { return static_cast<int>(state); }
JobState job_of(const Json& j) { return static_cast<JobState>(j.get<int>()); }

QString printer_label(const QString& printer) {
    return printer.isEmpty() ? QStringLiteral("(impressora não registrada)") : printer;
}

} // namespace

AutoPrint::AutoPrint(Shift& shift, ApiRunner& runner, PrintObserver& observer, QObject* parent)
    : QObject(parent), _shift(shift), _runner(runner), _observer(observer) {
    connect(&_timer, &QTimer::timeout, this, &AutoPrint::poll);
    _patience.setSingleShot(true);
    _patience.setInterval(PATIENCE_MS);
    connect(&_patience, &QTimer::timeout, this, [this] {
        _waiting_shown = true;
        _observer.waiting_for_server(true);
    });
}

void AutoPrint::start() { _timer.start(constants::AUTO_PRINT_INTERVAL_MS); }

bool AutoPrint::_prints_here() const {
    const auto name = _shift.printer.printer_name();
    return name && !name->isEmpty() && _shift.auto_print_enabled;
}

void AutoPrint::poll() {
    if (_in_flight || _runner.session_lost()) return;
    const bool printing = _prints_here();
    // Jobs handed over earlier are followed and confirmed even when this
    // station prints no more; a queue seen stopped is read until it prints.
    const bool handed_over = !_shift.print_ledger.records_in(State::Unfinished).empty() ||
                             !_shift.print_ledger.records_in(State::Printed).empty();
    const QStringList printers = _shift.station_printer_names();
    const bool seen_stopped = std::any_of(printers.begin(), printers.end(), [this](const QString& p) {
        return _shift.print_health.queue(p).stopped;
    });
    _observer.ledger_unwritable(_shift.print_ledger.unwritable_reason());
    if (!printing && !handed_over && !seen_stopped) return;
    _in_flight = true;
    _follow([this, printing] {
        if (printing)
            _fetch_list();
        else
            _confirm_printed();
    });
}

void AutoPrint::poll_soon() {
    if (!_prints_here()) return;
    if (_in_flight) {
        _again = true;
        return;
    }
    poll();
}

void AutoPrint::_finish() {
    _queue.clear();
    _printers_left.clear();
    _fresh.clear();
    _to_confirm.clear();
    _in_flight = false;
    if (_again) {
        _again = false;
        poll();
    }
}

void AutoPrint::_ask_server() { _patience.start(); }

// While the ledger cannot be written the orders still print; the status
// says so until a write succeeds.
void AutoPrint::_ledger_set(qint64 order, const QString& printer, State state, const QString& job) {
    _shift.print_ledger.set(order, printer, state, job);
    _observer.ledger_unwritable(_shift.print_ledger.unwritable_reason());
}

void AutoPrint::_ledger_remove(qint64 order, const QString& printer) {
    _shift.print_ledger.remove(order, printer);
    _observer.ledger_unwritable(_shift.print_ledger.unwritable_reason());
}

void AutoPrint::_answered() {
    _patience.stop();
    if (_waiting_shown) {
        _waiting_shown = false;
        _observer.waiting_for_server(false);
    }
}

// ---- 1. the jobs already handed over

void AutoPrint::_follow(std::function<void()> then) {
    const std::vector<Record> waiting = _shift.print_ledger.records_in(State::Unfinished);
    // The queues worth a look: of printers with a job waiting, or last seen
    // stopped or short of paper.
    std::vector<ThermalPrinter> queues;
    for (const ThermalPrinter* p : _shift.station_printers()) {
        const QString name = p->printer_name().value_or(QString());
        const QueueState seen = _shift.print_health.queue(name);
        const bool has_job = std::any_of(waiting.begin(), waiting.end(), [&](const Record& r) { return r.printer == name; });
        if (has_job || seen.stopped || seen.paper_low) queues.push_back(*p);
    }
    if (waiting.empty() && queues.empty()) return then();

    Json jobs = Json::array();
    for (const Record& r : waiting)
        jobs.push_back(Json{{"printer", r.printer.toStdString()}, {"job", r.job.toStdString()}});
    _runner.run(
        this,
        [job = _shift.printer, jobs, queues]() mutable {
            Json states = Json::array();
            for (const Json& j : jobs)
                states.push_back(job_json(job.job_state(QString::fromStdString(j["printer"].get<std::string>()),
                                                        QString::fromStdString(j["job"].get<std::string>()))));
            Json seen = Json::array();
            for (ThermalPrinter& q : queues) {
                const QString name = q.printer_name().value_or(QString());
                seen.push_back(Json{{"printer", name.toStdString()}, {"queue", print_queue::to_json(q.queue_state(name))}});
            }
            return Json{{"states", states}, {"queues", seen}};
        },
        [this, waiting, then = std::move(then)](const Json& result) {
            const Json& states = result["states"];
            bool finished = false;
            for (std::size_t i = 0; i < waiting.size() && i < states.size(); ++i) {
                if (job_of(states[i]) != JobState::Finished) continue;
                _job_finished(waiting[i]);
                finished = true;
            }
            for (const Json& q : result["queues"])
                _observer.queue_seen(QString::fromStdString(q["printer"].get<std::string>()), print_queue::queue_state_from_json(q["queue"]));
            if (finished) _observer.jobs_changed();
            then();
        });
}

void AutoPrint::_job_finished(const Record& record) {
    // Whatever ended it, the spooler holds it no more: someone who removed
    // it from the queue chose so, and the card's 🖨 prints it again.
    _ledger_set(record.order, record.printer, State::Printed);
    if (_printed_everywhere(record.order)) _shift._printed_order_ids.insert(record.order);
    _warned_unfinished.remove(record.order);
    qCInfo(lcMainWindow, "Pedido #%lld saiu da fila de %s", static_cast<long long>(record.order),
           qUtf8Printable(printer_label(record.printer)));
}

bool AutoPrint::_printed_everywhere(qint64 order) const {
    const QStringList printers = _shift.station_printer_names();
    return !printers.isEmpty() && std::all_of(printers.begin(), printers.end(), [&](const QString& p) {
        const PrintLedger::Action a = _shift.print_ledger.action_for(order, p);
        return a == PrintLedger::Action::Confirm || a == PrintLedger::Action::Done;
    });
}

// ---- 2. the accepted orders of this station

void AutoPrint::_fetch_list() {
    _ask_server();
    _runner.call(ApiRunner::Lane::Print, this, [](ApiClient& api) { return api.fetch_accepted_orders(); },
                 [this](const Json& envelope) {
                     _answered();
                     _on_list(envelope);
                 });
}

void AutoPrint::_on_list(const Json& env) {
    try {
        if (!board::envelope_success(env)) return _confirm_printed();

        static const Json no_store = Json::object();
        static const Json no_list = Json::array();
        const Json& list = member_or(env, "orders", no_list);
        const Json& store = member_or(env, "store", no_store);
        if (!json_is_empty(store)) _shift._cached_store_data = store;
        if (!list.is_array()) throw std::runtime_error("lista de pedidos em formato inesperado");
        _store = store;
        _queue.clear();
        std::size_t bad_ids = 0;
        for (const Json& item : list) {
            // A record that is not an object is reported at its turn.
            if (!item.is_object()) {
                _queue.push_back(item);
                continue;
            }
            const std::optional<qint64> id = print_id_of(item);
            if (!id) {
                ++bad_ids;
                continue;
            }
            _queue.push_back(item);
            // The layout prints the id that is confirmed, not the text it came in.
            _queue.back()["id"] = *id;
        }
        if (bad_ids > 0)
            qCWarning(lcMainWindow,
                      "Impressão automática: %llu pedido(s) ignorado(s): id que não é um número inteiro de 1 a %lld",
                      static_cast<unsigned long long>(bad_ids), static_cast<long long>(MAX_ORDER_ID));
    } catch (const std::exception& e) {
        qCCritical(lcMainWindow, "Erro na impressão automática: %s", e.what());
        return _confirm_printed();
    }
    _print_next();
}

void AutoPrint::_print_next() {
    // One order that cannot be read or laid out must not hold back the
    // orders listed after it, nor one printer the others: it is logged,
    // left unconfirmed and tried again, on that printer alone, at the next poll.
    for (;;) {
        if (_printers_left.empty()) {
            if (_queue.empty()) break;
            _record = std::move(_queue.front());
            _queue.pop_front();
            try {
                const std::optional<qint64> id = print_id_of(_record);
                if (!id) continue; // counted when the list came
                _record_id = *id;
            } catch (const std::exception& e) {
                qCCritical(lcMainWindow, "Erro na impressão automática: %s", e.what());
                _observer.print_failed(PrintObserver::Kind::Automatic, std::nullopt, QString::fromUtf8(e.what()));
                continue;
            }
            if (_shift._printed_order_ids.contains(_record_id)) continue;
            const QStringList names = _shift.station_printer_names();
            _printers_left.assign(names.begin(), names.end());
            continue;
        }
        const QString printer = _printers_left.front();
        _printers_left.pop_front();
        const qint64 id = _record_id;
        // Handed over before (in this run or the one before): its job is
        // followed, or only its confirmation is missing.
        if (_shift.print_ledger.action_for(id, printer) != PrintLedger::Action::Print) continue;
        // The dialog may have changed the printers or the station's choice
        // while this poll ran.
        const ThermalPrinter* target = _shift.station_printer(printer);
        if (!_prints_here() || !target) {
            if (!_prints_here()) {
                _queue.clear();
                _printers_left.clear();
            }
            continue;
        }
        // Left handing over by a run that ended while its job was being
        // handed over: its print programs ended with it, so the job never
        // reached the queue, unless the spooler had taken it whole just then.
        if (const auto left = _shift.print_ledger.record(id, printer); left && left->state == State::HandingOver)
            qCWarning(lcMainWindow,
                      "Pedido #%lld: o programa terminou enquanto entregava o trabalho a %s (%s); o trabalho "
                      "terminou com ele e o pedido é impresso de novo. Se a impressora já tinha recebido o "
                      "trabalho inteiro, ele pode sair duas vezes",
                      static_cast<long long>(id), qUtf8Printable(printer),
                      qUtf8Printable(left->since.toLocalTime().toString(QStringLiteral("dd/MM HH:mm:ss"))));
        // On record before the job starts.
        _ledger_set(id, printer, State::HandingOver);
        if (_shift.extra_printers.empty()) {
            qCInfo(lcMainWindow, "Imprimindo automaticamente pedido #%lld", static_cast<long long>(id));
        } else {
            qCInfo(lcMainWindow, "Imprimindo automaticamente pedido #%lld em %s", static_cast<long long>(id),
                   qUtf8Printable(printer));
        }

        // The job prints with a copy of the printer settings of this moment:
        // the dialog may change them meanwhile on the UI thread.
        _runner.run(
            this,
            [job = *target, record = _record, store = _store, printer]() mutable {
                try {
                    const bool printed = job.print_order(record, store);
                    Json out{{"printed", printed},
                             {"reason", job.last_error().toStdString()},
                             {"job", job.last_job().toStdString()}};
                    // What the print learnt of the printer on the way (a
                    // network printer's status), else, once the job was
                    // handed over, where it is and whether its queue prints.
                    if (const auto seen = job.last_queue()) out["queue"] = print_queue::to_json(*seen);
                    if (printed) {
                        out["state"] = job_json(job.job_state(printer, job.last_job()));
                        if (!out.contains("queue") && !job.is_network())
                            out["queue"] = print_queue::to_json(job.queue_state(printer));
                    }
                    return out;
                } catch (const std::exception& e) {
                    return Json{{"printed", false}, {"error", e.what()}};
                }
            },
            [this, id, printer](const Json& result) { _on_printed(id, printer, result); });
        return;
    }
    _follow_fresh(0);
}

void AutoPrint::_on_printed(qint64 id, const QString& printer, const Json& result) {
    using Kind = PrintObserver::Kind;
    const bool failed = result.contains("error") || result.value("printed", false) != true;
    if (result.contains("queue")) _observer.queue_seen(printer, print_queue::queue_state_from_json(result["queue"]));
    if (failed) {
        // Nothing was handed over: the next poll prints it, on this printer.
        _ledger_remove(id, printer);
        QString reason;
        if (result.contains("error")) {
            reason = QString::fromStdString(result["error"].get<std::string>());
            qCCritical(lcMainWindow, "Erro na impressão automática: %s", qUtf8Printable(reason));
        } else {
            reason = QString::fromStdString(result.value("reason", std::string()));
        }
        qCWarning(lcMainWindow, "Falha na impressão automática do pedido #%lld em %s: %s",
                  static_cast<long long>(id), qUtf8Printable(printer),
                  qUtf8Printable(reason.isEmpty() ? QStringLiteral("motivo desconhecido") : reason));
        _observer.print_failed(Kind::Automatic, id, reason, printer);
        return _print_next();
    }
    _observer.print_succeeded(Kind::Automatic, id, printer);
    const QString job = QString::fromStdString(result.value("job", std::string()));
    if (job_of(result["state"]) == JobState::Finished) {
        _job_finished(Record{id, printer, State::Printed, job, {}});
    } else {
        _ledger_set(id, printer, State::Unfinished, job);
        _fresh.insert(id);
    }
    _observer.jobs_changed();
    _print_next();
}

void AutoPrint::_follow_fresh(std::size_t step) {
    // A queue that prints lets a job out within moments; a stopped one holds
    // it until someone starts it again, and the next polls follow it.
    std::vector<Record> waiting;
    for (const Record& r : _shift.print_ledger.records_in(State::Unfinished))
        if (_fresh.contains(r.order)) waiting.push_back(r);
    const bool one_prints = std::any_of(waiting.begin(), waiting.end(), [&](const Record& r) {
        return !_shift.print_health.queue(r.printer).stopped;
    });
    if (waiting.empty() || step >= FOLLOW_STEPS_MS.size() || !one_prints) {
        for (const Record& r : waiting) {
            if (_warned_unfinished.contains(r.order)) continue;
            _warned_unfinished.insert(r.order);
            const QueueState queue = _shift.print_health.queue(r.printer);
            const QString why = queue.stopped
                                    ? QStringLiteral(": impressora parada — %1").arg(print_queue::reason_text(queue))
                                    : QString();
            qCWarning(lcMainWindow, "Pedido #%lld na fila de %s, ainda não impresso (trabalho %s)%s",
                      static_cast<long long>(r.order), qUtf8Printable(printer_label(r.printer)),
                      qUtf8Printable(r.job), qUtf8Printable(why));
        }
        return _confirm_printed();
    }
    QTimer::singleShot(FOLLOW_STEPS_MS[step], this, [this, step] {
        _follow([this, step] { _follow_fresh(step + 1); });
    });
}

// ---- 3. the confirmations

void AutoPrint::_confirm_printed() {
    // An order is confirmed once every printer of the station has printed
    // it; one still missing a printer waits for that printer's next try.
    const QStringList printers = _shift.station_printer_names();
    _to_confirm.clear();
    for (const qint64 order : _shift.print_ledger.orders_in(State::Printed))
        if (_shift.print_ledger.ready_to_confirm(order, printers)) _to_confirm.push_back(order);
    _confirm_next();
}

void AutoPrint::_confirm_next() {
    if (_to_confirm.empty()) return _finish();
    const qint64 id = _to_confirm.front();
    _to_confirm.pop_front();
    _ask_server();
    _runner.call(ApiRunner::Lane::Confirm, this, [id](ApiClient& api) { return api.mark_as_printed(id); },
                 [this, id](const Json& answer) {
                     _answered();
                     const long long order = static_cast<long long>(id);
                     if (board::envelope_success(answer)) {
                         for (const Record& r : _shift.print_ledger.records_in(State::Printed))
                             if (r.order == id) _ledger_set(r.order, r.printer, State::Confirmed);
                         _shift._printed_order_ids.insert(id);
                         qCInfo(lcMainWindow, "Pedido #%lld impresso com sucesso", order);
                     } else {
                         // The tickets are out: only the service's word is
                         // missing, asked again at the next poll.
                         QStringList printers;
                         for (const Record& r : _shift.print_ledger.records_in(State::Printed))
                             if (r.order == id) printers << printer_label(r.printer);
                         qCWarning(lcMainWindow, "Falha ao confirmar a impressão do pedido #%lld (%s): %s", order,
                                   qUtf8Printable(printers.join(QStringLiteral(", "))),
                                   qUtf8Printable(board::envelope_error(answer, QStringLiteral("sem resposta"))));
                     }
                     _confirm_next();
                 });
}
