/*
 * Shows one order as a card of fixed height and turns clicks on its buttons into signals carrying
 * that order. Texts, badges and buttons are layout items that the card paints itself, so the card
 * also finds the one under the pointer, picks its tool tip and describes it to screen readers. The
 * constructor builds the lasting parts first, then _update_content fills them from the order and
 * rebuilds the status buttons; badges, courier and schedule are made on first request. The mouse
 * code and the strip's rebuild share the hovered and pressed pointers, which must be dropped
 * before their button is deleted.
 */
#include "ui/board/order_card.h"

#include "ui/board/board_keyboard.h"
#include "ui/board/board_logic.h"
#include "ui/board/card_look.h"
#include "ui/common/styles.h"
#include "utils/format.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QHBoxLayout>
#include <QHash>
#include <QHelpEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QToolTip>
#include <QVBoxLayout>

#include <utility>

namespace {

using card_look::Part;

// The card's texts: colour, pixel size, weight.
struct TextLook {
    const char* color;
    // Pixels, not points; make_text also uses it to tell a font that is already set up from a new
    // one.
    int px;
    bool bold;
};
constexpr TextLook NUMBER{"#f1f5f9", 12, true};
constexpr TextLook TIME{"#64748b", 10, false};
// The colour is only the starting one: set_age replaces it as the order gets older.
constexpr TextLook AGE{"#64748b", 10, true};
constexpr TextLook CUSTOMER{"#cbd5e1", 11, true};
constexpr TextLook TOTAL{"#f1f5f9", 13, true};
constexpr TextLook COURIER{"#818cf8", 9, true};
constexpr TextLook DELIVERY_ICON{"#6366f1", 10, true};
constexpr TextLook SCHEDULE{"#a78bfa", 9, false};

// Customer data is shown as typed: a card's text is never markup.
CardText* make_text(const TextLook& look, QWidget* card, QLayout* layout, bool eliding = false) {
    auto* text = new CardText(card, layout);
    // One font per look, shared by every card's text of that look.
    static QHash<int, QFont> fonts;
    // The key packs size and weight into one number: 10 px regular gives 20, 10 px bold 21, 12 px
    // bold 25. A new entry has no pixel size yet, so the test below fills it once.
    QFont& font = fonts[look.px * 2 + (look.bold ? 1 : 0)];
    if (font.pixelSize() != look.px) {
        font.setPixelSize(look.px);
        font.setBold(look.bold);
    }
    text->setFont(font);
    text->set_color(QColor(QLatin1String(look.color)));
    text->set_eliding(eliding);
    return text;
}

// A null value matches no code, so callers need no null test of their own.
bool is_one_of(const OptText& value, std::initializer_list<const char*> codes) {
    if (!value)
        return false;
    for (const char* code : codes)
        if (*value == QLatin1String(code))
            return true;
    return false;
}

// What a screen reader is told of a card: its shown texts and badges, whole,
// in the order they are read; then its children, the strip's buttons. A
// button's interface is made the first time a reader asks for it, and goes
// with the card's.
class CardAccessible : public QAccessibleWidget {
public:
    explicit CardAccessible(OrderCard* card) : QAccessibleWidget(card, QAccessible::Grouping) {}
    // An id of 0 marks a position no reader has asked for. The others were registered by child()
    // and have to be deleted here.
    ~CardAccessible() override {
        for (const QAccessible::Id id : _buttons)
            if (id) QAccessible::deleteAccessibleInterface(id);
    }

    // Builds the name from whole_text, so a name cut short on screen is still read in full. Hidden
    // and empty parts are left out: a paid order 12 starts with "#12, PAGO", then its time.
    QString text(QAccessible::Text t) const override {
        if (t != QAccessible::Name) return QAccessibleWidget::text(t);
        QStringList said;
        const auto say = [&](const CardText* text) {
            if (text && text->isVisibleTo(card()) && !text->whole_text().isEmpty()) said << text->whole_text();
        };
        // The badges stand after the number.
        const std::vector<CardText*> texts = card()->texts();
        // texts() cannot be empty here: the number is its first slot and is made in the card's
        // constructor.
        say(texts.front());
        for (const CardBadge* badge : card()->badges()) say(badge);
        for (std::size_t i = 1; i < texts.size(); ++i) say(texts[i]);
        return said.join(QStringLiteral(", "));
    }

