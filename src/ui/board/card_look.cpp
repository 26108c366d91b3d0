#include "ui/board/card_look.h"

#include <QHash>
#include <QLabel>
#include <QLayout>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QStyle>
#include <QStyleOption>

#include <array>

namespace card_look {
namespace {

#define CARD_TEXT_BTN_DECL "border: none; border-radius: 4px; padding: 2px 7px; font-size: 9px; font-weight: bold;"

struct Model {
    enum Kind { Frame, Label, Button };
    Kind kind;
    const char* name;
    bool selected;
};

constexpr std::array<Model, 13> MODELS = {{
    {Model::Frame, "order-card", false},
    {Model::Frame, "order-card", true},
    {Model::Label, "card-badge-paid", false},
    {Model::Label, "card-badge-scheduled", false},
    {Model::Label, "card-badge-unprinted", false},
    {Model::Label, "card-badge-queued", false},
    {Model::Button, "card-btn-details", false},
    {Model::Button, "card-btn-verify", false},
    {Model::Button, "card-btn-accept", false},
    {Model::Button, "card-btn-neutral", false},
    {Model::Button, "card-btn-dispatch", false},
    {Model::Button, "card-icon-btn", false},
    {Model::Frame, "column-box", false},
}};

// The models, built once, never shown: Qt keeps the sheet's caches for them
// alone. They live as long as the program.
struct Models {
    QPointer<QWidget> host;
    std::array<QWidget*, MODELS.size()> widgets{};
};

Models& models() {
    static Models all;
    if (all.host) return all;
    all.host = new QWidget();
    all.host->setObjectName(QStringLiteral("card-look-models"));
    all.host->setAttribute(Qt::WA_DontShowOnScreen);
    all.host->setStyleSheet(style_sheet());
    for (std::size_t i = 0; i < MODELS.size(); ++i) {
        const Model& m = MODELS[i];
        QWidget* w = nullptr;
        switch (m.kind) {
        case Model::Frame: w = new QFrame(all.host); break;
        case Model::Label: w = new QLabel(all.host); break;
        case Model::Button: w = new QPushButton(all.host); break;
        }
        w->setObjectName(QLatin1String(m.name));
        if (m.selected) w->setProperty("selected", true);
        w->ensurePolished();
        all.widgets[i] = w;
    }
    return all;
}

} // namespace

const QString& style_sheet() {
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
        "QLabel#card-age[tone=\"red\"] { color: #ef4444; }"
        "QFrame#column-box { background: #1e293b; border: 1px solid #334155; border-radius: 12px; }");
    return sheet;
}

QWidget* model(Part box) { return models().widgets[static_cast<std::size_t>(box)]; }

void paint_box(Part box, QPainter& painter, const QStyleOption& option) {
    QWidget* m = model(box);
    QStyle* style = m->style();
    // As a styled frame paints: its background, then its border.
    QStyleOption background(option);
    style->drawPrimitive(QStyle::PE_Widget, &background, &painter, m);
    QStyleOptionFrame frame;
    frame.QStyleOption::operator=(option);
    frame.lineWidth = box == Part::CardSelected ? 2 : 1;
    style->drawControl(QStyle::CE_ShapedFrame, &frame, &painter, m);
}

void set_text_color(QWidget* widget, const QColor& color) {
    // One palette per colour, made once: a widget keeps its own copy of the
    // palette it is given, but that copy shares the brushes, and a card has a
    // dozen texts. Only the text roles are set, so every other role still
    // comes from the widget's parents.
    static QHash<QRgb, QPalette> palettes;
    auto it = palettes.constFind(color.rgba());
    if (it == palettes.constEnd()) {
        QPalette palette;
        const QBrush brush(color);
        for (auto group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled})
            for (auto role : {QPalette::WindowText, QPalette::ButtonText, QPalette::Text})
                palette.setBrush(group, role, brush);
        it = palettes.insert(color.rgba(), palette);
    }
    widget->setPalette(*it);
}

void place(QWidget* card, QRect& part, const QRect& given, const QSize& maximum) {
    const QSize size = given.size().boundedTo(maximum);
    const QRect placed(given.x() + (given.width() - size.width()) / 2,
                       given.y() + (given.height() - size.height()) / 2, size.width(), size.height());
    if (placed == part) return;
    card->update(part);
    part = placed;
    card->update(part);
}

void remeasure(QWidget* card, QLayout* holder, const QRect& part) {
    holder->invalidate();
    if (QLayout* top = card->layout(); top && top != holder) top->invalidate();
    card->update(part);
}

} // namespace card_look

using card_look::Part;

namespace {

// The sheet's border widths of the framed boxes.
int border_of(Part box) {
    switch (box) {
    case Part::Card:
    case Part::Column: return 1;
    case Part::CardSelected: return 2;
    default: return 0;
    }
}

} // namespace

BoxFrame::BoxFrame(Part box, QWidget* parent) : QFrame(parent), _box(box) {
    const int border = border_of(box);
    setContentsMargins(border, border, border, border);
    // The background the sheet gives the frame's palette: what shows around
    // its rounded corners in a grab. A frame whose parent has that ground
    // already (a card in its column) takes it from the parent: a palette of
    // its own is a copy of the palette's data, on every card.
    const QPalette& model_palette = card_look::model(box)->palette();
    const auto same_ground = [&] {
        for (auto group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled})
            if (palette().brush(group, QPalette::Window) != model_palette.brush(group, QPalette::Window)) return false;
        return true;
    };
    if (parent && same_ground()) return;
    QPalette own = palette();
    for (auto group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled})
        own.setBrush(group, QPalette::Window, model_palette.brush(group, QPalette::Window));
    setPalette(own);
}

void BoxFrame::set_box(Part box) {
    if (box == _box) return;
    // The contents keep their place: the sheet's wider border of a selection
    // never moved them either.
    _box = box;
    update();
}

void BoxFrame::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    QStyleOption option;
    option.initFrom(this);
    card_look::paint_box(_box, painter, option);
}
