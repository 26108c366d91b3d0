/*
 * Measures, draws and exposes to screen readers a push button that is no widget, only an item in a
 * card's layout. Size and look come from the style of a model widget that card_look supplies for
 * the button's kind, fed with an option built from the card and the button's own flags. Pointer
 * and enabled changes just repaint the button's rectangle, while a change of the waiting state
 * alters the text and so has the card measured again. Mouse and accessibility presses share
 * click(), which holds the enabled check. The accessible object keeps no pointer to the button but
 * looks it up for each query.
 */
#include "ui/board/card_button.h"

#include <QAccessible>
#include <QAccessibleInterface>
#include <QFontMetrics>
#include <QPainter>
#include <QPointer>
#include <QStyle>
#include <QStyleOptionButton>
#include <QWidget>

using card_look::Part;

CardButton::CardButton(QWidget* card, QLayout* layout, Part box, Shape shape, const QString& text)
    : _card(card), _layout(layout), _box(box), _shape(shape), _text(text) {
    // A child widget's place before any layout.
    _rect = QRect(0, 0, 100, 30);
}

QString CardButton::text() const { return _waiting ? _text + QStringLiteral("…") : _text; }

// The hint is cleared first because sizeHint returns the cached one for as long as it is valid; a
// default QSize is not.
void CardButton::_changed() {
    _hint = {};
    card_look::remeasure(_card, _layout, _rect);
}

// The added "…" can widen a text button, so a repaint alone would not do. An unchanged value
// returns early and spares the card a new measurement.
void CardButton::set_waiting(bool waiting) {
    if (waiting == _waiting) return;
    _waiting = waiting;
    _changed();
}

void CardButton::setEnabled(bool enabled) {
    if (enabled == _enabled) return;
    _enabled = enabled;
    // A button disabled while held is let go, as a push button is.
    if (!enabled) _down = false;
    _card->update(_rect);
}

void CardButton::click() {
    // Calling an empty std::function throws, so a button whose on_click is not set yet ignores the
    // press.
    if (_enabled && on_click) on_click();
}

void CardButton::set_down(bool down) {
    if (down == _down) return;
    _down = down;
    _card->update(_rect);
}

void CardButton::set_hovered(bool hovered) {
    if (hovered == _hovered) return;
    _hovered = hovered;
    _card->update(_rect);
}

QFont CardButton::text_font() const {
    // The sheet's size and weight, on the card's font.
    const QFont& sheet = card_look::model(_box)->font();
    QFont own;
    own.setPixelSize(sheet.pixelSize());
    own.setBold(sheet.bold());
    // resolve keeps the size and weight set explicitly on own and takes the other attributes, such
    // as the family, from the card's font.
    return own.resolve(_card->font());
}

QColor CardButton::text_color() const { return card_look::model(_box)->palette().color(QPalette::ButtonText); }

QSizePolicy CardButton::sizePolicy() const {
    // Minimum makes the hint a lower bound, so a text button may be stretched but not squeezed
    // below its text.
    const auto across = _shape == Shape::Icon ? QSizePolicy::Fixed : QSizePolicy::Minimum;
    return QSizePolicy(across, QSizePolicy::Fixed, QSizePolicy::PushButton);
}

QStyleOptionButton CardButton::_option() const {
    // What a push button on the card would put in its option.
    QStyleOptionButton option;
    option.initFrom(_card);
    // initFrom describes the card, so its focus and hover must be removed or the button would be
    // drawn with them whenever the card has them.
    option.state &= ~(QStyle::State_HasFocus | QStyle::State_MouseOver);
    // The card may be enabled while this button is not, so both the state flag and the palette
    // group are switched here.
    if (!_enabled) {
        option.state &= ~QStyle::State_Enabled;
        option.palette.setCurrentColorGroup(QPalette::Disabled);
    }
    // The flag alone is not enough: if it is still set when the pointer is no longer over the
    // card, no hover is drawn.
    if (_hovered && _card->underMouse()) option.state |= QStyle::State_MouseOver;
    option.state |= _down ? QStyle::State_Sunken : QStyle::State_Raised;
    option.features = QStyleOptionButton::None;
    option.text = text();
    option.rect = _rect;
    return option;
}

QSize CardButton::sizeHint() const {
    if (_hint.isValid()) return _hint;
    if (_shape == Shape::Icon) return _hint = QSize(HEIGHT, HEIGHT);
    // QPushButton's own measure, with the model's box around the text.
    QStyleOptionButton option = _option();
    QString shown = option.text;
    // Stands in for an empty text, as in QPushButton, so that the button keeps a usable width.
    if (shown.isEmpty()) shown = QStringLiteral("XXXX");
    // TextShowMnemonic leaves the "&" of a mnemonic out of the measured width.
    const QSize contents = QFontMetrics(text_font()).size(Qt::TextShowMnemonic, shown);
    option.rect.setSize(contents);
    QWidget* m = card_look::model(_box);
    // The style adds the model's padding and border to the text size. Only the width is used; the
    // height is fixed at HEIGHT.
    const QSize full = m->style()->sizeFromContents(QStyle::CT_PushButton, &option, contents, m);
    return _hint = QSize(full.width(), HEIGHT);
}