    // Child widgets are numbered first, then the buttons in the order of buttons(). child(),
    // indexOfChild() and childAt() have to keep to the same numbering.
    int childCount() const override { return QAccessibleWidget::childCount() + int(card()->buttons().size()); }
    QAccessibleInterface* child(int index) const override {
        const int widgets = QAccessibleWidget::childCount();
        if (index < widgets) return QAccessibleWidget::child(index);
        const std::size_t at = std::size_t(index - widgets);
        if (at >= card()->buttons().size()) return nullptr;
        // Ids are kept by position in the strip, not by button, so an interface outlives a rebuild
        // of the status buttons and then speaks for whichever button stands there.
        if (_buttons.size() <= at) _buttons.resize(at + 1, 0);
        if (!_buttons[at]) {
            // Found again on every question: the strip may change.
            QPointer<OrderCard> owner = card();
            // Gives null once the card is gone or the strip has fewer buttons than this position
            // needs.
            auto* button = CardButton::make_accessible(card(), [owner, at]() -> CardButton* {
                if (!owner) return nullptr;
                const auto all = owner->buttons();
                return at < all.size() ? all[at] : nullptr;
            });
            _buttons[at] = QAccessible::registerAccessibleInterface(button);
        }
        return QAccessible::accessibleInterface(_buttons[at]);
    }
    int indexOfChild(const QAccessibleInterface* child) const override {
        for (std::size_t at = 0; at < _buttons.size(); ++at)
            if (_buttons[at] && QAccessible::accessibleInterface(_buttons[at]) == child)
                return QAccessibleWidget::childCount() + int(at);
        return QAccessibleWidget::indexOfChild(child);
    }
    QAccessibleInterface* childAt(int x, int y) const override {
        // Readers ask in screen coordinates, while the buttons' geometry is in the card's own.
        const QPoint at = card()->mapFromGlobal(QPoint(x, y));
        const auto all = card()->buttons();
        for (std::size_t i = 0; i < all.size(); ++i)
            if (all[i]->geometry().contains(at)) return child(QAccessibleWidget::childCount() + int(i));
        return QAccessibleWidget::childAt(x, y);
    }

private:
    OrderCard* card() const { return static_cast<OrderCard*>(widget()); }
    mutable std::vector<QAccessible::Id> _buttons;
};

// Returning null for other classes leaves them to Qt's remaining factories.
QAccessibleInterface* card_accessible(const QString& class_name, QObject* object) {
    if (class_name == QLatin1String("OrderCard"))
        if (auto* card = qobject_cast<OrderCard*>(object)) return new CardAccessible(card);
    return nullptr;
}

} // namespace

const QString& OrderCard::style_sheet() { return card_look::style_sheet(); }

OrderCard::OrderCard(OrderPtr o, QWidget* parent) : BoxFrame(Part::Card, parent), order(std::move(o)) {
    // A function-local static, so the factory is installed once, with the first card, and not
    // again for each one.
    static const bool accessible = (QAccessible::installFactory(card_accessible), true);
    Q_UNUSED(accessible);
    if (!order)
        order = std::make_shared<Order>();
    // Has to come first: _update_content writes into the labels made here and places the status
    // buttons relative to print_btn.
    _build_layout();
    _update_content();
}

OrderCard::~OrderCard() {
    // The layout deletes the buttons after this: nothing may find them then.
    details_btn = print_btn = status_btn = cancel_btn = nullptr;
    action_buttons.clear();
    _hovered = _pressed = nullptr;
}

