/*
 * Works out sizes that fit a screen's free area and holds dialogs to them. fit and dialog_room are
 * plain arithmetic without any widget. keep_on_screen attaches an event filter to a dialog; each
 * time the dialog shows, the filter measures the room and, if the dialog is too tall, lowers its
 * height, first moving its content into a scroll area when the layout cannot shrink that far.
 */
#include "ui/common/window_fit.h"

#include "ui/common/styles.h"

#include <QDialog>
#include <QEvent>
#include <QLayout>
#include <QScreen>
#include <QScrollArea>
#include <QVBoxLayout>

#include <algorithm>

namespace window_fit {

// With 1366 x 728 available, a minimum of 1200 x 700 and a preferred 1400 x 800, the room is 1358
// x 688, so the minimum becomes 1200 x 688 and the size 1358 x 688, maximised. An invalid or empty
// area leaves both sizes unchanged.
Fit fit(const QSize& available, const QSize& minimum, const QSize& preferred) {
    if (!available.isValid() || available.isEmpty() ||
        (available.width() >= preferred.width() && available.height() >= preferred.height()))
        return {minimum, preferred, false};
    const QSize room = (available - FRAME_ALLOWANCE).expandedTo(QSize(1, 1));
    return {minimum.boundedTo(room), preferred.boundedTo(room), true};
}

int dialog_room(int available) { return std::max(1, available - FRAME_ALLOWANCE.height()); }

namespace {

// Moves the dialog's layout into a frameless scroll area that fills it.
void scroll_content(QDialog* dialog) {
    QLayout* content_layout = dialog->layout();
    if (!content_layout) return;
    auto* content = new QWidget();
    content->setObjectName(QStringLiteral("dialog-content"));
    content->setAttribute(Qt::WA_TranslucentBackground);
    content->setLayout(content_layout);  // the layout and its widgets move over
    auto* scroll = new QScrollArea(dialog);
    scroll->setObjectName(QStringLiteral("dialog-scroll"));
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setStyleSheet(QStringLiteral("QScrollArea#dialog-scroll { background: transparent; border: none; }"
                                         "QWidget#dialog-content { background: transparent; }") +
                          styles::dark_scroll_bars());
    scroll->setWidget(content);
    // Possible only after the content widget has taken the old layout, as a dialog holds one
    // layout at a time.
    auto* outer = new QVBoxLayout(dialog);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(scroll);
}

// A child of the dialog it watches, so it is deleted together with it.
class KeepOnScreen : public QObject {
public:
    explicit KeepOnScreen(QDialog* dialog) : QObject(dialog), _dialog(dialog) { dialog->installEventFilter(this); }

    bool eventFilter(QObject* watched, QEvent* event) override {
        // Sized before the dialog places itself over its parent.
        if (watched == _dialog && event->type() == QEvent::Show) fit_height();
        return false;
    }

private:
    void fit_height() {
        // The parent's screen comes first because the dialog is about to be placed over its
        // parent.
        const QScreen* screen = _dialog->parentWidget() ? _dialog->parentWidget()->screen() : _dialog->screen();
        if (!screen) return;
        const int room = dialog_room(screen->availableGeometry().height());
        if (_dialog->height() <= room && _dialog->minimumHeight() <= room) return;
        // When the layout can shrink into the room, a lower height is enough and no scroll area is
        // added. _scrolls keeps later shows from wrapping the content again.
        if (!_scrolls && _dialog->layout() && _dialog->layout()->totalMinimumSize().height() > room) {
            scroll_content(_dialog);
            _scrolls = true;
        }
        // The minimum goes down before the resize, which could not go below it otherwise.
        _dialog->setMinimumHeight(std::min(_dialog->minimumHeight(), room));
        _dialog->resize(_dialog->width(), std::min(_dialog->height(), room));
    }

    QDialog* _dialog;
    bool _scrolls = false;
};

} // namespace

void keep_on_screen(QDialog* dialog) {
    if (dialog) new KeepOnScreen(dialog);
}

} // namespace window_fit
