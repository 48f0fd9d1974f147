// A connection whose database goes away and comes back: sessions found dead are opened again
// (own logins afresh, a host's PGconn in place), set up again, never under a transaction, with a
// growing pause between tries; errors say whether a commit may have landed. On a private
// PostgreSQL server of the test's own (it is stopped and restarted) and on SQLite files.
#include <gtest/gtest.h>
#include <libpq-fe.h>
#include <sqlite3.h>

#include <QFile>
#include <QTemporaryDir>
#include <QThread>
#include <chrono>
#include <functional>
#include <thread>

#include "platform/db/database.h"
#include "platform/errors.h"
#include "support/pg_server.h"

namespace {

using db::Database;

// The server of this file's tests, private because they stop and restart it.
PgServer* privateServer(QString* reason) {
    static std::unique_ptr<PgServer> server;
    static QString why;
    if (!server && why.isEmpty()) server = PgServer::startPrivate(&why);
    *reason = why;
    return server.get();
}

#define PRIVATE_PG_OR_SKIP(var)               \
    QString var##Why;                         \
    PgServer* var = privateServer(&var##Why); \
    if (!var) GTEST_SKIP() << "PostgreSQL server unavailable: " << var##Why.toStdString()

QString firstValue(Database& d, const QString& sql) {
    const db::ResultSet rs = d.backend().execNative(sql, {});
    return rs.rows.isEmpty() ? QString() : db::valueToString(rs.rows[0].value(0));
}

// A connection like the library's: its session setup leaves a mark the test can read back.
struct Watched {
    explicit Watched(Database& d) : db(d) {
        db.afterConnect = [this](Database& s) {
            ++setups;
            s.backend().execNative(
                QStringLiteral("SELECT set_config('pesagem.empresa', '7', false)"), {});
        };
        QObject::connect(&db, &Database::connectionLost, [this] { ++lost; });
        QObject::connect(&db, &Database::reconnected, [this] { ++back; });
    }
    QString company() {
        return firstValue(db, QStringLiteral("SELECT current_setting('pesagem.empresa', true)"));
    }
    Database& db;
    int setups = 0, lost = 0, back = 0;
};

class PgReconnect : public ::testing::Test {
  protected:
    void SetUp() override {
        PRIVATE_PG_OR_SKIP(server);
        m_server = server;
        m_name = server->createDatabase();
        m_server->query(m_name, QStringLiteral("CREATE TABLE t (n int)"));
    }
    PgServer* m_server = nullptr;
    QString m_name;
};

// The library's own login and a host's session handed over: both come back by themselves after
// their server session is ended, set up again, with the cached statements prepared anew; the
// host's PGconn* stays the same pointer.
TEST_F(PgReconnect, SessionsEndedByTheServerComeBackSetUpAgain) {
    for (const bool adopted : {false, true}) {
        SCOPED_TRACE(adopted ? "host's session" : "own login");
        PGconn* host = nullptr;
        Database d(QStringLiteral("R"));
        d.setParams(m_server->params(m_name));
        Watched w(d);
        if (adopted) {
            host = PQconnectdb(m_server->conninfo(m_name).toUtf8().constData());
            ASSERT_EQ(PQstatus(host), CONNECTION_OK);
            d.setHandle(
                db::NativeHandle{db::NativeHandle::kMagic, db::NativeHandle::Postgres, host});
        } else {
            d.open();
        }
        const QString select = QStringLiteral("SELECT count(*) FROM t");
        d.execute(select);
        EXPECT_EQ(w.setups, adopted ? 0 : 1);

        EXPECT_GE(m_server->terminateSessions(m_name), 1);
        QThread::msleep(100);
        EXPECT_FALSE(d.connected());
        EXPECT_EQ(db::valueToInt(d.execute(select).rows[0][0]), 0);  // same cached statement
        EXPECT_TRUE(d.connected());
        EXPECT_EQ(w.company(), QStringLiteral("7"));
        EXPECT_EQ(w.setups, adopted ? 1 : 2);
        EXPECT_EQ(w.lost, 1);
        EXPECT_EQ(w.back, 1);
        if (adopted) {
            EXPECT_EQ(d.handle().session, host);
            EXPECT_EQ(PQstatus(host), CONNECTION_OK);
            d.setHandle(db::NativeHandle{});
            PQfinish(host);
        }
    }
}

// While the server is down every statement fails at once with ConnectionError, tries are spaced
// 0.5 s, 1 s, 2 s … up to 5 s, and the first statement after the server is back works.
TEST_F(PgReconnect, ServerDownFailsFastWithAGrowingPauseAndComesBack) {
    Database d(QStringLiteral("R"));
    d.setParams(m_server->params(m_name));
    Watched w(d);
    d.open();
    ASSERT_TRUE(m_server->stop());
    EXPECT_FALSE(d.connected());
    EXPECT_THROW(d.execute(QStringLiteral("SELECT 1 FROM DUAL")), ConnectionError);
    EXPECT_EQ(d.retryPauseMs(), 500);
    // Within the pause: no try at all.
    EXPECT_THROW(d.execute(QStringLiteral("SELECT 1 FROM DUAL")), ConnectionError);
    EXPECT_EQ(d.retryPauseMs(), 500);
    QList<int> pauses;
    for (int i = 0; i < 5; ++i) {
        EXPECT_FALSE(d.tryReconnect());
        pauses << d.retryPauseMs();
    }
    EXPECT_EQ(pauses, (QList<int>{1000, 2000, 4000, 5000, 5000}));
    EXPECT_TRUE(d.unreachable());
    ASSERT_TRUE(m_server->start());
    EXPECT_TRUE(d.tryReconnect());
    EXPECT_FALSE(d.unreachable());
    d.execute(QStringLiteral("INSERT INTO t VALUES (1)"));
    EXPECT_EQ(w.company(), QStringLiteral("7"));
    EXPECT_EQ(w.lost, 1);
    EXPECT_EQ(w.back, 1);
}

// A session that dies inside a transaction is not opened again under it: the transaction's
// statements fail, and the next statement after it reconnects and finds nothing of its work.
TEST_F(PgReconnect, NoReconnectInsideATransaction) {
    Database d(QStringLiteral("R"));
    d.setParams(m_server->params(m_name));
    d.open();
    {
        Database::Transaction tx(d);
        d.execute(QStringLiteral("INSERT INTO t VALUES (5)"));
        m_server->terminateSessions(m_name);
        QThread::msleep(100);
        EXPECT_THROW(d.execute(QStringLiteral("INSERT INTO t VALUES (6)")), ConnectionError);
        EXPECT_THROW(tx.commit(), ConnectionError);
    }
    EXPECT_EQ(firstValue(d, QStringLiteral("SELECT count(*) FROM t WHERE n IN (5, 6)")),
              QStringLiteral("0"));
}

// Errors say what the caller may do: a read or a transaction cut off left nothing; a commit or a
// write outside a transaction cut off may have landed.
TEST_F(PgReconnect, CutOffStatementsAreTypedByWhatMayHaveLanded) {
    m_server->query(m_name,
                    QStringLiteral("CREATE FUNCTION slow() RETURNS trigger LANGUAGE plpgsql AS $$ "
                                   "BEGIN PERFORM pg_sleep(3); RETURN NEW; END $$"));
    m_server->query(m_name,
                    QStringLiteral("CREATE CONSTRAINT TRIGGER slow_commit AFTER INSERT ON t "
                                   "DEFERRABLE INITIALLY DEFERRED FOR EACH ROW "
                                   "WHEN (NEW.n = 99) EXECUTE FUNCTION slow()"));
    struct Case {
        const char* what;
        std::function<void(Database&)> run;
        bool inDoubt;
    };
    const QList<Case> cases{
        {"read",
         [](Database& d) {
             d.backend().execNative(QStringLiteral("SELECT 1 FROM pg_sleep(3)"), {});
         },
         false},
        {"write outside a transaction",
         [](Database& d) {
             d.backend().execNative(QStringLiteral("INSERT INTO t SELECT 1 FROM pg_sleep(3)"), {});
         },
         true},
        {"commit held by a deferred trigger",
         [](Database& d) {
             Database::Transaction tx(d);
             d.execute(QStringLiteral("INSERT INTO t VALUES (99)"));
             tx.commit();
         },
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Database d(QStringLiteral("R"));
        d.setParams(m_server->params(m_name));
        d.open();
        std::thread killer([&] {
            std::this_thread::sleep_for(std::chrono::milliseconds(700));
            m_server->terminateSessions(m_name, QStringLiteral("pesagem"));
        });
        bool inDoubt = false, lost = false;
        try {
            c.run(d);
        } catch (const InDoubtCommitError&) {
            inDoubt = true;
        } catch (const ConnectionError&) {
            lost = true;
        }
        killer.join();
        EXPECT_EQ(inDoubt, c.inDoubt);
        EXPECT_EQ(lost, !c.inDoubt);
        // The next statement is on a new session.
        EXPECT_NO_THROW(d.execute(QStringLiteral("SELECT 1 FROM DUAL")));
    }
}

// Failover: a multi-host connection string with target_session_attrs=read-write reaches the
// standby once it is promoted, and finds what the old primary had committed.
TEST(PgFailover, MultiHostConnectionReachesThePromotedStandby) {
    QString why;
    std::unique_ptr<PgServer> primary = PgServer::startPrivate(&why);
    if (!primary) GTEST_SKIP() << "PostgreSQL server unavailable: " << why.toStdString();
    const QString name = primary->createDatabase();
    primary->query(name, QStringLiteral("CREATE TABLE t (n int)"));
    std::unique_ptr<PgServer> standby = primary->startStandby(&why);
    ASSERT_TRUE(standby) << why.toStdString();

    Database d(QStringLiteral("F"));
    d.setParams({QStringLiteral("DRIVER=POSTGRES"),
                 QStringLiteral("CONNINFO=host=%1,%2 dbname=%3 user=postgres "
                                "target_session_attrs=read-write")
                     .arg(primary->socketDir(), standby->socketDir(), name)});
    d.open();
    d.execute(QStringLiteral("INSERT INTO t VALUES (1)"));
    EXPECT_EQ(firstValue(d, QStringLiteral("SELECT pg_is_in_recovery()::text")),
              QStringLiteral("false"));

    ASSERT_TRUE(primary->stop());
    // Only a standby answers: it is no place to write.
    EXPECT_THROW(d.execute(QStringLiteral("INSERT INTO t VALUES (2)")), ConnectionError);
    ASSERT_TRUE(standby->promote());
    ASSERT_TRUE(d.tryReconnect());
    d.execute(QStringLiteral("INSERT INTO t VALUES (2)"));
    EXPECT_EQ(firstValue(d, QStringLiteral("SELECT string_agg(n::text, ',' ORDER BY n) FROM t")),
              QStringLiteral("1,2"));
    EXPECT_EQ(standby->query(name, QStringLiteral("SELECT count(*) FROM t")), QStringLiteral("2"));
}

// SQLite: a file moved away (or unreadable) is a lost session; no empty database is made in its
// place, and the session comes back when the file does. A host's sqlite3* on the same file
// comes back in place.
TEST(SqliteReconnect, FileGoneAndBackIsAnOutageThatEnds) {
    for (const bool adopted : {false, true}) {
        SCOPED_TRACE(adopted ? "host's session" : "own session");
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("plant.db"));
        const QString away = dir.filePath(QStringLiteral("moved.db"));
        sqlite3* host = nullptr;
        Database d(QStringLiteral("S"));
        d.setParams({QStringLiteral("DATABASE NAME=") + path});
        Watched w(d);
        d.afterConnect = [&w](Database&) { ++w.setups; };
        if (adopted) {
            ASSERT_EQ(sqlite3_open(path.toUtf8().constData(), &host), SQLITE_OK);
            d.setHandle(db::NativeHandle{db::NativeHandle::kMagic, db::NativeHandle::Sqlite, host});
        } else {
            d.open();
        }
        d.execute(QStringLiteral("CREATE TABLE KORVA_PEC.T (N NUMBER(10))"));
        d.execute(QStringLiteral("INSERT INTO KORVA_PEC.T VALUES (1)"));

        ASSERT_TRUE(QFile::rename(path, away));
        EXPECT_FALSE(d.connected());
        EXPECT_THROW(d.execute(QStringLiteral("SELECT COUNT(*) FROM KORVA_PEC.T")),
                     ConnectionError);
        EXPECT_FALSE(d.tryReconnect());
        EXPECT_FALSE(QFile::exists(path));

        ASSERT_TRUE(QFile::rename(away, path));
        EXPECT_TRUE(d.tryReconnect());
        d.execute(QStringLiteral("INSERT INTO KORVA_PEC.T VALUES (2)"));
        EXPECT_EQ(db::valueToInt(
                      d.execute(QStringLiteral("SELECT COUNT(*) FROM KORVA_PEC.T")).rows[0][0]),
                  2);
        EXPECT_EQ(w.lost, 1);
        EXPECT_EQ(w.back, 1);
        // A new own session is set up again; the host's, untouched, needs nothing.
        EXPECT_EQ(w.setups, adopted ? 0 : 2);
        EXPECT_EQ(d.handle().session, adopted ? static_cast<void*>(host) : d.handle().session);
        d.close();
        if (host) sqlite3_close(host);
    }
}

}  // namespace
