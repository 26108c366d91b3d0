#pragma once

#include "api/models.h"
#include "ui/board/card_button.h"
#include "ui/board/card_look.h"
#include "ui/board/card_text.h"
#include "ui/board/order_age.h"

#include <QFrame>
#include <QList>

#include <array>
#include <vector>

class QHBoxLayout;
class QVBoxLayout;

// One order on the board: a compact card of fixed height whose buttons
// depend on the order's status. It is filled once and never refreshed.
//
// A busy board holds hundreds of cards, so no card lies under a style sheet
// (see card_look.h): its boxes are drawn by the cards' sheet through shared
// models, and its texts, badges and buttons are drawn by the card itself
// (card_text.h, card_button.h).
class OrderCard : public BoxFrame {
    Q_OBJECT
public:
    explicit OrderCard(OrderPtr order, QWidget* parent = nullptr);
    ~OrderCard() override;

    // The cards' style sheet, whose rules select the card's parts by name.
    static const QString& style_sheet();

    OrderPtr order;
    // Set by the board once it has connected the card's signals: a busy
    // board keeps hundreds of cards from poll to poll.
    bool wired_to_board = false;

    // Status-dependent buttons currently in the strip (the cancel icon
    // included; the details button and the print icon are not).
    QList<CardButton*> action_buttons;

    CardText* number_label = nullptr;
    CardText* time_label = nullptr;
    CardText* age_label = nullptr; // hidden until the board sets an age
    CardText* customer_label = nullptr;
    CardText* total_label = nullptr;
    CardText* delivery_icon_label = nullptr;
    // Texts few cards show, made the first time they are asked for, hidden:
    // a hidden text costs as much memory as a shown one, and a busy board
    // has hundreds of cards.
    CardBadge* badge_label();      // "PAGO" or "AGEND"
    CardBadge* unprinted_label();  // "NÃO IMPRESSO"
    CardBadge* queued_label();     // "NA FILA"
    CardText* deliveryman_label(); // the courier
    CardText* schedule_label();    // when a scheduled order is due
    // The button strip's row: details, stretch, status buttons, print icon.
    QHBoxLayout* actions_row() const { return _actions_layout; }
    static constexpr int ACTIONS_HEIGHT = 28;
    CardButton* details_btn = nullptr;
    CardButton* print_btn = nullptr;
    // The status button and the cancel icon of the strip, when it has them.
    CardButton* status_btn = nullptr;
    CardButton* cancel_btn = nullptr;
    // The strip's buttons, in the order they stand.
    std::vector<CardButton*> buttons() const;

    // The order's age as the board reads it. Only the label's text and
    // colour change, and only when they differ from what is shown.
    void set_age(const board::AgeView& age);
    board::AgeView age() const { return _age; }
    // The order's automatic print failed at its last try.
    // `tool_tip` names the printers that still miss it.
    void set_unprinted(bool unprinted, const QString& tool_tip = {});
    // The order's automatic job waits in the printer's queue, unprinted.
    void set_queued(bool queued);
    // The keyboard selection's border.
    void set_selected(bool selected);
    bool is_selected() const { return _selected; }

    // The texts the card has made, in the order they are read: number, time,
    // age, customer, total, courier, delivery icon, schedule.
    std::vector<CardText*> texts() const;
    // The badges the card has made, as they stand.
    std::vector<CardBadge*> badges() const;

    // Text cut to at most `max` code points: longer texts keep their first
    // `keep` code points followed by "...".
    static QString _elide(const QString& text, qsizetype max, qsizetype keep);
    // "HH:MM" of a server date-time text, "--:--" for anything else.
    static QString _time_text(const OptText& created_at);

    // What a button of the strip asks for.
    enum class Action { Accept, Cancel, Ready, Dispatch, Complete, Details, Print, VerifyPayment };

signals:
    void accept_clicked(OrderPtr order);
    void cancel_clicked(OrderPtr order);
    void ready_clicked(OrderPtr order);
    void dispatch_clicked(OrderPtr order);
    void complete_clicked(OrderPtr order);
    void details_clicked(OrderPtr order);
    void print_clicked(OrderPtr order);
    void verify_payment_clicked(OrderPtr order);
    // Each of the above, after it: the one signal the board listens to.
    void acted(OrderCard::Action action, OrderPtr order);

protected:
    bool event(QEvent* event) override;
    void changeEvent(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    void _build_layout();
    void _act(Action action);
    // The texts in reading order, null where not made.
    std::array<CardText*, 8> _text_slots() const;
    // The badges as they stand, null where not made.
    std::array<CardBadge*, 3> _badge_slots() const { return {_badge, _unprinted, _queued}; }
    CardBadge* _make_badge(card_look::Part box, const QString& text, CardText* after);
    void _update_content();
    void _clear_actions();
    void _build_actions();
    void _add_action(CardButton* btn);
    CardButton* _make_btn(const QString& text, card_look::Part box, Action action);
    CardButton* _make_icon_btn(const QString& icon, const QString& tooltip, Action action);
    CardButton* _button_at(const QPoint& pos) const;
    // The tool tip of the part at `pos`, empty for the card's own, and the
    // part's place.
    QString _tool_tip_at(const QPoint& pos, QRect& where) const;
    void _hover(const QPoint* pos);

    QVBoxLayout* _rows = nullptr;
    QHBoxLayout* _head = nullptr;
    QHBoxLayout* _money = nullptr;
    QHBoxLayout* _actions_layout = nullptr;
    // The button the pointer is over, and the one it holds down.
    CardButton* _hovered = nullptr;
    CardButton* _pressed = nullptr;
    CardBadge* _badge = nullptr;
    CardBadge* _unprinted = nullptr;
    CardBadge* _queued = nullptr;
    CardText* _deliveryman = nullptr;
    CardText* _schedule = nullptr;
    board::AgeView _age;
    bool _selected = false;
};
