// How long a statement waits for a lock another session holds before it is told the database is
// locked: the promise is the lock wait (2 s) on the monotonic clock, whatever the machine's load.
// Run it idle and with the cores busy; the time reported is the wall time of each failed write.
#include <benchmark/benchmark.h>

#include <QTemporaryDir>
#include <chrono>

#include "platform/db/database.h"
#include "platform/db/database_errors.h"

namespace {

void BM_SqliteLockWait(benchmark::State& state) {
    QTemporaryDir dir;
    const QStringList params{QStringLiteral("DATABASE NAME=") +
                             dir.filePath(QStringLiteral("plant.db"))};
    db::Database holder(QStringLiteral("holder"));
    holder.setParams(params);
    holder.openCreating();
    holder.execute(QStringLiteral("CREATE TABLE KORVA_PEC.T (N NUMBER(10))"));
    db::Database waiter(QStringLiteral("waiter"));
    waiter.setParams(params);
    waiter.open();
    holder.backend().execNative(QStringLiteral("BEGIN IMMEDIATE"), {});
    double longest = 0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        try {
            waiter.execute(QStringLiteral("INSERT INTO KORVA_PEC.T VALUES (1)"));
            state.SkipWithError("the write went through a held lock");
            break;
        } catch (const DatabaseLockedError&) {
        }
        const double s =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        longest = std::max(longest, s);
        state.SetIterationTime(s);
    }
    state.counters["longest_s"] = longest;
    holder.backend().execNative(QStringLiteral("ROLLBACK"), {});
}
BENCHMARK(BM_SqliteLockWait)->UseManualTime()->Iterations(5)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
