// What the weighing journal costs: a half recorded by the station's recorder (carcass row, stamp,
// scale log, one transaction) with and without its journal entry (the head read, the hash and
// the insert; a seal every 100 entries), and `audit verify` of a whole day. On a seeded SQLite
// day of PESAGEM_BENCH_ANIMALS animals (10,000 when unset), the queue's halves in turn.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QTemporaryDir>
#include <memory>

#include "audit/journal_verifier.h"
#include "audit/software_id.h"
#include "audit/station_key.h"
#include "audit/weighing_journal.h"
#include "bench/bench_main.h"
#include "plantdb/seed.h"
#include "platform/db/database.h"
#include "platform/db/query.h"
#include "weighing/half_recorder.h"
#include "weighing/pesagem_sql.h"

namespace {

int animals() {
    bool ok = false;
    const int n = qEnvironmentVariableIntValue("PESAGEM_BENCH_ANIMALS", &ok);
    return ok && n > 0 ? n : 10000;
}

const QString kStation = QStringLiteral("BENCHBALANCA");

struct Day {
    Day() {
        qputenv("PESAGEM_SETTINGS", dir.filePath(QStringLiteral("station.ini")).toUtf8());
        database = std::make_unique<db::Database>(QStringLiteral("Data_Base"));
        database->setParams({QStringLiteral("DATABASE NAME=") + dir.filePath("plant.db")});
        database->open();
        plantdb::SeedOptions o;
        o.animals = animals();
        o.station = kStation;
        o.labelFolder = dir.path();
        plantdb::seedDay(*database, o);
        audit::WeighingJournal::ensureTables(*database);
        journal = std::make_unique<audit::StationJournal>(kStation, kStation, 100);
        // The day's weighed halves, each with its entry, as the station would have written.
        const db::ResultSet rs = database->execute(QStringLiteral(
            "SELECT c.ID_CARCACA_PESAGEM, c.PESO1, c.PESO2, r.SEQUENCIA_ABATE, r.ID_LOTE_ABATE, "
            "r.DATA_PESAGEM_BANDA_A, r.DATA_PESAGEM_BANDA_B FROM KORVA_PEC.REGISTRO_ABATE r JOIN "
            "KORVA_PEC.CARCACA_PESAGEM c ON c.ID_CARCACA_PESAGEM = r.ID_CARCACA_PESAGEM"));
        db::Database::Transaction tx(*database);
        for (const auto& row : rs.rows) {
            for (int half = 1; half <= 2; ++half) {
                if (row.value(4 + half).isNull()) continue;
                audit::JournalEntry e =
                    entry(db::valueToInt(row.value(0)), half, db::valueToDouble(row.value(half)));
                e.sequence = db::valueToInt(row.value(3));
                e.lotId = db::valueToInt(row.value(4));
                e.time = db::valueToDateTime(row.value(4 + half));
                journal->record(*database, e);
            }
        }
        tx.commit();
        journal->endRun(*database);
        database->execute(QStringLiteral("BEGIN KORVA.PKG_KORVA.SET_EMPRESA(1); END;"));
    }

    audit::JournalEntry entry(qint64 carcass, int half, double kg) const {
        audit::JournalEntry e;
        e.slaughterDay = QDate::currentDate();
        e.carcassId = carcass;
        e.half = half;
        e.gross = kg + 2.5;
        e.tare = 2.5;
        e.net = kg;
        e.frames =
            QStringList{QStringLiteral("ST,GS,+  0133.0kg"), QStringLiteral("ST,GS,+  0133.0kg")};
        return e;
    }

    // The queue's next half recorded, with or without its journal entry.
    // Empty when recorded; else why not.
    QString record(bool withJournal) {
        if (!fila) {
            fila = std::make_unique<db::Query>(QStringLiteral("Data_Base"), QString());
            fila->setSql(pesagem_sql::proxRegistroAbate());
            fila->paramByName(QStringLiteral("data_abate"))
                .setAsDateTime(QDateTime(QDate::currentDate(), QTime(0, 0)));
            fila->paramByName(QStringLiteral("codigo_empresa")).setAsInteger(1);
            fila->open();
        } else {
            fila->next();
        }
        // Halves A only: a half B read with the queue is stale once its half A is recorded.
        while (!fila->eof() &&
               fila->fieldByName(QStringLiteral("BANDA")).asString() != QLatin1String("A"))
            fila->next();
        if (fila->eof()) return QStringLiteral("the queue ran out");
        HalfCapture::MetadeEstavel peso;
        peso.peso = 130.5;
        peso.bruto = 133;
        peso.tara = 2.5;
        peso.linhasLog = {QStringLiteral("ST,GS,+  0133.0kg"), QStringLiteral("ST,GS,+  0133.0kg")};
        HalfRecorder::Contexto ctx;
        ctx.nomeTerminal = kStation;
        ctx.codigoEmpresa = 1;
        ctx.dataAbate = QDate::currentDate();
        ctx.diario = withJournal ? journal.get() : nullptr;
        const HalfRecorder::Resultado r =
            HalfRecorder(*database).record(MetadeDaFila::de(*fila), peso, ctx);
        return r.gravada() ? QString()
                           : QStringLiteral("not recorded (%1): %2")
                                 .arg(static_cast<int>(r.tipo))
                                 .arg(r.erro);
    }

    std::unique_ptr<db::Query> fila;
    QTemporaryDir dir;
    std::unique_ptr<db::Database> database;
    std::unique_ptr<audit::StationJournal> journal;
};

Day& day() {
    static Day d;
    return d;
}

void recording(benchmark::State& state, bool withJournal) {
    Day& d = day();
    for (auto _ : state) {
        const QString erro = d.record(withJournal);
        if (!erro.isEmpty()) {
            state.SkipWithError(erro.toStdString().c_str());
            break;
        }
    }
}

void BM_RecordingWithoutJournal(benchmark::State& state) {
    recording(state, false);
}

void BM_RecordingWithJournal(benchmark::State& state) {
    recording(state, true);
}

void BM_VerifyDay(benchmark::State& state) {
    Day& d = day();
    audit::VerifyOptions o;
    o.day = QDate::currentDate();
    o.trustedKeys = {audit::StationKey::load().publicKey()};
    o.approvedSoftware = {audit::SoftwareId::current().stored()};
    for (auto _ : state) {
        const audit::VerifyReport r = audit::verifyJournal(*d.database, o);
        state.counters["entries"] = static_cast<double>(r.entries);
        state.counters["faults"] = static_cast<double>(r.faults());
    }
}

}  // namespace

BENCHMARK(BM_RecordingWithoutJournal)
    ->Unit(benchmark::kMicrosecond)
    ->Iterations(150)  // halves A of the queue: a day of 10,000 animals holds enough
    ->Repetitions(5)
    ->ReportAggregatesOnly();
BENCHMARK(BM_RecordingWithJournal)
    ->Unit(benchmark::kMicrosecond)
    ->Iterations(150)  // halves A of the queue: a day of 10,000 animals holds enough
    ->Repetitions(5)
    ->ReportAggregatesOnly();
BENCHMARK(BM_VerifyDay)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1)
    ->Repetitions(3)
    ->ReportAggregatesOnly();

int main(int argc, char** argv) {
    return runBenchmarks(argc, argv);
}
