#pragma once

#include <QChar>
#include <QString>

// The library's own number and date format settings, process-wide, set on the UI thread (the
// start routine sets the short date format; the weighing window sets the separators before it
// decodes scale text). Numbers read through toDouble() use the current decimal separator.
class FormatSettings {
  public:
    static QChar decimalSeparator();
    static void setDecimalSeparator(QChar c);
    static QChar thousandSeparator();
    static void setThousandSeparator(QChar c);
    static QString shortDateFormat();
    static void setShortDateFormat(const QString& format);

    // Reads a number: leading and trailing spaces, an optional sign, digits with at most one
    // decimal separator (at least one digit) and an optional exponent. Anything else fails.
    static bool toDouble(const QString& text, double* value);
    static bool toDouble(const QString& text, QChar decimalSeparator, double* value);
};
