#pragma once

#include <QString>
#include <QStringList>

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
    {"NUMBER(10,1)", "123.45", "123.5"},     {"NUMBER(9,3)", "123.4565", "123.457"},
    {"NUMBER(9,3)", "-0.0005", "-0.001"},    {"NUMBER(5)", "2.5", "3"},
    {"NUMBER(5,2)", "999.99", "999.99"},     {"NUMBER(5,2)", "1234.5", "ORA-01438"},
    {"NUMBER(5,2)", "999.995", "ORA-01438"}, {"NUMBER(9,3)", "'12,5'", "ORA-01722"},
    {"NUMBER(9,3)", "'12.5'", "12.5"},       {"VARCHAR2(5)", "'abcdefg'", "ORA-12899"},
    {"VARCHAR2(5)", "'ação!'", "ação!"},     {"VARCHAR2(5)", "'abcde'", "abcde"},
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
