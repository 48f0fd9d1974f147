#pragma once

#include <QObject>

class QSoundEffect;

// The station's two sounds: a short rising pair of notes when a weighing is recorded, low
// pulses on an error. Where there is no audio output the system beep stands in.
class StationSounds : public QObject {
    Q_OBJECT
  public:
    explicit StationSounds(QObject* parent = nullptr);

    void success();
    void error();

    // The last sound asked for ("gravado", "erro") and whether it went to the beep, for tests.
    QString last() const { return m_ultimo; }
    bool usedBeep() const { return m_beep; }

  private:
    void play(QSoundEffect*& efeito, const char* nome);

    QSoundEffect* m_sucesso = nullptr;
    QSoundEffect* m_erro = nullptr;
    QString m_ultimo;
    bool m_beep = false;
};
