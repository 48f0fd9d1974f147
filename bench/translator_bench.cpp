// Time to translate one Oracle statement for SQLite (uncached), and to run a cached one.
#include <benchmark/benchmark.h>

#include <QTemporaryDir>

#include "platform/db/oracle/program.h"
#include "platform/db/sqlite/sqlite_backend.h"

namespace {

// The statements timed, picked by the benchmark's argument; the registration's DenseRange(0, 3)
// covers all four, so it must grow when a statement is added here.
const char* const kStatements[] = {
    "SELECT SYSDATE \"Data\" FROM DUAL",
    "select * from korva.korva_session where name like '*BDE*%' order by n_value",
    "SELECT R.ID_REGISTRO_ABATE, NVL(R.PROCEDENCIA_FINAL, L.ID_DESTINO_ABATE) DESTINO, "
    "TO_CHAR(R.DATA_CLASSIFICACAO, 'hh24:mi:ss') HORA, ROUND(C.PESO1 + C.PESO2, 1) TOTAL "
    "FROM KORVA_PEC.REGISTRO_ABATE R JOIN KORVA_PEC.LOTE_ABATE L ON L.ID_LOTE_ABATE = "
    "R.ID_LOTE_ABATE "
    "LEFT JOIN KORVA_PEC.CARCACA_PESAGEM C ON C.ID_CARCACA_PESAGEM = R.ID_CARCACA_PESAGEM "
    "WHERE R.DATA_ABATE = :DATA_ABATE AND R.CLASSIFICADO = 1 AND NVL(R.CLASSIFICADO_DIF, 0) = 0 "
    "ORDER BY R.DATA_CLASSIFICACAO, R.SEQUENCIA_ABATE",
    "BEGIN UPDATE KORVA_PEC.REGISTRO_ABATE SET DATA_PESAGEM_BANDA_A = SYSDATE, ID_CARCACA_PESAGEM "
    "= "
    ":ID WHERE ID_REGISTRO_ABATE = :REG; COMMIT; END;",
};

void BM_TranslateStatement(benchmark::State& state) {
    // Converted once, outside the timed loop, so each iteration measures only the translation.
    const QString sql = QString::fromUtf8(kStatements[state.range(0)]);
    for (auto _ : state) {
        // No routines are passed, and the result is rebuilt from the text on every iteration.
        auto p = db::oracle::translate(sql, db::oracle::Dialect::Sqlite, nullptr);
        benchmark::DoNotOptimize(p);
    }
}
BENCHMARK(BM_TranslateStatement)->DenseRange(0, 3);

void BM_RunCachedSelectFromDual(benchmark::State& state) {
    QTemporaryDir dir;
    db::sqlite::SqliteBackend backend;
    // The database is created once, before the loop, so opening it is never timed.
    backend.openCreating({QStringLiteral("DATABASE NAME=") + dir.filePath(QStringLiteral("b.db"))});
    const QString sql = QStringLiteral("SELECT ROUND(:p / 15, 1) || ' @' FROM DUAL");
    for (auto _ : state) {
        // The statement's :p is bound by the name P to 250.5 each iteration.
        auto rs = backend.execute(sql, {{QStringLiteral("P"), 250.5}});
        benchmark::DoNotOptimize(rs);
    }
}
BENCHMARK(BM_RunCachedSelectFromDual);

}  // namespace

// These benchmarks need no Qt application object, so the library's own main serves.
BENCHMARK_MAIN();
