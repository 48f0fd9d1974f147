// Fuzz target for the scale frame decoder: any text, in any pieces and under any station
// configuration, is assembled and decoded without escaping, crashing or growing the assembly
// buffer past its bound.
//
// Built with clang and PESAGEM_LIBFUZZER=ON it is a libFuzzer target; otherwise main() below
// mutates a set of seed streams for a given number of iterations.
#include <QByteArray>
#include <QRandomGenerator>
#include <QString>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "platform/format_settings.h"
#include "scale/balanca.h"

namespace {

// The first eight bytes choose the configuration; the rest is the received text, cut into
// pieces whose lengths come from the text itself.
void decodeOne(const uint8_t* data, size_t size) {
    if (size < 8) return;
    TBalanca b;
    b.setProtocoloCapturaPeso(data[0] % 3);
    b.setTamanhoBuffer(static_cast<int8_t>(data[1]) / 4);
    b.setCaracterInicioString(data[2] % 4 == 0 ? '[' : 2);
    b.setPosicaoInicioPeso(static_cast<int8_t>(data[3]) / 8);
    b.setTamanhoPeso(data[4] % 12);
    b.setCasasDecimaisPeso(data[5] % 5);
    b.setUtilizaEstabilizacaoBalanca(data[6] % 3);
    b.setQuantidadeVerificacoesPeso(data[6] / 64);
    b.setFormaEnvioPeso(data[7] % 2);
    b.setPosicaoInicioIndicadorPesagem(data[7] / 32);
    b.setPosicaoCaracterEstabilizacao(data[3] % 6);
    b.setCaracterPesoEstavel(QStringLiteral("E"));
    FormatSettings::setDecimalSeparator(data[0] & 0x80 ? u',' : u'.');

    const qsizetype bound = std::max<qsizetype>(TBalanca::kLimiteBuffer, b.TamanhoBuffer());
    size_t pos = 8;
    while (pos < size) {
        const size_t piece = std::min<size_t>(size - pos, 1 + data[pos] % 60);
        const QString text = QString::fromLatin1(reinterpret_cast<const char*>(data + pos),
                                                 static_cast<qsizetype>(piece));
        pos += piece;
        const QString frame = b.geraStringLeitura(text);
        if (b.tamanhoStringSerial() > bound) std::abort();
        if (!frame.isEmpty()) b.processarString(frame);
        b.processarString(text);  // arbitrary text straight into the decoder too
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    decodeOne(data, size);
    return 0;
}

#ifndef PESAGEM_LIBFUZZER
int main(int argc, char** argv) {
    const long iterations = argc > 1 ? std::strtol(argv[1], nullptr, 10) : 10000;
    const QList<QByteArray> seeds = {
        QByteArray("\x00\x64\x01\x10\x06\x01\x01\x00", 8) +
            "\x02"
            "E012345         \r\x02"
            "E012345",
        QByteArray("\x02\x1c\x00\x00\x06\x01\x01\x00", 8) + "[102.5]\r\n[U102.5]\r\n[U 12.5]",
        QByteArray("\x00\x40\x01\x20\x06\x01\x00\x21", 8) +
            "\x02"
            "12 001250\x02"
            "13 001300",
        QByteArray("\x00\x40\x01\x20\x06\x01\x40\x00", 8) +
            "\x02"
            "4p 002480000000\r",
    };
    static const char kAlphabet[] = "0123456789.,[]U- E\r\n\x02\x11xyz";
    QRandomGenerator rng(4242);
    for (long i = 0; i < iterations; ++i) {
        QByteArray s = seeds[rng.bounded(static_cast<int>(seeds.size()))];
        const int edits = 1 + rng.bounded(10);
        for (int e = 0; e < edits; ++e) {
            const int at = rng.bounded(static_cast<int>(s.size()));
            switch (rng.bounded(4)) {
                case 0:
                    s.remove(at, 1 + rng.bounded(4));
                    break;
                case 1:
                    s.insert(at, kAlphabet[rng.bounded(int(sizeof kAlphabet) - 1)]);
                    break;
                case 2:
                    s[at] = static_cast<char>(rng.bounded(256));
                    break;
                default:
                    s.insert(at, s.mid(rng.bounded(static_cast<int>(s.size())), 30));
                    break;
            }
        }
        decodeOne(reinterpret_cast<const uint8_t*>(s.constData()), static_cast<size_t>(s.size()));
    }
    std::printf("balanca_fuzz: %ld inputs\n", iterations);
    return 0;
}
#endif
