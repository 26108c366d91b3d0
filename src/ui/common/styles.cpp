/*
 * Builds the dark look of dialogs, fields, buttons and scroll bars as style sheet text, and
 * applies the parts that a style sheet does not carry. The functions returning a QString only
 * build text, which the caller sets on a widget; those taking a widget change that widget
 * directly. Larger pieces are put together from smaller ones: dark_combo extends dark_field and
 * adds dark_scroll_bars, and dialog_frame uses dialog_background and dialog_title. Nothing is
 * remembered between calls.
 */
#include "ui/common/styles.h"

#include "ui/common/dark_scroll_bars.h"

#include <QAbstractScrollArea>
#include <QScrollBar>
#include <QColor>
#include <QDialog>
#include <QLabel>
#include <QPalette>
#include <QSizePolicy>
#include <QVBoxLayout>
#include <QWidget>

#include <algorithm>
#include <cmath>

namespace styles {

QString dialog_background(const QWidget* dialog) {
    // Class names inside namespaces are written with "--" in a style sheet.
    QString name = QString::fromLatin1(dialog->metaObject()->className());
    // A class shop::EditDialog is selected as shop--EditDialog; left as it is, "::" would be read
    // as the start of a sub-control. The name comes from the meta-object, so the dialog's class
    // needs Q_OBJECT: without it the nearest base class that has one is named, and the rule widens
    // to that class.
    name.replace(QStringLiteral("::"), QStringLiteral("--"));
    return QStringLiteral("%1 { background: %2; }").arg(name, QLatin1String(WINDOW_BG));
}

QString dark_field(const QString& widget_class, const QString& padding, int font_px) {
    // The three values go in through one arg() call, which fills both %1 places and does not
    // search the inserted text for further markers. That overload takes strings, hence the number
    // turned into text first.
    return QStringLiteral("%1 { background: #1e293b; border: 1px solid #334155; border-radius: 8px;"
                          " color: #f1f5f9; padding: %2; font-size: %3px; }"
                          "%1:focus { border: 1px solid #6366f1; }")
        .arg(widget_class, padding, QString::number(font_px));
}

QString dark_scroll_bars() {
    return QStringLiteral(
        "QScrollBar:vertical { width: 6px; background: transparent; border: none; margin: 0; }"
        "QScrollBar:horizontal { height: 6px; background: transparent; border: none; margin: 0; }"
        "QScrollBar::handle:vertical { background: #334155; border-radius: 3px; min-height: 24px; }"
        "QScrollBar::handle:horizontal { background: #334155; border-radius: 3px; min-width: 24px; }"
        "QScrollBar::handle:hover { background: #475569; }"
        "QScrollBar::add-line, QScrollBar::sub-line { width: 0; height: 0; border: none;"
        " background: transparent; }"
        "QScrollBar::add-page, QScrollBar::sub-page { background: transparent; }"
        "QScrollBar::up-arrow, QScrollBar::down-arrow, QScrollBar::left-arrow,"
        " QScrollBar::right-arrow { width: 0; height: 0; background: transparent; }");
}

void dark_scroll_bars_on(QAbstractScrollArea* area) {
    // Reaches the two bars the area has at this moment; a bar given to the area later needs its
    // own call.
    use_dark_scroll_bar_style(area->verticalScrollBar());
    use_dark_scroll_bar_style(area->horizontalScrollBar());
}

QString dark_combo(const QString& padding, int font_px) {
    // The field's rule comes first and the combo's additions follow. The second QComboBox rule
    // sets a different property, so it adds to the first instead of replacing it.
    return dark_field(QStringLiteral("QComboBox"), padding, font_px) +
           QStringLiteral("QComboBox::drop-down { border: none; }"
                          "QComboBox QAbstractItemView { background: #1e293b; color: #f1f5f9;"
                          " border: 1px solid #334155; selection-background-color: #3730a3; }"
                          // A plain drop-down list: the menu-like popup Qt uses
                          // otherwise keeps light bands above and below the list.
                          "QComboBox { combobox-popup: 0; }"
                          "QComboBox QAbstractItemView::item { min-height: 22px; }"
                          "QComboBox QFrame { background: #1e293b; border: none; }") +
           dark_scroll_bars();
}

// The dialog must not have a layout yet, since Qt refuses a second one on the same widget. The
// dialog owns both the returned column and the heading, so the caller deletes neither.
QVBoxLayout* dialog_frame(QDialog* dialog, const QString& title, DialogRoom room) {
    dialog->setStyleSheet(dialog_background(dialog));
    auto* layout = new QVBoxLayout(dialog);
    if (room == DialogRoom::Roomy) {
        layout->setContentsMargins(24, 20, 24, 20);
        layout->setSpacing(14);
    } else {
        layout->setContentsMargins(20, 16, 20, 16);
        layout->setSpacing(12);
    }
    auto* heading = new QLabel(title, dialog);
    heading->setStyleSheet(dialog_title());
    layout->addWidget(heading);
    return layout;
}

// Bare declarations without a selector, meant to be set on the label itself; they cannot be joined
// to a sheet made of rules.
QString dialog_title() {
    return QStringLiteral("color: #f1f5f9; font-size: 16px; font-weight: bold;");
}

QString cancel_button() {
    return QStringLiteral(
        "QPushButton { background: #334155; color: #94a3b8; border: none; border-radius: 8px; "
        "padding: 10px 20px; font-size: 12px; font-weight: bold; }"
        "QPushButton:hover { background: #475569; }");
}

QString save_button() {
    return QStringLiteral(
        "QPushButton { background: #6366f1; color: white; border: none; border-radius: 8px; "
        "padding: 10px 20px; font-size: 12px; font-weight: bold; }"
        "QPushButton:hover { background: #4f46e5; }");
}

void apply_dark_indicator_palette(QWidget* widget) {
    // Starting from the widget's current palette keeps the roles that are not set below.
    QPalette palette = widget->palette();
    // Fusion fills the indicator with Base, rings it with a shade of Window
    // and draws the mark in Text.
    palette.setColor(QPalette::Window, QColor(0xe2, 0xe8, 0xf0));
    palette.setColor(QPalette::Base, QColor(0x1e, 0x29, 0x3b));
    palette.setColor(QPalette::Text, QColor(0xff, 0xff, 0xff));
    widget->setPalette(palette);
}

void keep_own_height(QWidget* widget) {
    // The horizontal policy stays as it was; Fixed ties the height to the widget's size hint.
    QSizePolicy policy = widget->sizePolicy();
    policy.setVerticalPolicy(QSizePolicy::Fixed);
    widget->setSizePolicy(policy);
}

// The division rounds down, so the radius stays within half the height: 21 gives 10. A negative
// height gives 0.
int pill_radius(int height) { return std::max(0, height / 2); }

namespace {
// Turns an sRGB channel of 0 to 255 into linear light from 0 to 1. The darkest values, up to 10
// (10 / 255 = 0.0392), take the straight-line branch; 11 and above take the power curve.
double channel(int value) {
    const double c = value / 255.0;
    return c <= 0.03928 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
}
// The weights add up to 1, so black gives 0 and white gives 1.
double luminance(const QColor& c) {
    return 0.2126 * channel(c.red()) + 0.7152 * channel(c.green()) + 0.0722 * channel(c.blue());
}
} // namespace

double contrast_ratio(const QColor& a, const QColor& b) {
    const double la = luminance(a), lb = luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

} // namespace styles
