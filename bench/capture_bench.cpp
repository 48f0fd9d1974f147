// One scale frame through the capture: decoded to a reading with the factor, the interval
// rounding and the tare (HalfCapture alone), and the same through the station while weighing
// (WeighingStation::quadro), counting the statements the database runs meanwhile: none is the
// target, so that a busy machine never backs frames up behind database round trips.
#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <QApplication>
#include <QEventLoop>
#include <QTemporaryDir>
#include <QTimer>
#include <algorithm>
#include <cmath>
#include <memory>

#include "bench/bench_main.h"
#include "plantdb/fixture.h"
#include "plantdb/role.h"
#include "plantdb/schema.h"
#include "platform/db/database.h"
#include "platform/devices/byte_stream.h"
#include "platform/devices/fake_byte_stream.h"
#include "platform/devices/tcp_client_socket.h"
#include "platform/ui/dialogs.h"
#include "scale/parametrizacao_periferico.h"
#include "tools/sim/scale_frame_layout.h"
#include "tools/sim/scale_simulator.h"
#include "tools/sim/scale_tcp_server.h"
#include "weighing/half_capture.h"
#include "weighing/weighing_station.h"
#ifdef PESAGEM_BENCH_PG
#include "tools/pgserver/pg_server.h"
#endif

namespace {

enum Motor { Sqlite = 0, Postgres = 1 };
enum Linha { EmProcesso = 0, Tcp = 1 };

const QString kEstacao = QStringLiteral("BENCHCAPTURA");

// A plant database (a file, or a database of a private PostgreSQL server that syncs its
// commits) with one station and a lot waiting to be weighed.
struct Planta {
    explicit Planta(Motor m = Sqlite) : motor(m) {
        qputenv("ClientName", kEstacao.toUtf8());
        qputenv("PESAGEM_ROLE_PASSWORD", "BENCHROLEPASSWORD0123456789");
        database = std::make_unique<db::Database>(QStringLiteral("Data_Base"));
        QStringList params{QStringLiteral("DATABASE NAME=") + dir.filePath("plant.db")};
#ifdef PESAGEM_BENCH_PG
        if (motor == Postgres)
            params = PgServer::instance()->params(PgServer::instance()->createDatabase());
#endif
        database->setParams(params);
        database->openCreating();
        plantdb::createSchema(*database);
        plantdb::setRolePassword(*database, QString::fromLatin1(qgetenv("PESAGEM_ROLE_PASSWORD")));
        fixture = std::make_unique<plantdb::Fixture>(*database);
        fixture->station(plantdb::StationSpec::tcp(kEstacao, 1));
        // Enough halves for a run of five minutes at a half a second.
        const auto lote = fixture->lot(plantdb::LotSpec().withPens({320}));
        for (int i = 0; i < 320; ++i) fixture->animal(lote);
        database->execute(QStringLiteral("BEGIN KORVA.PKG_KORVA.SET_EMPRESA(1); END;"));
        CarregarParametrizacaoPeriferico(*database, 1, kEstacao, parametros);
        // A scale of 0.5 kg divisions: every frame goes through the interval rounding.
        parametros.NumeroDecimais = 1;
        parametros.IntervaloPeso = 5;
        layout = ScaleFrameLayout::fromParametros(parametros);
    }
    // A station of this plant on today's queue, not started.
    void preparar(WeighingStation& estacao) const {
        estacao.setSessao(*database);
        WeighingStation::Config c;
        c.dataAbate = fixture->day();
        c.codigoEmpresa = 1;
        c.nomeTerminal = kEstacao;
        c.parametros = parametros;
        estacao.configurar(c);
        estacao.openWeighed();
    }
    sqlite3* handle() const {
        return static_cast<sqlite3*>(database->handle().session);
    }
    Motor motor;
    QTemporaryDir dir;
    std::unique_ptr<db::Database> database;
    std::unique_ptr<plantdb::Fixture> fixture;
    TParametrizacaoPeriferico parametros;
    ScaleFrameLayout layout;
    ui::DialogRecorder dialogs;
};

Planta* g_planta = nullptr;  // torn down in main(), while the application object still exists

Planta& planta(Motor motor = Sqlite) {
    if (g_planta && g_planta->motor != motor) {
        delete g_planta;
        g_planta = nullptr;
    }
    if (!g_planta) g_planta = new Planta(motor);
    return *g_planta;
}

// Whether a run on the engine can be made here; skipped with the reason when not.
bool motorDisponivel(benchmark::State& state, Motor motor) {
    if (motor == Sqlite) return true;
#ifdef PESAGEM_BENCH_PG
    PgServer::setDurable(true);
    if (PgServer::instance()) return true;
    static const std::string why =
        ("PostgreSQL server unavailable: " + PgServer::unavailableReason()).toStdString();
    state.SkipWithError(why.c_str());
#else
    state.SkipWithError("built without PostgreSQL");
#endif
    return false;
}

int contarComando(unsigned, void* contador, void*, void*) {
    ++*static_cast<qint64*>(contador);
    return 0;
}

void BM_FrameToReading(benchmark::State& state) {
    Planta& p = planta();
    HalfCapture captura;
    captura.configurar(p.parametros);
    HalfCapture::Metade metade;
    metade.tara = 2.5;
    metade.fator.tipo_fator = QStringLiteral("P");
    metade.fator.fator = 2;
    metade.fator.k = 1;
    captura.setMetade(metade);
    const QString quadros[] = {QString::fromLatin1(p.layout.frame(131.7, false).mid(1)),
                               QString::fromLatin1(p.layout.frame(131.3, false).mid(1))};
    qint64 t = 0;
    for (auto _ : state) {
        ++t;
        auto l = captura.read(quadros[t & 1], t);
        benchmark::DoNotOptimize(l);
    }
}
BENCHMARK(BM_FrameToReading)->Repetitions(9)->ReportAggregatesOnly(true);

// The station while weighing, a half swinging on the hook: every frame decoded and shown,
// nothing taken. "db_statements_per_frame" counts what the database ran meanwhile.
void BM_StationFrameWhileSettling(benchmark::State& state) {
    Planta& p = planta();
    WeighingStation estacao;
    p.preparar(estacao);
    estacao.iniciar();
    estacao.quadro(QString::fromLatin1(p.layout.frame(0, true).mid(1)));
    const QString quadros[] = {QString::fromLatin1(p.layout.frame(131.7, false).mid(1)),
                               QString::fromLatin1(p.layout.frame(131.3, false).mid(1))};
    qint64 comandos = 0, quadrosLidos = 0;
    sqlite3_trace_v2(p.handle(), SQLITE_TRACE_STMT, contarComando, &comandos);
    for (auto _ : state) estacao.quadro(quadros[quadrosLidos++ & 1]);
    sqlite3_trace_v2(p.handle(), 0, nullptr, nullptr);
    state.counters["db_statements_per_frame"] =
        quadrosLidos ? static_cast<double>(comandos) / static_cast<double>(quadrosLidos) : 0;
    estacao.parar();
}
BENCHMARK(BM_StationFrameWhileSettling)->Repetitions(9)->ReportAggregatesOnly(true);

// The scale simulator playing into the station for a while (PESAGEM_RUN_SECONDS, 300 unless
// set) at the given pace (ms between frames; 100 is the simulator's default, a half about every
// 2.5 s; 40 is a half about every second): halves offered by the scale against halves recorded.
// Arguments: the pace; the plant database (0 a SQLite file, 1 PostgreSQL); the line (0 the
// in-process stream, 1 the simulator on loopback TCP, renewed after every recording as a plant's
// TCP scale is).
void BM_HalvesRecordedOverARun(benchmark::State& state) {
    const Motor motor = static_cast<Motor>(state.range(1));
    if (!motorDisponivel(state, motor)) return;
    Planta& p = planta(motor);
    const int periodo = static_cast<int>(state.range(0));
    const bool tcp = state.range(2) == Tcp;
    bool ok = false;
    const int segundos = qEnvironmentVariableIntValue("PESAGEM_RUN_SECONDS", &ok);
    const int duracaoMs = (ok && segundos > 0 ? segundos : 300) * 1000;
    for (auto _ : state) {
        p.database->execute(
            QStringLiteral("UPDATE KORVA_PEC.REGISTRO_ABATE SET DATA_PESAGEM_BANDA_A = NULL, "
                           "DATA_PESAGEM_BANDA_B = NULL, ID_CARCACA_PESAGEM = NULL"));
        p.database->execute(QStringLiteral("DELETE FROM KORVA_PEC.CARCACA_PESAGEM"));
        WeighingStation estacao;
        p.preparar(estacao);
        const ScaleScript roteiro = ScaleScript::halves({131.5, 128.0});
        ScaleTcpServer servidor(std::make_unique<ScaleSimulator>(p.layout, roteiro), periodo);
        devices::FakeByteStream emProcesso(QStringLiteral("simulador"));
        devices::TcpClientSocket socket;
        devices::SocketStream porSocket(socket);
        ScaleSimulator local(p.layout, roteiro);
        ScaleSimulator& balanca = tcp ? servidor.simulator() : local;
        if (tcp) {
            if (!servidor.listen()) {
                state.SkipWithError("the scale simulator cannot listen on loopback");
                return;
            }
            socket.setHost(QStringLiteral("127.0.0.1"));
            socket.setPort(servidor.port());
            estacao.link()->start(&porSocket);
        } else {
            emProcesso.setSource(&local, periodo);
            estacao.link()->start(&emProcesso);
        }
        estacao.iniciar();
        QEventLoop laco;
        QTimer::singleShot(duracaoMs, &laco, &QEventLoop::quit);
        laco.exec();
        estacao.parar();
        emProcesso.setSource(nullptr);
        // Whole halves the scale offered: each takes the script's readings for one half.
        const double leiturasPorMetade = roteiro.size() / 2.0;
        const double oferecidas = balanca.framesSent() / leiturasPorMetade;
        const double gravadas = static_cast<double>(
            db::valueToInt(p.database
                               ->execute(QStringLiteral(
                                   "SELECT COUNT(DATA_PESAGEM_BANDA_A) + "
                                   "COUNT(DATA_PESAGEM_BANDA_B) FROM KORVA_PEC.REGISTRO_ABATE"))
                               .rows.value(0)
                               .value(0)));
        state.counters["offered"] = oferecidas;
        state.counters["recorded"] = gravadas;
        state.counters["missed"] = std::max(0.0, std::floor(oferecidas) - gravadas);
        state.counters["listed_not_recorded"] = static_cast<double>(estacao.perdidas().size());
        state.SetIterationTime(duracaoMs / 1000.0);
    }
}
BENCHMARK(BM_HalvesRecordedOverARun)
    ->ArgNames({"period", "pg", "tcp"})
    ->ArgsProduct({{100, 40}, {Sqlite, Postgres}, {EmProcesso, Tcp}})
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kSecond);

}  // namespace

int main(int argc, char** argv) {
    return runBenchmarks(argc, argv, {}, [] { delete g_planta; });
}
