/*
 * Turns a card's button signals into service requests, dialogs and print jobs. The single `acted`
 * signal reaches `_act`, which hands the order to the matching action. Requests refuse an order
 * already in `busy_orders`, mark it busy, and release it as the first step of the answer, before
 * any signal or message. Cancel, dispatch and details open modal dialogs instead. Reprint runs a
 * print job whose outcome goes both to the observer and to the operator.
 */
#include "ui/shift/card_actions.h"

#include "api/api_runner.h"
#include "api/client.h"
#include "services/receipt.h"
#include "ui/board/board_logic.h"
#include "ui/board/kanban_column.h"
#include "ui/board/order_card.h"
#include "ui/common/operator_error.h"
#include "ui/dialogs/cancel_dialog.h"
#include "ui/dialogs/dispatch_dialog.h"
#include "ui/dialogs/order_detail_dialog.h"
#include "ui/shift/print_health.h"
#include "ui/shift/shift.h"
#include "ui/shift/shift_view.h"
#include "utils/constants.h"
#include "utils/logging.h"

#include <QDesktopServices>
#include <QMessageBox>
#include <QUrl>
#include <exception>

namespace {

const QString kErrorTitle = QStringLiteral("Erro");

// Marks the card whose signal is being handled, so that a poll run inside
// the handler (directly or from a nested event loop) parks it instead of
// deleting it under our feet.
class CardInUse {
public:
    // With no sender, or one that is not an OrderCard, the cast gives null, and the same null goes
    // to hold and release.
    explicit CardInUse(QObject* sender) : _card(qobject_cast<OrderCard*>(sender)) {
        KanbanColumn::hold_card(_card);
    }
    // Releasing in the destructor covers early returns too, such as the one in `details`.
    ~CardInUse() { KanbanColumn::release_card(_card); }
    // A copy would release the card a second time for a single hold.
    CardInUse(const CardInUse&) = delete;
    CardInUse& operator=(const CardInUse&) = delete;

private:
    OrderCard* _card;
};

} // namespace

CardActions::CardActions(Shift& shift, ApiRunner& runner, ShiftView& view, PrintObserver& observer,
                         QObject* parent)
    : QObject(parent), _shift(shift), _runner(runner), _view(view), _observer(observer) {}

void CardActions::wire(OrderCard* card) {
    // A card wired here once stays wired once: only new cards need it, and a
    // busy board keeps hundreds of cards from poll to poll.
    if (card->wired_to_board) return;
    // A second connection to the same card would run the action twice for one click.
    card->wired_to_board = true;
    connect(card, &OrderCard::acted, this, &CardActions::_act);
}

void CardActions::_act(OrderCard::Action action, OrderPtr order) {
    // Still within the card's signal: the actions see the card as sender().
    switch (action) {
    case OrderCard::Action::Accept: accept(std::move(order)); break;
    case OrderCard::Action::Cancel: cancel(std::move(order)); break;
    case OrderCard::Action::Ready: mark_ready(std::move(order)); break;
    case OrderCard::Action::Dispatch: dispatch(std::move(order)); break;
    case OrderCard::Action::Complete: complete(std::move(order)); break;
    case OrderCard::Action::Details: details(std::move(order)); break;
    case OrderCard::Action::Print: reprint(std::move(order)); break;
    case OrderCard::Action::VerifyPayment: verify_payment(std::move(order)); break;
    }
}

// Releasing clears both sets whatever `status_button` says, so the answer handlers need not know
// which button began the request. The sets change before the view is told, so the shift is already
// up to date when it redraws.
void CardActions::_set_busy(qint64 order_id, bool busy, bool status_button) {
    if (busy) {
        _shift.busy_orders.insert(order_id);
        if (status_button) _shift.busy_status_buttons.insert(order_id);
    } else {
        _shift.busy_orders.remove(order_id);
        _shift.busy_status_buttons.remove(order_id);
    }
    _view.show_busy(order_id, busy);
}

