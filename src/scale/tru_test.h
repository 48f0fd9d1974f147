#pragma once

#include <QByteArray>
#include <QObject>
#include <QTimer>

namespace devices {
class ByteStream;
}

// Tru-Test reader: sends the weight request "{RW}" to the scale's stream every period while the
// stream is open, from a timer on its owner's thread. It only writes; the answers arrive
// through the stream like any scale's frames. It starts on construction; Terminate() or
// destroying it stops it at once.
class TTruTest final : public QObject {
    Q_OBJECT
  public:
    // A period below this would keep the thread busy with requests alone; the indicator
    // answers a request in a few milliseconds anyway.
    static constexpr int kPeriodoMinimoMs = 10;

    // SolicitarPesagens: the stream is shared, not owned, and must outlive the reader.
    TTruTest(devices::ByteStream& stream, qint16 tempoMilessegundos, QObject* parent = nullptr);

    void Terminate();
    bool Terminated() const { return !m_timer.isActive(); }

    bool processoTerminado() const { return FprocessoTerminado; }
    void setProcessoTerminado(bool v) { FprocessoTerminado = v; }

    int periodoMs() const { return m_timer.interval(); }

    static const QByteArray kComandoLeitura;

  private:
    void EnviarComandoLeitura();

    devices::ByteStream& FPortaComunicacao;
    QTimer m_timer;
    bool FprocessoTerminado = false;
};
