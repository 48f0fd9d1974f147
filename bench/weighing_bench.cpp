// The weighing window on a seeded slaughter day (PESAGEM_BENCH_ANIMALS animals, 10,000 when
// unset): a stable frame to a recorded weighing (the scale connection's own waits left out),
// the queue refresh and the summary refresh; on the embedded SQLite file and, where a private
// PostgreSQL server can run, on PostgreSQL, in one run.
#include <benchmark/benchmark.h>
#include <libpq-fe.h>
#include <sqlite3.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <algorithm>
#include <memory>
#include <string>

#include "bench/bench_main.h"
#include "plantdb/role.h"
#include "plantdb/schema.h"
#include "plantdb/seed.h"
#include "platform/db/backend.h"
#include "platform/db/database.h"
#include "platform/db/oracle/program.h"
#include "platform/db/query.h"
#include "platform/ui/dialogs.h"
#include "tests/weighing/window_access.h"
#include "tools/sim/ecotrace_sim.h"
#include "tools/sim/scale_frame_layout.h"
#ifdef PESAGEM_BENCH_PG
#include <libpq-fe.h>

#include "tools/pgserver/pg_server.h"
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
        if (motor == Postgres)
            params = PgServer::instance()->params(PgServer::instance()->createDatabase());
        database->setParams(params);
        database->openCreating();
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
        abrirJanela();
    }
    // The window opened as a station opens it: on the session's company, its lists read,
    // weighing started.
    void abrirJanela() {
        database->execute(QStringLiteral("BEGIN KORVA.PKG_KORVA.SET_EMPRESA(1); END;"));
        janela = std::make_unique<TF_PesagemAbateNovo>();
        janela->show();
        QCoreApplication::processEvents();
        ver(*janela).btnIniciarPesagemClick();
        layout = ScaleFrameLayout::fromParametros(ver(*janela).parametroPeriferico);
    }
    // The window closed and its session ended: what the engine prepared and planned is gone.
    void fecharJanela() {
        janela.reset();
        database->close();
        database->open();
    }
    // One half recorded from its stable frame to the refreshed window; seconds, or -1 when no
    // half was recorded.
    double metade() {
        const int antes = ver(*janela).Q_GridPrincipal->recordCount();
        ReceberLeitura(quadro(0, true));
        ReceberLeitura(quadro(131.5, false));
        QElapsedTimer relogio;
        relogio.start();
        for (int i = 0; i < 10 && ver(*janela).Q_GridPrincipal->recordCount() == antes; ++i)
            ReceberLeitura(quadro(131.5, true));
        const qint64 ns = relogio.nsecsElapsed();
        return ver(*janela).Q_GridPrincipal->recordCount() == antes ? -1.0 : ns / 1e9;
    }
    void ReceberLeitura(const QString& q) { ver(*janela).ReceberLeitura(q); }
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
    if (motor == Postgres && !PgServer::instance()) {
        static const std::string why =
            ("PostgreSQL server unavailable: " + PgServer::unavailableReason()).toStdString();
        state.SkipWithError(why.c_str());
        return nullptr;
    }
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
        const int antes = ver(*d.janela).Q_GridPrincipal->recordCount();
        ver(*d.janela).ReceberLeitura(d.quadro(0, true));
        ver(*d.janela).ReceberLeitura(d.quadro(131.5, false));
        state.ResumeTiming();
        for (int i = 0; i < 10 && ver(*d.janela).Q_GridPrincipal->recordCount() == antes; ++i)
            ver(*d.janela).ReceberLeitura(d.quadro(131.5, true));
        gravadas += ver(*d.janela).Q_GridPrincipal->recordCount() - antes;
    }
    state.counters["recorded"] = static_cast<double>(gravadas);
    state.counters["dialogs"] = static_cast<double>(d.dialogs.entries().size());
    d.servico(false);
}

