#pragma once

#include <QString>
#include <QStringList>

#include "platform/db/backend.h"
#include "platform/errors.h"

// Oracle expressions and their results, run through the translator on every backend.
struct OracleFunctionCase {
    const char* expr;
    const char* expected;  // text form; "<null>" for null
};

inline constexpr OracleFunctionCase kOracleFunctionCases[] = {
    {"ROUND(2.5)", "3"},
    {"ROUND(-2.5)", "-3"},
    {"ROUND(1.005, 2)", "1.01"},
    {"ROUND(1234.5, -2)", "1200"},
    {"ROUND(1250, -2)", "1300"},
    {"ROUND(-1250, -2)", "-1300"},
    {"MOD(-7, 3)", "-1"},
    {"MOD(7, -3)", "1"},
    {"MOD(5, 0)", "5"},
    {"MOD(100.4, 0.2)", "0"},
    {"100.3 + MOD(100.3, 0.2)", "100.4"},
    {"7 / 2", "3.5"},
    {"0.1 + 0.2", "0.3"},
    {"TO_CHAR(1234.5, 'FM999G990D00')", "1,234.50"},
    {"TO_CHAR(1234.5, 'FM999G990D00', 'NLS_NUMERIC_CHARACTERS='',.''')", "1.234,50"},
    {"TO_CHAR(0.5, '990D99')", "   0.50"},
    {"TO_CHAR(-5, '999')", "  -5"},
    {"TO_CHAR(12345, '999')", "####"},
    {"TO_CHAR(1, 'FM999.99')", "1."},
    {"TO_CHAR(1.5, 'FM990.00')", "1.50"},
    {"TO_CHAR(TO_DATE('05/03/2024 14:07:09', 'dd/mm/yyyy hh24:mi:ss'), 'dd/mm/yy hh24:mi:ss')",
     "05/03/24 14:07:09"},
    {"TO_CHAR(TO_DATE('05/03/2024 14:07:09', 'dd/mm/yyyy hh24:mi:ss'), 'hh24:mi:ss')", "14:07:09"},
    {"TO_CHAR(TO_DATE('05/03/2024 14:07:09', 'dd/mm/yyyy hh24:mi:ss'), 'YYYY-MM-DD HH24.MI')",
     "2024-03-05 14.07"},
    {"TO_CHAR(TO_DATE('05/03/2024', 'dd/mm/yyyy'), 'dd/mm/yyyy hh24:mi:ss')",
     "05/03/2024 00:00:00"},
    {"TO_CHAR(TO_DATE('05/03/2024 14:07:09', 'dd/mm/yyyy hh24:mi:ss'), 'hh:mi')", "02:07"},
    {"TRUNC(TO_DATE('05/03/2024 14:07:09', 'dd/mm/yyyy hh24:mi:ss'))", "2024-03-05 00:00:00"},
    {"TO_DATE('05/03/2024', 'dd/mm/yyyy') + 1.5", "2024-03-06 12:00:00"},
    {"TO_DATE('06/03/2024', 'dd/mm/yyyy') - TO_DATE('05/03/2024 12:00:00', 'dd/mm/yyyy "
     "hh24:mi:ss')",
     "0.5"},
    {"TRUNC(-2.79, 1)", "-2.7"},
    {"RPAD('abcdef', 3)", "abc"},
    {"RPAD('ab', 5, '*')", "ab***"},
    {"LPAD(7, 3, '0')", "007"},
    {"RPAD('', 3)", "<null>"},
    {"TRIM('  a ')", "a"},
    {"TRIM('   ')", "<null>"},
    {"NVL('', 'x')", "x"},
    {"'a' || NULL || 'b'", "ab"},
    {"'' || ''", "<null>"},
    {"'N' || 0.5", "N.5"},
    {"SUBSTR('abcdef', 0, 2)", "ab"},
    {"SUBSTR('abcdef', -2)", "ef"},
    {"SUBSTR('abc', 5)", "<null>"},
    {"DECODE(NULL, NULL, 'n', 'x')", "n"},
    {"DECODE(2, 1, 'a', 2, 'b', 'z')", "b"},
    {"DECODE(3, 1, 'a', 'z')", "z"},
    {"UPPER('ação')", "AÇÃO"},
    {"CASE WHEN 'abc' LIKE 'A%' THEN 1 ELSE 0 END", "0"},
    {"CASE WHEN 'a_c' LIKE 'a\\_%' ESCAPE '\\' THEN 1 ELSE 0 END", "1"},
    {"CASE WHEN '' IS NULL THEN 1 ELSE 0 END", "1"},
    // Sums and averages are decimal: halves that a binary sum misses round up.
    {"(SELECT ROUND(SUM(V), 1) FROM (SELECT 0.35 V FROM DUAL UNION ALL SELECT 0.7 FROM DUAL))",
     "1.1"},
    {"(SELECT SUM(V) FROM (SELECT 0.1 V FROM DUAL UNION ALL SELECT 0.2 FROM DUAL UNION ALL "
     "SELECT 0.3 FROM DUAL))",
     "0.6"},
    {"(SELECT TO_CHAR(SUM(V), 'FM990D00') FROM (SELECT 100.005 V FROM DUAL UNION ALL SELECT "
     "100.02 FROM DUAL))",
     "200.03"},
    {"(SELECT ROUND(AVG(V), 2) FROM (SELECT 0.35 V FROM DUAL UNION ALL SELECT 0.7 FROM DUAL))",
     "0.53"},
    {"(SELECT ROUND(SUM(V) / 2 / 15, 2) FROM (SELECT 0.7 V FROM DUAL UNION ALL SELECT 0.35 FROM "
     "DUAL))",
     "0.04"},
    {"(SELECT SUM(V) FROM (SELECT 2 V FROM DUAL UNION ALL SELECT 3 FROM DUAL))", "5"},
    {"CASE WHEN 0.1 * 3 = 0.3 THEN 1 ELSE 0 END", "1"},
    {"MOD(10.5, 0.2)", "0.1"},
    // Oracle's dates.
    {"ADD_MONTHS(TO_DATE('29/02/2024', 'dd/mm/yyyy'), 1)", "2024-03-31 00:00:00"},
    {"ADD_MONTHS(TO_DATE('31/01/2024 08:30:00', 'dd/mm/yyyy hh24:mi:ss'), 1)",
     "2024-02-29 08:30:00"},
    {"ADD_MONTHS(TO_DATE('15/01/2024', 'dd/mm/yyyy'), -1)", "2023-12-15 00:00:00"},
    {"LAST_DAY(TO_DATE('05/02/2024 10:30:00', 'dd/mm/yyyy hh24:mi:ss'))", "2024-02-29 10:30:00"},
    {"TO_DATE('06/03/2024', 'dd/mm/yyyy') - TO_DATE('04/03/2024 18:00:00', 'dd/mm/yyyy "
     "hh24:mi:ss')",
     "1.25"},
    {"GREATEST(1, NULL, 3)", "<null>"},
    {"LEAST(2, 1, 3)", "1"},
    {"ROUND(TO_DATE('16/02/2024', 'dd/mm/yyyy'), 'MM')", "2024-03-01 00:00:00"},
    {"ROUND(TO_DATE('15/02/2024 23:00:00', 'dd/mm/yyyy hh24:mi:ss'), 'MM')", "2024-02-01 00:00:00"},
    {"ROUND(TO_DATE('01/07/2024', 'dd/mm/yyyy'), 'YYYY')", "2025-01-01 00:00:00"},
    {"TO_CHAR(TO_DATE('05/03/2024 08:07:09', 'dd/mm/yyyy hh24:mi:ss'), 'FMdd/mm/yyyy hh24:mi')",
     "5/3/2024 8:7"},
};

