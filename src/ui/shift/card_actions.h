#pragma once

#include "api/models.h"
#include "ui/board/order_card.h"

#include <QObject>

class ApiRunner;
class PrintObserver;
class ShiftView;
struct Shift;

// What the buttons of a card do: accept, ready, dispatch, complete, verify
// the payment, cancel, show the details and reprint. A card's buttons stay
// disabled while a request it started runs (the shift's `busy_orders`), and
// an action that changed the order asks for a board poll.
class CardActions : public QObject {
    Q_OBJECT
public:
    // Reprints report to `observer`; boxes and dialogs open over the view's
    // dialog parent.
    CardActions(Shift& shift, ApiRunner& runner, ShiftView& view, PrintObserver& observer,
                QObject* parent);

    // Connects a new card's buttons to the actions; a card wired once is
    // left as it is.
    void wire(OrderCard* card);

    void accept(OrderPtr order);
    void cancel(OrderPtr order);
    void mark_ready(OrderPtr order);
    void dispatch(OrderPtr order);
    void complete(OrderPtr order);
    void details(OrderPtr order);
    void reprint(OrderPtr order);
    void verify_payment(OrderPtr order);

signals:
    // An action changed the order on the service: the board reads it again.
    void poll_wanted();
    // The service accepted an acceptance made here: its ticket is due now.
    void accepted(qint64 order_id);

private:
    void _act(OrderCard::Action action, OrderPtr order);
    // `action` names the failed action for the operator, with %1 for the id.
    void _change_status(const OrderPtr& order, const QString& status, const QString& action,
                        const QString& fallback);
    // `status_button`: the request came from the card's status button, which
    // reads "…" meanwhile.
    void _set_busy(qint64 order_id, bool busy, bool status_button = false);

    Shift& _shift;
    ApiRunner& _runner;
    ShiftView& _view;
    PrintObserver& _observer;
};
