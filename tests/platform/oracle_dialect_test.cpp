// The Oracle dialect on a real SQLite file: translation rules, registered functions, the block
// runner and the dictionary tables.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <QDateTime>
#include <QTemporaryDir>

#include "platform/db/oracle/program.h"
#include "platform/db/sqlite/catalog.h"
#include "platform/db/sqlite/sqlite_backend.h"
#include "platform/errors.h"
#include "platform/oracle_function_cases.h"

using db::NamedValues;
using db::ResultSet;
using db::Value;
using db::sqlite::SqliteBackend;

namespace {

// Each test gets a new database file in its own temporary directory, so tables, sequences and
// routines from one test never reach another. A second SqliteBackend can open the same m_path to
// act as another session on the same data.
class OracleDialect : public ::testing::Test {
  protected:
    void SetUp() override {
        // ASSERT in SetUp ends the test at once if the directory could not be made, instead of
        // letting every later statement fail against an invalid path.
        ASSERT_TRUE(m_dir.isValid());
        m_path = m_dir.filePath(QStringLiteral("plant.db"));
        // openCreating is given a connection string naming the file. Later sessions in the tests
        // call open() with the same string to reach the database this one created.
        m_db.openCreating({QStringLiteral("DATABASE NAME=") + m_path});
    }

    // Exceptions from execute pass straight through, so a statement expected to fail must go
    // through error() instead.
    ResultSet run(const QString& sql, const NamedValues& v = {}) { return m_db.execute(sql, v); }
    // Reads column 0 of row 0. An empty result records a non-fatal failure that names the SQL and
    // returns a null Value, so the test goes on and reports the bad comparison instead of crashing
    // on rows.first().
    Value one(const QString& sql, const NamedValues& v = {}) {
        const ResultSet rs = run(sql, v);
        EXPECT_FALSE(rs.rows.isEmpty()) << sql.toStdString();
        return rs.rows.isEmpty() ? Value() : rs.rows.first().first();
    }
    // Only DatabaseError is caught; any other exception escapes and fails the test. The "<no
    // error>" marker lets callers use EXPECT_NE to demand a failure without fixing its text.
    QString error(const QString& sql, const NamedValues& v = {}) {
        try {
            run(sql, v);
        } catch (const DatabaseError& e) {
            return e.message();
        }
        return QStringLiteral("<no error>");
    }
    // The table name is pasted into the SQL unquoted. It is given in Oracle form such as KORVA.B
    // and goes through the same translation as any other statement.
    qint64 count(const QString& table) { return one("SELECT COUNT(*) FROM " + table).toLongLong(); }