void OrderCard::_build_layout() {
    setObjectName(QStringLiteral("order-card"));
    // The border follows the pointer.
    setAttribute(Qt::WA_Hover);
    setFixedHeight(130);
    setMaximumWidth(420);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setCursor(Qt::PointingHandCursor);
    setToolTip(board::card_shortcuts_tool_tip());

    auto* root = new QVBoxLayout(this);
    _rows = root;
    root->setContentsMargins(10, 7, 10, 5);
    root->setSpacing(2);

    // The number, then the badges when made (see badge_label() and after).
    auto* head = new QHBoxLayout();
    _head = head;
    head->setSpacing(5);
    root->addLayout(head);
    number_label = make_text(NUMBER, this, head);
    time_label = make_text(TIME, this, head);
    age_label = make_text(AGE, this, head);
    // Stays hidden until set_age brings an age marked as shown.
    age_label->hide();
    head->addItem(number_label);
    head->addStretch();
    head->addItem(time_label);
    head->addItem(age_label);

    // The name and the courier cut to the card's width on a narrow board.
    customer_label = make_text(CUSTOMER, this, root, true);
    customer_label->setMaximumHeight(16);
    root->addItem(customer_label);

    // The total, then the courier when made.
    auto* money = new QHBoxLayout();
    _money = money;
    money->setSpacing(6);
    root->addLayout(money);
    total_label = make_text(TOTAL, this, money);
    delivery_icon_label = make_text(DELIVERY_ICON, this, money);
    money->addItem(total_label);
    money->addStretch();
    money->addItem(delivery_icon_label);

    // The schedule's row, when made, goes above the buttons.

    // The button strip, 28 px high whatever room the card has: a row of the
    // card's layout, not a widget of its own.
    _actions_layout = new QHBoxLayout();
    _actions_layout->setSpacing(3);
    root->addLayout(_actions_layout);
    // A spacer without width: it holds the row at its height whatever the buttons ask for.
    _actions_layout->addItem(new QSpacerItem(0, ACTIONS_HEIGHT, QSizePolicy::Fixed, QSizePolicy::Fixed));

    // Details and print last as long as the card. _add_action later puts the status buttons
    // between the stretch and print, giving: details, stretch, status, cancel, print.
    details_btn = _make_btn(QStringLiteral("Detalhes"), Part::ButtonDetails, Action::Details);
    print_btn = _make_icon_btn(QStringLiteral("🖨"), QStringLiteral("Imprimir"), Action::Print);
    _actions_layout->addItem(details_btn);
    _actions_layout->addStretch();
    _actions_layout->addItem(print_btn);
}

void OrderCard::_act(Action action) {
    // The copy keeps the Order alive while handlers run. The card itself must survive too, since
    // `acted` is emitted from it after the first signal's handlers have returned.
    const OrderPtr o = order;
    switch (action) {
    case Action::Accept: emit accept_clicked(o); break;
    case Action::Cancel: emit cancel_clicked(o); break;
    case Action::Ready: emit ready_clicked(o); break;
    case Action::Dispatch: emit dispatch_clicked(o); break;
    case Action::Complete: emit complete_clicked(o); break;
    case Action::Details: emit details_clicked(o); break;
    case Action::Print: emit print_clicked(o); break;
    case Action::VerifyPayment: emit verify_payment_clicked(o); break;
    }
    emit acted(action, o);
}

// The slots in reading order, null for a text not made yet. The number must stay first, as
// CardAccessible reads the badges right after it. A plain array by value spares paintEvent an
// allocation.
std::array<CardText*, 8> OrderCard::_text_slots() const {
    return {number_label, time_label, age_label, customer_label, total_label, _deliveryman, delivery_icon_label,
            _schedule};
}

// Lists the badges made so far, hidden ones included; callers test the visibility themselves.
std::vector<CardBadge*> OrderCard::badges() const {
    std::vector<CardBadge*> made;
    for (CardBadge* badge : _badge_slots())
        if (badge) made.push_back(badge);
    return made;
}

std::vector<CardText*> OrderCard::texts() const {
    std::vector<CardText*> all;
    for (CardText* text : _text_slots())
        if (text) all.push_back(text);
    return all;
}

