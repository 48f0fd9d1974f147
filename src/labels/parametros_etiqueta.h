#pragma once

#include <QString>

#include "platform/db/value.h"

// Field-type codes with which a label parameter is bound; the numbers are those a message shows.
enum TTipoDados : quint8 { ftString = 1, ftInteger = 3, ftFloat = 6, ftDateTime = 11 };

// One named value offered to a label layout's query (name without the colon).
struct TParametrosEtiqueta {
    QString nome;
    db::Value valor;
    quint8 tipoDados = ftString;
};
using PParametrosEtiqueta = TParametrosEtiqueta*;

// Converts a value to the type of a field-type code, as binding it does: null stays null, text
// is read in the library's format settings. False when the value does not fit the type or the
// code is not one of the four above.
bool ConverterParaTipo(const db::Value& valor, quint8 tipoDados, db::Value* convertido);