// Values written into a column of an Oracle type, and what the column then holds: its text
// form, or the Oracle error the write fails with.
struct OracleStoreCase {
    const char* type;
    const char* value;     // Oracle literal
    const char* expected;  // stored value's text, or an error code "ORA-....."
};

inline constexpr OracleStoreCase kOracleStoreCases[] = {
    {"NUMBER(10,1)", "123.45", "123.5"},
    {"NUMBER(9,3)", "123.4565", "123.457"},
    {"NUMBER(9,3)", "-0.0005", "-0.001"},
    {"NUMBER(5)", "2.5", "3"},
    {"NUMBER(5,2)", "999.99", "999.99"},
    {"NUMBER(5,2)", "1234.5", "ORA-01438"},
    {"NUMBER(5,2)", "999.995", "ORA-01438"},
    {"NUMBER(9,3)", "'12,5'", "ORA-01722"},
    {"NUMBER(9,3)", "'12.5'", "12.5"},
    {"VARCHAR2(5)", "'abcdefg'", "ORA-12899"},
    {"VARCHAR2(5)", "'ação!'", "ação!"},
    {"VARCHAR2(5)", "'abcde'", "abcde"},
    // A number stored into a text column is Oracle's text of it.
    {"VARCHAR2(10)", "0.5", ".5"},
    {"VARCHAR2(10)", "1.50", "1.5"},
    {"VARCHAR2(10)", "-0.25", "-.25"},
    {"VARCHAR2(10)", "1e3", "1000"},
    {"NUMBER(9,3)", "0.5", "0.5"},
    {"NUMBER(5,-2)", "12345", "12300"},
    {"NUMBER(3)", "1000", "ORA-01438"},
    {"NUMBER(3)", "999.5", "ORA-01438"},
    {"NUMBER(3)", "-999", "-999"},
    {"DATE", "'abc'", "ORA-01858"},
    {"DATE", "DATE '2024-03-15'", "2024-03-15 00:00:00"},
};