// Left to right as they stand in the strip. Positions in this list are also the accessible child
// positions, so a change of order here changes what readers find.
std::vector<CardButton*> OrderCard::buttons() const {
    std::vector<CardButton*> all;
    if (details_btn) all.push_back(details_btn);
    for (CardButton* btn : action_buttons) all.push_back(btn);
    if (print_btn) all.push_back(print_btn);
    return all;
}

// Disabled buttons are found too, so they still get hover and tool tip; mousePressEvent does its
// own test for them.
CardButton* OrderCard::_button_at(const QPoint& pos) const {
    for (CardButton* btn : buttons())
        if (btn->geometry().contains(pos)) return btn;
    return nullptr;
}

// A null position means the pointer has left the card. Nothing is touched while it stays over the
// same button.
void OrderCard::_hover(const QPoint* pos) {
    CardButton* over = pos ? _button_at(*pos) : nullptr;
    if (over == _hovered) return;
    if (_hovered) _hovered->set_hovered(false);
    _hovered = over;
    if (_hovered) _hovered->set_hovered(true);
}

// The pointer on the strip, as a push button takes it: pressed by the left
// button, down while the pointer stays on it, clicked when let go on it.
void OrderCard::mousePressEvent(QMouseEvent* event) {
    CardButton* btn = event->button() == Qt::LeftButton ? _button_at(event->position().toPoint()) : nullptr;
    if (!btn || !btn->isEnabled()) return BoxFrame::mousePressEvent(event);
    _pressed = btn;
    btn->set_down(true);
    // The keyboard leaves what it was in (the search field), as it would
    // for a push button taking the click.
    setFocus(Qt::MouseFocusReason);
    event->accept();
}

void OrderCard::mouseMoveEvent(QMouseEvent* event) {
    if (!_pressed || !(event->buttons() & Qt::LeftButton)) return BoxFrame::mouseMoveEvent(event);
    // Sliding off the button lets it up and sliding back presses it again, because _pressed is
    // kept until the release.
    _pressed->set_down(_pressed->isEnabled() && _pressed->geometry().contains(event->position().toPoint()));
    event->accept();
}

void OrderCard::mouseReleaseEvent(QMouseEvent* event) {
    if (!_pressed || event->button() != Qt::LeftButton) return BoxFrame::mouseReleaseEvent(event);
    // Cleared before the click, so handlers that rebuild the strip or open an event loop do not
    // meet a stale press.
    CardButton* btn = std::exchange(_pressed, nullptr);
    // Read before set_down(false) below, which would wipe the state it depends on.
    const bool on_it = btn->is_down() && btn->geometry().contains(event->position().toPoint());
    btn->set_down(false);
    event->accept();
    // Comes last: a handler may rebuild the strip and delete this button, so nothing may use it
    // afterwards.
    if (on_it) btn->click();
}

// The first part under the pointer decides, even when its tip is empty. `where` gets its
// rectangle, so the tip goes away when the pointer leaves that part. It stays unset when nothing
// is hit.
QString OrderCard::_tool_tip_at(const QPoint& pos, QRect& where) const {
    // An icon button, a badge or a text cut short tells its own; anywhere
    // else, the card tells its own.
    const auto tip_of = [&](const auto* part) {
        where = part->geometry();
        return part->toolTip();
    };
    if (const CardButton* btn = _button_at(pos)) return tip_of(btn);
    for (const CardBadge* badge : _badge_slots())
        if (badge && badge->isVisibleTo(this) && badge->geometry().contains(pos)) return tip_of(badge);
    for (const CardText* text : texts())
        if (text->isVisibleTo(this) && text->geometry().contains(pos)) return tip_of(text);
    return {};
}

