// The weighing window on a seeded slaughter day (PESAGEM_BENCH_ANIMALS animals, 10,000 when
// unset): a stable frame to a recorded weighing (the scale connection's own waits left out),
// the queue refresh and the summary refresh; on the embedded SQLite file and, where a private
// PostgreSQL server can run, on PostgreSQL, in one run.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <memory>
#include <string>

#include "plantdb/role.h"
#include "plantdb/schema.h"
#include "plantdb/seed.h"
#include "platform/db/database.h"
#include "platform/db/query.h"
#include "platform/ui/dialogs.h"
#include "tools/sim/ecotrace_sim.h"
#include "tools/sim/scale_frame_layout.h"
#include "weighing/pesagem_abate_novo.h"
#ifdef PESAGEM_BENCH_PG
#include "support/pg_server.h"
#endif

namespace {

enum Motor { Sqlite = 0, Postgres = 1 };

int animaisDoDia() {
    bool ok = false;
    const int n = qEnvironmentVariableIntValue("PESAGEM_BENCH_ANIMALS", &ok);
    return ok && n > 0 ? n : 10000;
}

struct Dia {
    explicit Dia(Motor m) : motor(m) {
        qputenv("ClientName", "BENCHBALANCA");
        // The role the window sets on its session; any value serves a throwaway database.
        qputenv("PESAGEM_ROLE_PASSWORD", "BENCHROLEPASSWORD0123456789");
        path = dir.filePath(QStringLiteral("plant.db"));
        database = std::make_unique<db::Database>(QStringLiteral("Data_Base"));
        QStringList params{QStringLiteral("DATABASE NAME=") + path};
#ifdef PESAGEM_BENCH_PG
        if (motor == Postgres)
            params = PgServer::instance()->params(PgServer::instance()->createDatabase());
#endif
        database->setParams(params);
        database->open();
        outraEstacao = std::make_unique<db::Database>(QStringLiteral("Outra_Estacao"));
        outraEstacao->setParams(params);
        plantdb::createSchema(*database);
        plantdb::setRolePassword(*database, QString::fromLatin1(qgetenv("PESAGEM_ROLE_PASSWORD")));
        sim.start();
        plantdb::SeedOptions o;
        o.ecotraceUrl = sim.baseUrl();
        o.animals = animaisDoDia();
        o.station = QStringLiteral("BENCHBALANCA");
        o.labelFolder = dir.path();
        report = plantdb::seedDay(*database, o);
        database->execute(QStringLiteral("BEGIN KORVA.PKG_KORVA.SET_EMPRESA(1); END;"));
        janela = std::make_unique<TF_PesagemAbateNovo>();
        janela->show();
        QCoreApplication::processEvents();
        janela->btnIniciarPesagemClick();
        // Leave out the TCP reconnection after each weighing and its fixed waits.
        janela->parametroPeriferico.balancaComunicacao = QStringLiteral("-");
        layout = ScaleFrameLayout::fromParametros(janela->parametroPeriferico);
    }
    // Another session changes the day, as the classification does all shift: it corrects the
    // classification of a half waiting in the queue (a different one each time), so the window
    // cannot take its lists as it last read them.
    void mudarDia() {
        if (aClassificar.isEmpty()) {
            const db::ResultSet r = outraEstacao->execute(QStringLiteral(
                "SELECT ID_REGISTRO_ABATE FROM KORVA_PEC.REGISTRO_ABATE WHERE CLASSIFICADO = 1 "
                "AND DATA_PESAGEM_BANDA_A IS NULL ORDER BY ID_REGISTRO_ABATE DESC"));
            for (const auto& row : r.rows) aClassificar.append(row.value(0));
        }
        const db::Value registro = aClassificar.value(proximo++ % aClassificar.size());
        outraEstacao->execute(
            QStringLiteral("UPDATE KORVA_PEC.REGISTRO_ABATE SET ID_QUALIDADE = ID_QUALIDADE "
                           "WHERE ID_REGISTRO_ABATE = :R"),
            {{QStringLiteral("R"), registro}});
    }
    QList<db::Value> aClassificar;
    qsizetype proximo = 0;
    QString quadro(double kg, bool estavel) const {
        return QString::fromLatin1(layout.frame(kg, estavel).mid(1));
    }
    // The EcoTrace stand-in the seeded integration points at: healthy, or answering every
    // operation only after 30 s (a service that accepts connections and hangs).
    void servico(bool pendurado) {
        sim.clearScripts();
        if (pendurado)
            sim.script(
                QStringLiteral("*"),
                QList<EcoTraceSim::Reply>(200, {EcoTraceSim::Kind::Normal, {}, 0, {}, 30000}));
    }
    Motor motor;
    EcoTraceSim sim;
    QTemporaryDir dir;
    QString path;
    std::unique_ptr<db::Database> database;
    std::unique_ptr<db::Database> outraEstacao;
    plantdb::SeedReport report;
    std::unique_ptr<TF_PesagemAbateNovo> janela;
    ui::DialogRecorder dialogs;
    ScaleFrameLayout layout;
};

Dia* g_dia = nullptr;  // torn down in main(), while the application object still exists

// One day at a time: the window works on the one "Data_Base" connection.
Dia* dia(benchmark::State& state) {
    const auto motor = static_cast<Motor>(state.range(0));
#ifdef PESAGEM_BENCH_PG
    if (motor == Postgres && !PgServer::instance()) {
        static const std::string why =
            ("PostgreSQL server unavailable: " + PgServer::unavailableReason()).toStdString();
        state.SkipWithError(why.c_str());
        return nullptr;
    }
#else
    if (motor == Postgres) {
        state.SkipWithError("built without PostgreSQL");
        return nullptr;
    }
#endif
    if (g_dia && g_dia->motor != motor) {
        delete g_dia;
        g_dia = nullptr;
    }
    if (!g_dia) g_dia = new Dia(motor);
    return g_dia;
}

// Second argument: 1 when the EcoTrace service hangs on every message, 0 when it is healthy.
void BM_StableFrameToRecordedWeighing(benchmark::State& state) {
    Dia* dp = dia(state);
    if (!dp) return;
    Dia& d = *dp;
    d.servico(state.range(1) != 0);
    qint64 gravadas = 0;
    for (auto _ : state) {
        state.PauseTiming();
        const int antes = d.janela->Q_GridPrincipal->recordCount();
        d.janela->ReceberLeitura(d.quadro(0, true));
        d.janela->ReceberLeitura(d.quadro(131.5, false));
        state.ResumeTiming();
        for (int i = 0; i < 10 && d.janela->Q_GridPrincipal->recordCount() == antes; ++i)
            d.janela->ReceberLeitura(d.quadro(131.5, true));
        gravadas += d.janela->Q_GridPrincipal->recordCount() - antes;
    }
    state.counters["recorded"] = static_cast<double>(gravadas);
    state.counters["dialogs"] = static_cast<double>(d.dialogs.entries().size());
    d.servico(false);
}

// The same path timed only up to the weighing being committed (the window's after-post step
// done, the weight handed to the EcoTrace backlog), before the label and the refresh of the lists.
// Second argument: 1 when another session changed the day before each half (the lists are read
// again), 0 when only this station writes.
void BM_StableFrameToCommittedWeighing(benchmark::State& state) {
    Dia* dp = dia(state);
    if (!dp) return;
    Dia& d = *dp;
    const auto depoisDoPost = d.janela->Q_GravaPesagem->afterPost;
    QElapsedTimer relogio;
    qint64 gravadaEm = -1;
    d.janela->Q_GravaPesagem->afterPost = [&](db::DataSet& ds) {
        depoisDoPost(ds);
        gravadaEm = relogio.nsecsElapsed();
    };
    const bool mudar = state.range(1) != 0;
    for (auto _ : state) {
        if (mudar) d.mudarDia();
        d.janela->ReceberLeitura(d.quadro(0, true));
        d.janela->ReceberLeitura(d.quadro(131.5, false));
        gravadaEm = -1;
        relogio.start();
        for (int i = 0; i < 10 && gravadaEm < 0; ++i)
            d.janela->ReceberLeitura(d.quadro(131.5, true));
        state.SetIterationTime(gravadaEm < 0 ? 0.0 : static_cast<double>(gravadaEm) / 1e9);
        // Let the rest of the recording finish before the next half.
        QCoreApplication::processEvents();
    }
    d.janela->Q_GravaPesagem->afterPost = depoisDoPost;
}

// Second argument as above: 1 reads the lists again each time, 0 finds the day unchanged.
void BM_AtualizarProximaCarcaca(benchmark::State& state) {
    Dia* dp = dia(state);
    if (!dp) return;
    Dia& d = *dp;
    const bool mudar = state.range(1) != 0;
    for (auto _ : state) {
        if (mudar) {
            state.PauseTiming();
            d.mudarDia();
            state.ResumeTiming();
        }
        d.janela->AtualizarProximaCarcaca();
    }
    state.counters["queue"] = d.janela->Q_ProxRegistroAbate->recordCount();
}

void BM_AtualizarResumos(benchmark::State& state) {
    Dia* dp = dia(state);
    if (!dp) return;
    Dia& d = *dp;
    const double lote =
        d.janela->Q_ProxRegistroAbate->fieldByName(QStringLiteral("ID_LOTE_ABATE")).asFloat();
    for (auto _ : state) d.janela->AtualizarResumos(lote);
}

// Every SQLite figure first, then every PostgreSQL one: a day is seeded once per engine.
#define PESAGEM_BANCADA(motor)                   \
    BENCHMARK(BM_StableFrameToRecordedWeighing)  \
        ->ArgNames({"postgres", "hanging"})      \
        ->Args({motor, 0})                       \
        ->Args({motor, 1})                       \
        ->Unit(benchmark::kMillisecond)          \
        ->Iterations(30);                        \
    BENCHMARK(BM_StableFrameToCommittedWeighing) \
        ->ArgNames({"postgres", "changed"})      \
        ->Args({motor, 1})                       \
        ->Args({motor, 0})                       \
        ->Unit(benchmark::kMillisecond)          \
        ->UseManualTime()                        \
        ->Iterations(30);                        \
    BENCHMARK(BM_AtualizarProximaCarcaca)        \
        ->ArgNames({"postgres", "changed"})      \
        ->Args({motor, 1})                       \
        ->Args({motor, 0})                       \
        ->Unit(benchmark::kMillisecond);         \
    BENCHMARK(BM_AtualizarResumos)->ArgName("postgres")->Arg(motor)->Unit(benchmark::kMillisecond)

PESAGEM_BANCADA(Sqlite);
PESAGEM_BANCADA(Postgres);

}  // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    delete g_dia;
    return 0;
}
