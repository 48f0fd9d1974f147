/*
 * Writes three label layouts into KORVA_VEN.LAYOUT_EXP once: two pair a parameterised query with a
 * ZPL template, and the third pairs a raw-value query with records and fields. In the ZPL
 * templates, each <<NAME>> placeholder matches a column alias of its query. writeLabelLayouts
 * returns early when any of ids 1, 2 or 3 already exists. Otherwise it inserts the three layouts,
 * then the field layout's four records (ids 301 to 304), then nine field rows that point at those
 * records, so every parent row exists before its children.
 */
#include "plantdb/label_layouts.h"

#include "plantdb/fixture.h"
#include "platform/db/database.h"

namespace plantdb {

namespace {

// Data of the slaughter label of one weighed half.
const char* const kSlaughterSql =
    R"(SELECT E.RAZAO_SOCIAL EMPRESA, L.NUMERO_LOTE, R.SEQUENCIA_ABATE,
       DECODE(:BANDA, 1, 'A', 'B') BANDA,
       TO_CHAR(DECODE(:BANDA, 1, C.PESO1, C.PESO2), 'FM99990D0') PESO,
       TO_CHAR(R.DATA_ABATE, 'dd/mm/yyyy') DATA_ABATE,
       P.NOME PECUARISTA, G.DESCRICAO ESPECIE, T.DESCRICAO TIPIFICACAO,
       L.NUMERO_LOTE || '-' || R.SEQUENCIA_ABATE || '-' || :BANDA CODIGO_BARRAS
  FROM KORVA_PEC.CARCACA_PESAGEM C, KORVA_PEC.REGISTRO_ABATE R, KORVA_PEC.LOTE_ABATE L,
       KORVA_PEC.ORDEM_COMPRA_GADO O, KORVA_VEN.ENTIDADE P, KORVA_PEC.ESPECIE_GADO G,
       KORVA_PEC.TIPIFICACAO_GADO T, KORVA_FIS.EMPRESA E
 WHERE C.ID_CARCACA_PESAGEM = :ID_CARCACA_PESAGEM
   AND R.ID_CARCACA_PESAGEM = C.ID_CARCACA_PESAGEM
   AND L.ID_LOTE_ABATE = R.ID_LOTE_ABATE
   AND O.ID_ORDEM_COMPRA_GADO = L.ID_ORDEM_COMPRA_GADO
   AND P.ID_ENTIDADE = O.ID_ENTIDADE
   AND G.ID_ESPECIE_GADO = R.ID_ESPECIE_GADO
   AND T.ID_TIPIFICACAO_GADO = DECODE(:BANDA, 1, R.ID_TIPIFICACAO, NVL(R.ID_TIPIFICACAO_B, R.ID_TIPIFICACAO))
   AND E.CODIGO_EMPRESA = R.CODIGO_EMPRESA)";

// Two-level ZPL (^CI28 selects UTF-8, ^PW800 sets an 800-dot width) whose barcode carries
// CODIGO_BARRAS, e.g. lot 120, sequence 7 and BANDA 1 give "120-7-1".
const char* const kSlaughterZpl = R"(^XA
^CI28
^PW800
^FO30,30^A0N,34,34^FD<<EMPRESA>>^FS
^FO30,80^A0N,28,28^FDLote <<NUMERO_LOTE>>  Sequencia <<SEQUENCIA_ABATE>>  Banda <<BANDA>>^FS
^FO30,120^A0N,28,28^FDPecuarista: <<PECUARISTA>>^FS
^FO30,160^A0N,28,28^FD<<ESPECIE>> - <<TIPIFICACAO>>^FS
^FO30,200^A0N,28,28^FDAbate: <<DATA_ABATE>>^FS
^FO30,250^A0N,70,70^FD<<PESO>> kg^FS
^FO30,340^BY2^BCN,90,Y,N,N^FD<<CODIGO_BARRAS>>^FS
^XZ)";

