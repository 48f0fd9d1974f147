#pragma once

#include <QString>

namespace db {
class Database;
}

// The plant's weight deduction and the scale-interval rounding of a weighed half, apart from the
// window so that they can be checked on their own.
struct FatorPesagem {
    QString tipo_fator = QStringLiteral("K");  // "K" kilograms, "P" percentage, "A" by sex
    int fator = 0;
    double k = 0;
    double fator_macho = 0;
    double fator_femea = 0;

    // The weight after the deduction. When a rule applies, *fatorGravar gets the factor that was
    // applied; otherwise it is left as it was.
    double AplicarFator(double peso, const QString& sexo, double* fatorGravar) const;
};

// Rounds a weight to the scale's interval (1, 2 or 5 units of the last decimal), evaluated by
// the plant database on the session `base` (its ROUND and MOD). Frames are rounded locally
// (ArredondarPesoIntervaloLocal); this is the database's answer the local one is held to.
double ArredondarPesoIntervalo(db::Database& base, int decimais, int intervalo, double peso);

// The net weight as it is recorded: four decimals, for any weight the scale can send. Throws
// Error when the text cannot be read back.
double PesoParaGravar(double liquido);