// The same path timed only up to the weighing being committed (the half's transaction done, the
// weight handed to the EcoTrace backlog), before the label and the refresh of the lists.
// Second argument: 1 when another session changed the day before each half (the lists are read
// again), 0 when only this station writes.
void BM_StableFrameToCommittedWeighing(benchmark::State& state) {
    Dia* dp = dia(state);
    if (!dp) return;
    Dia& d = *dp;
    QElapsedTimer relogio;
    qint64 gravadaEm = -1;
    const QMetaObject::Connection c =
        QObject::connect(ver(*d.janela).estacao, &WeighingStation::gravada,
                         [&] { gravadaEm = relogio.nsecsElapsed(); });
    const bool mudar = state.range(1) != 0;
    for (auto _ : state) {
        if (mudar) d.mudarDia();
        ver(*d.janela).ReceberLeitura(d.quadro(0, true));
        ver(*d.janela).ReceberLeitura(d.quadro(131.5, false));
        gravadaEm = -1;
        relogio.start();
        for (int i = 0; i < 10 && gravadaEm < 0; ++i)
            ver(*d.janela).ReceberLeitura(d.quadro(131.5, true));
        state.SetIterationTime(gravadaEm < 0 ? 0.0 : static_cast<double>(gravadaEm) / 1e9);
        // Let the rest of the recording finish before the next half.
        QCoreApplication::processEvents();
    }
    QObject::disconnect(c);
}

// The first half after the window opens on a new session, against a later one: the engine
// plans and prepares the window's statements on the first halves of a session. Second
// argument: the half timed (1: the first, 100: the hundredth), each repetition on a new session.
void BM_FirstHalves(benchmark::State& state) {
    Dia* dp = dia(state);
    if (!dp) return;
    Dia& d = *dp;
    const auto qual = state.range(1);
    for (auto _ : state) {
        d.fecharJanela();
        d.abrirJanela();
        for (int i = 1; i < qual; ++i) d.metade();
        const double s = d.metade();
        if (s < 0) {
            state.SkipWithError("no half was recorded");
            break;
        }
        state.SetIterationTime(s);
    }
}

// Opening the window on a new session, as a station starts: the window made and shown, its
// lists read, weighing started. The process's peak memory over the opening is a counter
// (MB; the peak is reset before each opening where the system lets it).
void BM_Abertura(benchmark::State& state) {
    Dia* dp = dia(state);
    if (!dp) return;
    Dia& d = *dp;
    double pico = 0;
    for (auto _ : state) {
        state.PauseTiming();
        d.fecharJanela();
        QFile limpar(QStringLiteral("/proc/self/clear_refs"));
        if (limpar.open(QIODevice::WriteOnly)) limpar.write("5");
        limpar.close();
        state.ResumeTiming();
        d.abrirJanela();
        state.PauseTiming();
        QFile status(QStringLiteral("/proc/self/status"));
        if (status.open(QIODevice::ReadOnly))
            for (const QByteArray& linha : status.readAll().split('\n'))
                if (linha.startsWith("VmHWM:"))
                    pico = std::max(pico,
                                    linha.mid(6).trimmed().split(' ').value(0).toDouble() / 1024.0);
        state.ResumeTiming();
    }
    state.counters["peak_MB"] = pico;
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
        ver(*d.janela).AtualizarProximaCarcaca();
    }
    state.counters["queue"] = ver(*d.janela).Q_ProxRegistroAbate->recordCount();
}

void BM_AtualizarResumos(benchmark::State& state) {
    Dia* dp = dia(state);
    if (!dp) return;
    Dia& d = *dp;
    const double lote =
        ver(*d.janela).Q_ProxRegistroAbate->fieldByName(QStringLiteral("ID_LOTE_ABATE")).asFloat();
    for (auto _ : state) ver(*d.janela).AtualizarResumos(lote);
}