// Runs the store cases on a database: `exec` runs Oracle text, `first` returns the first value
// of a query as text. Returns one line per case that came out otherwise.
template <class Exec, class First>
QStringList storeCaseMismatches(Exec exec, First first) {
    QStringList out;
    int k = 0;
    for (const auto& c : kOracleStoreCases) {
        const QString table = QStringLiteral("STORE_CASE_%1").arg(++k);
        const QString what =
            QStringLiteral("%1 <- %2: ").arg(QString::fromUtf8(c.type), QString::fromUtf8(c.value));
        const QString expected = QString::fromUtf8(c.expected);
        exec(QStringLiteral("CREATE TABLE %1 (V %2)").arg(table, QString::fromUtf8(c.type)));
        QString got;
        try {
            exec(QStringLiteral("INSERT INTO %1 (V) VALUES (%2)")
                     .arg(table, QString::fromUtf8(c.value)));
            got = first(QStringLiteral("SELECT V FROM %1").arg(table));
        } catch (const DatabaseError& e) {
            got = e.message();
        }
        const bool ok = expected.startsWith(u"ORA-") ? got.startsWith(expected) : got == expected;
        if (!ok) out.append(what + got);
    }
    return out;
}

// Oracle constructs and their documented results. An engine gives that result or refuses the
// construct with the Oracle error in `refusal` (when there is one), never another answer. An
// expected "ORA-nnnnn" is an error every engine gives.
struct OracleStrictCase {
    const char* sql;       // a statement; a bare expression is run as SELECT expr FROM DUAL
    const char* expected;  // the first value's text, "<null>", or an error code
    const char* refusal = nullptr;
    // The value bound to :P, as "d:0.5" (a double), "i:5" (an integer) or "s:text".
    const char* bound = nullptr;
};

