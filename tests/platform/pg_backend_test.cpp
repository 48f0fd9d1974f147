// The PostgreSQL backend on a private server: logins, adoption of a host's session, value
// types, parameters and transactions.
#include "platform/db/pg/pg_backend.h"

#include <gtest/gtest.h>
#include <libpq-fe.h>

#include <QDateTime>
#include <cmath>
#include <limits>

#include "platform/db/database.h"
#include "platform/errors.h"
#include "support/pg_server.h"

using db::NativeHandle;
using db::ResultSet;
using db::Value;
using db::pg::PgBackend;

namespace {

// A host's own libpq session on a fresh database.
struct HostSession {
    // PQconnectdb blocks until the attempt ends and returns a PGconn even when it fails, so the
    // tests check PQstatus before relying on the session.
    explicit HostSession(const QString& conninfo)
        : conn(PQconnectdb(conninfo.toUtf8().constData())) {}
    // The host, not the library, ends the session; this runs only after the inner Database scope
    // is gone, so a session the library had closed would already show in the PQstatus check made
    // before it.
    ~HostSession() { PQfinish(conn); }
    // The result is cleared unread, so a failing host statement passes silently; tests observe its
    // effect through later queries instead.
    void exec(const char* sql) const { PQclear(PQexec(conn, sql)); }
    // Wraps the host's raw connection in the tagged form that setHandle and adopt accept; the
    // PGconn stays owned by this struct.
    NativeHandle handle() const {
        return NativeHandle{NativeHandle::kMagic, NativeHandle::Postgres, conn};
    }
    PGconn* conn;
};

class PgBackendTest : public PgDatabaseTest {
  protected:
    void SetUp() override {
        PgDatabaseTest::SetUp();
        // When the base fixture skipped for lack of a server, m_db stays closed and the test body
        // does not run.
        if (IsSkipped()) return;
        m_db.open(m_server->params(m_dbName));
    }
    QString conninfo() const { return m_server->conninfo(m_dbName); }
    // Runs PostgreSQL text as written, with $n placeholders bound in list order and no Oracle
    // translation.
    ResultSet native(const QString& sql, const QList<Value>& v = {}) {
        return m_db.execNative(sql, v);
    }
    // value() rather than [] so an empty result does not index out of range.
    qint64 count(const QString& table) {
        return native("SELECT count(*) FROM " + table).rows.value(0).value(0).toLongLong();
    }

