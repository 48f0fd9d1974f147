/*
 * Adjusts the weight of a weighed half: a deduction chosen by factor type, rounding to the scale
 * interval through a database query, and conversion of the net weight to the recorded value
 * through its text form. The three functions share no state.
 */
#include "weighing/fator_pesagem.h"

#include <cfenv>
#include <cmath>

#include "platform/db/query.h"
#include "platform/errors.h"
#include "platform/format_settings.h"
#include "weighing/pesagem_sql.h"

// "K" subtracts fator kilograms only when the weight is more than three times fator. For example,
// fator 2 turns 7 into 5 but leaves 6 as it is. Any other type returns the weight unchanged, and
// *fatorGravar is left untouched.
double FatorPesagem::AplicarFator(double peso, const QString& sexo, double* fatorGravar) const {
    if (tipo_fator == QLatin1String("K")) {
        if (peso > 3.0 * fator) {
            peso -= fator;
            if (fatorGravar) *fatorGravar = fator;
        }
    } else if (tipo_fator == QLatin1String("P")) {
        // For a positive weight this test holds exactly when fator is below 33.33, whatever the
        // weight. The deduction is scaled by k, but *fatorGravar receives fator alone. For
        // example, fator 2, k 1 and weight 200 give 196.
        if ((fator / 100.0) * peso * 3 < peso) {
            peso -= (fator * k / 100.0) * peso;
            if (fatorGravar) *fatorGravar = fator;
        }
    } else if (tipo_fator == QLatin1String("A")) {
        if ((fator / 100.0) * peso * 3 < peso) {
            const double percentual = sexo == QLatin1String("M") ? fator_macho : fator_femea;
            // Whole hundredths of a kilogram, ties to the even hundredth.
            const int modo = std::fegetround();
            std::fesetround(FE_TONEAREST);
            const double desconto = std::nearbyint(percentual / 100.0 * peso * 100.0) / 100.0;
            std::fesetround(modo);
            peso -= desconto;
            if (fatorGravar) *fatorGravar = percentual;
        }
    }
    return peso;
}

double ArredondarPesoIntervalo(db::Database& base, int decimais, int intervalo, double peso) {
    // Intervals other than 1, 2 or 5 return the weight unchanged, and interval 5 also needs 1 to 3
    // decimals. The step is the interval in units of the last decimal: interval 2 with 1 decimal
    // gives 0.2.
    if (intervalo != 1 && intervalo != 2 && intervalo != 5) return peso;
    if (intervalo == 5 && (decimais < 1 || decimais > 3)) return peso;
    const double passo = intervalo / std::pow(10.0, decimais);
    db::Query q(base, QString());
    q.setSql(pesagem_sql::arredondarIntervalo(intervalo == 5));
    q.paramByName(QStringLiteral("peso")).setAsFloat(peso);
    q.paramByName(QStringLiteral("decimais")).setAsInteger(decimais);
    q.paramByName(QStringLiteral("fator_intervalo")).setAsFloat(passo);
    q.open();
    return q.fieldByName(QStringLiteral("PESO")).asFloat();
}

// The value is rounded to four decimals by printing it and reading it back in the window's own
// format.
double PesoParaGravar(double liquido) {
    // Four decimals with the window's decimal separator and no grouping, so that the text reads
    // back whatever its size.
    QString texto = QString::number(liquido, 'f', 4);
    texto.replace(u'.', FormatSettings::decimalSeparator());
    double valor = 0;
    if (!FormatSettings::toDouble(texto, &valor))
        throw Error(QStringLiteral("'%1' is not a valid floating point value").arg(texto));
    return valor;
}
