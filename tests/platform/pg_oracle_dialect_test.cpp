// The Oracle dialect on a private PostgreSQL server: the same function table as on SQLite,
// the PostgreSQL rewrite rules, sequences, blocks, SET ROLE and the clock offset.
#include <gtest/gtest.h>

#include <QDateTime>

#include "platform/db/oracle/program.h"
#include "platform/db/pg/dialect_functions.h"
#include "platform/db/pg/pg_backend.h"
#include "platform/db/pg/plant_settings.h"
#include "platform/errors.h"
#include "platform/oracle_function_cases.h"
#include "support/pg_server.h"

using db::NamedValues;
using db::ResultSet;
using db::Value;

namespace {

// Passes nullptr as the third argument and keeps only the rewritten SQL of the translation's
// result.
QString translated(const QString& sql) {
    return db::oracle::translate(sql, db::oracle::Dialect::Postgres, nullptr).statement.sql;
}

// Named binds map without regard to case to $n in first-seen order, so :id and :ID both become $1
// and :b becomes $2. DUAL becomes a one-row subquery, package calls become
// schema.package__function(), '' becomes NULL, ROWNUM <= n becomes LIMIT n, and keywords are
// uppercased.
TEST(PgOracleTranslator, RewritesStatementsByThePostgresRules) {
    struct Case {
        const char* oracle;
        const char* pg;
    } cases[] = {
        {"select * from korva_pec.registro_abate r where r.id = :id and r.x = :ID or r.y = :b",
         "SELECT * FROM korva_pec.registro_abate r WHERE r.id = $1 AND r.x = $1 OR r.y = $2"},
        {"select korva_pec.sq_carcaca.nextval from dual",
         "SELECT nextval('korva_pec.sq_carcaca') FROM (SELECT 'X' AS DUMMY) \"DUAL\""},
        {"select KORVA.PKG_KORVA.Get_Empresa from dual d",
         "SELECT korva.pkg_korva__get_empresa() FROM (SELECT 'X' AS DUMMY) d"},
        {"select KORVA.pkg_erro.mensagem_erro(:1) m from dual d",
         "SELECT korva.pkg_erro__mensagem_erro($1) m FROM (SELECT 'X' AS DUMMY) d"},
        {"select nvl(a, 0) from t", "SELECT COALESCE(a, 0) FROM t"},
        {"select round(a, 2) from t", "SELECT round((a)::numeric, (2)::int) FROM t"},
        {"select rpad(a, 3) from t", "SELECT NULLIF(rpad(ora_to_char(a), (3)::int), '') FROM t"},
        {"select a from t where rownum <= 5 and b = 1", "SELECT a FROM t WHERE b = 1 LIMIT 5"},
        {"select a from t order by a", "SELECT a FROM t ORDER BY a"},
        {"select to_char(d, 'dd/mm/yyyy hh24:mi:ss') from t",
         "SELECT to_char(d, 'dd/mm/yyyy hh24:mi:ss') FROM t"},
        {"select a from t where a like 'x%'", "SELECT a FROM t WHERE a LIKE 'x%'"},
        {"update korva.config_korva set nome = '' where id = 1",
         "UPDATE korva.config_korva SET nome = NULL WHERE id = 1"},
    };
    // Each failure names the Oracle text that produced it.
    for (const auto& c : cases)
        EXPECT_EQ(translated(QString::fromUtf8(c.oracle)).toStdString(), c.pg) << c.oracle;
    // PostgreSQL places an index in its table's schema and rejects a qualified index name, so the
    // prefix goes while the table keeps its own.
    EXPECT_EQ(translated(QStringLiteral("CREATE INDEX KORVA.IX_A ON KORVA.T (NAME)")).toStdString(),
              "CREATE INDEX IX_A ON KORVA.T (NAME)");
    // NUMBER maps to numeric, VARCHAR2 to varchar and DATE to timestamp(0), which holds whole
    // seconds; the default value is put in parentheses.
    EXPECT_EQ(
        translated(QStringLiteral("CREATE TABLE KORVA.T (ID NUMBER(10) PRIMARY KEY, P NUMBER(9,3), "
                                  "S VARCHAR2(20) DEFAULT 'x' NOT NULL, D DATE)"))
            .toStdString(),
        "CREATE TABLE KORVA.T (ID numeric(10) PRIMARY KEY, P numeric(9,3), S varchar(20) DEFAULT "
        "('x') NOT NULL, D timestamp(0))");
}

class PgOracleDialect : public PgDatabaseTest {
  protected:
    void SetUp() override {
        PgDatabaseTest::SetUp();
        if (IsSkipped()) return;
        m_db.open(m_server->params(m_dbName));
        // Translated statements call these server-side functions, so they are installed before any
        // test runs Oracle text.
        db::pg::installDialectFunctions(m_db);
    }
    // execute translates the Oracle text and binds the named values.
    ResultSet run(const QString& sql, const NamedValues& v = {}) { return m_db.execute(sql, v); }
    // An empty result is recorded as a failure and answered with a null Value, so a loop over
    // cases can go on.
    Value one(const QString& sql, const NamedValues& v = {}) {
        const ResultSet rs = run(sql, v);
        EXPECT_FALSE(rs.rows.isEmpty()) << sql.toStdString();
        return rs.rows.isEmpty() ? Value() : rs.rows.first().first();
    }
    qint64 count(const QString& table) { return one("SELECT COUNT(*) FROM " + table).toLongLong(); }

