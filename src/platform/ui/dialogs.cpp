/*
 * Routes every message box through one Dialogs service. The static helpers call instance(), which
 * returns the installed service or a function-static QtDialogs. QtDialogs builds a QMessageBox, or
 * hands an OK-only error to the registered presenter. DialogRecorder installs itself for its
 * lifetime, restores the previous service when destroyed, and answers from a queue. Both
 * implementations replace an empty button set with defaultButtons(kind) before anything else.
 */
#include "platform/ui/dialogs.h"

#include <QApplication>
#include <QMessageBox>

namespace ui {

namespace {
Dialogs* g_installed = nullptr;
QtDialogs::ErrorPresenter g_errorPresenter = nullptr;

// Returns the first of Ok, Yes, No, Cancel, in that order, that is in the set, so Yes|No gives
// Yes; an empty set gives Ok.
Dialogs::Button firstOffered(Dialogs::Buttons b) {
    for (Dialogs::Button x : {Dialogs::Ok, Dialogs::Yes, Dialogs::No, Dialogs::Cancel})
        if (b & x) return x;
    return Dialogs::Ok;
}
}  // namespace

Dialogs::~Dialogs() = default;

Dialogs& Dialogs::instance() {
    static QtDialogs qtDialogs;
    // While nothing is installed (nullptr), the Qt implementation is used.
    return g_installed ? *g_installed : qtDialogs;
}

void Dialogs::install(Dialogs* dialogs) {
    g_installed = dialogs;
}

Dialogs::Buttons Dialogs::defaultButtons(Kind kind) {
    return kind == Kind::Confirmation ? (Yes | No) : Ok;
}

void Dialogs::information(const QString& caption, const QString& text) {
    instance().show(Kind::Information, caption, text);
}
void Dialogs::warning(const QString& caption, const QString& text) {
    instance().show(Kind::Warning, caption, text);
}
void Dialogs::error(const QString& caption, const QString& text) {
    instance().show(Kind::Error, caption, text);
}
bool Dialogs::confirm(const QString& caption, const QString& text) {
    return instance().show(Kind::Confirmation, caption, text) == Yes;
}

bool Dialogs::confirm(const QString& caption, const QString& text, const QString& detail) {
    return instance().showDetailed(Kind::Confirmation, caption, text, detail) == Yes;
}

Dialogs::Button Dialogs::showDetailed(Kind kind, const QString& caption, const QString& text,
                                      const QString& detail, Buttons buttons) {
    // Fallback for services that do not override it: the detail follows the text after two
    // carriage returns.
    return show(kind, caption, detail.isEmpty() ? text : text + QStringLiteral("\r\r") + detail,
                buttons);
}

Dialogs::Button QtDialogs::show(Kind kind, const QString& caption, const QString& text,
                                Buttons buttons) {
    // Delegates with an empty detail, so the presenter and message box logic live only in
    // showDetailed.
    return showDetailed(kind, caption, text, QString(), buttons);
}

void QtDialogs::setErrorPresenter(ErrorPresenter presenter) {
    g_errorPresenter = presenter;
}

Dialogs::Button QtDialogs::showDetailed(Kind kind, const QString& caption, const QString& text,
                                        const QString& detail, Buttons buttons) {
    if (buttons == 0) buttons = defaultButtons(kind);
    // Only an error offering just OK is redirected; an error with other buttons needs an answer,
    // so it stays a message box.
    if (kind == Kind::Error && buttons == Ok && g_errorPresenter) {
        g_errorPresenter(text, detail);
        return Ok;
    }
    // The box is parented to the active window so it is modal over it; when no window is active it
    // has no parent.
    QMessageBox box(QApplication::activeWindow());
    box.setWindowTitle(caption);
    QString shown = text;
    // "\r\n" is replaced first so it becomes a single line break rather than two.
    shown.replace(QLatin1String("\r\n"), QLatin1String("\n")).replace(u'\r', u'\n');
    box.setText(shown);
    if (!detail.isEmpty()) box.setInformativeText(detail);
    switch (kind) {
        case Kind::Information:
            box.setIcon(QMessageBox::Information);
            break;
        case Kind::Warning:
            box.setIcon(QMessageBox::Warning);
            break;
        case Kind::Error:
            box.setIcon(QMessageBox::Critical);
            break;
        case Kind::Confirmation:
            box.setIcon(QMessageBox::Question);
            break;
    }
    QMessageBox::StandardButtons qb;
    if (buttons & Ok) qb |= QMessageBox::Ok;
    if (buttons & Yes) qb |= QMessageBox::Yes;
    if (buttons & No) qb |= QMessageBox::No;
    if (buttons & Cancel) qb |= QMessageBox::Cancel;
    box.setStandardButtons(qb);
    switch (box.exec()) {
        case QMessageBox::Yes:
            return Yes;
        case QMessageBox::No:
            return No;
        case QMessageBox::Cancel:
            return Cancel;
        case QMessageBox::Ok:
            return Ok;
        default:
            // Any other result maps to Cancel when Cancel was offered, otherwise to the first
            // button offered.
            return (buttons & Cancel) ? Cancel : firstOffered(buttons);
    }
}

// Saves the service installed now, possibly nullptr, so nested recorders restore in reverse order.
DialogRecorder::DialogRecorder() : m_previous(g_installed) {
    install(this);
}

DialogRecorder::~DialogRecorder() {
    install(m_previous);
}

Dialogs::Button DialogRecorder::show(Kind kind, const QString& caption, const QString& text,
                                     Buttons buttons) {
    return showDetailed(kind, caption, text, QString(), buttons);
}

Dialogs::Button DialogRecorder::showDetailed(Kind kind, const QString& caption, const QString& text,
                                             const QString& detail, Buttons buttons) {
    if (buttons == 0) buttons = defaultButtons(kind);
    m_entries.append(Entry{kind, caption, text, detail});
    // onShow runs after the entry is recorded, so entries() already includes it.
    if (onShow) onShow(m_entries.last());
    // Scripted answers are used in order, one per dialog, and are returned even when they are not
    // among the buttons offered.
    return m_answers.isEmpty() ? firstOffered(buttons) : m_answers.takeFirst();
}

}  // namespace ui
