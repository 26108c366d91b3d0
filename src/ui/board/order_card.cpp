#include "ui/board/order_card.h"

#include "ui/board/board_keyboard.h"
#include "ui/board/board_logic.h"
#include "ui/common/elided_label.h"
#include "ui/common/measured_label.h"
#include "ui/common/styles.h"
#include "utils/format.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QStyle>
#include <QVBoxLayout>

namespace {

// Colour pairs of the card's own text buttons. Each has a rule in the card's
// style sheet; any other pair falls back to a style sheet on the button.
struct ButtonTone {
    const char* bg;
    const char* fg;
    const char* name;
};
constexpr ButtonTone BUTTON_TONES[] = {
    {"#334155", "#94a3b8", "card-btn-details"},
    {"#92400e", "#fbbf24", "card-btn-verify"},
    {"#065f46", "#6ee7b7", "card-btn-accept"},
    {"#1e293b", "#e2e8f0", "card-btn-neutral"},
    {"#3730a3", "#c7d2fe", "card-btn-dispatch"},
};

#define CARD_TEXT_BTN_DECL "border: none; border-radius: 4px; padding: 2px 7px; font-size: 9px; font-weight: bold;"

const QString& card_style_sheet() {
    static const QString sheet = QStringLiteral(
        "QFrame#order-card { background: #1e293b; border: 1px solid #334155; border-radius: 10px; }"
        "QFrame#order-card:hover { border: 1px solid #475569; }"
        "QFrame#order-card[selected=\"true\"] { border: 2px solid #6366f1; }"
        "QLabel#card-number { color: #f1f5f9; font-size: 12px; font-weight: bold; }"
        "QLabel#card-badge-paid { background: #064e3b; color: #6ee7b7;"
        " padding: 1px 5px; border-radius: 3px; font-size: 8px; font-weight: bold; }"
        "QLabel#card-badge-scheduled { background: #3b0764; color: #c4b5fd;"
        " padding: 1px 5px; border-radius: 3px; font-size: 8px; font-weight: bold; }"
        "QLabel#card-badge-unprinted { background: #7f1d1d; color: #fca5a5;"
        " padding: 1px 5px; border-radius: 3px; font-size: 8px; font-weight: bold; }"
        "QLabel#card-badge-queued { background: #451a03; color: #f59e0b;"
        " padding: 1px 5px; border-radius: 3px; font-size: 8px; font-weight: bold; }"
        "QLabel#card-time { color: #64748b; font-size: 10px; }"
        "QLabel#card-customer { color: #cbd5e1; font-size: 11px; font-weight: bold; }"
        "QLabel#card-total { color: #f1f5f9; font-size: 13px; font-weight: bold; }"
        "QLabel#card-deliveryman { color: #818cf8; font-size: 9px; font-weight: bold; }"
        "QLabel#card-delivery-icon { color: #6366f1; font-size: 10px; font-weight: bold; }"
        "QLabel#card-schedule { color: #a78bfa; font-size: 9px; }"
        "QPushButton#card-btn-details { background: #334155; color: #94a3b8; " CARD_TEXT_BTN_DECL " }"
        "QPushButton#card-btn-verify { background: #92400e; color: #fbbf24; " CARD_TEXT_BTN_DECL " }"
        "QPushButton#card-btn-accept { background: #065f46; color: #6ee7b7; " CARD_TEXT_BTN_DECL " }"
        "QPushButton#card-btn-neutral { background: #1e293b; color: #e2e8f0; " CARD_TEXT_BTN_DECL " }"
        "QPushButton#card-btn-dispatch { background: #3730a3; color: #c7d2fe; " CARD_TEXT_BTN_DECL " }"
        "QPushButton#card-icon-btn { background: #1e293b; color: #94a3b8;"
        " border: 1px solid #334155; border-radius: 4px; font-size: 9px; }"
        "QPushButton#card-icon-btn:hover { background: #ef4444; color: white;"
        " border: 1px solid #ef4444; }"
        "QLabel#card-age { font-size: 10px; font-weight: bold; }"
        "QLabel#card-age[tone=\"muted\"] { color: #64748b; }"
        "QLabel#card-age[tone=\"amber\"] { color: #f59e0b; }"
        "QLabel#card-age[tone=\"red\"] { color: #ef4444; }");
    return sheet;
}

// The age colours with a rule in the card's sheet.
const char* age_tone(const QString& color) {
    if (color == board::AGE_MUTED) return "muted";
    if (color == board::AGE_AMBER) return "amber";
    if (color == board::AGE_RED) return "red";
    return nullptr;
}

bool under_style_host(const QWidget* widget) {
    for (; widget; widget = widget->parentWidget())
        if (widget->property(OrderCard::STYLE_HOST).toBool())
            return true;
    return false;
}

void repolish(QWidget* widget) {
    widget->style()->unpolish(widget);
    widget->style()->polish(widget);
}

// Icon buttons have a fixed size; their hint is that size, with no need to
// measure the emoji on them.
class IconButton : public QPushButton {
public:
    using QPushButton::QPushButton;
    QSize sizeHint() const override { return minimumSize(); }
    QSize minimumSizeHint() const override { return minimumSize(); }
};

template <class Label = QLabel>
QLabel* make_label(const char* name, QWidget* parent) {
    auto* label = new Label(parent);
    label->setObjectName(QLatin1String(name));
    // Customer data is shown as typed, never interpreted as markup.
    label->setTextFormat(Qt::PlainText);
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

} // namespace

const QString& OrderCard::style_sheet() { return card_style_sheet(); }

void OrderCard::share_style(QWidget* host) {
    host->setStyleSheet(host->styleSheet() + card_style_sheet());
    host->setProperty(STYLE_HOST, true);
}

OrderCard::OrderCard(OrderPtr o, QWidget* parent) : QFrame(parent), order(std::move(o)) {
    if (!order)
        order = std::make_shared<Order>();
    _build_layout();
    _update_content();
}

void OrderCard::_build_layout() {
    setObjectName(QStringLiteral("order-card"));
    // Under a host the card takes its look from the host's sheet, parsed once
    // for every card. A card on its own carries the sheet itself, set before
    // any child exists, so no child is ever re-polished.
    if (!under_style_host(parentWidget()))
        setStyleSheet(card_style_sheet());
    setFixedHeight(130);
    setMaximumWidth(420);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setCursor(Qt::PointingHandCursor);
    setToolTip(board::card_shortcuts_tool_tip());

    auto* root = new QVBoxLayout(this);
    root->setContentsMargins(10, 7, 10, 5);
    root->setSpacing(2);

    auto* head = new QHBoxLayout();
    head->setSpacing(5);
    root->addLayout(head);
    number_label = make_label("card-number", this);
    badge_label = make_label("card-badge", this);
    badge_label->hide();
    unprinted_label = make_label("card-badge-unprinted", this);
    unprinted_label->setText(QStringLiteral("NÃO IMPRESSO"));
    unprinted_label->hide();
    queued_label = make_label("card-badge-queued", this);
    queued_label->setText(QStringLiteral("NA FILA"));
    queued_label->hide();
    // Badges keep their own height, centred in the taller row.
    styles::keep_own_height(badge_label);
    styles::keep_own_height(unprinted_label);
    styles::keep_own_height(queued_label);
    time_label = make_label("card-time", this);
    age_label = make_label("card-age", this);
    age_label->hide();
    head->addWidget(number_label);
    head->addWidget(badge_label);
    head->addWidget(unprinted_label);
    head->addWidget(queued_label);
    head->addStretch();
    head->addWidget(time_label);
    head->addWidget(age_label);

    // The name and the courier cut to the card's width on a narrow board.
    customer_label = make_label<ElidedLabel>("card-customer", this);
    customer_label->setMaximumHeight(16);
    root->addWidget(customer_label);

    auto* money = new QHBoxLayout();
    money->setSpacing(6);
    root->addLayout(money);
    total_label = make_label("card-total", this);
    deliveryman_label = make_label<ElidedLabel>("card-deliveryman", this);
    deliveryman_label->hide();
    delivery_icon_label = make_label<MeasuredLabel>("card-delivery-icon", this);
    money->addWidget(total_label);
    money->addWidget(deliveryman_label);
    money->addStretch();
    money->addWidget(delivery_icon_label);

    schedule_label = make_label("card-schedule", this);
    schedule_label->setMaximumHeight(14);
    schedule_label->hide();
    root->addWidget(schedule_label);

    actions_frame = new QFrame(this);
    actions_frame->setObjectName(QStringLiteral("card-actions"));
    actions_frame->setFixedHeight(28);
    _actions_layout = new QHBoxLayout(actions_frame);
    _actions_layout->setContentsMargins(0, 0, 0, 0);
    _actions_layout->setSpacing(3);
    root->addWidget(actions_frame);

    details_btn = _make_btn(QStringLiteral("Detalhes"), QStringLiteral("#334155"),
                            QStringLiteral("#94a3b8"));
    connect(details_btn, &QPushButton::clicked, this, [this] { emit details_clicked(order); });
    print_btn = _make_icon_btn(QStringLiteral("🖨"), QStringLiteral("Imprimir"));
    connect(print_btn, &QPushButton::clicked, this, [this] { emit print_clicked(order); });
    _actions_layout->addWidget(details_btn);
    _actions_layout->addStretch();
    _actions_layout->addWidget(print_btn);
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
    if (age.color != _age.color) {
        // A colour of the sheet is a property and a polish; any other gets a
        // sheet of its own.
        if (const char* tone = age_tone(age.color)) {
            if (!age_label->styleSheet().isEmpty())
                age_label->setStyleSheet(QString());
            age_label->setProperty("tone", QLatin1String(tone));
            repolish(age_label);
        } else {
            age_label->setStyleSheet(
                QStringLiteral("color: %1; font-size: 10px; font-weight: bold;").arg(age.color));
        }
    }
    if (age.shown != _age.shown)
        age_label->setVisible(age.shown);
    _age = age;
}

void OrderCard::set_unprinted(bool unprinted, const QString& tool_tip) {
    if (unprinted != unprinted_label->isVisibleTo(this))
        unprinted_label->setVisible(unprinted);
    if (unprinted_label->toolTip() != tool_tip)
        unprinted_label->setToolTip(tool_tip);
}

void OrderCard::set_queued(bool queued) {
    if (queued != queued_label->isVisibleTo(this))
        queued_label->setVisible(queued);
}

void OrderCard::set_selected(bool selected) {
    if (selected == _selected)
        return;
    _selected = selected;
    setProperty("selected", selected);
    // The border comes from the card's sheet: polish the card again, its
    // children keep their style.
    repolish(this);
    update();
}

void OrderCard::_update_content() {
    const Order& o = *order;

    number_label->setText(QStringLiteral("#%1").arg(o.id));

    if (o.payment_status && *o.payment_status == QLatin1String("paid")) {
        badge_label->setObjectName(QStringLiteral("card-badge-paid"));
        badge_label->setText(QStringLiteral("PAGO"));
        badge_label->show();
    } else if (o.is_scheduled) {
        badge_label->setObjectName(QStringLiteral("card-badge-scheduled"));
        badge_label->setText(QStringLiteral("AGEND"));
        badge_label->show();
    }

    time_label->setText(_time_text(o.created_at));
    // A null name shows as an empty line, keeping the card's height.
    const QString name = text_or_empty(o.customer_name);
    static_cast<ElidedLabel*>(customer_label)->set_texts(_elide(name, 28, 25), name);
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
        static_cast<ElidedLabel*>(deliveryman_label)
            ->set_texts(QStringLiteral("🏍 ") + _elide(courier, 15, 12), QStringLiteral("🏍 ") + courier);
        deliveryman_label->show();
    } else {
        deliveryman_label->hide();
    }

