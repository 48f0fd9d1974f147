#include "scale/tru_test.h"

#include <algorithm>

#include "platform/devices/byte_stream.h"

const QByteArray TTruTest::kComandoLeitura = QByteArrayLiteral("{RW}");

TTruTest::TTruTest(devices::ByteStream& stream, qint16 tempoMilessegundos, QObject* parent)
    : QObject(parent), FPortaComunicacao(stream) {
    m_timer.setInterval(std::max<int>(tempoMilessegundos, kPeriodoMinimoMs));
    connect(&m_timer, &QTimer::timeout, this, &TTruTest::EnviarComandoLeitura);
    m_timer.start();
}

void TTruTest::Terminate() {
    m_timer.stop();
    FprocessoTerminado = true;
}

void TTruTest::EnviarComandoLeitura() {
    // A closed stream (the port not opened yet, or lost) is simply not asked.
    if (FPortaComunicacao.isOpen()) FPortaComunicacao.write(kComandoLeitura);
}