inline constexpr OracleStrictCase kOracleStrictCases[] = {
    // Dates: truncation and rounding to every unit, two-digit years, names, defaults.
    {"TRUNC(DATE '2024-03-15', 'IW')", "2024-03-11 00:00:00"},
    {"TRUNC(DATE '2024-03-15', 'Q')", "2024-01-01 00:00:00"},
    {"TRUNC(DATE '2024-03-15', 'D')", "2024-03-10 00:00:00"},
    {"TRUNC(DATE '2024-03-15', 'WW')", "2024-03-11 00:00:00"},
    {"TRUNC(DATE '2024-03-15', 'W')", "2024-03-15 00:00:00"},
    {"TRUNC(DATE '2024-03-15', 'XX')", "ORA-01899"},
    {"ROUND(DATE '2024-05-16', 'Q')", "2024-07-01 00:00:00"},
    {"ROUND(TO_DATE('15/03/2024 13:00', 'DD/MM/YYYY HH24:MI'))", "2024-03-16 00:00:00"},
    {"TO_DATE('15/03/24', 'DD/MM/RR')", "2024-03-15 00:00:00"},
    {"TO_DATE('15/03/85', 'DD/MM/RR')", "1985-03-15 00:00:00"},
    {"TO_DATE('15/03/85', 'DD/MM/YY')", "2085-03-15 00:00:00"},
    {"TO_CHAR(TO_DATE('2024', 'YYYY'), 'YYYY-DD')", "2024-01"},
    {"CASE WHEN TO_CHAR(TO_DATE('2024', 'YYYY'), 'MM') = TO_CHAR(SYSDATE, 'MM') THEN 'y' END", "y"},
    {"TO_DATE('15-MAR-2024 02:30 PM', 'DD-MON-YYYY HH:MI AM')", "2024-03-15 14:30:00"},
    {"TO_CHAR(DATE '2024-03-05', 'FMMonth')", "March"},
    {"TO_CHAR(DATE '2024-03-05', 'Month') || '|'", "March    |"},
    {"TO_CHAR(DATE '2024-03-05', 'DD-MON-YYYY Dy')", "05-MAR-2024 Tue"},
    {"TO_CHAR(DATE '2024-03-05', 'DDD Q IW')", "065 1 10"},
    {"TO_CHAR(TO_DATE('05/03/2024 14:07:09', 'DD/MM/YYYY HH24:MI:SS'), 'HH:MI PM SSSSS')",
     "02:07 PM 50829"},
    // A date as text without a format: the session's NLS date format (Oracle's default here).
    {"TO_CHAR(DATE '2024-03-15')", "15-MAR-24"},
    {"'Abate ' || DATE '2024-03-15'", "Abate 15-MAR-24"},
    // Numbers as text, text comparisons, conversions by the first argument's type.
    {"TO_CHAR(0.5)", ".5"},
    {"TO_CHAR(1.50)", "1.5"},
    {"LENGTH(1.50)", "3"},
    {"GREATEST('10', 9)", "9"},
    {"LEAST('10', 9)", "10"},
    {"GREATEST(10, '9')", "10"},
    {"CASE WHEN 'ab' = 'ab  ' THEN 1 ELSE 0 END", "1"},
    {"SUBSTR('ABCDEF', 2.7, 2.9)", "BC"},
    {"SUBSTR('ABC', 1, NULL)", "<null>"},
    // Exact numbers of up to 38 digits.
    {"12345678901234567890 + 1", "12345678901234567891", "ORA-01426"},
    {"(1e20 + 1) - 1e20", "1", "ORA-01426"},
    {"0.1 + 0.2 - 0.3", "0"},
    // A scalar subquery gives one row at most.
    {"(SELECT X FROM (SELECT 1 X FROM DUAL UNION ALL SELECT 2 FROM DUAL))", "ORA-01427"},
    {"(SELECT 1 FROM DUAL UNION ALL SELECT 2 FROM DUAL)", "ORA-01427"},
    {"(SELECT X FROM (SELECT 1 X FROM DUAL UNION ALL SELECT 2 FROM DUAL) WHERE X = 2)", "2"},
    {"(SELECT MAX(X) FROM (SELECT 1 X FROM DUAL UNION ALL SELECT 2 FROM DUAL))", "2"},
    {"(SELECT X FROM (SELECT 1 X FROM DUAL) WHERE X = 0)", "<null>"},
    // Grouping and set operations are checked as Oracle checks them.
    {"SELECT A, B, COUNT(*) FROM (SELECT 1 A, 2 B FROM DUAL) GROUP BY A", "ORA-00979"},
    {"SELECT A + 1, COUNT(*) N FROM (SELECT 1 A, 2 B FROM DUAL) T GROUP BY A", "2"},
    {"SELECT T.A, MAX(B) FROM (SELECT 1 A, 2 B FROM DUAL) T GROUP BY A", "1"},
    {"SELECT 1 FROM DUAL UNION SELECT '1' FROM DUAL", "ORA-01790"},
    {"SELECT 1 X FROM DUAL UNION SELECT 2 Y FROM DUAL", "1"},
};