// The queue statement as the window reads it: through the database layer (a dataset of the
// layer's values) against the same translated statement read by the engine's own API, every
// cell fetched as the engine hands it over. Second argument: 1 the layer, 0 the engine.
void BM_LerFila(benchmark::State& state) {
    Dia* dp = dia(state);
    if (!dp) return;
    Dia& d = *dp;
    db::Query& janela = *ver(*d.janela).Q_ProxRegistroAbate;
    db::NamedValues valores;
    for (int i = 0; i < janela.paramCount(); ++i)
        valores.insert(janela.paramAt(i).name().toUpper(), janela.paramAt(i).value());
    qint64 linhas = 0;
    if (state.range(1) != 0) {
        db::Query q(QStringLiteral("Data_Base"), QString());
        q.setSql(janela.sql());
        for (auto it = valores.cbegin(); it != valores.cend(); ++it)
            q.paramByName(it.key()).setValue(it.value());
        for (auto _ : state) {
            q.close();
            q.open();
            linhas = q.recordCount();
        }
        state.counters["rows"] = static_cast<double>(linhas);
        return;
    }
    db::Backend& backend = d.database->backend();
    const db::oracle::Program programa =
        db::oracle::translate(janela.sql().join(u'\n'), backend.dialect(), backend.routines());
    const db::oracle::Statement& st = programa.statement;
    QList<db::Value> ligados;
    for (const QString& nome : st.params) ligados.append(valores.value(nome));
    auto texto = [](const db::Value& v) {
        return v.typeId() == QMetaType::QDateTime ? db::dateTimeText(v.toDateTime()).toUtf8()
                                                  : v.toString().toUtf8();
    };
    qint64 soma = 0;
    if (d.motor == Sqlite) {
        auto* banco = static_cast<sqlite3*>(backend.nativeHandle().session);
        sqlite3_stmt* s = nullptr;
        const QByteArray sql = db::oracle::sqlFor(st, ligados).toUtf8();
        if (sqlite3_prepare_v3(banco, sql.constData(), -1, SQLITE_PREPARE_PERSISTENT, &s,
                               nullptr) != SQLITE_OK) {
            state.SkipWithError(sqlite3_errmsg(banco));
            return;
        }
        for (auto _ : state) {
            sqlite3_reset(s);
            for (int i = 0; i < ligados.size(); ++i) {
                const db::Value& v = ligados[i];
                if (v.typeId() == QMetaType::LongLong || v.typeId() == QMetaType::Int)
                    sqlite3_bind_int64(s, i + 1, v.toLongLong());
                else {
                    const QByteArray t = texto(v);
                    sqlite3_bind_text(s, i + 1, t.constData(), static_cast<int>(t.size()),
                                      SQLITE_TRANSIENT);
                }
            }
            linhas = 0;
            while (sqlite3_step(s) == SQLITE_ROW) {
                ++linhas;
                for (int c = 0, n = sqlite3_column_count(s); c < n; ++c) {
                    switch (sqlite3_column_type(s, c)) {
                        case SQLITE_INTEGER:
                            soma += sqlite3_column_int64(s, c);
                            break;
                        case SQLITE_FLOAT:
                            soma += static_cast<qint64>(sqlite3_column_double(s, c));
                            break;
                        case SQLITE_TEXT:
                            soma += sqlite3_column_bytes(s, c) + *sqlite3_column_text(s, c);
                            break;
                        default:
                            break;
                    }
                }
            }
        }
        sqlite3_finalize(s);
    } else {
        auto* conexao = static_cast<PGconn*>(backend.nativeHandle().session);
        const QByteArray sql = st.sql.toUtf8();
        QList<QByteArray> textos;
        for (const db::Value& v : ligados) textos.append(texto(v));
        std::vector<const char*> ponteiros;
        for (const QByteArray& t : textos) ponteiros.push_back(t.constData());
        PGresult* prep = PQprepare(conexao, "bench_fila", sql.constData(),
                                   static_cast<int>(ponteiros.size()), nullptr);
        const bool preparado = PQresultStatus(prep) == PGRES_COMMAND_OK;
        if (!preparado) state.SkipWithError(PQresultErrorMessage(prep));
        PQclear(prep);
        if (!preparado) return;
        for (auto _ : state) {
            PGresult* r = PQexecPrepared(conexao, "bench_fila", static_cast<int>(ponteiros.size()),
                                         ponteiros.data(), nullptr, nullptr, 0);
            linhas = PQntuples(r);
            for (int l = 0; l < linhas; ++l)
                for (int c = 0, n = PQnfields(r); c < n; ++c)
                    soma += PQgetlength(r, l, c) + *PQgetvalue(r, l, c);
            PQclear(r);
        }
        PQclear(PQexec(conexao, "DEALLOCATE bench_fila"));
    }
    benchmark::DoNotOptimize(soma);
    state.counters["rows"] = static_cast<double>(linhas);
}

