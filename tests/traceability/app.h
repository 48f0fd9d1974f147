#pragma once

#include <QCoreApplication>

// Qt objects of the stand-in need an application object; one per test program.
inline void ensureApp() {
    if (QCoreApplication::instance()) return;
    static int argc = 1;
    static char name[] = "traceability_test";
    static char* argv[] = {name, nullptr};
    static QCoreApplication app(argc, argv);
}

#include <QString>
#include <ostream>

// Readable QString values in failure messages.
inline void PrintTo(const QString& s, std::ostream* os) {
    *os << '"' << s.toStdString() << '"';
}