bool OrderCard::event(QEvent* event) {
    switch (event->type()) {
    case QEvent::HoverEnter:
    case QEvent::HoverMove: {
        const QPoint pos = static_cast<QHoverEvent*>(event)->position().toPoint();
        _hover(&pos);
        break;
    }
    case QEvent::HoverLeave: _hover(nullptr); break;
    default: break;
    }
    if (event->type() == QEvent::ToolTip) {
        const auto* help = static_cast<QHelpEvent*>(event);
        QRect where;
        // An empty tip falls through to the base class, which shows the card's own tool tip.
        if (const QString tip = _tool_tip_at(help->pos(), where); !tip.isEmpty()) {
            QToolTip::showText(help->globalPos(), tip, this, where);
            return true;
        }
    }
    // Hover events are passed on as well, since the base class handles the card's own hover state.
    return BoxFrame::event(event);
}

void OrderCard::changeEvent(QEvent* event) {
    if (event->type() == QEvent::FontChange) {
        // The parts are not child widgets, so the card has to tell each of them about the new
        // font.
        for (CardText* text : _text_slots())
            if (text) text->refresh_font();
        for (CardBadge* badge : _badge_slots())
            if (badge) badge->refresh_font();
        for (CardButton* btn : buttons()) btn->refresh_font();
    }
    BoxFrame::changeEvent(event);
}

void OrderCard::paintEvent(QPaintEvent* event) {
    // The box goes first, so that the texts, badges and buttons land on top of it.
    BoxFrame::paintEvent(event);
    // Every repaint of every card: no list is built for it.
    QPainter painter(this);
    for (const CardText* text : _text_slots())
        if (text) text->paint(painter);
    for (const CardBadge* badge : _badge_slots())
        if (badge) badge->paint(painter);
    if (details_btn) details_btn->paint(painter);
    for (const CardButton* btn : action_buttons) btn->paint(painter);
    if (print_btn) print_btn->paint(painter);
}

// With max 28 and keep 25, a name of 28 code points stays whole, and one of 29 becomes its first
// 25 plus "...", again 28. Keeping `keep` at max - 3 holds the result within the limit.
QString OrderCard::_elide(const QString& text, qsizetype max, qsizetype keep) {
    // At most `max` code points when their cut is the whole text.
    if (board::first_characters(text, max).size() == text.size())
        return text;
    return board::first_characters(text, keep) + QStringLiteral("...");
}

// "2024-5-3 9:07:00" shows as "09:07"; a null or unreadable time shows as dashes.
QString OrderCard::_time_text(const OptText& created_at) {
    const auto time = board::parse_server_time(created_at);
    return time ? time->toString(QStringLiteral("HH:mm")) : QStringLiteral("--:--");
}

// Text, colour and visibility are compared one by one, so only what differs from the last age is
// set again.
void OrderCard::set_age(const board::AgeView& age) {
    if (age == _age)
        return;
    if (age.text != _age.text)
        age_label->setText(age.text);
    if (age.color != _age.color) age_label->set_color(QColor(age.color));
    if (age.shown != _age.shown)
        age_label->setVisible(age.shown);
    _age = age;
}

CardBadge* OrderCard::_make_badge(Part box, const QString& text, CardText* after) {
    auto* badge = new CardBadge(this, _head, box);
    badge->setText(text);
    // Starts hidden, so asking for a badge does not show it; the caller decides that.
    badge->hide();
    _head->insertItem(_head->indexOf(after) + 1, badge);
    return badge;
}

CardBadge* OrderCard::badge_label() {
    if (!_badge) _badge = _make_badge(Part::BadgePaid, QString(), number_label);
    return _badge;
}

// Goes after the status badge if there is one, otherwise after the number. As badge_label()
// inserts right after the number and queued_label() after the last badge made, the row reads
// number, status, unprinted, queued in whatever order they are created.
CardBadge* OrderCard::unprinted_label() {
    if (!_unprinted)
        _unprinted = _make_badge(Part::BadgeUnprinted, QStringLiteral("NÃO IMPRESSO"),
                                 _badge ? static_cast<CardText*>(_badge) : number_label);
    return _unprinted;
}