    PgBackend m_db;
};

TEST_F(PgBackendTest, ColumnTypesFollowTheServersTypes) {
    native(
        QStringLiteral("CREATE TABLE t (i int4, b int8, n numeric(10), w numeric(9,3), f float8, "
                       "d timestamp, s varchar(20), u numeric)"));
    // 9000000000 exceeds 32 bits, so column b shows whether int8 survives the round trip; the
    // accented text checks UTF-8 in both directions.
    native(QStringLiteral("INSERT INTO t VALUES ($1, $2, $3, $4, $5, $6, $7, $8)"),
           {Value(qint64(7)), Value(qint64(9000000000)), Value(qint64(42)), Value(12.345),
            Value(0.5), Value(QDateTime(QDate(2024, 3, 1), QTime(13, 45, 10))),
            Value(QStringLiteral("ção")), Value(qint64(3))});
    const ResultSet rs = native(QStringLiteral("SELECT * FROM t"));
    ASSERT_EQ(rs.rows.size(), 1);
    // Zero-scale numerics read as Integer, while scaled numerics and float8 read as Float.
    const db::FieldType expected[] = {db::FieldType::Integer, db::FieldType::Integer,
                                      db::FieldType::Integer, db::FieldType::Float,
                                      db::FieldType::Float,   db::FieldType::DateTime,
                                      db::FieldType::String,  db::FieldType::Integer};
    // The streamed index names the column whose type differs.
    for (int c = 0; c < 8; ++c) EXPECT_EQ(rs.columns[c].type, expected[c]) << c;
    const auto& r = rs.rows[0];
    EXPECT_EQ(r[1].toLongLong(), 9000000000LL);
    // numeric(10) has no fraction, so its value arrives as a 64-bit integer rather than as text or
    // a double.
    EXPECT_EQ(r[2].typeId(), QMetaType::LongLong);
    EXPECT_DOUBLE_EQ(r[3].toDouble(), 12.345);
    EXPECT_EQ(r[5].toDateTime(), QDateTime(QDate(2024, 3, 1), QTime(13, 45, 10)));
    EXPECT_EQ(r[6].toString(), QStringLiteral("ção"));
    EXPECT_EQ(r[7].typeId(), QMetaType::LongLong);  // unconstrained numeric: the value decides
}

// The server's text of each number read as Oracle's would be: whole numbers as integers up to 64
// bits and their digits beyond, fractions and the special values as reals.
TEST_F(PgBackendTest, NumbersReadFromTheServersTextInTheirType) {
    // In PostgreSQL :: binds tighter than unary minus, so the int8 minimum is cast from a quoted
    // string; unquoted, 9223372036854775808 would be cast first and overflow int8.
    const ResultSet rs = native(QStringLiteral(
        "SELECT -42::numeric, '-9223372036854775808'::int8, "
        "'123456789012345678901234567890'::numeric, -0.5::numeric(5,2), 'NaN'::numeric, "
        "1e-3::float8, true, 32767::int2"));
    ASSERT_EQ(rs.rows.size(), 1);
    const auto& r = rs.rows[0];
    // The numeric -42 has no fraction, so it is read as LongLong.
    EXPECT_EQ(r[0].typeId(), QMetaType::LongLong);
    EXPECT_EQ(r[0].toLongLong(), -42);
    EXPECT_EQ(r[1].toLongLong(), std::numeric_limits<qint64>::min());
    // Thirty digits do not fit in 64 bits, so the value comes back as its own digits.
    EXPECT_EQ(r[2].toString(), QStringLiteral("123456789012345678901234567890"));
    EXPECT_EQ(r[3].typeId(), QMetaType::Double);
    EXPECT_DOUBLE_EQ(r[3].toDouble(), -0.5);
    EXPECT_TRUE(std::isnan(r[4].toDouble()));
    EXPECT_DOUBLE_EQ(r[5].toDouble(), 0.001);
    // A boolean true reads as the integer 1.
    EXPECT_EQ(r[6].toLongLong(), 1);
    EXPECT_EQ(r[7].toLongLong(), 32767);
}

TEST_F(PgBackendTest, EmptyTextBindsAsNullAndUntypedParametersStillWork) {
    native(QStringLiteral("CREATE TABLE t (s text)"));
    // A null QString and an empty string both store NULL, hence the count of 2.
    native(QStringLiteral("INSERT INTO t VALUES ($1)"), {Value(QString())});
    native(QStringLiteral("INSERT INTO t VALUES ($1)"), {Value(QStringLiteral(""))});
    EXPECT_EQ(
        native(QStringLiteral("SELECT count(*) FROM t WHERE s IS NULL")).rows[0][0].toLongLong(),
        2);
    // Nothing around $1 tells the server its type: the value's own type does.
    EXPECT_EQ(
        native(QStringLiteral("SELECT $1 IS NULL"), {Value(qint64(5))}).rows[0][0].toLongLong(), 0);
    // 5 + 1 only evaluates to 6 if the parameter reaches the server typed as an integer.
    EXPECT_EQ(native(QStringLiteral("SELECT $1 + 1"), {Value(qint64(5))}).rows[0][0].toLongLong(),
              6);
}

TEST_F(PgBackendTest, ErrorsCarryTheServersMessageAndLeaveTheSessionUsable) {
    try {
        native(QStringLiteral("SELECT * FROM missing_table"));
        FAIL() << "no error";
    } catch (const DatabaseError& e) {
        EXPECT_TRUE(e.message().contains(QStringLiteral("missing_table")))
            << e.message().toStdString();
    }
    // The failed statement ran outside any transaction, so the same session accepts the next one.
    EXPECT_EQ(native(QStringLiteral("SELECT 1")).rows.size(), 1);
}

TEST_F(PgBackendTest, WrongPasswordOrServerFailsWithoutShowingThePassword) {
    native(QStringLiteral("CREATE ROLE station LOGIN PASSWORD 'right'"));
    PgBackend other;
    QStringList p = m_server->params(m_dbName);
    // The parameters are KEY=value strings; the existing user entry is dropped so the appended one
    // is the only USER NAME.
    p.removeIf([](const QString& l) { return l.startsWith(u"USER NAME"); });
    p << QStringLiteral("USER NAME=station") << QStringLiteral("PASSWORD=s3cr3t-wrong")
      << QStringLiteral("PORT=1");  // no server on that socket
    try {
        other.open(p);
        FAIL() << "connected";
    } catch (const ConnectionError& e) {
        // The distinctive part of the password must not appear anywhere in the error text.
        EXPECT_FALSE(e.message().contains(QStringLiteral("s3cr3t"))) << e.message().toStdString();
    }
    // A failed open leaves the backend closed.
    EXPECT_FALSE(other.isOpen());
}

TEST_F(PgBackendTest, TransactionsNestAsSavepointsAndRollBackWhole) {
    native(QStringLiteral("CREATE TABLE t (i int)"));
    m_db.begin();
    native(QStringLiteral("INSERT INTO t VALUES (1)"));
    // The second begin nests inside the first, so its rollback removes only row 2 and the commit
    // keeps row 1.
    m_db.begin();
    native(QStringLiteral("INSERT INTO t VALUES (2)"));
    m_db.rollback();
    m_db.commit();
    EXPECT_EQ(count("t"), 1);
    m_db.begin();
    native(QStringLiteral("INSERT INTO t VALUES (3)"));
    // 'x' is not an int; the failed insert must not stop the rollback that follows from working.
    EXPECT_THROW(native(QStringLiteral("INSERT INTO t VALUES ('x')")), DatabaseError);
    m_db.rollback();
    // The rollback discards row 3 along with the failed insert, so the count stays at 1.
    EXPECT_EQ(count("t"), 1);
}

TEST_F(PgBackendTest, AdoptedSessionIsNeverClosedNorItsTransactionCommitted) {
    native(QStringLiteral("CREATE TABLE t (i int)"));
    HostSession host(conninfo());
    ASSERT_EQ(PQstatus(host.conn), CONNECTION_OK);
    {
        // lib adopts the host's connection instead of opening its own.
        db::Database lib(QStringLiteral("pg_adopt_test"));
        lib.setHandle(host.handle());
        // The host opens its transaction only after adoption, so the library must notice the
        // transaction state when it runs, not when it adopts.
        host.exec("BEGIN");
        host.exec("INSERT INTO t VALUES (1)");
        // A block of ours inside the host's transaction: savepoints only.
        {
            // Inside the host's transaction, this Transaction and its commit only work on a
            // savepoint.
            db::Database::Transaction tx(lib);
            lib.backend().execNative(QStringLiteral("INSERT INTO t VALUES (2)"), {});
            tx.commit();
        }
        // A failing statement of ours does not spoil the host's transaction.
        EXPECT_THROW(lib.backend().execNative(QStringLiteral("INSERT INTO t VALUES ('x')"), {}),
                     DatabaseError);
        // PQTRANS_INTRANS rather than PQTRANS_INERROR shows the failed insert was confined, so the
        // host can still commit.
        EXPECT_EQ(PQtransactionStatus(host.conn), PQTRANS_INTRANS);
        // count runs on m_db, a separate session, which cannot see the host's uncommitted rows.
        EXPECT_EQ(count("t"), 0);  // nothing committed behind the host's back
        // Closing lib releases the connection; the status check after this scope shows it stays
        // open.
        lib.close();
    }
    ASSERT_EQ(PQstatus(host.conn), CONNECTION_OK);
    host.exec("COMMIT");
    // The host's commit brings rows 1 and 2; the failed 'x' insert added nothing.
    EXPECT_EQ(count("t"), 2);
    // Our prepared statements were not left in the host's session.
    PGresult* r = PQexec(host.conn, "SELECT count(*) FROM pg_prepared_statements");
    EXPECT_STREQ(PQgetvalue(r, 0, 0), "0");
    PQclear(r);
}

// A statement that asks for one plan gets it from its first run; the others keep the session's
// own way of planning, and a host's session gets its setting back when the layer lets it go.
TEST_F(PgBackendTest, GenericPlanIsChosenPerStatement) {
    native(QStringLiteral("CREATE TABLE t (i int PRIMARY KEY, s text)"));
    HostSession host(conninfo());
    // The host chooses custom plans; the library must put this back after its own statements.
    host.exec("SET plan_cache_mode = force_custom_plan");
    const auto show = [&] {
        PGresult* r = PQexec(host.conn, "SHOW plan_cache_mode");
        const QByteArray mode = PQgetvalue(r, 0, 0);
        PQclear(r);
        return mode;
    };
    // Returns the "generic/custom" execution counts of the single prepared statement whose text
    // contains the fragment, or "none" when zero or several match.
    const auto plans = [&](const char* text) {
        PGresult* r =
            PQexec(host.conn, (QByteArray("SELECT generic_plans, custom_plans FROM "
                                          "pg_prepared_statements WHERE statement LIKE '%") +
                               text + "%'")
                                  .constData());
        const QByteArray out = PQntuples(r) == 1
                                   ? QByteArray(PQgetvalue(r, 0, 0)) + '/' + PQgetvalue(r, 0, 1)
                                   : QByteArray("none");
        PQclear(r);
        return out;
    };
    {
        db::Database lib(QStringLiteral("pg_plan_test"));
        lib.setHandle(host.handle());
        // Each pass runs the generic statement and then a plain one, so the setting flips both
        // ways three times.
        for (int i = 0; i < 3; ++i) {
            lib.execute(QStringLiteral("SELECT s FROM t WHERE i = :I"), {{"I", i}},
                        db::Plan::Generic);
            EXPECT_EQ(show(), "force_generic_plan");
            lib.execute(QStringLiteral("SELECT i FROM t WHERE s = :S"), {{"S", "x"}});
            EXPECT_EQ(show(), "force_custom_plan");
        }
        // All three runs of the generic statement used a generic plan, and the plain statement
        // used three custom plans.
        EXPECT_EQ(plans("WHERE i ="), "3/0");
        EXPECT_EQ(plans("WHERE s ="), "0/3");
        // A rolled-back transaction undoes a setting made in it: it is made again.
        lib.execute(QStringLiteral("SELECT s FROM t WHERE i = :I"), {{"I", 1}}, db::Plan::Generic);
        {
            // tx is destroyed without a commit, so it rolls back and takes the SET made inside it
            // with it.
            db::Database::Transaction tx(lib);
            lib.execute(QStringLiteral("SELECT i FROM t WHERE s = :S"), {{"S", "x"}});
            EXPECT_EQ(show(), "force_custom_plan");
        }
        // The rollback restored the generic setting made before tx, although the library last
        // asked for custom.
        EXPECT_EQ(show(), "force_generic_plan");
        // The next plain statement must set custom again rather than trust its remembered state.
        lib.execute(QStringLiteral("SELECT i FROM t WHERE s = :S"), {{"S", "x"}});
        EXPECT_EQ(show(), "force_custom_plan");
        // Leaves the session in generic mode so that close has something to restore.
        lib.execute(QStringLiteral("SELECT s FROM t WHERE i = :I"), {{"I", 2}}, db::Plan::Generic);
        lib.close();
    }
    // Close put back the host's own force_custom_plan.
    EXPECT_EQ(show(), "force_custom_plan");
}

TEST_F(PgBackendTest, AdoptionRefusesABrokenSession) {
    // No socket exists in that folder, so this connection is dead from the start.
    PGconn* dead = PQconnectdb("host=/nonexistent-folder dbname=x");
    PgBackend b;
    EXPECT_THROW(b.adopt(NativeHandle{NativeHandle::kMagic, NativeHandle::Postgres, dead}),
                 ConnectionError);
    // Adoption refused the connection, so the test still owns it and frees it.
    PQfinish(dead);
}

}  // namespace
