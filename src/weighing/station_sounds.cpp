/*
 * Plays the recorded and error sounds from Qt resources, creating each QSoundEffect on first use.
 * It falls back to the system beep when no audio output exists or the effect failed to load, and
 * records which sound was asked for and whether it beeped.
 */
#include "weighing/station_sounds.h"

#include <QApplication>
#include <QAudioDevice>
#include <QMediaDevices>
#include <QSoundEffect>
#include <QUrl>

#include "platform/log.h"

StationSounds::StationSounds(QObject* parent) : QObject(parent) {}

void StationSounds::success() {
    play(m_sucesso, "gravado");
}

void StationSounds::error() {
    play(m_erro, "erro");
}

void StationSounds::play(QSoundEffect*& efeito, const char* nome) {
    m_ultimo = QLatin1String(nome);
    // Outputs are checked on every call, so a device plugged in later is used.
    m_beep = QMediaDevices::audioOutputs().isEmpty();
    if (!m_beep) {
        if (!efeito) {
            efeito = new QSoundEffect(this);
            efeito->setSource(QUrl(QStringLiteral("qrc:/sounds/%1.wav").arg(m_ultimo)));
        }
        // A source that failed to load reports Error, and the beep is used instead.
        m_beep = efeito->status() == QSoundEffect::Error;
    }
    if (m_beep) {
        QApplication::beep();
        return;
    }
    efeito->play();
}