CardBadge* OrderCard::queued_label() {
    if (!_queued) {
        CardText* after = _unprinted ? _unprinted : _badge ? _badge : number_label;
        _queued = _make_badge(Part::BadgeQueued, QStringLiteral("NA FILA"), after);
    }
    return _queued;
}

CardText* OrderCard::deliveryman_label() {
    if (!_deliveryman) {
        _deliveryman = make_text(COURIER, this, _money, true);
        _deliveryman->hide();
        // Right after the total and before the stretch, which keeps the delivery icon at the far
        // end.
        _money->insertItem(_money->indexOf(total_label) + 1, _deliveryman);
    }
    return _deliveryman;
}

CardText* OrderCard::schedule_label() {
    if (!_schedule) {
        _schedule = make_text(SCHEDULE, this, _rows);
        _schedule->setMaximumHeight(14);
        _schedule->hide();
        // Inserted at the strip's own index, which moves the buttons down one row.
        _rows->insertItem(_rows->indexOf(_actions_layout), _schedule);
    }
    return _schedule;
}

// Clearing a badge that was never made returns at once, so a card that never needs it does not
// build it.
void OrderCard::set_unprinted(bool unprinted, const QString& tool_tip) {
    if (!unprinted && !_unprinted)
        return;
    // unprinted_label() makes the badge if need be; the lines below rely on _unprinted being set
    // by this call.
    if (unprinted != unprinted_label()->isVisibleTo(this))
        _unprinted->setVisible(unprinted);
    if (_unprinted->toolTip() != tool_tip)
        _unprinted->setToolTip(tool_tip);
}

void OrderCard::set_queued(bool queued) {
    if (!queued && !_queued)
        return;
    if (queued != queued_label()->isVisibleTo(this))
        _queued->setVisible(queued);
}

void OrderCard::set_selected(bool selected) {
    if (selected == _selected)
        return;
    _selected = selected;
    setProperty("selected", selected);
    // The selection's border is wider: the card's contents move in with it.
    set_box(selected ? Part::CardSelected : Part::Card);
}

void OrderCard::_update_content() {
    const Order& o = *order;

    number_label->setText(QStringLiteral("#%1").arg(o.id));

    // Payment wins over schedule: an order both paid and scheduled shows PAGO, and its scheduled
    // time still appears in the row further down.
    if (o.payment_status && *o.payment_status == QLatin1String("paid")) {
        badge_label()->set_box(Part::BadgePaid);
        _badge->setText(QStringLiteral("PAGO"));
        _badge->show();
    } else if (o.is_scheduled) {
        // badge_label() makes the badge with the paid box, so the box has to be set here each
        // time.
        badge_label()->set_box(Part::BadgeScheduled);
        _badge->setText(QStringLiteral("AGEND"));
        _badge->show();
    }

    time_label->setText(_time_text(o.created_at));
    // A null name shows as an empty line, keeping the card's height.
    const QString name = text_or_empty(o.customer_name);
    // Gives both the shortened text for the card and the whole one, which screen readers get.
    customer_label->set_texts(_elide(name, 28, 25), name);
    total_label->setText(format::brl(o.total));

    const QString method = text_or_empty(o.delivery_method);
    if (method == QLatin1String("delivery"))
        delivery_icon_label->setText(QStringLiteral("🛵"));
    else if (method == QLatin1String("condominium"))
        delivery_icon_label->setText(QStringLiteral("🏢"));
    else if (method == QLatin1String("pickup"))
        delivery_icon_label->setText(QStringLiteral("📦"));
    else
        delivery_icon_label->setText(QStringLiteral("📋"));

    const QString courier = text_or_empty(o.deliveryman_name);
    if (!courier.isEmpty()) {
        deliveryman_label()->set_texts(QStringLiteral("🏍 ") + _elide(courier, 15, 12), QStringLiteral("🏍 ") + courier);
        _deliveryman->show();
    } else if (_deliveryman) {
        _deliveryman->hide();
    }

    const QString schedule = text_or_empty(o.scheduled_formatted);
    // Both the flag and a text are needed; a scheduled order without a formatted time gets no row.
    if (o.is_scheduled && !schedule.isEmpty()) {
        schedule_label()->setText(schedule);
        _schedule->show();
    } else if (_schedule) {
        _schedule->hide();
    }

    // The old buttons go first, or the new ones would be added beside them.
    _clear_actions();
    _build_actions();
}

