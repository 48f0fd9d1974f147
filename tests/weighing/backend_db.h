#pragma once

#include <gtest/gtest.h>

#include <QTemporaryDir>
#include <memory>
#include <string>

#include "platform/db/database.h"
#ifdef PESAGEM_HAVE_PG
#include "support/pg_server.h"
#endif

// The engines the window's tests run on.
enum class Backend { Sqlite, Postgres };

inline std::string backendName(const ::testing::TestParamInfo<Backend>& info) {
    return info.param == Backend::Sqlite ? "Sqlite" : "Postgres";
}

inline void PrintTo(Backend b, std::ostream* os) {
    *os << (b == Backend::Sqlite ? "Sqlite" : "Postgres");
}

#define PESAGEM_BACKENDS ::testing::Values(Backend::Sqlite, Backend::Postgres), &backendName

// A fresh, empty database of one engine: a SQLite file in a temporary folder or a new database
// on the private PostgreSQL server. open() says why it cannot when no server runs here.
class BackendDb {
  public:
    bool open(Backend backend, const QString& alias, QString* whyNot) {
        m_backend = backend;
        if (backend == Backend::Sqlite) {
            m_params = QStringList{QStringLiteral("DATABASE NAME=") +
                                   m_dir.filePath(QStringLiteral("plant.db"))};
        } else {
#ifdef PESAGEM_HAVE_PG
            PgServer* server = PgServer::instance();
            if (!server) {
                *whyNot = QStringLiteral("PostgreSQL server unavailable: ") +
                          PgServer::unavailableReason();
                return false;
            }
            m_params = server->params(server->createDatabase());
#else
            *whyNot = QStringLiteral("built without PostgreSQL");
            return false;
#endif
        }
        db = session(alias);
        return true;
    }

    // Another session of the same database (a second station, a reader beside the window).
    std::unique_ptr<db::Database> session(const QString& alias) const {
        auto d = std::make_unique<db::Database>(alias);
        d->setParams(m_params);
        d->open();
        return d;
    }

    // Makes every update of `column` in `table` (SCHEMA.NAME) of `d` fail with `message`: a fault
    // of the database in the middle of a block.
    void failUpdatesOf(db::Database& d, const QString& table, const QString& column,
                       const QString& message) const {
        if (m_backend == Backend::Sqlite) {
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

    Backend backend() const {
        return m_backend;
    }
    QStringList params() const {
        return m_params;
    }
    QString folder() const {
        return m_dir.path();
    }

    std::unique_ptr<db::Database> db;

  private:
    QTemporaryDir m_dir;
    QStringList m_params;
    Backend m_backend = Backend::Sqlite;
};
