#pragma once

#include <QString>
#include <QVariant>
#include <boost/multiprecision/cpp_dec_float.hpp>
#include <optional>

// Oracle's NUMBER on the embedded engine. SQLite keeps a decimal as the nearest double; here a
// double stands for its shortest decimal form (0.1 is 0.1), and sums, products and quotients are
// taken on those decimals exactly before the result becomes the nearest double again. So ROUND
// and TO_CHAR see Oracle's figures: a total of 200.025 stays 200.025, never 200.02499...
namespace db::sqlite {

__extension__ typedef __int128 Int128;
__extension__ typedef unsigned __int128 UInt128;

// Forty significant digits, as NUMBER keeps.
using Decimal = boost::multiprecision::number<boost::multiprecision::cpp_dec_float<40>>;

Decimal decimalOf(double x);
Decimal decimalOf(qint64 x);
double nearestDouble(const Decimal& d);
// x == digits / 10^scale exactly, with |digits| < 2^53 and 0 <= scale <= 15: the usual weight.
bool scaledOf(double x, qint64* digits, int* scale);

// Rounding (halves away from zero) and truncation at a number of decimals, negative for tens.
double roundDecimal(double x, int digits);
double truncDecimal(double x, int digits);
// Oracle's text form of a number (0.5 -> ".5", 2.0 -> "2").
QString oracleNumberText(double x);

// a * b and a / b on the decimals the doubles stand for (b != 0).
double decimalProduct(double a, double b);
double decimalQuotient(double a, double b);
// Oracle's MOD on the decimals: a - b * TRUNC(a / b), the dividend's sign; MOD(a, 0) = a.
double decimalRemainder(double a, double b);
// a + b on the decimals.
double decimalSum(double a, double b);

// Exact running sum of NUMBER values, for SUM and AVG (and their windows, which take values
// out again). Whole numbers stay whole.
class DecimalSum {
  public:
    void add(qint64 v, int sign = 1);
    void add(double v, int sign = 1);
    qint64 count() const { return m_count; }
    // The sum: a whole number (qint64) when every value was one and it fits, else a double.
    QVariant sum() const;
    double average() const;

  private:
    void toBig();
    Decimal total() const;

    Int128 m_scaled = 0;  // the sum times 10^m_scale, while exact and small
    int m_scale = 0;
    bool m_big = false;  // m_scaled gave up: m_total holds the sum
    Decimal m_total;
    qint64 m_count = 0;
    qint64 m_realCount = 0;  // values that came as doubles
};

// What NUMBER(p,s) and VARCHAR2(n) columns enforce on the embedded engine, as SQL that the
// table's definition carries. Only SQLite's own functions are used, so that any session on the
// file (a host's, the sqlite3 shell) can still write. A refused value fails with "CHECK
// constraint failed: " and the Oracle error, which the backend reports alone.
// `column` is the column as written in the DDL; precision 0 is NUMBER without a precision.
QString numberColumnChecks(const QString& column, int precision, int scale);
// `qualified` is the quoted "SCHEMA"."TABLE"."COLUMN" that the error names.
QString textColumnCheck(const QString& column, int length, const QString& qualified);
// The condition (on NEW.column) and the assignment that round a written value to the scale,
// halves away from zero, for a trigger run after each write.
QString unroundedCondition(const QString& column, int scale);
QString roundedAssignment(const QString& column, int scale);

}  // namespace db::sqlite
