#include "ui/board/order_card.h"

#include "ui/board/board_keyboard.h"
#include "ui/board/board_logic.h"
#include "ui/board/card_look.h"
#include "ui/common/styles.h"
#include "utils/format.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QButtonGroup>
#include <QHBoxLayout>
#include <QHash>
#include <QHelpEvent>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QToolTip>
#include <QVBoxLayout>

namespace {

using card_look::Part;

// Colour pairs of the card's own text buttons, each a box of the cards'
// sheet; any other pair falls back to a style sheet on the button.
struct ButtonTone {
    const char* bg;
    const char* fg;
    Part box;
};
constexpr ButtonTone BUTTON_TONES[] = {
    {"#334155", "#94a3b8", Part::ButtonDetails},  {"#92400e", "#fbbf24", Part::ButtonVerify},
    {"#065f46", "#6ee7b7", Part::ButtonAccept},   {"#1e293b", "#e2e8f0", Part::ButtonNeutral},
    {"#3730a3", "#c7d2fe", Part::ButtonDispatch},
};

#define CARD_TEXT_BTN_DECL "border: none; border-radius: 4px; padding: 2px 7px; font-size: 9px; font-weight: bold;"

// The strip's buttons are 22 px high (the icon buttons 22 px square, with no
// need to measure the emoji on them), which their size hints and a fixed size
// policy give without a minimum and a maximum size of their own (extra data
// on every button of every card). They take the card's pointing-hand cursor
// from the card.
constexpr int BUTTON_HEIGHT = 22;

class TextButton : public BoxButton {
public:
    using BoxButton::BoxButton;
    QSize sizeHint() const override { return {BoxButton::sizeHint().width(), BUTTON_HEIGHT}; }
    QSize minimumSizeHint() const override { return sizeHint(); }
};

class IconButton : public BoxButton {
public:
    IconButton(Part box, const QString& icon, QWidget* parent) : BoxButton(box, icon, parent) {
        setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    }
    QSize sizeHint() const override { return {BUTTON_HEIGHT, BUTTON_HEIGHT}; }
    QSize minimumSizeHint() const override { return sizeHint(); }
};

// The card's texts: colour, pixel size, weight.
struct TextLook {
    const char* color;
    int px;
    bool bold;
};
constexpr TextLook NUMBER{"#f1f5f9", 12, true};
constexpr TextLook TIME{"#64748b", 10, false};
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

BoxLabel* make_badge(Part box, const QString& text, QWidget* parent) {
    auto* label = new BoxLabel(box, parent);
    label->setTextFormat(Qt::PlainText);
    label->setText(text);
    label->hide();
    // Badges keep their own height, centred in the taller row.
    styles::keep_own_height(label);
    return label;
}

bool is_one_of(const OptText& value, std::initializer_list<const char*> codes) {
    if (!value)
        return false;
    for (const char* code : codes)
        if (*value == QLatin1String(code))
            return true;
    return false;
}

// What a screen reader is told of a card: its shown texts, whole, in the
// order they are read; the badges and buttons are widgets of their own.
class CardAccessible : public QAccessibleWidget {
public:
    explicit CardAccessible(OrderCard* card) : QAccessibleWidget(card, QAccessible::Grouping) {}
    QString text(QAccessible::Text t) const override {
        if (t != QAccessible::Name) return QAccessibleWidget::text(t);
        auto* card = static_cast<OrderCard*>(widget());
        QStringList said;
        for (const CardText* text : card->texts())
            if (text->isVisibleTo(card) && !text->whole_text().isEmpty()) said << text->whole_text();
        return said.join(QStringLiteral(", "));
    }
};

QAccessibleInterface* card_accessible(const QString& class_name, QObject* object) {
    if (class_name == QLatin1String("OrderCard"))
        if (auto* card = qobject_cast<OrderCard*>(object)) return new CardAccessible(card);
    return nullptr;
}

} // namespace

const QString& OrderCard::style_sheet() { return card_look::style_sheet(); }

