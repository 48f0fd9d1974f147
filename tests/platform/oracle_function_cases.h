#pragma once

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
};