// Statements run in order (an empty expectation only has to run): a sequence drawn as Oracle
// draws it (one number per row, only where a number may be drawn, never past its MAXVALUE), and
// RAISE_APPLICATION_ERROR in a block.
inline constexpr OracleStrictCase kOracleStatementCases[] = {
    {"CREATE SEQUENCE SQ_CASO START WITH 1 MAXVALUE 3", ""},
    {"SELECT SQ_CASO.NEXTVAL || '/' || SQ_CASO.NEXTVAL FROM DUAL", "1/1"},
    {"SELECT SQ_CASO.CURRVAL FROM DUAL", "1"},
    {"SELECT X FROM (SELECT SQ_CASO.NEXTVAL X FROM DUAL)", "ORA-02287"},
    {"SELECT SQ_CASO.NEXTVAL FROM DUAL ORDER BY 1", "ORA-02287"},
    {"SELECT 1 FROM DUAL WHERE SQ_CASO.NEXTVAL > 0", "ORA-02287"},
    {"SELECT SQ_CASO.NEXTVAL FROM DUAL", "2"},
    {"SELECT SQ_CASO.NEXTVAL FROM DUAL", "3"},
    {"SELECT SQ_CASO.NEXTVAL FROM DUAL", "ORA-08004"},
    {"CREATE TABLE SQ_ROWS (A NUMBER(5), B NUMBER(5))", ""},
    {"CREATE SEQUENCE SQ_DOIS", ""},
    {"INSERT INTO SQ_ROWS (A, B) VALUES (SQ_DOIS.NEXTVAL, SQ_DOIS.NEXTVAL)", ""},
    {"SELECT A - B FROM SQ_ROWS", "0"},
    // A routine's message reaches the caller whole, and the block changes nothing.
    {"BEGIN INSERT INTO SQ_ROWS (A, B) VALUES (7, 7); "
     "RAISE_APPLICATION_ERROR(-20001, 'Lote ' || 12 || ' fechado'); END;",
     "ORA-20001: Lote 12 fechado"},
    {"SELECT COUNT(*) FROM SQ_ROWS", "1"},
    {"CREATE TABLE KORVA_PEC.TRUNCADA (A NUMBER(5))", ""},
    {"INSERT INTO KORVA_PEC.TRUNCADA (A) VALUES (1)", ""},
    {"TRUNCATE TABLE KORVA_PEC.TRUNCADA", ""},
    {"SELECT COUNT(*) FROM KORVA_PEC.TRUNCADA", "0"},
    {"BEGIN RAISE_APPLICATION_ERROR(-1, 'x'); END;", "ORA-21000"},
    // NUMBER(p) rounds a fraction to a whole number, however it is written, and refuses what
    // rounds past p digits.
    {"CREATE TABLE NP (V NUMBER(3), T VARCHAR2(20), D DATE)", ""},
    {"INSERT INTO NP (V) VALUES (999.4)", ""},
    {"SELECT V FROM NP", "999"},
    {"INSERT INTO NP (V) VALUES (999.5)", "ORA-01438"},
    {"UPDATE NP SET V = 12.50", ""},
    {"SELECT V FROM NP", "13"},
    {"UPDATE NP SET V = :P", "", nullptr, "d:0.5"},
    {"SELECT V FROM NP", "1"},
    {"UPDATE NP SET V = :P", "", nullptr, "s:-2.5"},
    {"SELECT V FROM NP", "-3"},
    {"UPDATE NP SET V = :P", "ORA-01438", nullptr, "d:999.5"},
    // The first argument's type decides NVL's: a text that is no number fails.
    {"SELECT NVL(T, 'x') FROM NP", "x"},
    {"SELECT NVL(D, SYSDATE) - SYSDATE FROM NP", "0"},
    {"UPDATE NP SET V = NULL", ""},
    {"SELECT NVL(V, 'x') FROM NP", "ORA-01722"},
    {"SELECT NVL(NP.V, '7') + 1 FROM NP", "8"},
    // A computed number written into a text column is Oracle's text of it.
    {"UPDATE NP SET T = 1 / 2", ""},
    {"SELECT T FROM NP", ".5"},
    {"UPDATE NP SET T = 3 / 2, V = 3 / 2", ""},
    {"SELECT T || '|' || V FROM NP", "1.5|2"},
    {"DELETE NP", ""},
    {"INSERT INTO NP (V, T) VALUES (1, 1 - 0.75)", ""},
    {"SELECT T FROM NP", ".25"},
    {"INSERT INTO NP (V, T) SELECT 2, V / 4 FROM NP", ""},
    {"SELECT T FROM NP WHERE V = 2", ".25"},
    // A text bound against a date column is read by the session's NLS date format; text
    // functions see a date as that text.
    {"UPDATE NP SET D = DATE '2024-03-02'", ""},
    {"SELECT COUNT(*) FROM NP WHERE D = :P", "2", nullptr, "s:02-MAR-24"},
    {"SELECT COUNT(*) FROM NP WHERE :P <= D", "2", nullptr, "s:01-MAR-24"},
    {"SELECT COUNT(*) FROM NP WHERE T = :P", "2", nullptr, "s:.25"},
    {"SELECT SUBSTR(D, 1, 6) FROM NP", "02-MAR"},
    {"SELECT LENGTH(D) || UPPER(D) || LOWER(D) FROM NP", "902-MAR-2402-mar-24"},
    {"SELECT MAX(D) || '' FROM NP", "02-MAR-24"},
};