OrderCard::OrderCard(OrderPtr o, QWidget* parent) : BoxFrame(Part::Card, parent), order(std::move(o)) {
    static const bool accessible = (QAccessible::installFactory(card_accessible), true);
    Q_UNUSED(accessible);
    if (!order)
        order = std::make_shared<Order>();
    _build_layout();
    _update_content();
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
    _actions_layout->addItem(new QSpacerItem(0, ACTIONS_HEIGHT, QSizePolicy::Fixed, QSizePolicy::Fixed));

    // The strip's buttons tell the card through one group: a connection per
    // button would cost more than the group, on every card.
    _buttons = new QButtonGroup(this);
    _buttons->setExclusive(false);
    connect(_buttons, &QButtonGroup::idClicked, this, [this](int id) { _act(Action(id)); });
    details_btn = _make_btn(QStringLiteral("Detalhes"), QStringLiteral("#334155"),
                            QStringLiteral("#94a3b8"));
    _buttons->addButton(details_btn, int(Action::Details));
    print_btn = _make_icon_btn(QStringLiteral("🖨"), QStringLiteral("Imprimir"));
    _buttons->addButton(print_btn, int(Action::Print));
    _actions_layout->addWidget(details_btn);
    _actions_layout->addStretch();
    _actions_layout->addWidget(print_btn);
}

