// One scale frame through the capture: decoded to a reading with the factor, the interval
// rounding and the tare (HalfCapture alone), and the same through the station while weighing
// (WeighingStation::quadro), counting the statements the database runs meanwhile: none is the
// target, so that a busy machine never backs frames up behind database round trips.
#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <QApplication>
#include <QTemporaryDir>
#include <memory>

#include "plantdb/fixture.h"
#include "plantdb/schema.h"
#include "platform/db/database.h"
#include "platform/ui/dialogs.h"
#include "scale/parametrizacao_periferico.h"
#include "tools/sim/scale_frame_layout.h"
#include "weighing/half_capture.h"
#include "weighing/weighing_station.h"

namespace {

const QString kEstacao = QStringLiteral("BENCHCAPTURA");

// A plant database file with one station and a lot waiting to be weighed.
struct Planta {
    Planta() {
        qputenv("ClientName", kEstacao.toUtf8());
        database = std::make_unique<db::Database>(QStringLiteral("Data_Base"));
        database->setParams({QStringLiteral("DATABASE NAME=") + dir.filePath("plant.db")});
        database->open();
        plantdb::createSchema(*database);
        fixture = std::make_unique<plantdb::Fixture>(*database);
        fixture->station(plantdb::StationSpec::tcp(kEstacao, 1));
        fixture->animal(fixture->lot(plantdb::LotSpec().withPens({4})));
        database->execute(QStringLiteral("BEGIN KORVA.PKG_KORVA.SET_EMPRESA(1); END;"));
        CarregarParametrizacaoPeriferico(1, kEstacao, parametros);
        // A scale of 0.5 kg divisions: every frame goes through the interval rounding.
        parametros.NumeroDecimais = 1;
        parametros.IntervaloPeso = 5;
        layout = ScaleFrameLayout::fromParametros(parametros);
    }
    sqlite3* handle() const { return static_cast<sqlite3*>(database->handle().session); }
    QTemporaryDir dir;
    std::unique_ptr<db::Database> database;
    std::unique_ptr<plantdb::Fixture> fixture;
    TParametrizacaoPeriferico parametros;
    ScaleFrameLayout layout;
    ui::DialogRecorder dialogs;
};

Planta* g_planta = nullptr;  // torn down in main(), while the application object still exists

Planta& planta() {
    if (!g_planta) g_planta = new Planta;
    return *g_planta;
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
        auto l = captura.ler(quadros[t & 1], t);
        benchmark::DoNotOptimize(l);
    }
}
BENCHMARK(BM_FrameToReading)->Repetitions(9)->ReportAggregatesOnly(true);

// The station while weighing, a half swinging on the hook: every frame decoded and shown,
// nothing taken. "db_statements_per_frame" counts what the database ran meanwhile.
void BM_StationFrameWhileSettling(benchmark::State& state) {
    Planta& p = planta();
    WeighingStation estacao;
    WeighingStation::Config c;
    c.dataAbate = p.fixture->day();
    c.codigoEmpresa = 1;
    c.nomeTerminal = kEstacao;
    c.parametros = p.parametros;
    estacao.configurar(c);
    estacao.abrirPesadas();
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

}  // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    delete g_planta;
    return 0;
}
