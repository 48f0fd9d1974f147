#pragma once

#include <QCoreApplication>
#include <QTemporaryDir>
#include <functional>

#include "support/wait.h"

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
    return runEventsUntil(condition, ms, 20);
}