    // Members are destroyed in reverse order of declaration, so m_db is torn down before m_dir
    // deletes the directory that holds the database file.
    QTemporaryDir m_dir;
    QString m_path;
    SqliteBackend m_db;
};

QString translated(const QString& sql) {
    // Calls the translator directly for the Sqlite dialect with a null third argument and keeps
    // only the rewritten SQL text; no database is involved.
    return db::oracle::translate(sql, db::oracle::Dialect::Sqlite, nullptr).statement.sql;
}

TEST(OracleTranslator, RewritesStatementsByTheRules) {
    // Each case pairs an Oracle statement with the exact SQLite text expected. A schema-qualified
    // table becomes one quoted name. When it has no alias it gets the bare table name as one, so
    // REGISTRO_ABATE.ID still resolves. Binds are numbered by first appearance without regard to
    // case: :A and :a share ?1, and :b is ?2. A numeric literal compared with a column is cast to
    // NUMERIC, while a bind or a text literal is left alone.
    struct Case {
        const char* oracle;
        const char* sqlite;
    } cases[] = {
        {"select * from korva_pec.registro_abate r where r.id = :id",
         "SELECT * FROM \"KORVA_PEC.REGISTRO_ABATE\" r WHERE r.id = ?1"},
        {"SELECT REGISTRO_ABATE.ID FROM KORVA_PEC.REGISTRO_ABATE",
         "SELECT REGISTRO_ABATE.ID FROM \"KORVA_PEC.REGISTRO_ABATE\" \"REGISTRO_ABATE\""},
        {"delete korva.korva_session where name like '*BDE*%'",
         "DELETE FROM \"KORVA.KORVA_SESSION\" AS \"KORVA_SESSION\" WHERE ora_like(name, '*BDE*%')"},
        {"SELECT SYSDATE \"Data\" FROM DUAL",
         "SELECT ora_sysdate() \"Data\" FROM (SELECT 'X' AS DUMMY) \"DUAL\""},
        {"select a from t where x = :A and y = :a or z = :b",
         "SELECT a FROM t WHERE x = ?1 AND y = ?1 OR z = ?2"},
        {"select to_char(d, 'hh24:mi:ss') from t", "SELECT ora_to_char(d, 'hh24:mi:ss') FROM t"},
        {"select a from t order by a, b desc",
         "SELECT a FROM t ORDER BY a NULLS LAST, b DESC NULLS FIRST"},
        {"select a from t where rownum <= 5 and b = 1",
         "SELECT a FROM t WHERE b = CAST(1 AS NUMERIC) LIMIT 5"},
        {"select a from t where ROWNUM = 1", "SELECT a FROM t LIMIT 1"},
        {"select nvl(a, '') from t", "SELECT COALESCE(a, NULL) FROM t"},
        {"select a || b || 'x' from t", "SELECT ora_concat(a, b, 'x') FROM t"},
        {"select a - b * c / 2 + 1 from t",
         "SELECT ora_add(ora_sub(a, ora_div(ora_mul(b, c), 2)), 1) FROM t"},
        {"select -a from t", "SELECT -a FROM t"},
        {"insert into korva_pec.seq_t (id, id2) values (korva_pec.sq_carcaca_pesagem.nextval, "
         "korva_pec.sq_carcaca_pesagem.nextval)",
         "INSERT INTO \"KORVA_PEC.SEQ_T\" (id, id2) VALUES "
         "(ora_nextval('KORVA_PEC.SQ_CARCACA_PESAGEM'), "
         "ora_currval('KORVA_PEC.SQ_CARCACA_PESAGEM'))"},
        {"update korva_pec.t set a = 1 where t.b = 2",
         "UPDATE \"KORVA_PEC.T\" AS \"T\" SET a = 1 WHERE t.b = CAST(2 AS NUMERIC)"},
        {"select a from t where c = :c and :d < c and 'x' = c",
         "SELECT a FROM t WHERE c = ?1 AND ?2 < c AND 'x' = c"},
        {"select a from (select a from t order by a) where rownum <= 1",
         "SELECT a FROM (SELECT a FROM t ORDER BY a NULLS LAST) LIMIT 1"},
    };
    // The check is on exact text, so any change in spacing, keyword case or quoting in the
    // translator's output fails here. The streamed Oracle statement identifies the failing case.
    for (const auto& c : cases)
        EXPECT_EQ(translated(QString::fromUtf8(c.oracle)).toStdString(), c.sqlite) << c.oracle;
}

TEST(OracleTranslator, RefusesWhatItCannotCarry) {
    // Every statement must be refused with a message that starts with the unsupported-construct
    // prefix. Compare the ROWNUM cases here, with ORDER BY or COUNT at the same level, against the
    // accepted case where the ORDER BY sits inside a subquery.
    const char* cases[] = {
        "select a from t connect by prior a = b",
        "select a from t, u where t.a = u.b(+)",
        "select a from t where rownum <= 3 order by a",
        "select count(*) from t where rownum <= 3",
        "select a from t for update",
        "DECLARE TYPE t IS TABLE OF NUMBER; BEGIN NULL; END;",
        "DECLARE x BOOLEAN; BEGIN NULL; END;",
        "DECLARE CURSOR c IS SELECT 1 FROM DUAL; BEGIN OPEN c; END;",
        "BEGIN CASE WHEN 1 = 1 THEN NULL; END CASE; END;",
        "DECLARE r KORVA.T%ROWTYPE; BEGIN NULL; END;",
        "BEGIN <<fim>> NULL; END;",
        "MERGE INTO t USING u ON (1 = 1)",
        "CREATE TABLE t (c CHAR(5))",
    };
    for (const char* sql : cases) {
        // ADD_FAILURE runs only when translation returned normally. An exception of another type
        // is not caught and ends the test.
        try {
            translated(QString::fromUtf8(sql));
            ADD_FAILURE() << "accepted: " << sql;
        } catch (const DatabaseError& e) {
            EXPECT_TRUE(e.message().startsWith(u"unsupported Oracle construct"))
                << sql << ": " << e.message().toStdString();
        }
    }
}

TEST_F(OracleDialect, FunctionsFollowOracle) {
    // Each row of kOracleFunctionCases is wrapped as SELECT expr X FROM DUAL and rendered by
    // valueToString. A SQL NULL becomes "<null>", so expected NULLs can be written as text in the
    // table.
    for (const auto& c : kOracleFunctionCases) {
        const Value v = one(QStringLiteral("SELECT %1 X FROM DUAL").arg(QString::fromUtf8(c.expr)));
        const QString text = v.isNull() ? QStringLiteral("<null>") : db::valueToString(v);
        EXPECT_EQ(text.toStdString(), c.expected) << c.expr;
    }
    // Division by zero and an unreadable number must fail with Oracle's codes. contains() is used,
    // so the rest of the message may vary.
    EXPECT_TRUE(error(QStringLiteral("SELECT 1 / 0 FROM DUAL")).contains(u"ORA-01476"));
    EXPECT_TRUE(error(QStringLiteral("SELECT TO_NUMBER('x1') FROM DUAL")).contains(u"ORA-01722"));
}

// Each construct gives Oracle's result or an Oracle error naming it, never another answer.
TEST_F(OracleDialect, NeverAnswersOtherwiseThanOracle) {
    // The callback runs each generated statement with its values through this fixture's session.
    // The helper returns one text per mismatch, and the whole list is printed when it is not
    // empty.
    const QStringList wrong = strictMismatchesOfEveryTable(
        [&](const QString& sql, const NamedValues& values) { return run(sql, values); });
    EXPECT_TRUE(wrong.isEmpty()) << wrong.join(u'\n').toStdString();
}

// Oracle reads dates by its models, with an error that names what is wrong.
TEST_F(OracleDialect, DateModelsReadAndFailAsOracle) {
    // Each case gives an input, a model and the expected prefix: an Oracle error code, or the date
    // as valueToString prints it. Worked examples: "2024 075" under YYYY DDD is day 75 of 2024,
    // which is 31 + 29 days into the year plus 15, so 15 March. "50829" under SSSSS is 14 h (50400
    // s) + 7 min (420 s) + 9 s, giving 14:07:09. Fields the model names but the text lacks read as
    // zero.
    struct Case {
        const char* text;
        const char* model;
        const char* expected;
    } cases[] = {
        {"32/01/2024", "DD/MM/YYYY", "ORA-01847"},
        {"30/02/2024", "DD/MM/YYYY", "ORA-01839"},
        {"15/13/2024", "DD/MM/YYYY", "ORA-01843"},
        {"15/03/2024 24:00", "DD/MM/YYYY HH24:MI", "ORA-01850"},
        {"15/03/2024 10:60", "DD/MM/YYYY HH24:MI", "ORA-01851"},
        {"15/03/2024 13:00", "DD/MM/YYYY HH:MI", "ORA-01849"},
        {"15/xx/2024", "DD/MM/YYYY", "ORA-01858"},
        {"15/03/2024 x", "DD/MM/YYYY", "ORA-01830"},
        {"15/03/2024", "DD/MM/YYYY HH24:MI:SS", "2024-03-15 00:00:00"},
        {"15 de abc", "DD \"de\" MONTH", "ORA-01843"},
        {"15-Mar-2024", "DD-MON-YYYY", "2024-03-15 00:00:00"},
        {"2024 075", "YYYY DDD", "2024-03-15 00:00:00"},
        {"15/03/2024 50829", "DD/MM/YYYY SSSSS", "2024-03-15 14:07:09"},
    };
    for (const Case& c : cases) {
        // A success and an error both end up in got, so one startsWith check covers both kinds of
        // expected result.
        QString got;
        try {
            got = db::valueToString(
                one(QStringLiteral("SELECT TO_DATE('%1', '%2') FROM DUAL")
                        .arg(QString::fromUtf8(c.text),
                             QString::fromUtf8(c.model).replace(u'\'', QStringLiteral("''")))));
        } catch (const DatabaseError& e) {
            got = e.message();
        }
        // startsWith lets an error message carry detail after its code.
        EXPECT_TRUE(got.startsWith(QString::fromUtf8(c.expected)))
            << c.text << " / " << c.model << ": " << got.toStdString();
    }
}

// After the plant's SET_NLS_PARAMETERS a date is written and read day first.
TEST_F(OracleDialect, TheSessionsDateFormatConvertsDatesAndTexts) {
    // Sets the session's date format. TO_CHAR and TO_DATE without a model, and a date meeting
    // text, then all use DD/MM/YYYY. So '02/03/2024' means 2 March, the day inserted below.
    run(QStringLiteral("SELECT ora_session_set('NLS_DATE_FORMAT', 'DD/MM/YYYY') FROM DUAL"));
    EXPECT_EQ(one(QStringLiteral("SELECT TO_CHAR(DATE '2024-03-15') FROM DUAL")).toString(),
              u"15/03/2024");
    EXPECT_EQ(one(QStringLiteral("SELECT 'Abate ' || DATE '2024-03-15' FROM DUAL")).toString(),
              u"Abate 15/03/2024");
    run(QStringLiteral("CREATE TABLE KORVA.D (D DATE, T VARCHAR2(20))"));
    run(QStringLiteral("INSERT INTO KORVA.D (D, T) VALUES (DATE '2024-03-02', '02/03/2024')"));
    // D is a DATE, so the text is read as a date in the session format. T is VARCHAR2, so the same
    // literal is compared as text. Both counts are 1.
    EXPECT_EQ(
        one(QStringLiteral("SELECT COUNT(*) FROM KORVA.D WHERE D = '02/03/2024'")).toLongLong(), 1);
    EXPECT_EQ(
        one(QStringLiteral("SELECT COUNT(*) FROM KORVA.D WHERE T = '02/03/2024'")).toLongLong(), 1);
    EXPECT_EQ(one(QStringLiteral("SELECT TO_DATE('02/03/2024') FROM DUAL")).toDateTime(),
              QDateTime(QDate(2024, 3, 2), QTime(0, 0)));
    // Bound numbers written into a text column are Oracle's text of them.
    run(QStringLiteral("CREATE TABLE KORVA.TXT (T VARCHAR2(10), N NUMBER(9,3))"));
    // A bound double 0.5 is stored in the VARCHAR2 column as ".5". The NUMBER column, when
    // concatenated, also gives ".5", without a leading zero.
    run(QStringLiteral("INSERT INTO KORVA.TXT (T, N) VALUES (:T, :N)"), {{"T", 0.5}, {"N", 0.5}});
    EXPECT_EQ(one(QStringLiteral("SELECT T || '|' || N FROM KORVA.TXT")).toString(), u".5|.5");
}

TEST_F(OracleDialect, TablesFromOracleDdlKeepTypesAndDates) {
    // Oracle DDL with precision and scale, a SYSDATE default, a named primary key constraint and a
    // schema-qualified index must all be accepted.
    run(
        QStringLiteral("CREATE TABLE KORVA_PEC.CARCACA (ID NUMBER(10) NOT NULL, PESO NUMBER(10,2) "
                       "DEFAULT 0, NOME VARCHAR2(40), DATA DATE DEFAULT SYSDATE, "
                       "CONSTRAINT PK_CARCACA PRIMARY KEY (ID))"));
    run(QStringLiteral("CREATE INDEX KORVA_PEC.IX_CARCACA_DATA ON KORVA_PEC.CARCACA (DATA)"));
    const QDateTime when(QDate(2024, 3, 5), QTime(8, 30, 0));
    // Binds are written in lower case but their keys are upper case, so names are matched without
    // regard to case. A null QString bound to NOME reads back as NULL.
    run(QStringLiteral("INSERT INTO korva_pec.carcaca (ID, PESO, NOME, DATA) VALUES (:id, :peso, "
                       ":nome, :data)"),
        {{"ID", 1}, {"PESO", 250.5}, {"NOME", QString()}, {"DATA", when}});
    // Row 2 takes its defaults: PESO 0 and DATA from SYSDATE. The filter from midnight of 5 March
    // 2024 keeps it too, so two rows come back.
    run(QStringLiteral("INSERT INTO KORVA_PEC.CARCACA (ID) VALUES (2)"));
    const ResultSet rs =
        run(QStringLiteral(
                "SELECT ID, PESO, NOME, DATA FROM KORVA_PEC.CARCACA WHERE DATA >= :d ORDER BY ID"),
            {{"D", QDateTime(QDate(2024, 3, 5), QTime(0, 0))}});
    ASSERT_EQ(rs.rows.size(), 2);
    EXPECT_EQ(rs.rows[0][1].toDouble(), 250.5);
    EXPECT_TRUE(rs.rows[0][2].isNull());
    EXPECT_EQ(rs.rows[0][3].toDateTime(), when);
    // The DATE column reads as QDateTime whether its value came from a bound QDateTime or from the
    // SYSDATE default.
    EXPECT_EQ(rs.rows[1][1].typeId(), QMetaType::Double);  // NUMBER(10,2) default 0 reads as real
    EXPECT_EQ(rs.rows[1][3].typeId(), QMetaType::QDateTime);

    // TRUNC drops row 1's 08:30 so it equals the TO_DATE result. Row 2 holds the time of the run,
    // so the count is 1.
    EXPECT_EQ(one(QStringLiteral("SELECT COUNT(*) FROM KORVA_PEC.CARCACA WHERE TRUNC(DATA) = "
                                 "TO_DATE('05/03/2024', 'dd/mm/yyyy')"))
                  .toLongLong(),
              1);
    // DROP INDEX and DROP TABLE take the schema-qualified names. Afterwards, reading the table
    // gives SQLite's "no such table" text, not an ORA code.
    run(QStringLiteral("DROP INDEX KORVA_PEC.IX_CARCACA_DATA"));
    run(QStringLiteral("DROP TABLE KORVA_PEC.CARCACA"));
    EXPECT_TRUE(
        error(QStringLiteral("SELECT * FROM KORVA_PEC.CARCACA")).contains(u"no such table"));
}

TEST_F(OracleDialect, NullsSortAsInOracleAndRownumLimits) {
    run(QStringLiteral("CREATE TABLE KORVA.T (A NUMBER(5), B VARCHAR2(5))"));
    // The rows are inserted as 2, NULL, 1, so insertion order differs from sorted order.
    run(QStringLiteral("INSERT INTO KORVA.T (A, B) VALUES (2, 'b')"));
    run(QStringLiteral("INSERT INTO KORVA.T (A, B) VALUES (NULL, 'n')"));
    run(QStringLiteral("INSERT INTO KORVA.T (A, B) VALUES (1, 'a')"));
    auto column = [&](const QString& sql) {
        QStringList out;
        for (const auto& row : run(sql).rows) out.append(db::valueToString(row[0]));
        return out.join(u',');
    };
    // Ascending puts the NULL row last (a,b,n) and descending puts it first (n,b,a). This is the
    // reverse of SQLite's own default, where NULL sorts lowest.
    EXPECT_EQ(column(QStringLiteral("SELECT B FROM KORVA.T ORDER BY A")), u"a,b,n");
    EXPECT_EQ(column(QStringLiteral("SELECT B FROM KORVA.T ORDER BY A DESC")), u"n,b,a");
    // With no ORDER BY only the count is checked, because which two rows come first is not fixed.
    EXPECT_EQ(run(QStringLiteral("SELECT B FROM KORVA.T WHERE ROWNUM <= 2")).rows.size(), 2);
    // Numbers are given in the subquery's order: DESC over the non-null rows gives b (A=2) and
    // then a (A=1).
    EXPECT_EQ(column(QStringLiteral("SELECT ROWNUM || '-' || B FROM (SELECT B FROM KORVA.T WHERE "
                                    "A IS NOT NULL ORDER BY A DESC)")),
              u"1-b,2-a");
    EXPECT_EQ(
        column(QStringLiteral("SELECT B FROM (SELECT B FROM KORVA.T ORDER BY A) WHERE ROWNUM = 1")),
        u"a");

    // A numbered list over an ordered subquery: numbers follow the subquery's order and are
    // whole numbers under the column's name, whether the runner or the engine numbers them.
    auto numbered = [&](const QString& sql) {
        // Builds a header of upper-cased column names joined by '|', then "number:value" for each
        // row. Every number must be a LongLong, not a real.
        const db::ResultSet rs = run(sql);
        QStringList out;
        for (const auto& c : rs.columns) out.append(c.name.toUpper());
        out = QStringList{out.join(u'|')};
        for (const auto& row : rs.rows) {
            EXPECT_EQ(row[0].typeId(), QMetaType::LongLong) << sql.toStdString();
            out.append(db::valueToString(row[0]) + u':' + db::valueToString(row[1]));
        }
        return out.join(u',');
    };
    // DESC in the subquery puts the NULL row first, so the rows are n, b, a numbered 1 to 3. Q.*
    // expands to the single column B.
    EXPECT_EQ(numbered(QStringLiteral("SELECT ROWNUM LINHA, Q.* FROM (SELECT B FROM KORVA.T "
                                      "ORDER BY A DESC) Q")),
              u"LINHA|B,1:n,2:b,3:a");
    // The outer ROWNUM <= 1 keeps the first row of the ascending subquery, which is 'a'. T.*
    // brings both B and A.
    EXPECT_EQ(numbered(QStringLiteral("SELECT ROWNUM AS N, T.* FROM (SELECT B, A FROM KORVA.T "
                                      "WHERE A > 0 ORDER BY A) T WHERE ROWNUM <= 1")),
              u"N|B|A,1:a");
    // Without an alias the column is named ROWNUM. The number is given after the A IS NOT NULL
    // filter, so 'b', inserted first, is row 1.
    EXPECT_EQ(numbered(QStringLiteral("SELECT ROWNUM, B FROM KORVA.T WHERE A IS NOT NULL AND "
                                      "ROWNUM <= 1")),
              u"ROWNUM|B,1:b");
    // ROWNUM * 2 stays a whole number: 1 and 2 become 2 and 4.
    EXPECT_EQ(numbered(QStringLiteral("SELECT ROWNUM * 2 D, B FROM KORVA.T WHERE A IS NOT NULL")),
              u"D|B,2:b,4:a");
    // UNION ALL branches are numbered in order: b (A=2 > 0), a (A=1), then n from the second
    // branch.
    EXPECT_EQ(numbered(QStringLiteral("SELECT ROWNUM, B FROM (SELECT B FROM KORVA.T WHERE A > 0 "
                                      "UNION ALL SELECT B FROM KORVA.T WHERE A IS NULL)")),
              u"ROWNUM|B,1:b,2:a,3:n");
    // 'b' is read first and gets 1, 'a' gets 2, and ORDER BY B then places a before b.
    EXPECT_EQ(numbered(QStringLiteral("SELECT ROWNUM, B FROM KORVA.T WHERE A IS NOT NULL "
                                      "ORDER BY B")),
              u"ROWNUM|B,2:a,1:b");  // Oracle numbers before it sorts
}

TEST_F(OracleDialect, SequencesCountFromTheirStart) {
    // START WITH 10 INCREMENT BY 5: the first NEXTVAL is 10 and the second is 15. CURRVAL repeats
    // 15 without advancing. The lower-case call shows sequence names match without regard to case.
    run(QStringLiteral(
        "CREATE SEQUENCE KORVA_PEC.SQ_CARCACA_PESAGEM START WITH 10 INCREMENT BY 5 NOCACHE"));
    EXPECT_EQ(
        one(QStringLiteral("SELECT KORVA_PEC.SQ_CARCACA_PESAGEM.NEXTVAL SEQUENCIAL FROM DUAL"))
            .toLongLong(),
        10);
    EXPECT_EQ(
        one(QStringLiteral("SELECT korva_pec.sq_carcaca_pesagem.nextval FROM dual")).toLongLong(),
        15);
    EXPECT_EQ(
        one(QStringLiteral("SELECT KORVA_PEC.SQ_CARCACA_PESAGEM.CURRVAL FROM DUAL")).toLongLong(),
        15);
    // An unknown sequence gives ORA-02289, and so does dropping a sequence a second time.
    EXPECT_TRUE(
        error(QStringLiteral("SELECT KORVA_PEC.SQ_NADA.NEXTVAL FROM DUAL")).contains(u"ORA-02289"));
    run(QStringLiteral("DROP SEQUENCE KORVA_PEC.SQ_CARCACA_PESAGEM"));
    EXPECT_TRUE(
        error(QStringLiteral("DROP SEQUENCE KORVA_PEC.SQ_CARCACA_PESAGEM")).contains(u"ORA-02289"));
}

// The session's company as the plant database keeps it: stored routines over per-connection state.
class WithRoutines : public OracleDialect {
  protected:
    void SetUp() override {
        // Stores four routines under package-qualified names. SET_EMPRESA keeps its argument under
        // the session key EMPRESA. GET_EMPRESA returns that value, or 1 while it is unset.
        // MENSAGEM_ERRO prefixes its text. SET_NLS_PARAMETERS does nothing. These bodies use their
        // parameters as :NAME binds.
        OracleDialect::SetUp();
        run(QStringLiteral(
            "CREATE OR REPLACE PROCEDURE KORVA.PKG_KORVA.SET_EMPRESA(P_EMPRESA IN NUMBER) AS\n"
            "BEGIN\n  SELECT ora_session_set('EMPRESA', :P_EMPRESA) FROM DUAL;\nEND;"));
        run(QStringLiteral(
            "CREATE OR REPLACE FUNCTION KORVA.PKG_KORVA.GET_EMPRESA RETURN NUMBER IS\n"
            "BEGIN RETURN NVL(ora_session_get('EMPRESA'), 1); END GET_EMPRESA;"));
        run(QStringLiteral(
            "CREATE OR REPLACE FUNCTION KORVA.PKG_ERRO.MENSAGEM_ERRO(P_TEXTO VARCHAR2) "
            "RETURN VARCHAR2 IS BEGIN RETURN 'Erro: ' || :P_TEXTO; END;"));
        run(QStringLiteral(
            "CREATE OR REPLACE PROCEDURE KORVA.SET_NLS_PARAMETERS IS BEGIN NULL; END;"));
    }
};

// The routines live in the database file, so a second backend on the same path can call them. The
// EMPRESA value stays with its connection: the other session sees the default 1, and its own 3
// leaves this session's 7 in place.
TEST_F(WithRoutines, SessionStateIsPerConnection) {
    run(QStringLiteral("BEGIN KORVA.SET_NLS_PARAMETERS; END;"));
    // The bind :empresa is matched to the key "EMPRESA", and the mixed-case Get_Empresa call
    // resolves to the stored GET_EMPRESA.
    run(QStringLiteral("BEGIN KORVA.PKG_KORVA.SET_EMPRESA(:empresa); END;"), {{"EMPRESA", 7}});
    EXPECT_EQ(
        one(QStringLiteral("select KORVA.PKG_KORVA.Get_Empresa EMPRESA from dual")).toLongLong(),
        7);
    // A bind named :1 is matched by the key "1", like any other name.
    EXPECT_EQ(one(QStringLiteral("select KORVA.pkg_erro.mensagem_erro(:1) mensagem from dual"),
                  {{"1", QStringLiteral("x")}})
                  .toString(),
              u"Erro: x");

    SqliteBackend other;
    other.open({QStringLiteral("DATABASE NAME=") + m_path});
    EXPECT_EQ(other.execute(QStringLiteral("select KORVA.PKG_KORVA.Get_Empresa from dual"), {})
                  .rows[0][0]
                  .toLongLong(),
              1);
    other.execute(QStringLiteral("BEGIN KORVA.PKG_KORVA.SET_EMPRESA(3); END;"), {});
    EXPECT_EQ(one(QStringLiteral("select KORVA.PKG_KORVA.Get_Empresa from dual")).toLongLong(), 7);

    // An unknown routine gives PLS-00201 and a wrong argument count gives PLS-00306.
    EXPECT_TRUE(
        error(QStringLiteral("BEGIN KORVA.PKG_KORVA.NADA(1); END;")).contains(u"PLS-00201"));
    EXPECT_TRUE(error(QStringLiteral("BEGIN KORVA.PKG_KORVA.SET_EMPRESA(1, 2); END;"))
                    .contains(u"PLS-00306"));
}

TEST_F(WithRoutines, FunctionsReadTheirParametersByName) {
    run(QStringLiteral("CREATE TABLE KORVA.F (ID NUMBER(5), P NUMBER(5))"));
    run(QStringLiteral("INSERT INTO KORVA.F (ID, P) VALUES (1, 10)"));
    // P is the parameter in the expression and the column inside the subquery, as in Oracle.
    run(
        QStringLiteral("CREATE OR REPLACE FUNCTION KORVA.PKG_T.DOBRO(P IN NUMBER) RETURN NUMBER "
                       "IS BEGIN RETURN P * 2 + NVL((SELECT MAX(F.P) FROM KORVA.F F WHERE "
                       "F.ID = 1), 0) + (SELECT MAX(P) FROM KORVA.F); END;"));
    // DOBRO(3) traced: P * 2 = 6. In both subqueries P is the column, and MAX over the one row is
    // 10 each time. So 6 + 10 + 10 = 26.
    EXPECT_EQ(one(QStringLiteral("SELECT KORVA.PKG_T.DOBRO(3) FROM DUAL")).toLongLong(), 26);
}

// A procedure's body in full PL/SQL: declarations, its parameters by their bare names, a
// handler, RETURN; a failure it does not handle undoes the caller's whole block.
TEST_F(WithRoutines, ProceduresRunTheirPlsqlBodies) {
    run(QStringLiteral("CREATE TABLE KORVA.LOTE (ID NUMBER(5) PRIMARY KEY, QTD NUMBER(5))"));
    run(QStringLiteral("INSERT INTO KORVA.LOTE (ID, QTD) VALUES (1, 0)"));
    run(QStringLiteral(
        "CREATE OR REPLACE PROCEDURE KORVA.PKG_LOTE.SOMA(P_ID IN NUMBER, P_QTD IN NUMBER) IS\n"
        "  v_atual KORVA.LOTE.QTD%TYPE;\n"
        "  e_cheio EXCEPTION;\n"
        "BEGIN\n"
        "  SELECT QTD INTO v_atual FROM KORVA.LOTE WHERE ID = P_ID;\n"
        "  IF v_atual + P_QTD > 10 THEN RAISE e_cheio; END IF;\n"
        "  IF P_QTD = 0 THEN RETURN; END IF;\n"
        "  UPDATE KORVA.LOTE SET QTD = v_atual + P_QTD WHERE ID = P_ID;\n"
        "EXCEPTION\n"
        "  WHEN NO_DATA_FOUND THEN\n"
        "    INSERT INTO KORVA.LOTE (ID, QTD) VALUES (P_ID, P_QTD);\n"
        "  WHEN e_cheio THEN\n"
        "    RAISE_APPLICATION_ERROR(-20010, 'Lote ' || P_ID || ' cheio');\n"
        "END SOMA;"));
    // SOMA(1, 4) reads 0; 0 + 4 is not over 10, so row 1 becomes 4. SOMA(2, 3) finds no row, and
    // the NO_DATA_FOUND handler inserts (2, 3).
    run(QStringLiteral("BEGIN KORVA.PKG_LOTE.SOMA(1, 4); KORVA.PKG_LOTE.SOMA(2, 3); END;"));
    // P_QTD = 0 reaches RETURN before the UPDATE, so row 1 stays 4. The totals are 4 + 3 = 7 over
    // 2 rows.
    run(QStringLiteral("BEGIN KORVA.PKG_LOTE.SOMA(:id, 0); END;"), {{"ID", 1}});
    EXPECT_EQ(one(QStringLiteral("SELECT SUM(QTD) || '/' || COUNT(*) FROM KORVA.LOTE")).toString(),
              u"7/2");
    // SOMA(2, 1) would raise row 2 to 4. SOMA(1, 7) then finds 4 + 7 = 11 > 10 and raises e_cheio,
    // and its handler turns that into the application error. The message must be exactly that code
    // and text.
    EXPECT_EQ(error(QStringLiteral("BEGIN KORVA.PKG_LOTE.SOMA(2, 1); KORVA.PKG_LOTE.SOMA(1, 7); "
                                   "END;")),
              u"ORA-20010: Lote 1 cheio");
    // The sum is still 7: the failure also undid the first call's update of row 2 in the same
    // block.
    EXPECT_EQ(one(QStringLiteral("SELECT SUM(QTD) FROM KORVA.LOTE")).toLongLong(), 7);
}

TEST_F(WithRoutines, ReplacingARoutineTakesEffectAtOnce) {
    // EMPRESA was never set in this session, so the NVL default 1 comes back.
    EXPECT_EQ(one(QStringLiteral("select KORVA.PKG_KORVA.Get_Empresa from dual")).toLongLong(), 1);
    run(
        QStringLiteral("CREATE OR REPLACE FUNCTION KORVA.PKG_KORVA.GET_EMPRESA RETURN NUMBER IS "
                       "BEGIN RETURN 42; END;"));
    // The new body is used by the same session without reopening.
    EXPECT_EQ(one(QStringLiteral("select KORVA.PKG_KORVA.Get_Empresa from dual")).toLongLong(), 42);
}

TEST_F(WithRoutines, RecursiveRoutinesStopWithAnError) {
    // The procedure calls itself with no end. Either of two Oracle error codes is accepted as the
    // stop.
    run(QStringLiteral(
        "CREATE OR REPLACE PROCEDURE KORVA.LOOP_FOREVER IS BEGIN KORVA.LOOP_FOREVER; END;"));
    const QString e = error(QStringLiteral("BEGIN KORVA.LOOP_FOREVER; END;"));
    EXPECT_TRUE(e.startsWith(u"ORA-00036") || e.startsWith(u"ORA-00131")) << e.toStdString();
}

TEST_F(OracleDialect, BlockCommitsAsAWholeOrNotAtAll) {
    run(QStringLiteral("CREATE TABLE KORVA.B (ID NUMBER(5) PRIMARY KEY, V NUMBER(5))"));
    // The third insert repeats primary key 1 and fails before COMMIT. The first two inserts must
    // be undone as well, so the count is 0.
    const QString failing = QStringLiteral(
        "BEGIN INSERT INTO KORVA.B (ID, V) VALUES (1, 1); INSERT INTO KORVA.B (ID, V) VALUES (2, "
        "2); "
        "INSERT INTO KORVA.B (ID, V) VALUES (1, 3); COMMIT; END;");
    EXPECT_NE(error(failing), u"<no error>");
    EXPECT_EQ(count(QStringLiteral("KORVA.B")), 0);

    const QString upsert = QStringLiteral(
        "BEGIN\n UPDATE KORVA.B SET V = :v WHERE ID = :id;\n IF SQL%ROWCOUNT = 0 THEN\n"
        "  INSERT INTO KORVA.B (ID, V) VALUES (:id, :v);\n END IF;\n COMMIT;\nEND;");
    run(upsert, {{"ID", 5}, {"V", 10}});
    run(upsert, {{"ID", 5}, {"V", 11}});
    EXPECT_EQ(count(QStringLiteral("KORVA.B")), 1);
    EXPECT_EQ(one(QStringLiteral("SELECT V FROM KORVA.B WHERE ID = 5")).toLongLong(), 11);
    // Leaving V out must fail with ORA-01008, not bind it as NULL.
    EXPECT_TRUE(error(upsert, {{"ID", 5}}).contains(u"ORA-01008"));
}

// A few values are matched to the placeholders one way, many (a block's variables) another:
// both bind every placeholder of a repeated name, ignore names the statement does not use and
// name the first placeholder left unbound.
TEST_F(OracleDialect, ValuesAreBoundByNameHoweverManyAreGiven) {
    const QString sql = QStringLiteral(
        "SELECT :A || '/' || :LONG_NAME_B || '/' || :A || '/' || :C || '/' || :C FROM DUAL");
    for (const int unused : {0, 1, 200}) {
        // Failures are tagged with how many unused values were given.
        SCOPED_TRACE(unused);
        NamedValues v;
        for (int i = 0; i < unused; ++i) v.insert(QStringLiteral("X%1").arg(i), i);
        v.insert(QStringLiteral("C"), 3);
        v.insert(QStringLiteral("A"), QStringLiteral("a"));
        // A and C are given but LONG_NAME_B is not, so the error names it. With it bound, 2.5
        // prints as "2.5" and the integer 3 as "3".
        EXPECT_EQ(error(sql, v), u"ORA-01008: not all variables bound (:LONG_NAME_B)");
        v.insert(QStringLiteral("LONG_NAME_B"), 2.5);
        EXPECT_EQ(one(sql, v).toString(), u"a/2.5/a/3/3");
    }
}

TEST_F(OracleDialect, CommitInsideABlockCommitsTheSession) {
    run(QStringLiteral("CREATE TABLE KORVA.B (ID NUMBER(5))"));
    m_db.begin();
    run(QStringLiteral("INSERT INTO KORVA.B (ID) VALUES (1)"));
    // The block's COMMIT commits the caller's open transaction, taking row 1 along with row 2, so
    // the later rollback finds nothing and the count is 2.
    run(QStringLiteral("BEGIN INSERT INTO KORVA.B (ID) VALUES (2); COMMIT; END;"));
    m_db.rollback();  // nothing left to roll back, as in Oracle
    EXPECT_EQ(count(QStringLiteral("KORVA.B")), 2);

    // Without a COMMIT the block stays inside the caller's transaction.
    m_db.begin();
    // This block has no COMMIT, so the caller's rollback removes row 3 and the count stays 2.
    run(QStringLiteral("BEGIN INSERT INTO KORVA.B (ID) VALUES (3); END;"));
    m_db.rollback();
    EXPECT_EQ(count(QStringLiteral("KORVA.B")), 2);

    // What a block did before its COMMIT stays when a later statement of it fails.
    EXPECT_NE(error(QStringLiteral("BEGIN INSERT INTO KORVA.B (ID) VALUES (4); COMMIT; "
                                   "INSERT INTO KORVA.B (ID) VALUES ('x'); END;")),
              u"<no error>");
    // Row 4 was committed before the 'x' insert into the NUMBER column failed, so it remains: 3
    // rows.
    EXPECT_EQ(count(QStringLiteral("KORVA.B")), 3);
}

TEST_F(OracleDialect, ColumnsKeepTheirOracleTypes) {
    // The first callback runs a statement and the second returns one value as text. The helper
    // returns one line per mismatch.
    const QStringList wrong =
        storeCaseMismatches([&](const QString& sql) { run(sql); },
                            [&](const QString& sql) { return db::valueToString(one(sql)); });
    EXPECT_TRUE(wrong.isEmpty()) << wrong.join(u'\n').toStdString();

    run(
        QStringLiteral("CREATE TABLE KORVA_PEC.P (ID NUMBER(10) PRIMARY KEY, PESO1 NUMBER(9,3), "
                       "NOME VARCHAR2(5))"));
    const QString insert =
        QStringLiteral("INSERT INTO KORVA_PEC.P (ID, PESO1, NOME) VALUES (:ID, :PESO, :NOME)");
    run(insert, {{"ID", 1}, {"PESO", 123.4567}, {"NOME", QStringLiteral("ab")}});
    // NUMBER(9,3) keeps three decimals: 123.4567 is stored as 123.457.
    EXPECT_EQ(one(QStringLiteral("SELECT PESO1 FROM KORVA_PEC.P")).toDouble(), 123.457);
    run(QStringLiteral("UPDATE KORVA_PEC.P SET PESO1 = :PESO WHERE ID = 1"), {{"PESO", 7.0005}});
    // 7.0005 becomes 7.001 and the literal 2.00049 becomes 2.0; the literal update still reports
    // one affected row.
    EXPECT_EQ(one(QStringLiteral("SELECT PESO1 FROM KORVA_PEC.P")).toDouble(), 7.001);
    EXPECT_EQ(
        run(QStringLiteral("UPDATE KORVA_PEC.P SET PESO1 = 2.00049 WHERE ID = 1")).rowsAffected, 1);
    EXPECT_EQ(one(QStringLiteral("SELECT PESO1 FROM KORVA_PEC.P")).toDouble(), 2.0);

    // Text with a decimal comma is not a number for the NUMBER column and gives ORA-01722.
    EXPECT_TRUE(error(insert, {{"ID", 2}, {"PESO", QStringLiteral("12,5")}, {"NOME", 1}})
                    .startsWith(u"ORA-01722: invalid number"));
    // Seven characters into VARCHAR2(5): the message names schema, table and column quoted, and
    // the maximum.
    EXPECT_EQ(error(insert, {{"ID", 2}, {"PESO", 1}, {"NOME", QStringLiteral("abcdefg")}}),
              u"ORA-12899: value too large for column \"KORVA_PEC\".\"P\".\"NOME\" (maximum: 5)");
    // 1e6 has seven integer digits, but NUMBER(9,3) leaves room for six, so ORA-01438.
    EXPECT_EQ(error(insert, {{"ID", 2}, {"PESO", 1e6}, {"NOME", 1}}),
              u"ORA-01438: value larger than specified precision allowed for this column");
    // None of the three failing inserts left a row behind.
    EXPECT_EQ(count(QStringLiteral("KORVA_PEC.P")), 1);
}

TEST_F(OracleDialect, TextMeetingANumberIsComparedAsANumber) {
    run(QStringLiteral("CREATE TABLE KORVA_PEC.R (CRACHA VARCHAR2(20), N NUMBER(5))"));
    run(QStringLiteral("INSERT INTO KORVA_PEC.R (CRACHA, N) VALUES ('00251', 1)"));
    run(QStringLiteral("INSERT INTO KORVA_PEC.R (CRACHA, N) VALUES ('300', 2)"));
    const QString byBadge = QStringLiteral("SELECT COUNT(*) FROM KORVA_PEC.R WHERE CRACHA = :C");
    struct Case {
        Value bound;
        qint64 rows;
    } cases[] = {{Value(qint64(251)), 1},
                 {Value(251.0), 1},
                 {Value(QStringLiteral("00251")), 1},
                 {Value(QStringLiteral("251")), 0},
                 {Value(qint64(252)), 0}};
    for (const Case& c : cases)
        EXPECT_EQ(one(byBadge, {{"C", c.bound}}).toLongLong(), c.rows)
            << c.bound.toString().toStdString();
    EXPECT_EQ(
        one(QStringLiteral("SELECT COUNT(*) FROM KORVA_PEC.R WHERE CRACHA = 251")).toLongLong(), 1);
    // Compared as numbers, 251 and 300 are both below 1000, so 2 rows. Compared as text, '300'
    // would not be below '1000' and the count would be 1.
    EXPECT_EQ(
        one(QStringLiteral("SELECT COUNT(*) FROM KORVA_PEC.R WHERE 1000 > CRACHA")).toLongLong(),
        2);
    // Bound text '2' meeting the NUMBER column N is read as 2 and finds the row.
    EXPECT_EQ(one(QStringLiteral("SELECT COUNT(*) FROM KORVA_PEC.R WHERE N = :N"),
                  {{"N", QStringLiteral("2")}})
                  .toLongLong(),
              1);
}

TEST_F(OracleDialect, SequenceNumbersAreNeverGivenBack) {
    // Starts at 1. The failing block draws 1 and 2; its second insert fails because 'abcd' exceeds
    // VARCHAR2(3). The numbers are not returned, so the next draw is 3.
    run(QStringLiteral("CREATE SEQUENCE KORVA_PEC.SQ_X START WITH 1"));
    run(QStringLiteral("CREATE TABLE KORVA_PEC.X (ID NUMBER(10) PRIMARY KEY, NOME VARCHAR2(3))"));
    const QString next = QStringLiteral("SELECT KORVA_PEC.SQ_X.NEXTVAL FROM DUAL");
    // A block that draws a number and then fails.
    EXPECT_NE(error(QStringLiteral("BEGIN INSERT INTO KORVA_PEC.X (ID, NOME) VALUES "
                                   "(KORVA_PEC.SQ_X.NEXTVAL, 'a'); INSERT INTO KORVA_PEC.X (ID, "
                                   "NOME) VALUES (KORVA_PEC.SQ_X.NEXTVAL, 'abcd'); END;")),
              u"<no error>");
    EXPECT_EQ(one(next).toLongLong(), 3);
    // A statement of its own that fails.
    EXPECT_NE(error(QStringLiteral("INSERT INTO KORVA_PEC.X (ID, NOME) VALUES "
                                   "(KORVA_PEC.SQ_X.NEXTVAL, 'abcd')")),
              u"<no error>");
    // The single failing insert drew 4, so the next is 5.
    EXPECT_EQ(one(next).toLongLong(), 5);
    // The caller's transaction rolled back, nested or not.
    m_db.begin();
    one(next);
    m_db.begin();
    one(next);
    m_db.rollback();
    m_db.rollback();
    // The nested transactions drew 6 and 7, and both rollbacks keep them spent, so the next is 8.
    // The table is empty because the block's first insert was undone as well.
    EXPECT_EQ(one(next).toLongLong(), 8);
    EXPECT_EQ(count(QStringLiteral("KORVA_PEC.X")), 0);
    // Another session continues after them.
    SqliteBackend other;
    other.open({QStringLiteral("DATABASE NAME=") + m_path});
    // The other session continues at 9, so the counter is shared through the database file, not
    // kept per connection.
    EXPECT_EQ(other.execute(next, {}).rows[0][0].toLongLong(), 9);
}

TEST_F(OracleDialect, SysdateIsLocalTimePlusTheClockOffset) {
    const QDateTime before = QDateTime::currentDateTime().addSecs(-1);
    const QDateTime now = one(QStringLiteral("SELECT SYSDATE \"Data\" FROM DUAL")).toDateTime();
    // Milliseconds are dropped from the lower bound, one second early, so a SYSDATE read to whole
    // seconds still compares as not earlier.
    EXPECT_GE(now, before.addMSecs(-before.time().msec()));
    EXPECT_LE(now, QDateTime::currentDateTime());
    // An offset of -10800 seconds moves SYSDATE three hours back; the check allows 2 seconds of
    // drift. SYSDATE - 1 subtracts one day.
    db::sqlite::setClockOffset(m_db, -3 * 3600);
    const QDateTime moved = one(QStringLiteral("SELECT SYSDATE FROM DUAL")).toDateTime();
    EXPECT_NEAR(moved.secsTo(QDateTime::currentDateTime()), 3 * 3600, 2);
    EXPECT_LT(one(QStringLiteral("SELECT SYSDATE - 1 FROM DUAL")).toDateTime(), moved);
}

TEST_F(OracleDialect, SetRoleChecksTheStoredPasswordHash) {
    const QString secret = QStringLiteral("S3CRETROLEPASSWORD42");
    // The password is stored for the role name in lower case, and SET ROLE names it in upper case,
    // so role names match without regard to case. A bound value or a double-quoted password are
    // both accepted.
    db::sqlite::setRolePassword(m_db, QStringLiteral("korva_user"), secret);
    run(QStringLiteral("SET ROLE KORVA_USER IDENTIFIED BY :pwd"), {{"PWD", secret}});
    run(QStringLiteral("SET ROLE KORVA_USER IDENTIFIED BY \"S3CRETROLEPASSWORD42\""));
    const QString wrong = error(QStringLiteral("SET ROLE KORVA_USER IDENTIFIED BY :pwd"),
                                {{"PWD", QStringLiteral("nope")}});
    // A wrong password gives ORA-01979, and the message must not repeat the attempted password. An
    // unknown role gives ORA-01919.
    EXPECT_TRUE(wrong.contains(u"ORA-01979")) << wrong.toStdString();
    EXPECT_FALSE(wrong.contains(u"nope"));
    EXPECT_TRUE(error(QStringLiteral("SET ROLE OUTRO IDENTIFIED BY x")).contains(u"ORA-01919"));

    const ResultSet rs =
        m_db.execNative(QStringLiteral("SELECT NAME, SALT, HASH FROM \"ORA$ROLE\""), {});
    ASSERT_EQ(rs.rows.size(), 1);
    for (const Value& v : rs.rows[0].toList()) EXPECT_FALSE(v.toString().contains(secret));
}

TEST(OracleFunctions, RegisteringAgainKeepsTheSession) {
    // Two backends adopt the same raw in-memory connection, which the test opened itself. The
    // second adopt must leave the EMPRESA value set through the first one readable as 9. The raw
    // handle is closed last, after both backends.
    sqlite3* raw = nullptr;
    ASSERT_EQ(sqlite3_open(":memory:", &raw), SQLITE_OK);
    SqliteBackend host;
    host.adopt(db::NativeHandle{db::NativeHandle::kMagic, db::NativeHandle::Sqlite, raw});
    host.execute(QStringLiteral("SELECT ora_session_set('EMPRESA', 9) FROM DUAL"), {});
    SqliteBackend again;
    again.adopt(db::NativeHandle{db::NativeHandle::kMagic, db::NativeHandle::Sqlite, raw});
    EXPECT_EQ(again.execute(QStringLiteral("SELECT ora_session_get('EMPRESA') FROM DUAL"), {})
                  .rows[0][0]
                  .toLongLong(),
              9);
    host.close();
    again.close();
    sqlite3_close(raw);
}

}  // namespace
