#pragma once

#include <QDateTime>
#include <QVariant>

namespace db {

// Values travel as QVariant: null, qint64, double, QDateTime (local, no zone) or QString.
using Value = QVariant;

enum class FieldType { Unknown, Integer, Float, DateTime, String };

// Day numbers: days since 30 December 1899, the time of day as the fraction.
double toDayNumber(const QDateTime& dt);
QDateTime fromDayNumber(double days);

// Normalises a value to one of the types above (ints to qint64, dates to QDateTime ...).
Value normalise(const Value& v);
FieldType typeOf(const Value& v);

QString valueToString(
    const Value& v);  // null -> "", dates "yyyy-MM-dd hh:mm:ss", reals shortest form
double valueToDouble(const Value& v, bool* ok = nullptr);
qint64 valueToInt(const Value& v, bool* ok = nullptr);
QDateTime valueToDateTime(const Value& v, bool* ok = nullptr);

// A wall-clock time in the system's zone. Made through a zone object read once: the C library's
// local-time conversion re-reads the zone file on every call, which dominated loading large
// result sets.
QDateTime localDateTime(QDate date, QTime time = QTime(0, 0));
// The storage text of a time, "yyyy-MM-dd hh:mm:ss", and back (also "yyyy-MM-dd"); false when
// the text has another shape or names no valid date.
QString dateTimeText(const QDateTime& dt);
bool parseDateTimeText(QStringView s, QDateTime* out);
bool parseDateTimeText(QStringView s, QDate* date, QTime* time);
// The same shape in the bytes an engine hands back, without making a string of them first.
bool parseDateTimeText(QByteArrayView s, QDate* date, QTime* time);

}  // namespace db
