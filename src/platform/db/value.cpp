/*
 * Moves values between the forms the database layer uses. It normalises variants to a few types,
 * writes and reads the fixed "yyyy-MM-dd HH:mm:ss" text, and maps date-times to day numbers
 * counted from kEpoch. Local times are built through a system zone read once. valueToInt and
 * valueToDateTime work through valueToDouble, so a number can be read as a date.
 */
#include "platform/db/value.h"

#include <QTimeZone>
#include <cmath>

namespace db {

namespace {
const QDate kEpoch(1899, 12, 30);

const QTimeZone& systemZone() {
    // A function-local static, so the zone is looked up on the first call only and later calls
    // reuse it.
    static const QTimeZone zone = QTimeZone::systemTimeZone();
    return zone;
}

// Writes the low `width` decimal digits right to left, zero-padded (7 with width 2 gives "07"),
// and moves `at` past them.
void putDigits(QChar*& at, int value, int width) {
    for (int i = width - 1; i >= 0; --i) {
        at[i] = QChar(u'0' + value % 10);
        value /= 10;
    }
    at += width;
}
}  // namespace

QDateTime localDateTime(QDate date, QTime time) {
    // When the system zone cannot be read, Qt's default local time is used.
    if (systemZone().isValid()) return QDateTime(date, time, systemZone());
    return QDateTime(date, time);
}

QString dateTimeText(const QDateTime& dt) {
    if (!dt.isValid()) return QString();
    const QDate d = dt.date();
    const QTime t = dt.time();
    // Years outside 0 to 9999 do not fit four digits, so they go through Qt's formatter instead.
    if (d.year() < 0 || d.year() > 9999) return dt.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
    // Date (10), space (1) and time (8) make exactly 19 characters, written in place; milliseconds
    // are dropped.
    QString s(19, Qt::Uninitialized);
    QChar* at = s.data();
    putDigits(at, d.year(), 4);
    *at++ = u'-';
    putDigits(at, d.month(), 2);
    *at++ = u'-';
    putDigits(at, d.day(), 2);
    *at++ = u' ';
    putDigits(at, t.hour(), 2);
    *at++ = u':';
    putDigits(at, t.minute(), 2);
    *at++ = u':';
    putDigits(at, t.second(), 2);
    return s;
}

bool parseDateTimeText(QStringView s, QDateTime* out) {
    QDate d;
    QTime t;
    if (!parseDateTimeText(s, &d, &t)) return false;
    *out = localDateTime(d, t);
    return true;
}

namespace {
// "yyyy-MM-dd[ HH:mm:ss]" from code units read by unit(i).
template <typename Unit>
bool parseDateTimeShape(qsizetype size, Unit unit, QDate* date, QTime* time) {
    // Only a date alone (10 units) or a date and time (19 units) is accepted.
    if (size != 19 && size != 10) return false;
    // 'd' marks a place that must hold a digit and every other character must match exactly; a
    // 10-unit text is checked against the first ten places only.
    static const char kShape[] = "dddd-dd-dd dd:dd:dd";
    for (int i = 0; i < size; ++i) {
        const char k = kShape[i];
        const char16_t c = unit(i);
        if (k == 'd' ? c < u'0' || c > u'9' : c != char16_t(k)) return false;
    }
    auto num = [&](int at, int len) {
        int v = 0;
        for (int i = at; i < at + len; ++i) v = v * 10 + (unit(i) - u'0');
        return v;
    };
    // The shape check allows values such as month 13 or day 32, which QDate and QTime reject; a
    // date alone reads as midnight.
    const QDate d(num(0, 4), num(5, 2), num(8, 2));
    const QTime t = size == 19 ? QTime(num(11, 2), num(14, 2), num(17, 2)) : QTime(0, 0);
    if (!d.isValid() || !t.isValid()) return false;
    *date = d;
    *time = t;
    return true;
}
}  // namespace

bool parseDateTimeText(QStringView s, QDate* date, QTime* time) {
    return parseDateTimeShape(
        s.size(), [s](int i) { return s[i].unicode(); }, date, time);
}

bool parseDateTimeText(QByteArrayView s, QDate* date, QTime* time) {
    // Each byte is widened as unsigned, so a byte of 128 or more never passes the digit test.
    return parseDateTimeShape(
        s.size(), [s](int i) { return char16_t(static_cast<unsigned char>(s[i])); }, date, time);
}

double toDayNumber(const QDateTime& dt) {
    // An invalid time gives 0.0, the same number as midnight of kEpoch.
    if (!dt.isValid()) return 0.0;
    const qint64 days = kEpoch.daysTo(dt.date());
    // Example: 18:00 is 64,800,000 ms, or 0.75 of a day, so two days after kEpoch at 18:00 gives
    // 2.75.
    const double frac = dt.time().msecsSinceStartOfDay() / 86400000.0;
    return static_cast<double>(days) + frac;
}

QDateTime fromDayNumber(double days) {
    // Flooring keeps the fraction positive for negative numbers: -0.25 gives whole -1 and fraction
    // 0.75, 18:00 on the day before kEpoch.
    const double whole = std::floor(days);
    const qint64 ms = std::llround((days - whole) * 86400000.0);
    QDate d = kEpoch.addDays(static_cast<qint64>(whole));
    // Rounding can reach a whole day when the fraction is just under one, so the result moves to
    // the next midnight.
    if (ms >= 86400000) return localDateTime(d.addDays(1));
    return localDateTime(d, QTime::fromMSecsSinceStartOfDay(static_cast<int>(ms)));
}

Value normalise(const Value& v) {
    if (!v.isValid() || v.isNull()) return Value();
    switch (v.typeId()) {
        case QMetaType::Int:
        case QMetaType::UInt:
        case QMetaType::Long:
        case QMetaType::ULong:
        case QMetaType::LongLong:
        case QMetaType::ULongLong:
        case QMetaType::Short:
        case QMetaType::UShort:
        // Bool is stored as the integer 0 or 1.
        case QMetaType::Bool:
            return Value(v.toLongLong());
        case QMetaType::Double:
        case QMetaType::Float:
            return Value(v.toDouble());
        case QMetaType::QDate:
            return Value(localDateTime(v.toDate()));
        case QMetaType::QDateTime:
            return v;
        case QMetaType::QString:
            return v;
        case QMetaType::QByteArray:
            return Value(QString::fromUtf8(v.toByteArray()));
        default:
            return Value(v.toString());
    }
}

FieldType typeOf(const Value& v) {
    // Only these type ids are recognised, so Float, Bool or QByteArray read as Unknown until they
    // pass through normalise.
    switch (v.typeId()) {
        case QMetaType::LongLong:
        case QMetaType::Int:
            return FieldType::Integer;
        case QMetaType::Double:
            return FieldType::Float;
        case QMetaType::QDateTime:
        case QMetaType::QDate:
            return FieldType::DateTime;
        case QMetaType::QString:
            return FieldType::String;
        default:
            return FieldType::Unknown;
    }
}

QString valueToString(const Value& v) {
    if (!v.isValid() || v.isNull()) return QString();
    switch (v.typeId()) {
        case QMetaType::Double:
            // Reals are written with up to 15 significant digits.
            return QString::number(v.toDouble(), 'g', 15);
        case QMetaType::QDateTime:
            return dateTimeText(v.toDateTime());
        default:
            return v.toString();
    }
}

double valueToDouble(const Value& v, bool* ok) {
    if (!v.isValid() || v.isNull()) {
        if (ok) *ok = false;
        return 0.0;
    }
    if (v.typeId() == QMetaType::QDateTime) {
        if (ok) *ok = true;
        return toDayNumber(v.toDateTime());
    }
    bool good = false;
    // Strings are trimmed first, so " 12 " reads 12; an unreadable value gives 0 with ok false.
    const double d = v.typeId() == QMetaType::QString ? v.toString().trimmed().toDouble(&good)
                                                      : v.toDouble(&good);
    if (ok) *ok = good;
    return good ? d : 0.0;
}

qint64 valueToInt(const Value& v, bool* ok) {
    bool good = false;
    const double d = valueToDouble(v, &good);
    if (ok) *ok = good;
    // llround rounds halves away from zero, so 2.5 gives 3 and -2.5 gives -3.
    return good ? static_cast<qint64>(std::llround(d)) : 0;
}

QDateTime valueToDateTime(const Value& v, bool* ok) {
    if (v.typeId() == QMetaType::QDateTime) {
        if (ok) *ok = true;
        return v.toDateTime();
    }
    // Text must have the storage shape; otherwise the result is an invalid QDateTime with ok
    // false.
    if (v.typeId() == QMetaType::QString) {
        QDateTime dt;
        const bool good = parseDateTimeText(v.toString(), &dt);
        if (ok) *ok = good;
        return dt;
    }
    bool good = false;
    // Other values are read as day numbers, so 2.75 reads as two days after kEpoch at 18:00.
    const double d = valueToDouble(v, &good);
    if (ok) *ok = good;
    return good ? fromDayNumber(d) : QDateTime();
}

}  // namespace db
