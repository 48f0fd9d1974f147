#pragma once

#include <QElapsedTimer>
#include <QObject>
#include <QTimer>

class QTextStream;

// The operator of a station left to itself (pesagem station --operate): starts weighing once
// the window shows, answers every message box with OK (Yes to a confirmation) and writes its
// text to the log, one line each, and starts weighing again whenever it has stopped; a failed
// recording stops weighing, and starting again is the operator's retry.
class UnattendedOperator : public QObject {
  public:
    explicit UnattendedOperator(QTextStream& log, QObject* parent = nullptr);

  private:
    void tick();

    QTextStream& m_log;
    QTimer m_timer;
    QElapsedTimer m_sinceStart;
    bool m_started = false;
};
