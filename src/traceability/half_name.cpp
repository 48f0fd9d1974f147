/*
 * All overloads end in the first one, which does the formatting. With an int half, 2 maps to "B"
 * and any other value to "A". The kg forms append the weight with a Brazilian decimal comma, one
 * decimal place and no grouping, so 1234.56 becomes "1234,6 kg".
 */
#include "traceability/half_name.h"

#include <QLocale>

QString halfName(const QString& lot, qint64 sequence, const QString& half) {
    // An empty lot is shown as "?" so the text still has all three parts.
    return QStringLiteral("Lote %1, sequência %2, banda %3")
        .arg(lot.isEmpty() ? QStringLiteral("?") : lot, QString::number(sequence), half);
}

QString halfName(const QString& lot, qint64 sequence, int half) {
    return halfName(lot, sequence, half == 2 ? QStringLiteral("B") : QStringLiteral("A"));
}

QString halfName(const QString& lot, qint64 sequence, const QString& half, double kg) {
    QLocale ptBr(QLocale::Portuguese, QLocale::Brazil);
    ptBr.setNumberOptions(QLocale::OmitGroupSeparator);
    return halfName(lot, sequence, half) + QStringLiteral(": ") + ptBr.toString(kg, 'f', 1) +
           QStringLiteral(" kg");
}

QString halfName(const QString& lot, qint64 sequence, int half, double kg) {
    return halfName(lot, sequence, half == 2 ? QStringLiteral("B") : QStringLiteral("A"), kg);
}