// PL/SQL blocks of the subset plants write, run in order: declarations with types and
// defaults, assignment, IF/ELSIF/ELSE, loops, cursor loops, SELECT INTO, exception handlers and
// whole-block atomicity.
inline constexpr OracleStrictCase kOracleBlockCases[] = {
    {"CREATE TABLE PB (ID NUMBER(5) PRIMARY KEY, NOME VARCHAR2(10), PESO NUMBER(7,2))", ""},
    {"INSERT INTO PB (ID, NOME, PESO) VALUES (1, 'a', 10.5)", ""},
    {"INSERT INTO PB (ID, NOME, PESO) VALUES (2, 'b', 20)", ""},
    {"DECLARE v_total NUMBER := 0; BEGIN FOR i IN 1..4 LOOP v_total := v_total + i; END LOOP; "
     "INSERT INTO PB (ID, NOME, PESO) VALUES (10, 'soma', v_total); END;",
     ""},
    {"SELECT PESO FROM PB WHERE ID = 10", "10"},
    {"DECLARE v_n NUMBER(5) := 0; BEGIN WHILE v_n < 3 LOOP v_n := v_n + 1; END LOOP; "
     "LOOP v_n := v_n * 2; EXIT WHEN v_n > 20; END LOOP; UPDATE PB SET PESO = v_n WHERE ID = 10; "
     "END;",
     ""},
    {"SELECT PESO FROM PB WHERE ID = 10", "24"},
    {"DECLARE v_nome PB.NOME%TYPE; v_peso PB.PESO%TYPE; BEGIN SELECT NOME, PESO INTO v_nome, "
     "v_peso FROM PB WHERE ID = 1; IF v_peso > 100 THEN v_nome := 'grande'; ELSIF v_peso > 10 "
     "THEN v_nome := v_nome || '-medio'; ELSE v_nome := 'pequeno'; END IF; "
     "UPDATE PB SET NOME = v_nome WHERE ID = 1; END;",
     ""},
    {"SELECT NOME FROM PB WHERE ID = 1", "a-medio"},
    {"BEGIN FOR r IN (SELECT ID, PESO FROM PB WHERE ID < 10 ORDER BY ID) LOOP "
     "UPDATE PB SET PESO = PESO + r.PESO WHERE ID = 10; END LOOP; END;",
     ""},
    {"SELECT PESO FROM PB WHERE ID = 10", "54.5"},
    {"DECLARE CURSOR c IS SELECT ID FROM PB WHERE ID >= 2 ORDER BY ID; v NUMBER := 0; BEGIN "
     "FOR r IN c LOOP v := v * 100 + r.ID; END LOOP; UPDATE PB SET NOME = v WHERE ID = 2; END;",
     ""},
    {"SELECT NOME FROM PB WHERE ID = 2", "210"},
    {"DECLARE v VARCHAR2(10); BEGIN FOR i IN REVERSE 1..3 LOOP v := v || i; END LOOP; "
     "UPDATE PB SET NOME = v WHERE ID = 2; END;",
     ""},
    {"SELECT NOME FROM PB WHERE ID = 2", "321"},
    {"DECLARE n NUMBER; BEGIN UPDATE PB SET PESO = PESO WHERE ID < 10; n := SQL%ROWCOUNT; "
     "IF SQL%FOUND AND n = 2 THEN UPDATE PB SET NOME = 'dois' WHERE ID = 2; END IF; END;",
     ""},
    {"SELECT NOME FROM PB WHERE ID = 2", "dois"},
    // Typed variables convert and check what they are given.
    {"DECLARE v VARCHAR2(3); BEGIN v := 'abcd'; END;", "ORA-06502"},
    {"DECLARE v NUMBER(3); BEGIN v := 2.5; UPDATE PB SET PESO = v WHERE ID = 2; END;", ""},
    {"SELECT PESO FROM PB WHERE ID = 2", "3"},
    {"DECLARE v NUMBER(3); BEGIN v := 999.5; END;", "ORA-06502"},
    {"DECLARE v NUMBER; BEGIN v := 'abc'; END;", "ORA-06502"},
    {"DECLARE v DATE := '02-MAR-24'; BEGIN UPDATE PB SET NOME = TO_CHAR(v, 'YYYY-MM-DD') "
     "WHERE ID = 2; END;",
     ""},
    {"SELECT NOME FROM PB WHERE ID = 2", "2024-03-02"},
    {"BEGIN v_nada := 1; END;", "PLS-00201"},
    // A column named like a variable is the column in a statement, as Oracle resolves it.
    {"DECLARE peso NUMBER := 99; BEGIN UPDATE PB SET NOME = peso WHERE ID = 2; END;", ""},
    {"SELECT NOME FROM PB WHERE ID = 2", "3"},
    // SELECT INTO finds one row; handlers see SQLCODE and SQLERRM and keep the work before.
    {"DECLARE v NUMBER; BEGIN SELECT PESO INTO v FROM PB WHERE ID = 99; END;", "ORA-01403"},
    {"DECLARE v NUMBER; BEGIN SELECT PESO INTO v FROM PB; END;", "ORA-01422"},
    {"DECLARE v NUMBER; BEGIN INSERT INTO PB (ID, NOME) VALUES (20, 'x'); SELECT PESO INTO v "
     "FROM PB WHERE ID = 99; EXCEPTION WHEN NO_DATA_FOUND THEN UPDATE PB SET NOME = 'nd' || "
     "SQLCODE WHERE ID = 20; END;",
     ""},
    {"SELECT NOME FROM PB WHERE ID = 20", "nd100"},
    {"BEGIN INSERT INTO PB (ID) VALUES (1); EXCEPTION WHEN DUP_VAL_ON_INDEX THEN "
     "UPDATE PB SET NOME = 'dup' WHERE ID = 20; END;",
     ""},
    {"SELECT NOME FROM PB WHERE ID = 20", "dup"},
    {"DECLARE e_lote EXCEPTION; BEGIN UPDATE PB SET NOME = 'antes' WHERE ID = 20; RAISE e_lote; "
     "EXCEPTION WHEN e_lote THEN UPDATE PB SET PESO = SQLCODE WHERE ID = 20; END;",
     ""},
    {"SELECT NOME || '/' || PESO FROM PB WHERE ID = 20", "antes/1"},
    {"BEGIN UPDATE PB SET NOME = 'z' WHERE ID = 20; RAISE_APPLICATION_ERROR(-20002, 'Lote "
     "fechado'); EXCEPTION WHEN OTHERS THEN UPDATE PB SET NOME = SUBSTR(SQLERRM, 1, 9) "
     "WHERE ID = 20; END;",
     ""},
    {"SELECT NOME FROM PB WHERE ID = 20", "ORA-20002"},
    {"BEGIN UPDATE PB SET PESO = 1 WHERE ID = 2; BEGIN UPDATE PB SET PESO = 1 / 0 WHERE ID = 1; "
     "EXCEPTION WHEN ZERO_DIVIDE THEN NULL; END; END;",
     ""},
    {"SELECT PESO || '/' || (SELECT PESO FROM PB WHERE ID = 1) FROM PB WHERE ID = 2", "1/10.5"},
    // An exception no handler takes undoes the whole block; RAISE in a handler passes it on.
    {"DECLARE e_x EXCEPTION; BEGIN UPDATE PB SET NOME = 'perdido'; RAISE e_x; END;", "ORA-06510"},
    {"BEGIN UPDATE PB SET NOME = 'perdido'; BEGIN RAISE NO_DATA_FOUND; EXCEPTION WHEN OTHERS "
     "THEN RAISE; END; END;",
     "ORA-01403"},
    {"BEGIN UPDATE PB SET NOME = 'perdido'; DECLARE v NUMBER := 'x'; BEGIN NULL; "
     "EXCEPTION WHEN OTHERS THEN NULL; END; END;",
     "ORA-06502"},
    {"SELECT COUNT(*) FROM PB WHERE NOME = 'perdido'", "0"},
};

