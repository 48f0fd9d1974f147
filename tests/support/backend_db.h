#pragma once

#include <gtest/gtest.h>

#include <QStringList>
#include <QTemporaryDir>
#include <memory>
#include <ostream>
#include <string>

#include "platform/db/backend.h"
#include "platform/db/database.h"
#ifdef PESAGEM_WITH_PG_SERVER
#include "platform/db/pg/dialect_functions.h"
#include "support/pg_server.h"
#endif

// The engines the database-touching integration tests run on.
enum class TestBackend { Sqlite, Postgres };

inline std::string backendName(const ::testing::TestParamInfo<TestBackend>& info) {
    return info.param == TestBackend::Sqlite ? "Sqlite" : "Postgres";
}

inline void PrintTo(TestBackend b, std::ostream* os) {
    *os << (b == TestBackend::Sqlite ? "Sqlite" : "Postgres");
}

// The values of a suite instantiated on every engine:
//   INSTANTIATE_TEST_SUITE_P(Backends, MyTest, TEST_BACKENDS);
#define TEST_BACKENDS ::testing::Values(TestBackend::Sqlite, TestBackend::Postgres), &backendName

// A fresh, empty database on one engine: a SQLite file in a temporary folder or a new database
// on the private PostgreSQL server; session() opens further sessions on the same database.
struct BackendDb {
    // Opens the database under `alias`; when the engine cannot run here, db stays null and
    // skipReason says why.
    void open(TestBackend which, const QString& alias = QStringLiteral("Data_Base")) {
        engine = which;
        if (which == TestBackend::Sqlite) {
            params = {QStringLiteral("DATABASE NAME=") + dir.filePath(QStringLiteral("plant.db"))};
        } else {
#ifdef PESAGEM_WITH_PG_SERVER
            PgServer* server = PgServer::instance();
            if (!server) {
                skipReason = QStringLiteral("PostgreSQL server unavailable: ") +
                             PgServer::unavailableReason();
                return;
            }
            params = server->params(server->createDatabase());
#else
            skipReason = QStringLiteral("PostgreSQL server unavailable: built without libpq");
            return;
#endif
        }
        db = session(alias, true);
#ifdef PESAGEM_WITH_PG_SERVER
        // A plant database on PostgreSQL holds the Oracle dialect's functions.
        if (which == TestBackend::Postgres) db::pg::installDialectFunctions(db->backend());
#endif
    }

    // Another session of the same database (a second station, a reader beside the window).
    // The first one, from open(), makes the SQLite file.
    std::unique_ptr<db::Database> session(const QString& alias, bool create = false) const {
        auto d = std::make_unique<db::Database>(alias);
        d->setParams(params);
        if (create)
            d->openCreating();
        else
            d->open();
        return d;
    }

    // Makes every update of `column` in `table` (SCHEMA.NAME) through `d` fail with `message`:
    // a fault of the database in the middle of a block.
    void failUpdatesOf(db::Database& d, const QString& table, const QString& column,
                       const QString& message) const {
        if (!isPostgres()) {
            d.backend().execNative(
                QStringLiteral("CREATE TRIGGER falha_teste BEFORE UPDATE OF %1 ON \"%2\" BEGIN "
                               "SELECT RAISE(ABORT, '%3'); END")
                    .arg(column, table, message),
                {});
            return;
        }
        d.backend().execNative(
            QStringLiteral("CREATE FUNCTION public.falha_teste() RETURNS trigger LANGUAGE plpgsql "
                           "AS $$ BEGIN RAISE EXCEPTION '%1'; END $$")
                .arg(message),
            {});
        d.backend().execNative(QStringLiteral("CREATE TRIGGER falha_teste BEFORE UPDATE OF %1 "
                                              "ON %2 FOR EACH ROW EXECUTE FUNCTION "
                                              "public.falha_teste()")
                                   .arg(column.toLower(), table.toLower()),
                               {});
    }
    // Takes away the fault failUpdatesOf() put on `table`.
    void dropFailure(db::Database& d, const QString& table) const {
        if (!isPostgres()) {
            d.backend().execNative(QStringLiteral("DROP TRIGGER falha_teste"), {});
            return;
        }
        d.backend().execNative(
            QStringLiteral("DROP TRIGGER falha_teste ON %1").arg(table.toLower()), {});
        d.backend().execNative(QStringLiteral("DROP FUNCTION public.falha_teste()"), {});
    }
    bool isPostgres() const {
        return engine == TestBackend::Postgres;
    }

    TestBackend engine = TestBackend::Sqlite;
    QTemporaryDir dir;
    QStringList params;
    QString skipReason;
    std::unique_ptr<db::Database> db;
};

// Opens `var` on the test's backend, or skips the test (visibly) when the engine cannot run.
#define BACKEND_DB_OR_SKIP(var, backend, ...)           \
    (var).open((backend)__VA_OPT__(, ) __VA_ARGS__);    \
    if (!(var).db) {                                    \
        GTEST_SKIP() << (var).skipReason.toStdString(); \
    }
