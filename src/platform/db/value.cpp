#include "platform/db/value.h"

#include <cmath>

namespace db {

namespace {
const QDate kEpoch(1899, 12, 30);
const QString kDateFormat = QStringLiteral("yyyy-MM-dd hh:mm:ss");
}  // namespace

double toDayNumber(const QDateTime& dt) {
    if (!dt.isValid()) return 0.0;
    const qint64 days = kEpoch.daysTo(dt.date());
    const double frac = dt.time().msecsSinceStartOfDay() / 86400000.0;
    return static_cast<double>(days) + frac;
}

QDateTime fromDayNumber(double days) {
    const double whole = std::floor(days);
    const qint64 ms = std::llround((days - whole) * 86400000.0);
    QDate d = kEpoch.addDays(static_cast<qint64>(whole));
    if (ms >= 86400000) return QDateTime(d.addDays(1), QTime(0, 0));
    return QDateTime(d, QTime::fromMSecsSinceStartOfDay(static_cast<int>(ms)));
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
        case QMetaType::Bool:
            return Value(v.toLongLong());
        case QMetaType::Double:
        case QMetaType::Float:
            return Value(v.toDouble());
        case QMetaType::QDate:
            return Value(QDateTime(v.toDate(), QTime(0, 0)));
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
            return QString::number(v.toDouble(), 'g', 15);
        case QMetaType::QDateTime:
            return v.toDateTime().toString(kDateFormat);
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
    const double d = v.typeId() == QMetaType::QString ? v.toString().trimmed().toDouble(&good)
                                                      : v.toDouble(&good);
    if (ok) *ok = good;
    return good ? d : 0.0;
}

qint64 valueToInt(const Value& v, bool* ok) {
    bool good = false;
    const double d = valueToDouble(v, &good);
    if (ok) *ok = good;
    return good ? static_cast<qint64>(std::llround(d)) : 0;
}

QDateTime valueToDateTime(const Value& v, bool* ok) {
    if (v.typeId() == QMetaType::QDateTime) {
        if (ok) *ok = true;
        return v.toDateTime();
    }
    if (v.typeId() == QMetaType::QString) {
        QDateTime dt = QDateTime::fromString(v.toString(), kDateFormat);
        if (!dt.isValid())
            dt = QDateTime(QDate::fromString(v.toString(), "yyyy-MM-dd"), QTime(0, 0));
        if (ok) *ok = dt.isValid();
        return dt;
    }
    bool good = false;
    const double d = valueToDouble(v, &good);
    if (ok) *ok = good;
    return good ? fromDayNumber(d) : QDateTime();
}

}  // namespace db
