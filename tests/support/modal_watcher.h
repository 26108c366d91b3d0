#pragma once

// Closes every modal window that comes up while it lives, recording what each
// showed, so a widget test can never hang on a box or a dialog.

#include <QApplication>
#include <QDialog>
#include <QMessageBox>
#include <QPointer>
#include <QString>
#include <QTimer>
#include <QWidget>

#include <functional>
#include <utility>
#include <vector>

struct SeenModal {
    QString class_name;
    QString title;
    QString text;  // a message box's text; empty for other windows
    QString informative;  // a message box's informative text (the reason of a failure)
    QString details;      // what "Mostrar detalhes" shows
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    QWidget* parent = nullptr;
    bool is_box = false;
};

class ModalWatcher {
public:
    // Sees each new modal window first. Returning true takes the window over:
    // it is then neither recorded nor closed by the watcher.
    using Handler = std::function<bool(QWidget*)>;

    explicit ModalWatcher(Handler handler = {}) : _handler(std::move(handler)) {
        _timer.setInterval(10);
        QObject::connect(&_timer, &QTimer::timeout, [this] { tick(); });
        _timer.start();
    }

    std::vector<SeenModal> seen;  // every modal window, in the order they came up

    std::vector<SeenModal> boxes() const {
        std::vector<SeenModal> only;
        for (const auto& s : seen)
            if (s.is_box) only.push_back(s);
        return only;
    }

private:
    void tick() {
        QWidget* w = QApplication::activeModalWidget();
        if (!w || w == _last)
            return;
        _last = w;
        if (_handler && _handler(w))
            return;
        auto* box = qobject_cast<QMessageBox*>(w);
        seen.push_back({QString::fromLatin1(w->metaObject()->className()), w->windowTitle(),
                        box ? box->text() : QString(), box ? box->informativeText() : QString(),
                        box ? box->detailedText() : QString(), box ? box->icon() : QMessageBox::NoIcon,
                        w->parentWidget(), box != nullptr});
        // Closed from outside the timer's own call, so a window opened by
        // whatever the close triggers is seen too.
        if (box)
            QTimer::singleShot(0, box, [box] { box->done(QMessageBox::Ok); });
        else if (auto* dlg = qobject_cast<QDialog*>(w))
            QTimer::singleShot(0, dlg, [dlg] { dlg->reject(); });
        else
            QTimer::singleShot(0, w, [w] { w->close(); });
    }

    QTimer _timer;
    QPointer<QWidget> _last;
    Handler _handler;
};
