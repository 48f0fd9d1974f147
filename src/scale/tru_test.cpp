#include "scale/tru_test.h"

#include <chrono>

#include "platform/devices/serial_port.h"

const QByteArray TTruTest::kComandoLeitura = QByteArrayLiteral("{RW}");

TTruTest::TTruTest(devices::SerialPort& comPort, qint16 tempoMilessegundos, QObject* parent)
    : QThread(parent), FPortaComunicacao(comPort), FTempoSolicitacaoPeso(tempoMilessegundos) {
    start();
}

TTruTest::~TTruTest() {
    Terminate();
    wait();
}

void TTruTest::Terminate() {
    {
        std::lock_guard<std::mutex> lock(m_sono);
        m_terminar = true;
    }
    m_despertar.notify_all();
}

void TTruTest::run() {
    const auto periodo =
        std::chrono::milliseconds(FTempoSolicitacaoPeso > 0 ? FTempoSolicitacaoPeso : 0);
    while (!m_terminar) {
        {
            std::unique_lock<std::mutex> lock(m_sono);
            m_despertar.wait_for(lock, periodo, [this] { return m_terminar.load(); });
        }
        if (m_terminar) break;
        if (periodo.count() == 0) yieldCurrentThread();
        EnviarComandoLeitura();
    }
    FprocessoTerminado = true;
}

void TTruTest::EnviarComandoLeitura() {
    // The port's write re-checks under its own lock, so a close in between only skips it.
    if (FPortaComunicacao.isOpen()) FPortaComunicacao.write(kComandoLeitura);
}
