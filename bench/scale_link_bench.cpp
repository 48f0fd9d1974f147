// The scale link's fresh connection after a half, over loopback TCP against the simulator: how
// long renew() holds the window's thread, and how long from renew() to the next frame read (the
// time the station is blind to the scale; it waited 1.13 s with no frame read before).
#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QLoggingCategory>
#include <functional>

#include "platform/devices/byte_stream.h"
#include "platform/devices/tcp_client_socket.h"
#include "scale/balanca.h"
#include "scale/scale_link.h"
#include "tools/sim/scale_tcp_server.h"

namespace {

QCoreApplication& app() {
    static int argc = 1;
    static char name[] = "scale_link_bench";
    static char* argv[] = {name, nullptr};
    static QCoreApplication a(argc, argv);
    QLoggingCategory::setFilterRules(QStringLiteral("pesagem.*.debug=false"));
    return a;
}

void BM_RenewOverLoopback(benchmark::State& state) {
    app();
    const int periodMs = static_cast<int>(state.range(0));
    ScaleTcpServer scale(
        std::make_unique<ScaleSimulator>(ScaleFrameLayout(), ScaleScript::steady(150.0), 0, 1),
        periodMs);
    if (!scale.listen()) {
        state.SkipWithError("cannot listen on loopback");
        return;
    }
    devices::TcpClientSocket socket;
    socket.setHost(QStringLiteral("127.0.0.1"));
    socket.setPort(scale.port());
    devices::SocketStream stream(socket);
    TBalanca decoder;
    decoder.setCaracterInicioString(2);
    decoder.setTamanhoBuffer(16);
    ScaleLink link;
    link.setFramer([&](const QString& t) { return decoder.geraStringLeitura(t); });
    qint64 frames = 0;
    QObject::connect(&link, &ScaleLink::frame, &link, [&] { ++frames; });
    link.start(&stream);
    auto until = [](const std::function<bool()>& c) {
        QElapsedTimer t;
        t.start();
        while (!c() && t.elapsed() < 5000)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
        return c();
    };
    if (!until([&] { return frames > 3; })) {
        state.SkipWithError("no frames");
        return;
    }
    double heldNs = 0;
    double blindNs = 0;
    for (auto _ : state) {
        QElapsedTimer t;
        t.start();
        link.renew();
        const qint64 held = t.nsecsElapsed();
        const qint64 before = frames;
        if (!until([&] { return !link.renewing() && frames > before; })) {
            state.SkipWithError("no frame after the renewal");
            return;
        }
        heldNs += static_cast<double>(held);
        blindNs += static_cast<double>(t.nsecsElapsed());
        state.SetIterationTime(static_cast<double>(t.nsecsElapsed()) / 1e9);
    }
    const auto n = static_cast<double>(state.iterations());
    state.counters["renew_call_us"] = heldNs / n / 1e3;
    state.counters["to_next_frame_ms"] = blindNs / n / 1e6;
}
// The simulator's frame period in ms: the gap includes waiting for its next frame.
BENCHMARK(BM_RenewOverLoopback)->Arg(10)->Arg(50)->UseManualTime()->Iterations(50);

}  // namespace

BENCHMARK_MAIN();
