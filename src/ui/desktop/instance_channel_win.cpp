#include "ui/desktop/instance_channel.h"
#include "ui/desktop/win32_desktop.h"

#include <QMetaObject>
#include <QTimer>

struct InstanceChannel::Private {};

InstanceChannel::InstanceChannel(QObject* parent)
    : QObject(parent), d(std::make_unique<Private>()) {}

InstanceChannel::~InstanceChannel() = default;

bool InstanceChannel::listen(const QString& key) {
    // The hidden window gets the knock from the thread's message loop, which
    // Qt's event loop runs; the signal leaves the window procedure at once.
    return win32_desktop::listen(
        key.toStdWString(),
        [](void* context) {
            QMetaObject::invokeMethod(static_cast<InstanceChannel*>(context),
                                      &InstanceChannel::knocked, Qt::QueuedConnection);
        },
        this);
}

void InstanceChannel::knock(const QString& key, int) {
    // Posting returns at once; the answer is whether the window was there.
    const bool shown = win32_desktop::knock(key.toStdWString());
    QTimer::singleShot(0, this, [this, shown] { emit answered(shown); });
}