// One row per piece of the half with the given badge: ORIGEM 1 hindquarter, 2 flank,
// 3 forequarter. The printing narrows the rows to a printer's pieces by ORIGEM.
const char* const kClassificationSql =
    R"(SELECT P.ORIGEM, P.PECA, R.CRACHA, R.SEQUENCIA_ABATE, L.NUMERO_LOTE,
       DECODE(:BANDA, 1, 'A', 'B') BANDA, G.DESCRICAO ESPECIE,
       TO_CHAR(R.DATA_ABATE, 'dd/mm/yyyy') DATA_TEXTO
  FROM KORVA_PEC.REGISTRO_ABATE R, KORVA_PEC.LOTE_ABATE L, KORVA_PEC.ESPECIE_GADO G,
       (SELECT 1 ORIGEM, 'TRASEIRO' PECA FROM DUAL
        UNION ALL SELECT 2 ORIGEM, 'PONTA DE AGULHA' PECA FROM DUAL
        UNION ALL SELECT 3 ORIGEM, 'DIANTEIRO' PECA FROM DUAL) P
 WHERE R.CRACHA = :CRACHA
   AND R.DATA_ABATE = :DATA_ABATE
   AND R.CODIGO_EMPRESA = :EMPRESA_CONECTADA
   AND L.ID_LOTE_ABATE = R.ID_LOTE_ABATE
   AND G.ID_ESPECIE_GADO = R.ID_ESPECIE_GADO)";

// The barcode joins badge, half letter and piece number with no separator, e.g. badge 45, half A
// and ORIGEM 3 give "45A3"; each ORIGEM row of the query prints its own label.
const char* const kClassificationZpl = R"(^XA
^CI28
^PW800
^FO30,30^A0N,50,50^FD<<PECA>>^FS
^FO30,100^A0N,28,28^FDLote <<NUMERO_LOTE>>  Sequencia <<SEQUENCIA_ABATE>>  Banda <<BANDA>>^FS
^FO30,140^A0N,28,28^FD<<ESPECIE>>  Abate: <<DATA_TEXTO>>^FS
^FO30,190^BY2^BCN,90,Y,N,N^FD<<CRACHA>><<BANDA>><<ORIGEM>>^FS
^XZ)";

// Raw values for the field layout, which formats them itself.
const char* const kFieldSql = R"(SELECT L.NUMERO_LOTE, R.SEQUENCIA_ABATE,
       DECODE(:BANDA, 1, C.PESO1, C.PESO2) PESO, R.DATA_ABATE, P.NOME PECUARISTA
  FROM KORVA_PEC.CARCACA_PESAGEM C, KORVA_PEC.REGISTRO_ABATE R, KORVA_PEC.LOTE_ABATE L,
       KORVA_PEC.ORDEM_COMPRA_GADO O, KORVA_VEN.ENTIDADE P
 WHERE C.ID_CARCACA_PESAGEM = :ID_CARCACA_PESAGEM
   AND R.ID_CARCACA_PESAGEM = C.ID_CARCACA_PESAGEM
   AND L.ID_LOTE_ABATE = R.ID_LOTE_ABATE
   AND O.ID_ORDEM_COMPRA_GADO = L.ID_ORDEM_COMPRA_GADO
   AND P.ID_ENTIDADE = O.ID_ENTIDADE)";

// One row of KORVA_VEN.LAYOUT_EXP_CAMPO; record 1 to 4 is written as LAYOUT_EXP_REGISTRO id 301 to
// 304.
struct FieldRow {
    int record;  // ORDEM of the record
    int order;
    const char* type;  // V column, U Unicode column, anything else a constant
    // Mask for the value; nullptr is written as NULL.
    const char* format;
    // Width of the field; 0 is written as NULL, as for the open-width parts of record 2.
    int size;
    const char* content;
    int trim;  // ELIMINA_ESPACO_VAZIO
};

// Record 1 is fixed width: "LOTE  " + lot number, "SEQ " + sequence; record 2 the weight;
// record 3 the owner, trimmed; record 4 the slaughter date.
constexpr FieldRow kFields[] = {
    {1, 1, "C", nullptr, 6, "LOTE", 0},
    {1, 2, "V", "999999", 8, "NUMERO_LOTE", 0},
    {1, 3, "C", nullptr, 4, "SEQ", 0},
    {1, 4, "V", "99990", 6, "SEQUENCIA_ABATE", 0},
    {2, 1, "C", nullptr, 0, "PESO: ", 0},
    {2, 2, "V", "99990D0", 0, "PESO", 1},
    {2, 3, "C", nullptr, 0, " KG", 0},
    {3, 1, "V", nullptr, 40, "PECUARISTA", 1},
    {4, 1, "V", "dd/mm/yyyy", 10, "DATA_ABATE", 0},
};

// Turns nullptr into a null QVariant so that optional columns receive SQL NULL rather than an
// empty string; other text is decoded as UTF-8.
QVariant text(const char* s) {
    return s ? QVariant(QString::fromUtf8(s)) : QVariant();
}

}  // namespace

