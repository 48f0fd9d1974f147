#pragma once

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <functional>

// One application object for the event-driven tests; the library's temporary folder (and so
// PORT.INI) goes to a folder of the test's own.
inline QCoreApplication& testApp() {
    static int argc = 1;
    static char name[] = "scale_test";
    static char* argv[] = {name, nullptr};
    static QTemporaryDir tmp;
    static bool once = (qputenv("TMPDIR", tmp.path().toLocal8Bit()), true);
    (void)once;
    static QCoreApplication app(argc, argv);
    return app;
}

// Lets events run until the condition holds or the time is up; returns the condition.
inline bool waitFor(const std::function<bool()>& condition, int ms = 5000) {
    testApp();
    QElapsedTimer t;
    t.start();
    while (!condition()) {
        if (t.elapsed() > ms) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    return true;
}
