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

}  // namespace db