void CardActions::_change_status(const OrderPtr& order, const QString& status, const QString& action,
                                 const QString& fallback) {
    const qint64 id = order->id;
    // Disabled buttons alone are not relied on: while order 42 is busy a second call for it ends
    // here, and order 43 still goes ahead.
    if (_shift.busy_orders.contains(id)) return;
    _set_busy(id, true, true);
    // The request lambda carries only copies of the id and status; the shift and the view are
    // touched in the answer lambda.
    _runner.call(ApiRunner::Lane::Action, this,
                 [id, status](ApiClient& api) { return api.update_order_status(id, status); },
                 [this, id, status, action, fallback](const Json& env) {
                     // Released on success and failure alike; a path that skipped this would leave
                     // the order refusing further requests.
                     _set_busy(id, false);
                     if (board::envelope_success(env)) {
                         // Goes out before `poll_wanted`, so whoever waits for the acceptance
                         // hears of it before the board is asked to read again.
                         if (status == QLatin1String("accepted")) emit accepted(id);
                         emit poll_wanted();
                         return;
                     }
                     // The id fills %1 only here: for order 42 the action reads "aceitar o pedido
                     // #42". A failure asks for no poll.
                     operator_error::show(_view.dialog_parent(),
                                          operator_error::report(action.arg(id), env, fallback));
                 });
}

void CardActions::accept(OrderPtr order) {
    CardInUse hold(sender());
    _change_status(order, QStringLiteral("accepted"), QStringLiteral("aceitar o pedido #%1"),
                   QStringLiteral("Falha ao aceitar pedido."));
}

void CardActions::mark_ready(OrderPtr order) {
    CardInUse hold(sender());
    _change_status(order, QStringLiteral("ready"), QStringLiteral("marcar o pedido #%1 como pronto"),
                   QStringLiteral("Falha ao atualizar."));
}

void CardActions::complete(OrderPtr order) {
    CardInUse hold(sender());
    _change_status(order, QStringLiteral("completed"), QStringLiteral("concluir o pedido #%1"),
                   QStringLiteral("Falha ao concluir."));
}

// Follows the same busy rule as `_change_status`, but sends its own request and, unlike a status
// change, shows the operator a message on success.
void CardActions::verify_payment(OrderPtr order) {
    const qint64 id = order->id;
    if (_shift.busy_orders.contains(id)) return;
    _set_busy(id, true, true);
    _runner.call(
        ApiRunner::Lane::Action, this, [id](ApiClient& api) { return api.verify_payment(id); },
        [this, id](const Json& env) {
            _set_busy(id, false);
            if (!board::envelope_success(env)) {
                const QString action = QStringLiteral("verificar o pagamento do pedido #%1").arg(id);
                operator_error::show(
                    _view.dialog_parent(),
                    operator_error::report(action, env, QStringLiteral("Falha ao verificar pagamento.")));
                return;
            }
            QString message = QStringLiteral("Pagamento verificado!");
            // The service's text replaces the default only when it is a string with something in
            // it; a missing, null or empty message keeps "Pagamento verificado!".
            const auto it = env.find("message");
            if (it != env.end() && it->is_string() && !it->get<std::string>().empty())
                message = QString::fromStdString(it->get<std::string>());
            QMessageBox::information(_view.dialog_parent(), QStringLiteral("Pagamento"), message);
            // The box above is modal, so this poll is asked for once the operator has closed it.
            emit poll_wanted();
        });
}

// The dialog's `exec` runs a nested event loop, in which a poll can arrive while the card's signal
// is still being handled. `hold` is declared first, so it outlives both the dialog and the
// `poll_wanted` emitted after it.
void CardActions::cancel(OrderPtr order) {
    CardInUse hold(sender());
    CancelDialog dialog(order, _runner, _view.dialog_parent());
    if (dialog.exec() == QDialog::Accepted) emit poll_wanted();
}

void CardActions::dispatch(OrderPtr order) {
    CardInUse hold(sender());
    // As in `cancel`, only an accepted dialog asks for a poll; closing it any other way leaves the
    // board as it is.
    DispatchDialog dialog(order, _runner, _view.dialog_parent());
    if (dialog.exec() == QDialog::Accepted) emit poll_wanted();
}

