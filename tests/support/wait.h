#pragma once

#include <QCoreApplication>
#include <QElapsedTimer>
#include <functional>

// Runs the event loop until the condition holds or `ms` have passed; returns the condition.
inline bool runEventsUntil(const std::function<bool()>& condition, int ms, int stepMs = 50) {
    QElapsedTimer t;
    t.start();
    while (!condition()) {
        if (t.elapsed() > ms) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, stepMs);
    }
    return true;
}