    const QString schedule = text_or_empty(o.scheduled_formatted);
    if (o.is_scheduled && !schedule.isEmpty()) {
        schedule_label->setText(schedule);
        schedule_label->show();
    } else {
        schedule_label->hide();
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
            connect(btn, &QPushButton::clicked, this,
                    [this] { emit verify_payment_clicked(order); });
        } else {
            btn = _make_btn(QStringLiteral("Aceitar"), QStringLiteral("#065f46"),
                            QStringLiteral("#6ee7b7"));
            connect(btn, &QPushButton::clicked, this, [this] { emit accept_clicked(order); });
        }
    } else if (status == QLatin1String("accepted") || status == QLatin1String("preparation")) {
        btn = _make_btn(QStringLiteral("Pronto"), QStringLiteral("#1e293b"),
                        QStringLiteral("#e2e8f0"));
        connect(btn, &QPushButton::clicked, this, [this] { emit ready_clicked(order); });
    } else if (status == QLatin1String("ready")) {
        if (is_one_of(o.delivery_method, {"delivery", "condominium"})) {
            btn = _make_btn(QStringLiteral("Despachar"), QStringLiteral("#3730a3"),
                            QStringLiteral("#c7d2fe"));
            connect(btn, &QPushButton::clicked, this, [this] { emit dispatch_clicked(order); });
        } else {
            btn = _make_btn(QStringLiteral("Concluir"), QStringLiteral("#1e293b"),
                            QStringLiteral("#e2e8f0"));
            connect(btn, &QPushButton::clicked, this, [this] { emit complete_clicked(order); });
        }
    } else if (status == QLatin1String("delivery")) {
        btn = _make_btn(QStringLiteral("Concluir"), QStringLiteral("#1e293b"),
                        QStringLiteral("#e2e8f0"));
        connect(btn, &QPushButton::clicked, this, [this] { emit complete_clicked(order); });
        cancellable = false;
    } else {
        cancellable = false;
    }

    if (btn)
        _add_action(btn);
    status_btn = btn;
    if (cancellable) {
        QPushButton* cancel = _make_icon_btn(QStringLiteral("✕"), QStringLiteral("Cancelar"));
        connect(cancel, &QPushButton::clicked, this, [this] { emit cancel_clicked(order); });
        _add_action(cancel);
        cancel_btn = cancel;
    }
}

QPushButton* OrderCard::_make_btn(const QString& text, const QString& bg, const QString& fg) {
    auto* btn = new QPushButton(text, actions_frame);
    btn->setFixedHeight(22);
    btn->setCursor(Qt::PointingHandCursor);
    for (const ButtonTone& tone : BUTTON_TONES) {
        if (bg.compare(QLatin1String(tone.bg), Qt::CaseInsensitive) == 0 &&
            fg.compare(QLatin1String(tone.fg), Qt::CaseInsensitive) == 0) {
            btn->setObjectName(QLatin1String(tone.name));
            return btn;
        }
    }
    btn->setStyleSheet(QStringLiteral("QPushButton { background: %1; color: %2; " CARD_TEXT_BTN_DECL " }")
                           .arg(bg, fg));
    return btn;
}

QPushButton* OrderCard::_make_icon_btn(const QString& icon, const QString& tooltip) {
    auto* btn = new IconButton(icon, actions_frame);
    btn->setObjectName(QStringLiteral("card-icon-btn"));
    btn->setToolTip(tooltip);
    btn->setFixedSize(22, 22);
    btn->setCursor(Qt::PointingHandCursor);
    return btn;
}
