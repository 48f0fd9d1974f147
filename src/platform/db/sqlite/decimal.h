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

// What storing a value into a NUMBER(p,s) or VARCHAR2(n) column makes of it: the Oracle error
// text when the column refuses it. `column` is the quoted "SCHEMA"."TABLE"."COLUMN".
// precision 0 is NUMBER without a precision (any number, no rounding).
std::optional<QString> numberColumnError(const QVariant& value, int precision, int scale);
std::optional<QString> textColumnError(const QString& text, int maxLength, const QString& column);
// The value NUMBER(p,s) keeps: rounded to s places; a text that reads as a number becomes it.
QVariant storedNumber(const QVariant& value, int scale);
// True when storedNumber() would change the value.
bool needsRounding(const QVariant& value, int scale);

}  // namespace db::sqlite
