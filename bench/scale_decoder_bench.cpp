// Frames per second through frame assembly and decoding. A serial line at 115200 baud carries
// about 460 frames of 25 characters per second; the decoder should be orders of magnitude faster.
#include <benchmark/benchmark.h>

#include <QString>

#include "platform/format_settings.h"
#include "scale/balanca.h"

namespace {

TBalanca positional() {
    TBalanca b;
    b.setCaracterInicioString(2);
    b.setTamanhoBuffer(25);
    b.setPosicaoInicioPeso(4);
    b.setTamanhoPeso(6);
    b.setCasasDecimaisPeso(1);
    b.setPosicaoCaracterEstabilizacao(1);
    b.setCaracterPesoEstavel(QStringLiteral("E"));
    b.setUtilizaEstabilizacaoBalanca(1);
    return b;
}

// A stream of frames delivered in pieces of `piece` characters, as serial events bring them.
void BM_AssembleAndDecode(benchmark::State& state) {
    FormatSettings::setDecimalSeparator(u'.');
    const int piece = static_cast<int>(state.range(0));
    QString stream;
    for (int i = 0; i < 64; ++i)
        stream += QChar(2) + QStringLiteral("E  %1").arg(1000 + i % 7, 6, 10, QChar(u'0')) +
                  QString(16, u' ');
    TBalanca b = positional();
    qint64 frames = 0;
    for (auto _ : state) {
        for (qsizetype i = 0; i < stream.size(); i += piece) {
            const QString frame = b.geraStringLeitura(stream.mid(i, piece));
            if (frame.isEmpty()) continue;
            b.processarString(frame);
            benchmark::DoNotOptimize(b.Peso());
            ++frames;
        }
    }
    state.counters["frames/s"] =
        benchmark::Counter(static_cast<double>(frames), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_AssembleAndDecode)->Arg(8)->Arg(50);

void BM_DecodeTruTest(benchmark::State& state) {
    FormatSettings::setDecimalSeparator(u'.');
    TBalanca b;
    b.setProtocoloCapturaPeso(2);
    b.setUtilizaEstabilizacaoBalanca(1);
    const QString answers[] = {QStringLiteral("[102.5]"), QStringLiteral("[U102.5]")};
    qint64 frames = 0;
    for (auto _ : state) {
        b.processarString(answers[frames % 2]);
        benchmark::DoNotOptimize(b.Peso());
        ++frames;
    }
    state.counters["frames/s"] =
        benchmark::Counter(static_cast<double>(frames), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_DecodeTruTest);

}  // namespace

BENCHMARK_MAIN();
