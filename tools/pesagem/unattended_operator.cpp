/*
 * Plays the station operator from a 100 ms timer. Each tick first answers any open dialog and logs
 * its text, then returns. Only when no dialog was open does it press the start button, and only if
 * the button's caption shows that weighing has stopped. A short settle wait after each press keeps
 * the same stop from being answered twice.
 */
#include "unattended_operator.h"

#include <QTextStream>

#include "window_operator.h"

namespace {

const char kIniciar[] = "&Iniciar Pesagem";
// A start the window has not shown yet is not pressed twice.
constexpr qint64 kStartSettleMs = 1000;

}  // namespace

UnattendedOperator::UnattendedOperator(QTextStream& log, QObject* parent)
    : QObject(parent), m_log(log) {
    connect(&m_timer, &QTimer::timeout, this, [this] { tick(); });
    m_timer.start(100);
}

void UnattendedOperator::tick() {
    const QString dialog = WindowOperator::answerDialog();
    if (!dialog.isNull()) {
        // Both CRLF and bare CR or LF become " / ", so a multi-line message still takes one log
        // line.
        QString line = dialog;
        line.replace(QStringLiteral("\r\n"), QStringLiteral(" / "))
            .replace(u'\r', QStringLiteral(" / "))
            .replace(u'\n', QStringLiteral(" / "));
        m_log << "dialog: " << line << Qt::endl;
        return;
    }
    if (!WindowOperator::weighingWindow()) return;
    if (WindowOperator::buttonText("btnIniciarPesagem") != QLatin1String(kIniciar)) return;
    // Right after a press the caption can still read the start text until the window reacts;
    // within kStartSettleMs this tick leaves it alone.
    if (m_started && m_sinceStart.elapsed() < kStartSettleMs) return;
    m_log << (m_started ? "operator: Iniciar Pesagem again" : "operator: Iniciar Pesagem")
          << Qt::endl;
    // The settle clock restarts only when a click was actually queued, so a missing button does
    // not delay the next try.
    if (WindowOperator::clickLater("btnIniciarPesagem")) {
        m_started = true;
        m_sinceStart.start();
    }
}