// Removes only the status and cancel buttons. removeItem merely takes an item out of the layout,
// so each button is deleted by hand, after the hovered and pressed pointers have let go of it.
void OrderCard::_clear_actions() {
    for (CardButton* btn : std::as_const(action_buttons)) {
        _actions_layout->removeItem(btn);
        if (btn == _hovered) _hovered = nullptr;
        if (btn == _pressed) _pressed = nullptr;
        // Needs the geometry, so it comes before the delete: the card painted the button and has
        // to repaint the area it leaves.
        update(btn->geometry());
        delete btn;
    }
    action_buttons.clear();
    status_btn = nullptr;
    cancel_btn = nullptr;
}

void OrderCard::_add_action(CardButton* btn) {
    // Status buttons sit between the stretch and the print icon.
    _actions_layout->insertItem(_actions_layout->indexOf(print_btn), btn);
    action_buttons.append(btn);
}

// Offers the one next step for the status, plus cancel for pending, accepted, preparation and
// ready orders. A null or unknown status gets neither. A ready order for pickup gets "Concluir",
// while one for delivery gets "Despachar" first.
void OrderCard::_build_actions() {
    const Order& o = *order;
    const QString status = text_or_empty(o.status);
    CardButton* btn = nullptr;
    bool cancellable = true;

    if (status == QLatin1String("pending")) {
        // While an online payment is itself pending, the card offers to verify it in place of
        // accepting the order.
        if (is_one_of(o.payment_method, {"online_payment", "mercado_pago"}) &&
            is_one_of(o.payment_status, {"pending"}))
            btn = _make_btn(QStringLiteral("Verificar"), Part::ButtonVerify, Action::VerifyPayment);
        else
            btn = _make_btn(QStringLiteral("Aceitar"), Part::ButtonAccept, Action::Accept);
    } else if (status == QLatin1String("accepted") || status == QLatin1String("preparation")) {
        btn = _make_btn(QStringLiteral("Pronto"), Part::ButtonNeutral, Action::Ready);
    } else if (status == QLatin1String("ready")) {
        if (is_one_of(o.delivery_method, {"delivery", "condominium"}))
            btn = _make_btn(QStringLiteral("Despachar"), Part::ButtonDispatch, Action::Dispatch);
        else
            btn = _make_btn(QStringLiteral("Concluir"), Part::ButtonNeutral, Action::Complete);
    } else if (status == QLatin1String("delivery")) {
        btn = _make_btn(QStringLiteral("Concluir"), Part::ButtonNeutral, Action::Complete);
        cancellable = false;
    } else {
        cancellable = false;
    }

    if (btn)
        _add_action(btn);
    // Null when the status has no next step, so users of status_btn must test it.
    status_btn = btn;
    if (cancellable) {
        cancel_btn = _make_icon_btn(QStringLiteral("✕"), QStringLiteral("Cancelar"), Action::Cancel);
        _add_action(cancel_btn);
    }
}

// Creates the button without placing it in the strip. The click handler captures the card, which
// is sound because the button does not outlive it, and _act reads the order at the time of the
// click.
CardButton* OrderCard::_make_btn(const QString& text, Part box, Action action) {
    auto* btn = new CardButton(this, _actions_layout, box, CardButton::Shape::Text, text);
    btn->on_click = [this, action] { _act(action); };
    return btn;
}

CardButton* OrderCard::_make_icon_btn(const QString& icon, const QString& tooltip, Action action) {
    auto* btn = new CardButton(this, _actions_layout, Part::IconButton, CardButton::Shape::Icon, icon);
    // The face is only a symbol, so the tool tip carries the action's name.
    btn->setToolTip(tooltip);
    btn->on_click = [this, action] { _act(action); };
    return btn;
}
