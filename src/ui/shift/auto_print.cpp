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

#include <exception>
#include <stdexcept>

namespace {

// An order id as the accepted-orders answer gives it: a number or a text of
// digits. Anything else cannot be confirmed to the service.
qint64 print_id_of(const Json& record) {
    if (!record.is_object()) throw std::runtime_error("registro de pedido não é um objeto");
    const auto it = record.find("id");
    if (it != record.end()) {
        if (it->is_number_integer()) return it->get<qint64>();
        if (it->is_string()) {
            bool ok = false;
            const qint64 id = QString::fromStdString(it->get<std::string>()).trimmed().toLongLong(&ok);
            if (ok) return id;
        }
    }
    throw std::runtime_error("pedido sem id válido");
}

const Json& member_or(const Json& envelope, const char* key, const Json& fallback) {
    const auto it = envelope.find(key);
    return it == envelope.end() || it->is_null() ? fallback : *it;
}

} // namespace

AutoPrint::AutoPrint(Shift& shift, ApiRunner& runner, PrintObserver& observer, QObject* parent)
    : QObject(parent), _shift(shift), _runner(runner), _observer(observer) {
    connect(&_timer, &QTimer::timeout, this, &AutoPrint::poll);
}

void AutoPrint::start() { _timer.start(constants::AUTO_PRINT_INTERVAL_MS); }

void AutoPrint::poll() {
    const auto name = _shift.printer.printer_name();
    if (!name || name->isEmpty()) return;
    if (_in_flight || _runner.session_lost()) return;
    _in_flight = true;
    _runner.call(ApiRunner::Lane::Print, this,
                 [](ApiClient& api) { return api.fetch_accepted_orders(); },
                 [this](const Json& envelope) { _on_list(envelope); });
}

void AutoPrint::_finish() {
    _queue.clear();
    _in_flight = false;
}

void AutoPrint::_on_list(const Json& env) {
    try {
        if (!board::envelope_success(env)) return _finish();

        static const Json no_store = Json::object();
        static const Json no_list = Json::array();
        const Json& list = member_or(env, "orders", no_list);
        const Json& store = member_or(env, "store", no_store);
        if (!json_is_empty(store)) _shift._cached_store_data = store;
        if (!list.is_array()) throw std::runtime_error("lista de pedidos em formato inesperado");
        _store = store;
        _queue.assign(list.begin(), list.end());
    } catch (const std::exception& e) {
        qCCritical(lcMainWindow, "Erro na impressão automática: %s", e.what());
        return _finish();
    }
    _print_next();
}

void AutoPrint::_print_next() {
    // One order that cannot be read or laid out must not hold back the
    // orders listed after it: it is logged, left unconfirmed and tried again
    // at the next poll.
    while (!_queue.empty()) {
        const Json record = std::move(_queue.front());
        _queue.pop_front();
        qint64 id = 0;
        try {
            id = print_id_of(record);
        } catch (const std::exception& e) {
            qCCritical(lcMainWindow, "Erro na impressão automática: %s", e.what());
            _observer.print_failed(PrintObserver::Kind::Automatic, std::nullopt, QString::fromUtf8(e.what()));
            continue;
        }
        if (_shift._printed_order_ids.contains(id)) continue;
        if (_shift.print_ledger.action_for(id) == PrintLedger::Action::Confirm) {
            // Printed before a restart, its confirmation lost: the kitchen
            // has the ticket, the service only needs to hear it.
            qCInfo(lcMainWindow, "Pedido #%lld já impresso; confirmando novamente",
                   static_cast<long long>(id));
            _runner.call(ApiRunner::Lane::Action, this,
                         [id](ApiClient& api) { return api.mark_as_printed(id); },
                         [this, id](const Json& answer) {
                             if (board::envelope_success(answer)) _shift.print_ledger.record_confirmed(id);
                             _shift._printed_order_ids.insert(id);
                             _print_next();
                         });
            return;
        }
        qCInfo(lcMainWindow, "Imprimindo automaticamente pedido #%lld", static_cast<long long>(id));

        // The job prints with a copy of the printer settings of this moment:
        // the dialog may change them meanwhile on the UI thread.
        _runner.run(
            this,
            [job = _shift.printer, record, store = _store]() mutable {
                try {
                    const bool printed = job.print_order(record, store);
                    return Json{{"printed", printed}, {"reason", job.last_error().toStdString()}};
                } catch (const std::exception& e) {
                    return Json{{"printed", false}, {"error", e.what()}};
                }
            },
            [this, id](const Json& result) {
                using Kind = PrintObserver::Kind;
                if (result.contains("error")) {
                    qCCritical(lcMainWindow, "Erro na impressão automática: %s",
                               result["error"].get<std::string>().c_str());
                    _observer.print_failed(Kind::Automatic, id,
                                         QString::fromStdString(result["error"].get<std::string>()));
                    return _print_next();
                }
                if (result.value("printed", false) != true) {
                    _observer.print_failed(Kind::Automatic, id,
                                         QString::fromStdString(result.value("reason", std::string())));
                    return _print_next();
                }
                _observer.print_succeeded(Kind::Automatic, id);
                // On record before the confirmation is asked: a restart in
                // between must not print it again.
                _shift.print_ledger.record_printed(id);
                _runner.call(ApiRunner::Lane::Action, this,
                             [id](ApiClient& api) { return api.mark_as_printed(id); },
                             [this, id](const Json& answer) {
                                 if (board::envelope_success(answer))
                                     _shift.print_ledger.record_confirmed(id);
                                 _shift._printed_order_ids.insert(id);
                                 qCInfo(lcMainWindow, "Pedido #%lld impresso com sucesso",
                                        static_cast<long long>(id));
                                 _print_next();
                             });
            });
        return;
    }
    _finish();
}