void CardActions::details(OrderPtr order) {
    CardInUse hold(sender());
    // Without items the detail dialog is not opened; the operator is told to wait for the next
    // poll.
    if (order->items.empty()) {
        QMessageBox::warning(_view.dialog_parent(), kErrorTitle,
                             QStringLiteral("Itens do pedido não carregados. Aguarde o próximo polling."));
        return;
    }
    OrderDetailDialog dialog(order, _view.dialog_parent());
    dialog.exec();
}

void CardActions::reprint(OrderPtr order) {
    // With no printer set up, or no items to print, the service's print page opens in the browser.
    // This comes before the order is marked busy, so there is nothing to release on return.
    if (!_shift.printer.is_configured() || order->items.empty()) {
        QDesktopServices::openUrl(
            QUrl(constants::BASE_URL() + QStringLiteral("/tenant/orders/print/") +
                 QString::number(order->id)));
        return;
    }
    const qint64 id = order->id;
    if (_shift.busy_orders.contains(id)) return;
    // `status_button` stays false: the order is busy, but its status button does not read "…".
    _set_busy(id, true);
    // Once, on the main printer, as its ticket.
    ThermalPrinter main = _shift.printer;
    // Set on the local copy, so the shift's printer keeps its own number of copies.
    main.set_copies(1);
    // Read now because `main` is moved into the job below, while the result handler still needs
    // the name.
    const QString printer = main.printer_name().value_or(QString());
    // The job owns its printer, order and store data, so it does not depend on what a poll does to
    // the card or the shift meanwhile.
    _runner.run(
        this,
        [job = std::move(main), copy = *order, store = _shift._cached_store_data]() mutable {
            try {
                const bool printed = job.print_order(reprint_payload(copy), store, /*reprint=*/true);
                // `printed` and `reason` are always set here, while `queue` is added only when a
                // state was obtained; the handler below tests for that key.
                Json out{{"printed", printed}, {"reason", job.last_error().toStdString()}};
                // Taken is not out yet: whether the queue prints at all (a
                // network printer said so on the way).
                if (const auto seen = job.last_queue())
                    out["queue"] = print_queue::to_json(*seen);
                else if (printed && !job.is_network())
                    out["queue"] = print_queue::to_json(job.queue_state(job.printer_name().value_or(QString())));
                return out;
            } catch (const std::exception& e) {
                // An exception becomes a result with `error`, which lets the handler below free
                // the order and tell a receipt that could not be built from a printer that did not
                // take it.
                return Json{{"printed", false}, {"error", e.what()}};
            }
        },
        [this, id, printer](const Json& result) {
            using Kind = PrintObserver::Kind;
            _set_busy(id, false);
            if (result.contains("queue"))
                _observer.queue_seen(printer, print_queue::queue_state_from_json(result["queue"]));
            QWidget* parent = _view.dialog_parent();
            if (result.contains("error")) {
                const QString error = QString::fromStdString(result["error"].get<std::string>());
                // PrintHealth ignores a failed reprint, so with it as observer the box below is
                // what tells the operator.
                _observer.print_failed(Kind::Reprint, id, error, printer);
                qCCritical(lcMainWindow, "Erro ao montar recibo do pedido #%lld: %s",
                           static_cast<long long>(id), qUtf8Printable(error));
                QMessageBox::warning(
                    parent, kErrorTitle,
                    QStringLiteral("Não foi possível montar o recibo do pedido #%1: %2").arg(id).arg(error));
                return;
            }
            // A missing `printed` counts as false, which leads to the failure report.
            const bool printed = result.value("printed", false) == true;
            if (printed)
                _observer.print_succeeded(Kind::Reprint, id, printer);
            else
                _observer.print_failed(Kind::Reprint, id,
                                       QString::fromStdString(result.value("reason", std::string())), printer);
            if (printed) {
                QMessageBox::information(
                    parent, QStringLiteral("Impressão"),
                    QStringLiteral("Pedido #%1 enviado para a impressora!").arg(id));
            } else {
                QMessageBox::warning(
                    parent, kErrorTitle,
                    QStringLiteral("Falha ao enviar para a impressora. Verifique se está ligada."));
            }
        });
}
