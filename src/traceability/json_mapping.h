#pragma once

#include <QString>

#include "traceability/json_value.h"
#include "traceability/lista_de_dados_para_json.h"

namespace db {
class DataSet;
}

// One JSON object from the dataset's current row. With comNotas the object gets the member
// "notas_fiscais" holding the array text in notas, parsed and written again. No dataset gives
// an empty text.
void MontarJSONObjeto(db::DataSet* ADataSet, const TListaDeDadosParaJSON& ALista, QString& AJSON,
                      const QString& notas = QString(), bool comNotas = false);
// One object per row, first to last; leaves the dataset after its last row.
void MontarJSONArray(db::DataSet* ADataSet, const TListaDeDadosParaJSON& ALista, QString& AJSON);
// The object of the current row as a value (used by the builders and the barcode query).
JsonValue MontarObjetoLinha(db::DataSet& ADataSet, const TListaDeDadosParaJSON& ALista);
// Turns \uXXXX escapes back into characters (the low byte of the code); throws on bad digits.
QString ReplaceHexToString(const QString& texto);