// Runs cases: `first` runs a statement with its bound values and returns its first value as text
// (or "<null>"), throwing DatabaseError. A case that is no statement is run as SELECT expr FROM
// DUAL. Returns one line per case that came out otherwise.
template <std::size_t N, class First>
QStringList strictCaseMismatches(const OracleStrictCase (&cases)[N], First first) {
    QStringList out;
    for (const auto& c : cases) {
        QString sql = QString::fromUtf8(c.sql);
        bool statement = false;
        for (const char* verb : {"SELECT ", "CREATE ", "INSERT ", "UPDATE ", "DELETE ", "BEGIN ",
                                 "TRUNCATE ", "DECLARE "})
            statement = statement || sql.startsWith(QLatin1StringView(verb));
        if (!statement) sql = QStringLiteral("SELECT %1 X FROM DUAL").arg(sql);
        db::NamedValues values;
        if (c.bound) {
            const QString b = QString::fromUtf8(c.bound);
            const QString v = b.mid(2);
            values.insert(QStringLiteral("P"), b.startsWith(u"d:")   ? db::Value(v.toDouble())
                                               : b.startsWith(u"i:") ? db::Value(v.toLongLong())
                                                                     : db::Value(v));
        }
        QString got;
        bool failed = false;
        try {
            got = first(sql, values);
        } catch (const DatabaseError& e) {
            got = e.message();
            failed = true;
        }
        const QString expected = QString::fromUtf8(c.expected);
        bool ok = expected.startsWith(u"ORA-") || expected.startsWith(u"PLS-")
                      ? got.startsWith(expected)
                      : got == expected || (expected.isEmpty() && !failed);
        if (!ok && c.refusal) ok = got.startsWith(QString::fromUtf8(c.refusal));
        if (!ok) out.append(QString::fromUtf8(c.sql) + QStringLiteral(" -> ") + got);
    }
    return out;
}

// Every strict table through `run` (a statement with its bound values to its result set): one
// line per case that came out otherwise than Oracle.
template <class Run>
QStringList strictMismatchesOfEveryTable(Run run) {
    auto first = [&](const QString& sql, const db::NamedValues& values) {
        const db::ResultSet rs = run(sql, values);
        if (!rs.isQuery) return QString();
        if (rs.rows.isEmpty()) return QStringLiteral("<no rows>");
        const db::Value v = rs.rows.first().first();
        return v.isNull() ? QStringLiteral("<null>") : db::valueToString(v);
    };
    return strictCaseMismatches(kOracleStrictCases, first) +
           strictCaseMismatches(kOracleStatementCases, first) +
           strictCaseMismatches(kOracleBlockCases, first);
}
