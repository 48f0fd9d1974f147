// A connection whose database goes away and comes back: sessions found dead are opened again
// (own logins afresh, a host's PGconn in place), set up again, never under a transaction, with a
// growing pause between tries; errors say whether a commit may have landed. On a private
// PostgreSQL server of the test's own (it is stopped and restarted) and on SQLite files.
#include <gtest/gtest.h>
#include <libpq-fe.h>
#include <sqlite3.h>
#include <unistd.h>

#include <QFile>
#include <QTemporaryDir>
#include <QThread>
#include <chrono>
#include <functional>
#include <thread>

#include "platform/db/database.h"
#include "platform/db/database_errors.h"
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

class PgReconnect : public PgDatabaseTest {
  protected:
    void SetUp() override {
        PgDatabaseTest::SetUp();
        if (IsSkipped()) return;
        m_server->query(m_dbName, QStringLiteral("CREATE TABLE t (n int)"));
    }
    PgServer* serverForTest(QString* why) override { return privateServer(why); }
};

// The library's own login and a host's session handed over: both come back by themselves after
// their server session is ended, set up again, with the cached statements prepared anew; the
// host's PGconn* stays the same pointer.
TEST_F(PgReconnect, SessionsEndedByTheServerComeBackSetUpAgain) {
    for (const bool adopted : {false, true}) {
        SCOPED_TRACE(adopted ? "host's session" : "own login");
        PGconn* host = nullptr;
        Database d(QStringLiteral("R"));
        d.setParams(m_server->params(m_dbName));
        Watched w(d);
        if (adopted) {
            host = PQconnectdb(m_server->conninfo(m_dbName).toUtf8().constData());
            ASSERT_EQ(PQstatus(host), CONNECTION_OK);
            d.setHandle(
                db::NativeHandle{db::NativeHandle::kMagic, db::NativeHandle::Postgres, host});
        } else {
            d.open();
        }
        const QString select = QStringLiteral("SELECT count(*) FROM t");
        d.execute(select);
        EXPECT_EQ(w.setups, adopted ? 0 : 1);

        EXPECT_GE(m_server->terminateSessions(m_dbName), 1);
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
// 0.5 s, then 1 s, and the first statement after the server is back works.
TEST_F(PgReconnect, ServerDownFailsFastWithAGrowingPauseAndComesBack) {
    Database d(QStringLiteral("R"));
    d.setParams(m_server->params(m_dbName));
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
    // At most 1 s apart in the first minute of the outage.
    EXPECT_EQ(pauses, (QList<int>{1000, 1000, 1000, 1000, 1000}));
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
    d.setParams(m_server->params(m_dbName));
    d.open();
    {
        Database::Transaction tx(d);
        d.execute(QStringLiteral("INSERT INTO t VALUES (5)"));
        m_server->terminateSessions(m_dbName);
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
    m_server->query(m_dbName,
                    QStringLiteral("CREATE FUNCTION slow() RETURNS trigger LANGUAGE plpgsql AS $$ "
                                   "BEGIN PERFORM pg_sleep(3); RETURN NEW; END $$"));
    m_server->query(m_dbName,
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
        d.setParams(m_server->params(m_dbName));
        d.open();
        std::thread killer([&] {
            std::this_thread::sleep_for(std::chrono::milliseconds(700));
            m_server->terminateSessions(m_dbName, QStringLiteral("pesagem"));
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

// A server that stops answering with its connection still open (its traffic held by a proxy):
// each statement gives up at the deadline, cancelled, typed by what may have landed; tries to
// log in again give up too; once the traffic flows the session comes back and the database
// holds the in-doubt commit or not, as it says.
TEST_F(PgReconnect, AServerThatStopsAnsweringCostsAtMostTheDeadline) {
    PgPausingProxy proxy(*m_server);
    ASSERT_TRUE(proxy.listening());
    db::setDeadlineMs(1000);
    struct Restore {
        ~Restore() { db::setDeadlineMs(0); }
    } restore;
    Database d(QStringLiteral("R"));
    d.setParams(proxy.params(m_dbName));
    Watched w(d);
    d.open();
    d.execute(QStringLiteral("INSERT INTO t VALUES (1)"));

    // Each case stops the traffic where the statement that will wait is next.
    struct Case {
        const char* what;
        std::function<void(Database&, PgPausingProxy&)> run;
        bool inDoubt;
    };
    const QList<Case> cases{
        {"read",
         [](Database& x, PgPausingProxy& p) {
             p.pause();
             x.execute(QStringLiteral("SELECT count(*) FROM t"));
         },
         false},
        {"statement in a transaction",
         [](Database& x, PgPausingProxy& p) {
             Database::Transaction tx(x);
             x.execute(QStringLiteral("INSERT INTO t VALUES (2)"));
             p.pause();
             x.execute(QStringLiteral("INSERT INTO t VALUES (3)"));
             tx.commit();
         },
         false},
        {"write outside a transaction",
         [](Database& x, PgPausingProxy& p) {
             // Prepared first: the write itself is what waits, not its preparation.
             const QString insert = QStringLiteral("INSERT INTO t VALUES (:N)");
             x.execute(insert, {{QStringLiteral("N"), 40}});
             p.pause();
             x.execute(insert, {{QStringLiteral("N"), 4}});
         },
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_TRUE(d.tryReconnect());
        const int lostBefore = w.lost;
        bool inDoubt = false, deadline = false;
        try {
            c.run(d, proxy);
        } catch (const InDoubtCommitError&) {
            inDoubt = true;
        } catch (const DeadlineError&) {
            deadline = true;
        }
        EXPECT_EQ(inDoubt, c.inDoubt);
        EXPECT_EQ(deadline, !c.inDoubt);
        EXPECT_EQ(w.lost, lostBefore + 1);
        // Logging in again waits no longer than the deadline's seconds (2 s at least).
        EXPECT_FALSE(d.tryReconnect());
        EXPECT_THROW(d.execute(QStringLiteral("SELECT 1 FROM DUAL")), ConnectionError);
        proxy.resume();
        EXPECT_TRUE(d.tryReconnect());
    }
    // Nothing of the transaction; the in-doubt write is either there once or not at all.
    EXPECT_EQ(firstValue(d, QStringLiteral("SELECT count(*) FROM t WHERE n IN (2, 3)")),
              QStringLiteral("0"));
    EXPECT_LE(firstValue(d, QStringLiteral("SELECT count(*) FROM t WHERE n = 4")).toInt(), 1);
    EXPECT_EQ(firstValue(d, QStringLiteral("SELECT count(*) FROM t WHERE n = 1")),
              QStringLiteral("1"));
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

// SQLite: a plant file moved away, or deleted (while a link elsewhere keeps it, as a
// technician's copy back does), is a lost session for the station's session, own or the
// host's, and for another session of the same file (the EcoTrace sender's), which closes and
// logs in again meanwhile: nothing makes an empty database in its place, the write-ahead log
// stays beside the path, and when the file is back every session works again with every
// committed row there.
TEST(SqliteReconnect, FileGoneAndBackLosesNothingCommitted) {
    for (const bool deleted : {false, true})
        for (const bool adopted : {false, true}) {
            SCOPED_TRACE(deleted ? "deleted" : "moved");
            SCOPED_TRACE(adopted ? "host's session" : "own session");
            QTemporaryDir dir;
            const QString path = dir.filePath(QStringLiteral("plant.db"));
            const QString away = dir.filePath(QStringLiteral("kept.db"));
            const QStringList params{QStringLiteral("DATABASE NAME=") + path};
            {
                Database init(QStringLiteral("INIT"));
                init.setParams(params);
                init.openCreating();
                init.backend().execNative(QStringLiteral("PRAGMA journal_mode = WAL"), {});
                init.execute(QStringLiteral("CREATE TABLE KORVA_PEC.T (N NUMBER(10))"));
            }
            // Moved, or deleted while a link elsewhere keeps it.
            auto relocate = [deleted](const QString& from, const QString& to) {
                if (!deleted) return QFile::rename(from, to);
                return ::link(QFile::encodeName(from).constData(),
                              QFile::encodeName(to).constData()) == 0 &&
                       QFile::remove(from);
            };
            sqlite3* host = nullptr;
            Database d(QStringLiteral("S"));
            d.setParams(params);
            Watched w(d);
            d.afterConnect = [&w](Database&) { ++w.setups; };
            if (adopted) {
                ASSERT_EQ(sqlite3_open_v2(path.toUtf8().constData(), &host, SQLITE_OPEN_READWRITE,
                                          nullptr),
                          SQLITE_OK);
                d.setHandle(
                    db::NativeHandle{db::NativeHandle::kMagic, db::NativeHandle::Sqlite, host});
            } else {
                d.open();
            }
            auto sender = std::make_unique<Database>(QStringLiteral("SENDER"));
            sender->setParams(params);
            sender->open();
            d.execute(QStringLiteral("INSERT INTO KORVA_PEC.T VALUES (1)"));
            sender->execute(QStringLiteral("INSERT INTO KORVA_PEC.T VALUES (2)"));

            ASSERT_TRUE(relocate(path, away));
            EXPECT_FALSE(d.connected());
            EXPECT_THROW(d.execute(QStringLiteral("SELECT COUNT(*) FROM KORVA_PEC.T")),
                         ConnectionError);
            EXPECT_THROW(sender->execute(QStringLiteral("INSERT INTO KORVA_PEC.T VALUES (3)")),
                         ConnectionError);
            // The sender drops its session and tries a new one: the file must be there.
            sender = std::make_unique<Database>(QStringLiteral("SENDER"));
            sender->setParams(params);
            EXPECT_THROW(sender->open(), ConnectionError);
            EXPECT_FALSE(d.tryReconnect());
            EXPECT_FALSE(QFile::exists(path));
            EXPECT_TRUE(QFile::exists(path + QStringLiteral("-wal")));

            ASSERT_TRUE(relocate(away, path));
            EXPECT_TRUE(d.tryReconnect());
            d.execute(QStringLiteral("INSERT INTO KORVA_PEC.T VALUES (4)"));
            sender->open();
            EXPECT_EQ(
                db::valueToInt(
                    sender->execute(QStringLiteral("SELECT COUNT(*) FROM KORVA_PEC.T")).rows[0][0]),
                3);
            EXPECT_EQ(w.lost, 1);
            EXPECT_EQ(w.back, 1);
            // The same file back at its path: the session kept it and needs no setting up.
            EXPECT_EQ(w.setups, adopted ? 0 : 1);
            if (adopted) {
                EXPECT_EQ(d.handle().session, static_cast<void*>(host));
            }
            sender.reset();
            d.close();
            if (host) sqlite3_close(host);
        }
}

}  // namespace