void OrderCard::_act(Action action) {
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

std::array<CardText*, 8> OrderCard::_text_slots() const {
    return {number_label, time_label, age_label, customer_label, total_label, _deliveryman, delivery_icon_label,
            _schedule};
}

std::vector<CardText*> OrderCard::texts() const {
    std::vector<CardText*> all;
    for (CardText* text : _text_slots())
        if (text) all.push_back(text);
    return all;
}

bool OrderCard::event(QEvent* event) {
    if (event->type() == QEvent::ToolTip) {
        // A text cut short tells the whole; anywhere else, the card's own.
        const auto* help = static_cast<QHelpEvent*>(event);
        for (const CardText* text : texts()) {
            if (!text->isVisibleTo(this) || !text->geometry().contains(help->pos())) continue;
            const QString tip = text->toolTip();
            if (tip.isEmpty()) break;
            QToolTip::showText(help->globalPos(), tip, this, text->geometry());
            return true;
        }
    }
    return BoxFrame::event(event);
}

void OrderCard::changeEvent(QEvent* event) {
    if (event->type() == QEvent::FontChange)
        for (CardText* text : _text_slots())
            if (text) text->refresh_font();
    BoxFrame::changeEvent(event);
}

void OrderCard::paintEvent(QPaintEvent* event) {
    BoxFrame::paintEvent(event);
    // Every repaint of every card: no list is built for it.
    QPainter painter(this);
    for (const CardText* text : _text_slots())
        if (text) text->paint(painter);
}

QString OrderCard::_elide(const QString& text, qsizetype max, qsizetype keep) {
    // At most `max` code points when their cut is the whole text.
    if (board::first_characters(text, max).size() == text.size())
        return text;
    return board::first_characters(text, keep) + QStringLiteral("...");
}

QString OrderCard::_time_text(const OptText& created_at) {
    const auto time = board::parse_server_time(created_at);
    return time ? time->toString(QStringLiteral("HH:mm")) : QStringLiteral("--:--");
}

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

QLabel* OrderCard::badge_label() {
    if (!_badge) {
        _badge = make_badge(Part::BadgePaid, QString(), this);
        _head->insertWidget(_head->indexOf(number_label) + 1, _badge);
    }
    return _badge;
}

QLabel* OrderCard::unprinted_label() {
    if (!_unprinted) {
        _unprinted = make_badge(Part::BadgeUnprinted, QStringLiteral("NÃO IMPRESSO"), this);
        const int after = _badge ? _head->indexOf(_badge) : _head->indexOf(number_label);
        _head->insertWidget(after + 1, _unprinted);
    }
    return _unprinted;
}

QLabel* OrderCard::queued_label() {
    if (!_queued) {
        _queued = make_badge(Part::BadgeQueued, QStringLiteral("NA FILA"), this);
        const int after = _unprinted ? _head->indexOf(_unprinted)
                          : _badge   ? _head->indexOf(_badge)
                                     : _head->indexOf(number_label);
        _head->insertWidget(after + 1, _queued);
    }
    return _queued;
}

CardText* OrderCard::deliveryman_label() {
    if (!_deliveryman) {
        _deliveryman = make_text(COURIER, this, _money, true);
        _deliveryman->hide();
        _money->insertItem(_money->indexOf(total_label) + 1, _deliveryman);
    }
    return _deliveryman;
}

CardText* OrderCard::schedule_label() {
    if (!_schedule) {
        _schedule = make_text(SCHEDULE, this, _rows);
        _schedule->setMaximumHeight(14);
        _schedule->hide();
        _rows->insertItem(_rows->indexOf(_actions_layout), _schedule);
    }
    return _schedule;
}

void OrderCard::set_unprinted(bool unprinted, const QString& tool_tip) {
    if (!unprinted && !_unprinted)
        return;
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

    if (o.payment_status && *o.payment_status == QLatin1String("paid")) {
        static_cast<BoxLabel*>(badge_label())->set_box(Part::BadgePaid);
        _badge->setText(QStringLiteral("PAGO"));
        _badge->show();
    } else if (o.is_scheduled) {
        static_cast<BoxLabel*>(badge_label())->set_box(Part::BadgeScheduled);
        _badge->setText(QStringLiteral("AGEND"));
        _badge->show();
    }

    time_label->setText(_time_text(o.created_at));
    // A null name shows as an empty line, keeping the card's height.
    const QString name = text_or_empty(o.customer_name);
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
    if (o.is_scheduled && !schedule.isEmpty()) {
        schedule_label()->setText(schedule);
        _schedule->show();
    } else if (_schedule) {
        _schedule->hide();
    }

    _clear_actions();
    _build_actions();
}

void OrderCard::_clear_actions() {
    for (QPushButton* btn : std::as_const(action_buttons)) {
        _actions_layout->removeWidget(btn);
        delete btn;
    }
    action_buttons.clear();
    status_btn = nullptr;
    cancel_btn = nullptr;
}

void OrderCard::_add_action(QPushButton* btn) {
    // Status buttons sit between the stretch and the print icon.
    _actions_layout->insertWidget(_actions_layout->indexOf(print_btn), btn);
    action_buttons.append(btn);
}

void OrderCard::_build_actions() {
    const Order& o = *order;
    const QString status = text_or_empty(o.status);
    QPushButton* btn = nullptr;
    bool cancellable = true;

    if (status == QLatin1String("pending")) {
        if (is_one_of(o.payment_method, {"online_payment", "mercado_pago"}) &&
            is_one_of(o.payment_status, {"pending"})) {
            btn = _make_btn(QStringLiteral("Verificar"), QStringLiteral("#92400e"),
                            QStringLiteral("#fbbf24"));
            _buttons->addButton(btn, int(Action::VerifyPayment));
        } else {
            btn = _make_btn(QStringLiteral("Aceitar"), QStringLiteral("#065f46"),
                            QStringLiteral("#6ee7b7"));
            _buttons->addButton(btn, int(Action::Accept));
        }
    } else if (status == QLatin1String("accepted") || status == QLatin1String("preparation")) {
        btn = _make_btn(QStringLiteral("Pronto"), QStringLiteral("#1e293b"),
                        QStringLiteral("#e2e8f0"));
        _buttons->addButton(btn, int(Action::Ready));
    } else if (status == QLatin1String("ready")) {
        if (is_one_of(o.delivery_method, {"delivery", "condominium"})) {
            btn = _make_btn(QStringLiteral("Despachar"), QStringLiteral("#3730a3"),
                            QStringLiteral("#c7d2fe"));
            _buttons->addButton(btn, int(Action::Dispatch));
        } else {
            btn = _make_btn(QStringLiteral("Concluir"), QStringLiteral("#1e293b"),
                            QStringLiteral("#e2e8f0"));
            _buttons->addButton(btn, int(Action::Complete));
        }
    } else if (status == QLatin1String("delivery")) {
        btn = _make_btn(QStringLiteral("Concluir"), QStringLiteral("#1e293b"),
                        QStringLiteral("#e2e8f0"));
        _buttons->addButton(btn, int(Action::Complete));
        cancellable = false;
    } else {
        cancellable = false;
    }

    if (btn)
        _add_action(btn);
    status_btn = btn;
    if (cancellable) {
        QPushButton* cancel = _make_icon_btn(QStringLiteral("✕"), QStringLiteral("Cancelar"));
        _buttons->addButton(cancel, int(Action::Cancel));
        _add_action(cancel);
        cancel_btn = cancel;
    }
}

QPushButton* OrderCard::_make_btn(const QString& text, const QString& bg, const QString& fg) {
    for (const ButtonTone& tone : BUTTON_TONES) {
        if (bg.compare(QLatin1String(tone.bg), Qt::CaseInsensitive) == 0 &&
            fg.compare(QLatin1String(tone.fg), Qt::CaseInsensitive) == 0) {
            // A push button's policy is fixed in height already.
            return new TextButton(tone.box, text, this);
        }
    }
    auto* btn = new QPushButton(text, this);
    btn->setStyleSheet(QStringLiteral("QPushButton { background: %1; color: %2; " CARD_TEXT_BTN_DECL " }").arg(bg, fg));
    btn->setFixedHeight(BUTTON_HEIGHT);
    return btn;
}

QPushButton* OrderCard::_make_icon_btn(const QString& icon, const QString& tooltip) {
    auto* btn = new IconButton(Part::IconButton, icon, this);
    btn->setToolTip(tooltip);
    return btn;
}