// Every SQLite figure first, then every PostgreSQL one: a day is seeded once per engine.
// The two per-half figures are medians over 30 halves, each timed alone.
#define PESAGEM_BANCADA(motor)                   \
    BENCHMARK(BM_StableFrameToRecordedWeighing)  \
        ->ArgNames({"postgres", "hanging"})      \
        ->Args({motor, 0})                       \
        ->Args({motor, 1})                       \
        ->Unit(benchmark::kMillisecond)          \
        ->Iterations(1)                          \
        ->Repetitions(30)                        \
        ->ReportAggregatesOnly(true);            \
    BENCHMARK(BM_StableFrameToCommittedWeighing) \
        ->ArgNames({"postgres", "changed"})      \
        ->Args({motor, 1})                       \
        ->Args({motor, 0})                       \
        ->Unit(benchmark::kMillisecond)          \
        ->UseManualTime()                        \
        ->Iterations(1)                          \
        ->Repetitions(30)                        \
        ->ReportAggregatesOnly(true);            \
    BENCHMARK(BM_AtualizarProximaCarcaca)        \
        ->ArgNames({"postgres", "changed"})      \
        ->Args({motor, 1})                       \
        ->Args({motor, 0})                       \
        ->Unit(benchmark::kMillisecond);         \
    BENCHMARK(BM_AtualizarResumos)               \
        ->ArgName("postgres")                    \
        ->Arg(motor)                             \
        ->Unit(benchmark::kMillisecond);         \
    BENCHMARK(BM_FirstHalves)                    \
        ->ArgNames({"postgres", "half"})         \
        ->Args({motor, 1})                       \
        ->Args({motor, 100})                     \
        ->Unit(benchmark::kMillisecond)          \
        ->UseManualTime()                        \
        ->Iterations(1)                          \
        ->Repetitions(5)                         \
        ->ReportAggregatesOnly(true);            \
    BENCHMARK(BM_Abertura)                       \
        ->ArgName("postgres")                    \
        ->Arg(motor)                             \
        ->Unit(benchmark::kMillisecond)          \
        ->Iterations(1)                          \
        ->Repetitions(3)                         \
        ->ReportAggregatesOnly(true);            \
    BENCHMARK(BM_LerFila)                        \
        ->ArgNames({"postgres", "layer"})        \
        ->Args({motor, 0})                       \
        ->Args({motor, 1})                       \
        ->UseRealTime()                          \
        ->MinTime(2)                             \
        ->Unit(benchmark::kMillisecond)

PESAGEM_BANCADA(Sqlite);
PESAGEM_BANCADA(Postgres);

}  // namespace

int main(int argc, char** argv) {
    return runBenchmarks(
        argc, argv,
        [] {
            // A plant's server syncs every commit to disk; PESAGEM_BENCH_PG_FSYNC=off measures
            // without.
            PgServer::setDurable(qEnvironmentVariable("PESAGEM_BENCH_PG_FSYNC") !=
                                 QLatin1String("off"));
        },
        [] { delete g_dia; });
}
