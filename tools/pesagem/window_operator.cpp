/*
 * Finds the visible weighing window and its buttons by object name among the top-level widgets. It
 * also answers whatever modal dialog is active, trying the plug-in's own error window before a
 * QMessageBox. Text results use a null string to mean "nothing was open" and an empty string for
 * an open dialog that had no text.
 */
#include "window_operator.h"

#include <QAbstractButton>
#include <QApplication>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QTimer>
#include <QWidget>

namespace {

// Null when the weighing window is not visible or has no QAbstractButton child with that object
// name.
QAbstractButton* button(const char* name) {
    QWidget* w = WindowOperator::weighingWindow();
    return w ? w->findChild<QAbstractButton*>(QLatin1String(name)) : nullptr;
}

}  // namespace

QWidget* WindowOperator::weighingWindow() {
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w->objectName() == QLatin1String("F_PesagemAbateNovo") && w->isVisible()) return w;
    return nullptr;
}

QString WindowOperator::answerErrorWindow() {
    // Found by name: the plug-in has its own copy of the class.
    QWidget* modal = QApplication::activeModalWidget();
    if (!modal || modal->objectName() != QLatin1String("F_Erro")) return QString();
    const auto* memo = modal->findChild<QPlainTextEdit*>(QStringLiteral("Memo1"));
    QString text = memo ? memo->toPlainText() : QString();
    // An open window with no text must still differ from the null "not open" result, so null
    // becomes empty.
    if (text.isNull()) text = QStringLiteral("");
    if (auto* ok = modal->findChild<QAbstractButton*>(QStringLiteral("SpeedButton1"))) ok->click();
    return text;
}

QString WindowOperator::answerDialog() {
    if (const QString text = answerErrorWindow(); !text.isNull()) return text;
    auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
    if (!box) return QString();
    QString text = box->text();
    if (text.isNull()) text = QStringLiteral("");
    // Yes is pressed only when the box has one; otherwise done(Ok) closes the box with the Ok
    // result, whatever buttons it shows.
    if (QAbstractButton* yes = box->button(QMessageBox::Yes))
        yes->click();
    else
        box->done(QMessageBox::Ok);
    return text;
}

bool WindowOperator::clickLater(const char* buttonName) {
    QAbstractButton* b = button(buttonName);
    if (!b) return false;
    // Zero-delay single shot with the button as context: the click runs on the next event-loop
    // pass, and it is dropped if the button is destroyed first.
    QTimer::singleShot(0, b, &QAbstractButton::click);
    return true;
}

QString WindowOperator::buttonText(const char* buttonName) {
    QAbstractButton* b = button(buttonName);
    return b ? b->text() : QString();
}
