/*
 * Converts a value to the type a label parameter is bound with. Null, invalid or blank values stay
 * null for every supported type. Text is read through the library's format settings. The result is
 * written only when the function returns true.
 */
#include "labels/parametros_etiqueta.h"

#include <QDateTime>
#include <cmath>

#include "platform/format_settings.h"

namespace {

// Tries the formats in order and returns the first valid result. The workstation's short date with
// seconds comes first, then with minutes, then the date alone, then ISO forms.
QDateTime textToDateTime(const QString& text) {
    const QString t = text.trimmed();
    const QString date = FormatSettings::shortDateFormat();
    for (const QString& format :
         {date + QStringLiteral(" hh:mm:ss"), date + QStringLiteral(" hh:mm"), date,
          QStringLiteral("yyyy-MM-dd hh:mm:ss"), QStringLiteral("yyyy-MM-dd")}) {
        const QDateTime dt = QDateTime::fromString(t, format);
        if (dt.isValid()) return dt;
    }
    return QDateTime();
}

}  // namespace

bool ConverterParaTipo(const db::Value& valor, quint8 tipoDados, db::Value* convertido) {
    // Normalised first, so the type checks below see the plain stored type.
    const db::Value v = db::normalise(valor);
    const db::FieldType from = db::typeOf(v);
    const bool isNull = !v.isValid() || v.isNull();
    switch (tipoDados) {
        case ftString:
            *convertido = isNull ? db::Value() : db::Value(db::valueToString(v));
            return true;
        case ftInteger:
        case ftFloat: {
            if (isNull) {
                *convertido = db::Value();
                return true;
            }
            double d = 0;
            if (from == db::FieldType::Integer || from == db::FieldType::Float) {
                d = v.toDouble();
            } else if (from == db::FieldType::String) {
                // Blank text binds null for numbers instead of failing.
                if (v.toString().trimmed().isEmpty()) {
                    *convertido = db::Value();
                    return true;
                }
                if (!FormatSettings::toDouble(v.toString(), &d)) return false;
            } else {
                return false;
            }
            if (tipoDados == ftFloat) {
                *convertido = db::Value(d);
                return true;
            }
            // Integers are rounded half away from zero (2.5 gives 3, -2.5 gives -3). The 9.2e18
            // bound keeps the result inside qint64.
            if (!std::isfinite(d) || std::fabs(d) > 9.2e18) return false;
            *convertido = db::Value(static_cast<qint64>(std::llround(d)));
            return true;
        }
        case ftDateTime: {
            if (isNull || (from == db::FieldType::String && v.toString().trimmed().isEmpty())) {
                *convertido = db::Value();
                return true;
            }
            QDateTime dt;
            if (from == db::FieldType::DateTime)
                dt = v.toDateTime();
            else if (from == db::FieldType::Float || from == db::FieldType::Integer)
                dt = db::fromDayNumber(v.toDouble());
            else if (from == db::FieldType::String)
                dt = textToDateTime(v.toString());
            // Any other source type leaves dt invalid and fails.
            if (!dt.isValid()) return false;
            *convertido = db::Value(dt);
            return true;
        }
        default:
            return false;
    }
}
