/*
 * Implements NUMBER arithmetic for the SQLite engine by reading each double as its shortest
 * decimal text. Operations first try a fast path: scaledOf finds an integer and a power-of-ten
 * scale that give the double back exactly, and with both operands in that form the work stays in
 * 64- or 128-bit integers. Otherwise values pass through the 40-digit Decimal and come back
 * through nearestDouble. DecimalSum follows the same plan for running totals and switches to
 * Decimal for good once the integer sum would overflow. The rest builds SQL text for column CHECK
 * constraints and rounding triggers.
 */
#include "platform/db/sqlite/decimal.h"

#include <QByteArray>
#include <charconv>
#include <climits>
#include <cmath>
#include <cstdlib>

namespace db::sqlite {

namespace {

// Above 2^53 not every integer is a double, so a larger scaled mantissa can no longer be taken as
// exact.
constexpr double kExactLimit = 9007199254740992.0;  // 2^53
constexpr int kMaxScale = 15;

double powerOfTen(int n) {
    static const double table[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                   1e8,  1e9,  1e10, 1e11, 1e12, 1e13, 1e14, 1e15,
                                   1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};
    // Every power up to 10^22 is exactly representable as a double, so table entries are exact
    // divisors; beyond that std::pow is used.
    return n >= 0 && n <= 22 ? table[n] : std::pow(10.0, n);
}

// The digits and exponent of the shortest decimal form: x = d1.d2d3... * 10^exp.
struct DigitForm {
    bool neg = false;
    QByteArray digits;  // no leading zeros, at least one digit
    int exp = 0;
};

// to_chars without a precision gives the shortest text that reads back as x: 200.025 becomes
// "2.00025e+02", which yields digits "200025" and exp 2.
DigitForm digitForm(double x) {
    char buf[64];
    const auto r = std::to_chars(buf, buf + sizeof buf, x, std::chars_format::scientific);
    const QByteArray s(buf, static_cast<int>(r.ptr - buf));
    DigitForm d;
    int i = 0;
    if (s.startsWith('-')) {
        d.neg = true;
        i = 1;
    }
    const int e = static_cast<int>(s.indexOf('e'));
    for (int k = i; k < e; ++k)
        if (s[k] != '.') d.digits.append(s[k]);
    d.exp = s.mid(e + 1).toInt();
    return d;
}

double fromDigits(bool neg, const QByteArray& digits, int lastDigitExp) {
    QByteArray s = digits.isEmpty() ? QByteArray("0") : digits;
    // The digits are read as one integer whose last digit has weight 10^lastDigitExp: "12" with -1
    // becomes "12e-1", which is 1.2.
    s += 'e' + QByteArray::number(lastDigitExp);
    if (neg) s.prepend('-');
    return std::strtod(s.constData(), nullptr);
}

double roundOrTrunc(double x, int digits, bool round) {
    if (!std::isfinite(x) || x == 0) return x;
    qint64 k = 0;
    int scale = 0;
    // If x already has no more than `digits` decimals there is nothing to cut; a negative `digits`
    // always takes the digit path.
    if (digits >= 0 && scaledOf(x, &k, &scale) && scale <= digits) return x;  // nothing to cut
    const DigitForm d = digitForm(x);
    // For example, x = 200.025 with digits 2 gives keep = 2 + 2 + 1 = 5, kept "20002", and the
    // next digit '5' rounds this to "20003", which reads as 20003e-2 = 200.03.
    const int keep = d.exp + digits + 1;  // digits kept, counting from the first one
    if (keep >= d.digits.size()) return x;
    // keep < 0 means even the first digit lies below the cut, so nothing survives; the zero keeps
    // x's sign.
    if (keep < 0) return d.neg ? -0.0 : 0.0;
    QByteArray kept = d.digits.left(keep);
    if (round && d.digits[keep] >= '5') {
        int j = static_cast<int>(kept.size()) - 1;
        while (j >= 0 && kept[j] == '9') kept[j--] = '0';
        if (j < 0)
            kept.prepend('1');
        else
            kept[j] = static_cast<char>(kept[j] + 1);
    }
    const double r = fromDigits(d.neg, kept, -digits);
    // An empty kept list (truncation with keep 0) reads as 0, or as -0.0 when x was negative;
    // either way positive zero is returned.
    return r == 0 ? 0.0 : r;
}

QByteArray int128Text(Int128 v) {
    if (v == 0) return QByteArrayLiteral("0");
    const bool neg = v < 0;
    // Negating in unsigned arithmetic also covers the most negative Int128, whose magnitude has no
    // signed form.
    UInt128 u = neg ? -static_cast<UInt128>(v) : v;
    QByteArray s;
    while (u > 0) {
        s.prepend(static_cast<char>('0' + static_cast<int>(u % 10)));
        u /= 10;
    }
    if (neg) s.prepend('-');
    return s;
}

}  // namespace

Decimal decimalOf(double x) {
    char buf[64];
    // One byte is held back so that the terminator written after the text always fits; Decimal is
    // built from a C string.
    const auto r = std::to_chars(buf, buf + sizeof buf - 1, x);
    *r.ptr = '\0';
    return Decimal(buf);
}

Decimal decimalOf(qint64 x) {
    return Decimal(x);
}

double nearestDouble(const Decimal& d) {
    // Scientific form with 42 significant digits carries at least the Decimal's 40 digits into
    // strtod, which rounds only once, to the nearest double.
    const std::string s = d.str(42, std::ios_base::scientific);
    return std::strtod(s.c_str(), nullptr);
}

bool scaledOf(double x, qint64* digits, int* scale) {
    if (!std::isfinite(x)) return false;
    // Tries scales 0 to 15 and keeps the first at which x * 10^s rounds to an integer that divides
    // back to exactly x. For 0.1, scale 0 fails (0 / 1 is not 0.1) and scale 1 gives digits 1.
    for (int s = 0; s <= kMaxScale; ++s) {
        const double p = powerOfTen(s);
        const double m = x * p;
        if (std::fabs(m) >= kExactLimit) return false;
        const double r = std::nearbyint(m);
        if (r / p == x) {
            *digits = static_cast<qint64>(r);
            *scale = s;
            return true;
        }
    }
    return false;
}

double roundDecimal(double x, int digits) {
    return roundOrTrunc(x, digits, true);
}

double truncDecimal(double x, int digits) {
    return roundOrTrunc(x, digits, false);
}

QString oracleNumberText(double x) {
    if (!std::isfinite(x)) return x > 0 ? QStringLiteral("~") : QStringLiteral("-~");
    // A whole value below 10^15 prints as an integer, so 2.0 gives "2"; anything else is written
    // in fixed notation.
    if (x == std::trunc(x) && std::fabs(x) < 1e15) return QString::number(static_cast<qint64>(x));
    char buf[400];
    // 400 bytes hold any finite double in fixed notation, from about 309 digits before the point
    // to about 324 after it. The leading zero is then dropped, so "-0.5" becomes "-.5".
    const auto r = std::to_chars(buf, buf + sizeof buf, x, std::chars_format::fixed);
    QString s = QString::fromLatin1(buf, static_cast<int>(r.ptr - buf));
    if (s.startsWith(u"0."))
        s.remove(0, 1);
    else if (s.startsWith(u"-0."))
        s.remove(1, 1);
    return s;
}

double decimalRemainder(double a, double b) {
    if (b == 0) return a;
    const Decimal x = decimalOf(a), y = decimalOf(b);
    // Truncating the quotient toward zero gives the dividend's sign: for MOD(-7, 2), q =
    // trunc(-3.5) = -3, and -7 - 2 * (-3) = -1.
    const Decimal q = boost::multiprecision::trunc(Decimal(x / y));
    return nearestDouble(x - y * q);
}

double decimalSum(double a, double b) {
    return nearestDouble(decimalOf(a) + decimalOf(b));
}

double decimalProduct(double a, double b) {
    qint64 ka = 0, kb = 0;
    int sa = 0, sb = 0;
    // Fast path: 0.1 * 0.2 becomes 1 * 2 = 2 at scale 1 + 1, so the result is 2 / 100 = 0.02 and
    // not the binary product 0.020000000000000004.
    if (scaledOf(a, &ka, &sa) && scaledOf(b, &kb, &sb)) {
        const Int128 p = static_cast<Int128>(ka) * kb;
        // The product must stay below 2^53 to convert exactly, and the combined scale must stay
        // within 22 for the divisor to be an exact table power.
        if (p > -static_cast<Int128>(kExactLimit) && p < static_cast<Int128>(kExactLimit) &&
            sa + sb <= 22)
            return static_cast<double>(static_cast<qint64>(p)) / powerOfTen(sa + sb);
    }
    return nearestDouble(decimalOf(a) * decimalOf(b));
}

double decimalQuotient(double a, double b) {
    return nearestDouble(decimalOf(a) / decimalOf(b));
}

// ---- DecimalSum ------------------------------------------------------------------------------

void DecimalSum::toBig() {
    // The switch happens once: the exact integer sum is converted into m_total, and from then on
    // every add works on m_total.
    if (m_big) return;
    m_total = total();
    m_big = true;
}

Decimal DecimalSum::total() const {
    if (m_big) return m_total;
    Decimal t(int128Text(m_scaled).constData());
    // The divisor is parsed from "1eN" text so that 10^scale is exact in Decimal; scaled 200025 at
    // scale 3 gives 200.025.
    if (m_scale > 0) t /= Decimal(QByteArray("1e" + QByteArray::number(m_scale)).constData());
    return t;
}

void DecimalSum::add(qint64 v, int sign) {
    m_count += sign;
    if (!m_big) {
        Int128 step = v;
        bool over = false;
        // A whole number is raised to the sum's current scale; if that or the addition overflows,
        // the sum moves to Decimal.
        for (int k = 0; k < m_scale && !over; ++k)
            over = __builtin_mul_overflow(step, static_cast<Int128>(10), &step);
        Int128 sum = 0;
        if (!over && !__builtin_add_overflow(m_scaled, sign * step, &sum)) {
            m_scaled = sum;
            return;
        }
        toBig();
    }
    m_total += sign > 0 ? decimalOf(v) : -decimalOf(v);
}

void DecimalSum::add(double v, int sign) {
    m_count += sign;
    m_realCount += sign;
    qint64 k = 0;
    int s = 0;
    if (!m_big && scaledOf(v, &k, &s)) {
        Int128 sum = m_scaled;
        int scale = m_scale;
        bool over = false;
        // Both sides are raised to the larger of the two scales. A sum of 15 at scale 1 (1.5) plus
        // 0.25 (25 at scale 2) becomes 150 + 25 = 175 at scale 2, which is 1.75.
        for (; scale < s && !over; ++scale)
            over = __builtin_mul_overflow(sum, static_cast<Int128>(10), &sum);
        Int128 step = k;
        for (int j = s; j < scale && !over; ++j)
            over = __builtin_mul_overflow(step, static_cast<Int128>(10), &step);
        if (!over && !__builtin_add_overflow(sum, sign * step, &sum)) {
            m_scaled = sum;
            m_scale = scale;
            return;
        }
    }
    // Reached when the sum is already big, when the double has no short exact scaled form, or on
    // overflow.
    toBig();
    m_total += sign > 0 ? decimalOf(v) : -decimalOf(v);
}

QVariant DecimalSum::sum() const {
    // Only whole numbers came in (no doubles, scale 0), so the sum is returned as a qint64 when it
    // fits. Otherwise an exact division by a table power is used while the mantissa stays below
    // 2^53.
    if (!m_big && m_realCount == 0 && m_scale == 0 && m_scaled <= LLONG_MAX &&
        m_scaled >= LLONG_MIN)
        return QVariant(static_cast<qint64>(m_scaled));
    if (!m_big && m_scaled > -static_cast<Int128>(kExactLimit) &&
        m_scaled < static_cast<Int128>(kExactLimit))
        return QVariant(static_cast<double>(static_cast<qint64>(m_scaled)) / powerOfTen(m_scale));
    return QVariant(nearestDouble(total()));
}

bool DecimalSum::exact() const {
    constexpr Int128 kFifteenDigits = 1000000000000000;  // any 15 digits survive a double
    if (!m_big && m_realCount == 0 && m_scale == 0 && m_scaled <= LLONG_MAX &&
        m_scaled >= LLONG_MIN)
        return true;
    if (!m_big && m_scaled > -kFifteenDigits && m_scaled < kFifteenDigits) return true;
    // For a large or big sum, exactness means the Decimal survives a round trip through its
    // nearest double.
    const Decimal t = total();
    return decimalOf(nearestDouble(t)) == t;
}

double DecimalSum::average() const {
    return nearestDouble(total() / Decimal(m_count));
}

// ---- column rules ----------------------------------------------------------------------------

namespace {

QString constraintName(const QString& oracleError) {
    // SQLite names the failing constraint in its message, so this quoted Oracle error text is what
    // a refused write reports; inner quotes are doubled to keep the identifier valid.
    QString q = oracleError;
    q.replace(u'"', QStringLiteral("\"\""));
    return u'"' + q + u'"';
}

}  // namespace

QString numberColumnChecks(const QString& column, int precision, int scale) {
    // Written as two kinds refused, not three allowed: SQLite compares a constant list of two
    // in place but builds a temporary index for a longer one each time a row is written (72 of
    // them for one slaughter record).
    QString out = QStringLiteral(" CONSTRAINT %1 CHECK (typeof(%2) NOT IN ('text', 'blob'))")
                      .arg(constraintName(QStringLiteral("ORA-01722: invalid number")), column);
    // A precision outside 1 to 30 gets only the type check, with no bound on size.
    if (precision <= 0 || precision > 30) return out;
    // The smallest value that rounds to p - s digits before the point: 10^(p-s) - 0.5 * 10^-s
    // (a double written as this decimal is refused, as its rounded value would be).
    const int digits = precision - scale;
    // NUMBER(5,2): digits 3 gives the limit 999.995, so 999.99 passes and 999.995, which would
    // round to 1000.00, fails. NUMBER(3,-2): digits 5 gives "100000 - 0.5 * 100", which is 99950.
    QString limit;
    if (scale > 0)
        limit = QString(digits, u'9') + u'.' + QString(scale, u'9') + u'5';
    else
        limit = u'1' + QString(digits, u'0') + QStringLiteral(" - 0.5 * 1") + QString(-scale, u'0');
    return out + QStringLiteral(
                     " CONSTRAINT %1 CHECK (typeof(%2) NOT IN ('integer', 'real') OR "
                     "abs(%2) < %3)")
                     .arg(constraintName(QStringLiteral(
                              "ORA-01438: value larger than specified precision allowed for "
                              "this column")),
                          column, limit);
}

QString textColumnCheck(const QString& column, int length, const QString& qualified) {
    // The inner arg calls fill the message's own %1 and %2 first; the two-argument arg then fills
    // %1 and %2 of the outer text, and the last arg fills %3 with the length.
    return QStringLiteral(" CONSTRAINT %1 CHECK (length(%2) <= %3)")
        .arg(constraintName(QStringLiteral("ORA-12899: value too large for column %1 (maximum: %2)")
                                .arg(qualified)
                                .arg(length)),
             column)
        .arg(length);
}

QString dateColumnCheck(const QString& column) {
    // Accepts NULL, or text that starts with a date and time (anything may follow, such as
    // fractions of a second), or a bare date. Numbers and blobs fail because the value must be
    // text.
    return QStringLiteral(
               " CONSTRAINT %1 CHECK (%2 IS NULL OR (typeof(%2) = 'text' AND (%2 GLOB "
               "'[0-9][0-9][0-9][0-9]-[01][0-9]-[0-3][0-9] [0-2][0-9]:[0-5][0-9]:[0-5][0-9]*' OR "
               "%2 GLOB '[0-9][0-9][0-9][0-9]-[01][0-9]-[0-3][0-9]')))")
        .arg(constraintName(QStringLiteral(
                 "ORA-01858: a non-numeric character was found where a numeric was expected "
                 "(a DATE column takes a date: TO_DATE converts a text)")),
             column);
}

// SQLite's round() takes the decimal a double stands for (15 significant digits) and rounds
// its halves away from zero, as NUMBER does.
QString unroundedCondition(const QString& column, int scale) {
    // With a scale of 0 or more, only reals are tested, since integers carry no decimals; 1.234 at
    // scale 2 differs from round(1.234, 2) = 1.23 and is flagged.
    if (scale >= 0)
        return QStringLiteral("(typeof(NEW.%1) = 'real' AND NEW.%1 <> round(NEW.%1, %2))")
            .arg(column)
            .arg(scale);
    // With a negative scale, integers may need rounding too, so every value is compared with its
    // rounded form.
    return QStringLiteral("(NEW.%1 <> %2)")
        .arg(column, roundedAssignment(QStringLiteral("NEW.") + column, scale));
}

QString roundedAssignment(const QString& column, int scale) {
    if (scale >= 0) return QStringLiteral("round(%1, %2)").arg(column).arg(scale);
    const QString unit = u'1' + QString(-scale, u'0');
    // Scale -2 gives round(x / 100.0) * 100: 1250 becomes round(12.5) * 100 = 1300, the half
    // rounded away from zero.
    return QStringLiteral("round(%1 / %2.0) * %2").arg(column, unit);
}

}  // namespace db::sqlite