void writeLabelLayouts(db::Database& database) {
    const db::ResultSet existing = database.execute(QStringLiteral(
        "SELECT COUNT(*) FROM KORVA_VEN.LAYOUT_EXP WHERE ID_LAYOUT_EXP IN (1, 2, 3)"));
    // An empty result reads as 0 through the default QVariants, so the layouts are then written.
    // If only some of ids 1 to 3 exist, nothing is added.
    if (existing.rows.value(0).value(0).toLongLong() > 0) return;

    // One statement serves all three layouts; :ZPL is bound to the plain, 300 DPI and 600 DPI
    // columns alike, so every resolution uses the same template.
    const QString layout = QStringLiteral(
        "INSERT INTO KORVA_VEN.LAYOUT_EXP (ID_LAYOUT_EXP, DESCRICAO, PREFIXO, EXTENSAO, TIPO, "
        "ID_IDIOMA, SQL, ATIVO, NOVO_LAYOUT, LAYOUT_ETIQUETA, LAYOUT_ETIQUETA_300DPI, "
        "LAYOUT_ETIQUETA_600DPI) VALUES (:ID, :DESCRICAO, 'ETQ', 'TXT', 'E', 1, :SQL, 1, :NOVO, "
        ":ZPL, :ZPL, :ZPL)");
    database.execute(layout, {{"ID", ref::kLayoutAbateZpl},
                              {"DESCRICAO", QStringLiteral("ETIQUETA ABATE - MEIA CARCAÇA")},
                              {"SQL", text(kSlaughterSql)},
                              {"NOVO", 1},
                              {"ZPL", text(kSlaughterZpl)}});
    database.execute(layout, {{"ID", ref::kLayoutClassificacao},
                              {"DESCRICAO", QStringLiteral("ETIQUETA CLASSIFICAÇÃO - PEÇAS")},
                              {"SQL", text(kClassificationSql)},
                              {"NOVO", 1},
                              {"ZPL", text(kClassificationZpl)}});
    // NOVO 0 and a NULL template, so this layout has no ZPL text and its label content is defined
    // by the record and field rows written below.
    database.execute(layout, {{"ID", ref::kLayoutCampos},
                              {"DESCRICAO", QStringLiteral("ETIQUETA ABATE - CAMPOS")},
                              {"SQL", text(kFieldSql)},
                              {"NOVO", 0},
                              {"ZPL", QVariant()}});
    // Only record 1 is marked FIXO, matching the fixed widths 6, 8, 4 and 6 given to its fields in
    // kFields.
    for (int record = 1; record <= 4; ++record)
        database.execute(
            QStringLiteral("INSERT INTO KORVA_VEN.LAYOUT_EXP_REGISTRO (ID_LAYOUT_EXP_REGISTRO, "
                           "ID_LAYOUT_EXP, ORDEM, FIXO) VALUES (:ID, :LAYOUT, :ORDEM, :FIXO)"),
            {{"ID", 300 + record},
             {"LAYOUT", ref::kLayoutCampos},
             {"ORDEM", record},
             {"FIXO", record == 1 ? 1 : 0}});
    // The pre-increment below makes the ids 3001 to 3009 for the nine rows of kFields.
    int id = 3000;
    // CONTEUDO is bound twice, so NOME repeats the column or constant text; e.g. the row {2, 1,
    // "C", nullptr, 0, "PESO: ", 0} goes to record 302 with NULL format and NULL width.
    for (const FieldRow& f : kFields)
        database.execute(
            QStringLiteral("INSERT INTO KORVA_VEN.LAYOUT_EXP_CAMPO (ID_LAYOUT_EXP_CAMPO, "
                           "ID_LAYOUT_EXP_REGISTRO, ORDEM, TIPO, FORMATO, TAMANHO, CONTEUDO, "
                           "NOME, ELIMINA_ESPACO_VAZIO) VALUES (:ID, :REGISTRO, :ORDEM, :TIPO, "
                           ":FORMATO, :TAMANHO, :CONTEUDO, :CONTEUDO, :ELIMINA)"),
            {{"ID", ++id},
             {"REGISTRO", 300 + f.record},
             {"ORDEM", f.order},
             {"TIPO", text(f.type)},
             {"FORMATO", text(f.format)},
             {"TAMANHO", f.size ? QVariant(f.size) : QVariant()},
             {"CONTEUDO", text(f.content)},
             {"ELIMINA", f.trim}});
}

}  // namespace plantdb