QSize CardButton::maximumSize() const {
    // Fixed in height; a text button may grow in width, as its policy says.
    const QSize hint = sizeHint();
    return QSize(_shape == Shape::Icon ? hint.width() : QLAYOUTSIZE_MAX, hint.height());
}

void CardButton::setGeometry(const QRect& rect) { card_look::place(_card, _rect, rect, maximumSize()); }

void CardButton::paint(QPainter& painter) const {
    const QStyleOptionButton option = _option();
    QWidget* m = card_look::model(_box);
    // Save and restore keep the clip and the font from affecting what the card draws next with the
    // same painter.
    painter.save();
    // Clipped to its place, as a child widget is: the antialiased edge of a
    // rounded border would reach a pixel past it.
    painter.setClipRect(_rect, Qt::IntersectClip);
    painter.setFont(text_font());
    m->style()->drawControl(QStyle::CE_PushButton, &option, &painter, m);
    painter.restore();
}

namespace {

class CardButtonAccessible : public QAccessibleInterface, public QAccessibleActionInterface {
public:
    CardButtonAccessible(QWidget* card, std::function<CardButton*()> find) : _card(card), _find(std::move(find)) {}

    bool isValid() const override { return _button() != nullptr; }
    // A CardButton is no QObject, so there is none to return; the link to the rest of the
    // accessibility tree is parent().
    QObject* object() const override { return nullptr; }
    QWindow* window() const override {
        QAccessibleInterface* up = parent();
        return up ? up->window() : nullptr;
    }
    QAccessibleInterface* parent() const override {
        return _card ? QAccessible::queryAccessibleInterface(_card.data()) : nullptr;
    }
    QAccessibleInterface* child(int) const override { return nullptr; }
    int childCount() const override { return 0; }
    int indexOfChild(const QAccessibleInterface*) const override { return -1; }
    QAccessibleInterface* childAt(int, int) const override { return nullptr; }
    QAccessibleInterface* focusChild() const override { return nullptr; }

    QString text(QAccessible::Text t) const override {
        const CardButton* button = _button();
        if (!button) return {};
        // An icon says nothing: its tool tip names it.
        switch (t) {
        case QAccessible::Name: return button->is_icon() && !button->toolTip().isEmpty() ? button->toolTip() : button->text();
        case QAccessible::Description: return button->toolTip();
        default: return {};
        }
    }
    void setText(QAccessible::Text, const QString&) override {}
    QRect rect() const override {
        const CardButton* button = _button();
        if (!button) return {};
        // The geometry is in card coordinates, while accessibility expects screen coordinates.
        // _card is not null here, because _button() has returned a button.
        return QRect(_card->mapToGlobal(button->geometry().topLeft()), button->geometry().size());
    }
    QAccessible::Role role() const override { return QAccessible::Button; }
    QAccessible::State state() const override {
        QAccessible::State state;
        const CardButton* button = _button();
        if (!button) {
            // A reader may still hold this interface after its button has gone; it is then told
            // that the object is invalid.
            state.invalid = true;
            return state;
        }
        state.disabled = !button->isEnabled();
        state.pressed = button->is_down();
        state.hotTracked = button->is_hovered();
        state.invisible = !_card->isVisible();
        return state;
    }
    void* interface_cast(QAccessible::InterfaceType type) override {
        // The cast moves the pointer to the second base class before it becomes a void*. Returning
        // plain this would give the caller the wrong subobject.
        return type == QAccessible::ActionInterface ? static_cast<QAccessibleActionInterface*>(this) : nullptr;
    }

    QStringList actionNames() const override {
        const CardButton* button = _button();
        // A disabled button offers no action, in line with click(), which would ignore it.
        return button && button->isEnabled() ? QStringList{pressAction()} : QStringList{};
    }
    void doAction(const QString& name) override {
        if (CardButton* button = _button(); button && name == pressAction()) button->click();
    }
    QStringList keyBindingsForAction(const QString&) const override { return {}; }

private:
    // The card is checked first, so _find is not called once the card has been destroyed and the
    // QPointer has become null.
    CardButton* _button() const { return _card ? _find() : nullptr; }

    QPointer<QWidget> _card;
    std::function<CardButton*()> _find;
};

} // namespace

// find runs again on each query and has to return null once its button no longer exists, since the
// result is used at once.
QAccessibleInterface* CardButton::make_accessible(QWidget* card, std::function<CardButton*()> find) {
    return new CardButtonAccessible(card, std::move(find));
}
