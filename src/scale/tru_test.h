#pragma once

#include <QThread>
#include <atomic>
#include <condition_variable>
#include <mutex>

namespace devices {
class SerialPort;
}

// Tru-Test reader: a thread that sends the weight request "{RW}" to the scale's serial port
// every period while the port is open. It only writes; the answers arrive through the port's
// receive event on the UI thread. It starts on construction; its owner stops it (Terminate and
// wait, or simply destroys it). Stopping wakes it from its sleep, so it never waits a period.
class TTruTest final : public QThread {
    Q_OBJECT
  public:
    // SolicitarPesagens: the port is shared, not owned, and must outlive the reader.
    TTruTest(devices::SerialPort& comPort, qint16 tempoMilessegundos, QObject* parent = nullptr);
    ~TTruTest() override;

    void Terminate();
    bool Terminated() const { return m_terminar.load(); }

    bool processoTerminado() const { return FprocessoTerminado.load(); }
    void setProcessoTerminado(bool v) { FprocessoTerminado = v; }

    static const QByteArray kComandoLeitura;

  protected:
    void run() override;  // Execute

  private:
    void EnviarComandoLeitura();

    devices::SerialPort& FPortaComunicacao;
    const qint16 FTempoSolicitacaoPeso;
    std::atomic<bool> FprocessoTerminado{false};
    std::atomic<bool> m_terminar{false};
    std::mutex m_sono;
    std::condition_variable m_despertar;
};
