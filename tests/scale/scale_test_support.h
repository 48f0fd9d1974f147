#pragma once

#include <QCoreApplication>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <functional>
#include <memory>

#include "platform/format_settings.h"
#include "scale/balanca.h"
#include "support/wait.h"
#include "tools/sim/scale_pty_server.h"
#include "tools/sim/scale_tcp_server.h"

// One application object for the event-driven tests; the library's temporary folder (and so
// PORT.INI) goes to a folder of the test's own.
inline QCoreApplication& testApp() {
    static int argc = 1;
    static char name[] = "scale_test";
    static char* argv[] = {name, nullptr};
    static QTemporaryDir tmp;
    static bool once = (qputenv("TMPDIR", tmp.path().toLocal8Bit()), true);
    (void)once;
    static QCoreApplication app(argc, argv);
    return app;
}

// Lets events run until the condition holds or the time is up; returns the condition.
inline bool waitFor(const std::function<bool()>& condition, int ms = 5000) {
    testApp();
    return runEventsUntil(condition, ms, 20);
}

// The decoder set up from the simulator's default layout, fed by whatever transport.
struct Receiver {
    TBalanca balanca;
    QList<double> weights;
    QList<bool> stable;

    explicit Receiver(const ScaleFrameLayout& l, bool truTest = false) {
        balanca.setCaracterInicioString(truTest ? '[' : l.startChar);
        balanca.setTamanhoBuffer(l.frameLength);
        balanca.setPosicaoInicioPeso(l.weightPos);
        balanca.setTamanhoPeso(l.weightLength);
        balanca.setCasasDecimaisPeso(l.decimals);
        balanca.setPosicaoCaracterEstabilizacao(l.stabPos);
        balanca.setCaracterPesoEstavel(QString(QLatin1Char(l.stableChar)));
        balanca.setUtilizaEstabilizacaoBalanca(1);
        balanca.setProtocoloCapturaPeso(truTest ? 2 : 0);
    }
    void feed(const QByteArray& bytes) {
        take(balanca.geraStringLeitura(QString::fromLatin1(bytes)));
    }
    // One frame cut by the decoder (or by a scale link using it as its framer).
    void take(const QString& frame) {
        if (frame.isEmpty()) return;
        FormatSettings::setDecimalSeparator(u'.');
        balanca.processarString(frame);
        if (!balanca.StringProcessada()) return;
        weights << balanca.Peso();
        stable << balanca.PesoEstavel();
    }
    bool hasStable(double w) const {
        for (int i = 0; i < weights.size(); ++i)
            if (weights[i] == w && stable[i]) return true;
        return false;
    }
};

// The simulated scale on a pseudo-terminal, with a symbolic link to it at `link`.
inline std::unique_ptr<ScalePtyServer> ptyScale(const QString& link, ScaleScript script,
                                                int failures = 0, bool truTest = false) {
    testApp();
    ScaleFrameLayout l;
    l.truTest = truTest;
    auto s = std::make_unique<ScalePtyServer>(
        std::make_unique<ScaleSimulator>(l, std::move(script), failures, 3), 10);
    if (!s->start(link)) return nullptr;
    return s;
}

// A loopback port that fits the parameters' 16-bit field.
inline std::unique_ptr<ScaleTcpServer> tcpScale(ScaleScript script, int failures = 0) {
    testApp();
    auto s = std::make_unique<ScaleTcpServer>(
        std::make_unique<ScaleSimulator>(ScaleFrameLayout(), std::move(script), failures, 5), 10);
    for (int i = 0; i < 50; ++i)
        if (s->listen(static_cast<quint16>(QRandomGenerator::global()->bounded(20000, 32000))))
            return s;
    return nullptr;
}
