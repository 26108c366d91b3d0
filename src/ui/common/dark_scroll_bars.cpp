#include "ui/common/dark_scroll_bars.h"

#include "ui/common/styles.h"

#include <QPointer>
#include <QProxyStyle>
#include <QScrollBar>
#include <QStyleOption>

namespace styles {
namespace {

// The models, built once, never shown: Qt keeps the sheet's caches for them
// alone. They live as long as the program.
struct Models {
    QPointer<QWidget> host;
    QScrollBar* vertical = nullptr;
    QScrollBar* horizontal = nullptr;
};

Models& models() {
    static Models all;
    if (all.host) return all;
    all.host = new QWidget();
    all.host->setObjectName(QStringLiteral("dark-scroll-bar-models"));
    all.host->setAttribute(Qt::WA_DontShowOnScreen);
    all.host->setStyleSheet(dark_scroll_bars());
    all.vertical = new QScrollBar(Qt::Vertical, all.host);
    all.horizontal = new QScrollBar(Qt::Horizontal, all.host);
    all.vertical->ensurePolished();
    all.horizontal->ensurePolished();
    return all;
}

const QScrollBar* bar_of(const QWidget* widget) { return qobject_cast<const QScrollBar*>(widget); }

QScrollBar* model_for(const QWidget* widget) {
    const QScrollBar* bar = bar_of(widget);
    return bar && bar->orientation() == Qt::Horizontal ? models().horizontal : models().vertical;
}

// Everything that makes a scroll bar what it looks like goes to the model's
// style with the model, so the sheet's rules are found; the option still
// carries the real bar's size, value and state.
class DarkScrollBarStyle : public QProxyStyle {
public:
    void drawComplexControl(ComplexControl control, const QStyleOptionComplex* option, QPainter* painter,
                            const QWidget* widget) const override {
        if (control != CC_ScrollBar || !bar_of(widget))
            return QProxyStyle::drawComplexControl(control, option, painter, widget);
        QScrollBar* m = model_for(widget);
        m->style()->drawComplexControl(control, option, painter, m);
    }

    QRect subControlRect(ComplexControl control, const QStyleOptionComplex* option, SubControl sub,
                         const QWidget* widget) const override {
        if (control != CC_ScrollBar || !bar_of(widget))
            return QProxyStyle::subControlRect(control, option, sub, widget);
        QScrollBar* m = model_for(widget);
        return m->style()->subControlRect(control, option, sub, m);
    }

    SubControl hitTestComplexControl(ComplexControl control, const QStyleOptionComplex* option, const QPoint& pos,
                                     const QWidget* widget) const override {
        if (control != CC_ScrollBar || !bar_of(widget))
            return QProxyStyle::hitTestComplexControl(control, option, pos, widget);
        QScrollBar* m = model_for(widget);
        return m->style()->hitTestComplexControl(control, option, pos, m);
    }

    int pixelMetric(PixelMetric metric, const QStyleOption* option, const QWidget* widget) const override {
        if (!bar_of(widget)) return QProxyStyle::pixelMetric(metric, option, widget);
        QScrollBar* m = model_for(widget);
        return m->style()->pixelMetric(metric, option, m);
    }

    QSize sizeFromContents(ContentsType type, const QStyleOption* option, const QSize& size,
                           const QWidget* widget) const override {
        if (type != CT_ScrollBar || !bar_of(widget)) return QProxyStyle::sizeFromContents(type, option, size, widget);
        QScrollBar* m = model_for(widget);
        return m->style()->sizeFromContents(type, option, size, m);
    }

    int styleHint(StyleHint hint, const QStyleOption* option, const QWidget* widget,
                  QStyleHintReturn* answer) const override {
        if (!bar_of(widget)) return QProxyStyle::styleHint(hint, option, widget, answer);
        QScrollBar* m = model_for(widget);
        return m->style()->styleHint(hint, option, m, answer);
    }

    void polish(QWidget* widget) override {
        QProxyStyle::polish(widget);
        // The handle lightens under the pointer.
        if (bar_of(widget)) widget->setAttribute(Qt::WA_Hover);
    }
};

} // namespace

void use_dark_scroll_bar_style(QScrollBar* bar) {
    // One style for every bar; it lives as long as the program, as the models do.
    static QPointer<DarkScrollBarStyle> style;
    if (!style) style = new DarkScrollBarStyle();
    bar->setStyle(style);
}

} // namespace styles
