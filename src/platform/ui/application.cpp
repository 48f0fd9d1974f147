#include "platform/ui/application.h"

#include <QApplication>
#include <QLibraryInfo>
#include <QLoggingCategory>
#include <QTranslator>

#include "platform/log.h"
#include "platform/ui/dialogs.h"

namespace ui {

namespace {
Q_LOGGING_CATEGORY(lcApp, "pesagem.ui")

struct State {
    QApplication* created = nullptr;
    QList<QPointer<QObject>> owned;
    Application::ExceptionHandler handler;
};

State& state() {
    static State s;
    return s;
}

// QApplication keeps references to argc and argv for its whole life.
int g_argc = 1;
char g_arg0[] = "pesagemabate";
char* g_argv[] = {g_arg0, nullptr};
}  // namespace

QApplication* Application::ensure() {
    if (auto* app = qobject_cast<QApplication*>(QCoreApplication::instance())) return app;
    if (QCoreApplication::instance())
        throw Error(QStringLiteral("The host runs a non-GUI application object"));
    state().created = new QApplication(g_argc, g_argv);
    return state().created;
}

bool Application::useQtLanguage(int language) {
    static QTranslator* atual = nullptr;
    if (atual) {
        QCoreApplication::removeTranslator(atual);
        delete atual;
        atual = nullptr;
    }
    const char* locale = language == 2 ? "es" : language == 3 ? nullptr : "pt_BR";
    if (!locale) return true;
    auto* t = new QTranslator;
    if (!t->load(QStringLiteral("qt_") + QLatin1String(locale),
                 QLibraryInfo::path(QLibraryInfo::TranslationsPath))) {
        delete t;
        return false;
    }
    QCoreApplication::installTranslator(t);
    atual = t;
    return true;
}

bool Application::ownsQApplication() {
    return state().created != nullptr;
}

void Application::adopt(QObject* object) {
    if (object) state().owned.append(QPointer<QObject>(object));
}

void Application::release(QObject* object) {
    // Only an object still held here is deleted: releasing twice (a modal window released by its
    // own guard and again by the caller's error path) must not touch a deleted object.
    QList<QPointer<QObject>>& owned = state().owned;
    for (qsizetype i = owned.size() - 1; i >= 0; --i) {
        if (object && owned.at(i).data() == object) {
            owned.removeAt(i);
            delete object;
            return;
        }
    }
}

void Application::releaseAll() {
    QList<QPointer<QObject>>& owned = state().owned;
    while (!owned.isEmpty()) {
        QPointer<QObject> p = owned.takeLast();
        delete p.data();
    }
}

void Application::shutdown() {
    releaseAll();
    state().handler = nullptr;
    delete state().created;
    state().created = nullptr;
}

void Application::setExceptionHandler(ExceptionHandler handler) {
    state().handler = std::move(handler);
}

bool Application::hasExceptionHandler() {
    return static_cast<bool>(state().handler);
}

void Application::handleException(QObject* sender, const std::exception& error) {
    if (dynamic_cast<const EAbort*>(&error)) return;
    if (dynamic_cast<const DatabaseError*>(&error))
        qCCritical(lcDatabase).noquote() << "database error:" << errorText(error);
    else
        qCWarning(lcUi).noquote() << "error:" << errorText(error);
    try {
        if (state().handler) {
            state().handler(sender, error);
            return;
        }
        Dialogs::error(QStringLiteral("Erro"), errorText(error));
    } catch (const EAbort&) {
    } catch (const std::exception& inner) {
        // The handler could not show the error (for example the database is gone): show the
        // handler's own failure instead of letting it reach Qt's event loop.
        qCWarning(lcApp) << "error handler failed:" << errorText(inner);
        try {
            Dialogs::error(QStringLiteral("Erro"), errorText(inner));
        } catch (...) {
        }
    } catch (...) {
    }
}

}  // namespace ui
