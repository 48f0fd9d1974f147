#pragma once

#include <QStringList>

namespace db {
class Query;
}

// The scale's frames behind each recorded half (KORVA_PEC.CARCACA_PESAGEM_LOG_BALANCA): the
// newest 50, newest first, under a number of their own sequence.
class ScaleLog {
  public:
    // bloco: the window's statement, a block that commits by itself.
    explicit ScaleLog(db::Query& bloco) : m_bloco(bloco) {}

    // After the recording, on its own: a failure is written as the log's text instead.
    void write(const QStringList& linhas, double idCarcacaPesagem, int banda);
    // Inside the recording's open transaction, under a savepoint: a log that fails leaves
    // nothing behind and never takes the weighing with it. False when it was not written;
    // the caller then writes it after the commit with write().
    bool writeInRecording(const QStringList& linhas, double idCarcacaPesagem, int banda);

  private:
    db::Query& m_bloco;
};
