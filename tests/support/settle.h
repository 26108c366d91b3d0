#pragma once

// Runs the event loop until every request and print job a window started has
// been answered and its continuation has run (follow-ups included).

#include <QCoreApplication>
#include <QElapsedTimer>

#include <gtest/gtest.h>

template <class Window>
bool settle(Window& window, int at_most_ms = 60000) {
    QElapsedTimer clock;
    clock.start();
    while (!window.is_idle()) {
        if (clock.elapsed() > at_most_ms) {
            ADD_FAILURE() << "the window's requests did not end";
            return false;
        }
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }
    return true;
}
