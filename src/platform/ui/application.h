#pragma once

#include <QList>
#include <QObject>
#include <QPointer>
#include <exception>
#include <functional>

#include "platform/errors.h"

class QApplication;

namespace ui {

// The library's application object: makes sure a QApplication exists (the host's, or one created
// here), owns the library's global objects and windows, and holds the application-wide handler
// of errors raised in window events.
class Application {
  public:
    using ExceptionHandler = std::function<void(QObject* sender, const std::exception& error)>;

    // Returns the running QApplication, creating one when the host has none.
    static QApplication* ensure();
    // True when ensure() had to create the QApplication (it is then destroyed by shutdown()).
    static bool ownsQApplication();
    // Qt's own texts (dialog buttons, standard dialogs) in the interface language by its
    // position (1 Portuguese, 2 Spanish, 3 English), from Qt's installed translations. Returns
    // false when no translation was found (Qt's English stays).
    static bool useQtLanguage(int language);

    // Objects owned by the application object; released, newest first, by releaseAll().
    static void adopt(QObject* object);
    static void release(QObject* object);  // deletes one adopted object now (when alive)
    static void releaseAll();
    // Releases everything and destroys a QApplication created by ensure().
    static void shutdown();

    static void setExceptionHandler(ExceptionHandler handler);
    static bool hasExceptionHandler();
    // Hands an error to the installed handler; a silent abort is ignored. Never throws: when the
    // handler itself fails, the failure is shown as a plain error message.
    static void handleException(QObject* sender, const std::exception& error);
};

// Runs one event's work; any error goes to the application's handler instead of reaching Qt.
template <class F>
void guarded(QObject* sender, F&& work) {
    try {
        work();
    } catch (const EAbort&) {
    } catch (const std::exception& e) {
        Application::handleException(sender, e);
    } catch (...) {
        Application::handleException(sender, Error(QStringLiteral("Unknown error")));
    }
}

}  // namespace ui