    db::pg::PgBackend m_db;
};

TEST_F(PgOracleDialect, FunctionsFollowOracle) {
    // The cases are shared with the SQLite dialect, so both dialects must give the same text for
    // each expression.
    for (const auto& c : kOracleFunctionCases) {
        const QString expr = QString::fromUtf8(c.expr);
        try {
            const Value v = one(QStringLiteral("SELECT %1 X FROM DUAL").arg(expr));
            // A null result is shown as <null>, so it is told apart from an empty string in the
            // expected text.
            const QString text = v.isNull() ? QStringLiteral("<null>") : db::valueToString(v);
            EXPECT_EQ(text.toStdString(), c.expected) << c.expr;
        } catch (const DatabaseError& e) {
            // A server error fails only this case, and the loop goes on to the next.
            ADD_FAILURE() << c.expr << ": " << e.message().toStdString();
        }
    }
    // Oracle raises on division by zero, so the translation must not turn it into null.
    EXPECT_THROW(run(QStringLiteral("SELECT 1 / 0 FROM DUAL")), DatabaseError);
}

// Each construct gives Oracle's result or an Oracle error naming it, never another answer.
TEST_F(PgOracleDialect, NeverAnswersOtherwiseThanOracle) {
    // Some table cases live in the korva_pec schema, which must exist first.
    m_db.execNative(QStringLiteral("CREATE SCHEMA korva_pec"), {});
    const QStringList wrong = strictMismatchesOfEveryTable(
        [&](const QString& sql, const NamedValues& values) { return run(sql, values); });
    EXPECT_TRUE(wrong.isEmpty()) << wrong.join(u'\n').toStdString();
}

// After the plant's SET_NLS_PARAMETERS a date is written and read day first.
TEST_F(PgOracleDialect, TheSessionsDateFormatConvertsDatesAndTexts) {
    // With false both settings hold for the whole session, not just the current transaction; DMY
    // makes the server read 02/03/2024 as the second of March.
    m_db.execNative(QStringLiteral("SELECT set_config('pesagem.nls_date_format', 'DD/MM/YYYY', "
                                   "false), set_config('DateStyle', 'ISO, DMY', false)"),
                    {});
    // TO_CHAR without a format uses the session's format: 15/03/2024.
    EXPECT_EQ(one(QStringLiteral("SELECT TO_CHAR(DATE '2024-03-15') FROM DUAL")).toString(),
              u"15/03/2024");
    EXPECT_EQ(one(QStringLiteral("SELECT 'Abate ' || DATE '2024-03-15' FROM DUAL")).toString(),
              u"Abate 15/03/2024");
    run(QStringLiteral("CREATE TABLE D (D DATE, T VARCHAR2(20))"));
    run(QStringLiteral("INSERT INTO D (D, T) VALUES (DATE '2024-03-02', '02/03/2024')"));
    // The text is read as a date in day-first order, which matches the stored 2 March.
    EXPECT_EQ(one(QStringLiteral("SELECT COUNT(*) FROM D WHERE D = '02/03/2024'")).toLongLong(), 1);
    EXPECT_EQ(one(QStringLiteral("SELECT COUNT(*) FROM D WHERE T = '02/03/2024'")).toLongLong(), 1);
    // TO_DATE without a format also reads by the session's format, giving midnight of 2 March.
    EXPECT_EQ(one(QStringLiteral("SELECT TO_DATE('02/03/2024') FROM DUAL")).toDateTime(),
              QDateTime(QDate(2024, 3, 2), QTime(0, 0)));
    run(QStringLiteral("CREATE TABLE TXT (T VARCHAR2(10), N NUMBER(9,3))"));
    // Oracle writes 0.5 as .5 when a number becomes text, both when stored into the VARCHAR2
    // column and when the NUMBER is concatenated.
    run(QStringLiteral("INSERT INTO TXT (T, N) VALUES (:T, :N)"), {{"T", 0.5}, {"N", 0.5}});
    EXPECT_EQ(one(QStringLiteral("SELECT T || '|' || N FROM TXT")).toString(), u".5|.5");
}

TEST_F(PgOracleDialect, ColumnsKeepTheirOracleTypes) {
    // The first callback runs a statement and the second reads one value back as text; mismatches
    // come back as descriptions.
    const QStringList wrong =
        storeCaseMismatches([&](const QString& sql) { run(sql); },
                            [&](const QString& sql) { return db::valueToString(one(sql)); });
    EXPECT_TRUE(wrong.isEmpty()) << wrong.join(u'\n').toStdString();
}

TEST_F(PgOracleDialect, CommitInsideABlockCommitsTheSession) {
    run(QStringLiteral("CREATE TABLE B (ID NUMBER(5))"));
    m_db.begin();
    run(QStringLiteral("INSERT INTO B (ID) VALUES (1)"));
    // COMMIT inside the block commits the whole session, row 1 included, so the rollback finds
    // nothing to undo and the count is 2.
    run(QStringLiteral("BEGIN INSERT INTO B (ID) VALUES (2); COMMIT; END;"));
    m_db.rollback();
    EXPECT_EQ(count(QStringLiteral("B")), 2);
    m_db.begin();
    // Without a COMMIT the block's row stays in the open transaction, and the rollback removes it.
    run(QStringLiteral("BEGIN INSERT INTO B (ID) VALUES (3); END;"));
    m_db.rollback();
    EXPECT_EQ(count(QStringLiteral("B")), 2);
}

TEST_F(PgOracleDialect, TablesSequencesAndParametersFromOracleText) {
    m_db.execNative(QStringLiteral("CREATE SCHEMA korva_pec"), {});
    run(
        QStringLiteral("CREATE TABLE KORVA_PEC.T (ID NUMBER(10) PRIMARY KEY, PESO NUMBER(9,3), "
                       "NOME VARCHAR2(20), DATA DATE DEFAULT SYSDATE)"));
    // The sequence starts at 10 and steps by 5, so the two rows get ids 10 and 15.
    run(QStringLiteral("CREATE SEQUENCE KORVA_PEC.SQ_T START WITH 10 INCREMENT BY 5 NOCACHE"));
    for (int k = 0; k < 2; ++k)
        run(QStringLiteral(
                "INSERT INTO KORVA_PEC.T (ID, PESO, NOME) VALUES (KORVA_PEC.SQ_T.NEXTVAL, "
                ":PESO, :NOME)"),
            {{QStringLiteral("PESO"), Value(120.5)}, {QStringLiteral("NOME"), Value(QString())}});
    const ResultSet rs =
        run(QStringLiteral("SELECT ID, PESO, NOME, DATA FROM KORVA_PEC.T ORDER BY ID"));
    ASSERT_EQ(rs.rows.size(), 2);
    EXPECT_EQ(rs.rows[0][0].toLongLong(), 10);
    EXPECT_EQ(rs.rows[1][0].toLongLong(), 15);
    EXPECT_EQ(rs.columns[0].type, db::FieldType::Integer);
    EXPECT_EQ(rs.columns[1].type, db::FieldType::Float);
    EXPECT_TRUE(rs.rows[0][2].isNull());  // '' is null
    // DATA was filled by its SYSDATE default with the current time, to within five seconds.
    EXPECT_LE(qAbs(rs.rows[0][3].toDateTime().secsTo(QDateTime::currentDateTime())), 5);
}

TEST_F(PgOracleDialect, BlockCommitsAsAWholeOrNotAtAll) {
    run(QStringLiteral("CREATE TABLE T (ID NUMBER(5) PRIMARY KEY, N NUMBER(5))"));
    run(QStringLiteral("INSERT INTO T VALUES (1, 0)"));
    const QString block = QStringLiteral(
        "BEGIN UPDATE T SET N = N + 1 WHERE ID = :ID; IF SQL%ROWCOUNT = 0 THEN "
        "INSERT INTO T VALUES (:ID, 1); END IF; INSERT INTO T VALUES (:DUP, 0); COMMIT; END;");
    // With ID 2 the UPDATE touches no row, so the block inserts (2,1) and then (3,0), leaving rows
    // 1, 2 and 3.
    run(block,
        {{QStringLiteral("ID"), Value(qint64(2))}, {QStringLiteral("DUP"), Value(qint64(3))}});
    EXPECT_EQ(count(QStringLiteral("T")), 3);
    // The second statement fails: the first one's change goes too.
    EXPECT_THROW(run(block, {{QStringLiteral("ID"), Value(qint64(1))},
                             {QStringLiteral("DUP"), Value(qint64(3))}}),
                 DatabaseError);
    // The second run set row 1 to N=1 and then failed on the duplicate id 3; reading 0 shows the
    // update was undone together with it.
    EXPECT_EQ(one(QStringLiteral("SELECT N FROM T WHERE ID = 1")).toLongLong(), 0);
}

TEST_F(PgOracleDialect, SetRoleChecksTheStoredHashAndSysdateTakesTheOffset) {
    m_db.execNative(QStringLiteral("CREATE SCHEMA korva"), {});
    const QString setRole = QStringLiteral("SET ROLE KORVA_USER IDENTIFIED BY :PW");
    // No password has been stored yet, so SET ROLE is refused.
    EXPECT_THROW(run(setRole, {{QStringLiteral("PW"), Value(QStringLiteral("x"))}}), DatabaseError);
    // Stores a hash for the role in korva.pesagem_role, whose schema was created above.
    db::pg::setRolePassword(m_db, QStringLiteral("KORVA_USER"), QStringLiteral("right one"));
    EXPECT_NO_THROW(run(setRole, {{QStringLiteral("PW"), Value(QStringLiteral("right one"))}}));
    try {
        run(setRole, {{QStringLiteral("PW"), Value(QStringLiteral("wrong"))}});
        ADD_FAILURE() << "wrong password accepted";
    } catch (const DatabaseError& e) {
        // ORA-01979 is the answer for a wrong role password, and the message must not echo the
        // password that was tried.
        EXPECT_TRUE(e.message().contains(u"ORA-01979"));
        EXPECT_FALSE(e.message().contains(u"wrong"));
    }
    const ResultSet stored =
        m_db.execNative(QStringLiteral("SELECT hash FROM korva.pesagem_role"), {});
    // The stored value is not the plain password.
    EXPECT_FALSE(db::valueToString(stored.rows[0][0]).contains(u"right"));

    // Shifts SYSDATE by 3600 seconds; the checks allow 5 seconds of drift.
    db::pg::setClockOffset(m_db, 3600);
    const QDateTime now = QDateTime::currentDateTime();
    EXPECT_NEAR(now.secsTo(one(QStringLiteral("SELECT SYSDATE FROM DUAL")).toDateTime()), 3600, 5);
    // A new session of the same database reads the setting too.
    db::pg::PgBackend other;
    // A second session on the same database sees the offset, so the setting does not live only in
    // the session that made it.
    other.open(m_server->params(m_dbName));
    const Value later = other.execute(QStringLiteral("SELECT SYSDATE FROM DUAL"), {}).rows[0][0];
    EXPECT_NEAR(now.secsTo(later.toDateTime()), 3600, 5);
}

}  // namespace
