/*
 * Builds, as lists of SQL lines, the statements of the carcass weighing station: the queue of
 * halves waiting for the scale, the grid of halves already weighed, the day's open lots, the
 * recording of a carcass row and the stamping of its slaughter record, the scale log, weight
 * rounding, and the lot and day summaries. Every public function only composes text and returns it
 * one line per entry, leaving named parameters such as :DATA_ABATE for the caller to bind. The
 * queue and the grid each fill one template per half, 'A' and 'B', with column expressions, join
 * the sets with UNION ALL and wrap them in an outer SELECT that numbers the rows as LINHA. A
 * caller's condicao is pasted after each set's own conditions, so it must begin with AND or be
 * empty. Several summaries share the kCabecas expression, which counts a slaughter record as 1,
 * 0.5 or 0 heads.
 */
#include "weighing/pesagem_sql.h"

namespace pesagem_sql {

namespace {

// Turns a raw literal into one entry per line and drops the blank lines at both ends, such as the
// one a literal opening with a newline after R"( leaves; blank lines inside are kept. An empty or
// all-blank text gives an empty list.
QStringList linhas(const char* texto) {
    QStringList l = QString::fromUtf8(texto).split(u'\n');
    while (!l.isEmpty() && l.first().trimmed().isEmpty()) l.removeFirst();
    while (!l.isEmpty() && l.last().trimmed().isEmpty()) l.removeLast();
    return l;
}

// One row set of the queue: %1 half, %2 typification, %3 quality, %4 classification time,
// %5 storage address, %6 final destination, %7 the set's own conditions.
// The lists' row sets are written as inner joins, the record and its lot's chain first: the same
// rows as a list of tables, but PostgreSQL then searches the join orders of the first eight
// tables and of the rest apart (its join_collapse_limit), which plans the queue in a fraction of
// the time a search over all eleven at once takes (about 100 ms on a quiet machine).
const char* const kFila = R"(
SELECT L.NUMERO_LOTE, L.ID_LOTE_ABATE, ENT.NOME PECUARISTA, R.SEQUENCIA_ABATE, %1 BANDA,
       R.ID_ESPECIE_GADO, ESP.DESCRICAO DESCRICAO_ESPECIE, %2 ID_TIPIFICACAO_GADO,
       DEST.DESCRICAO DESCRICAO_DESTINO, R.ID_TIPIFICACAO_CARCACA,
       TC.DESCRICAO DESCRICAO_TIPIFICACAO, %3 ID_QUALIDADE_CARCACA,
       QC.DESCRICAO DESCRICAO_QUALIDADE, R.ID_CARCACA_PESAGEM, %4 DATA_CLASSIFICACAO,
       ESP.ID_GRUPO_ESPECIE, R.ID_IDADE, %5 ID_ENDERECO_ALMOXARIFADO, ESP.PESO_MINIMO,
       ESP.PESAGEM, R.SEXO, R.ID_REGISTRO_ABATE, DEST.SIGLA, R.CRACHA,
       TO_CHAR(%4, 'hh24:mi:ss') HORA_CLASSIFICACAO
  FROM KORVA_PEC.REGISTRO_ABATE R
  JOIN KORVA_PEC.LOTE_ABATE L ON L.ID_LOTE_ABATE = R.ID_LOTE_ABATE
  JOIN KORVA_PEC.ORDEM_COMPRA_GADO O ON O.ID_ORDEM_COMPRA_GADO = L.ID_ORDEM_COMPRA_GADO
  JOIN KORVA_PEC.PARAMETROS P ON P.CODIGO_EMPRESA = O.CODIGO_EMPRESA
  JOIN KORVA_PCP.LINHA_PRODUCAO LP ON LP.ID_LINHA_PRODUCAO = O.ID_LINHA_PRODUCAO
  JOIN KORVA_VEN.ENTIDADE ENT ON ENT.ID_ENTIDADE = O.ID_ENTIDADE
  JOIN KORVA_PEC.ESPECIE_GADO ESP ON ESP.ID_ESPECIE_GADO = R.ID_ESPECIE_GADO
  JOIN KORVA_PEC.TIPIFICACAO_GADO TG ON TG.ID_TIPIFICACAO_GADO = %2
  JOIN KORVA_PEC.TIPIFICACAO_CARCACA TC ON TC.ID_TIPIFICACAO_CARCACA = R.ID_TIPIFICACAO_CARCACA
  JOIN KORVA_PEC.QUALIDADE_CARCACA QC ON QC.ID_QUALIDADE_CARCACA = %3
  JOIN KORVA_PEC.DESTINO_ABATE DEST ON DEST.ID_DESTINO_ABATE = NVL(%6, L.ID_DESTINO_ABATE)
 WHERE R.DATA_ABATE = :data_abate
   AND O.CODIGO_EMPRESA = :codigo_empresa
   %7)";

// Fills kFila's %1 to %7 in a single arg call, so every occurrence of a placeholder is replaced
// (%2, %3 and %4 each appear twice) and text inside a replacement is not read again as a
// placeholder. The caller's extra condition follows the set's own after one space; an empty extra
// leaves only a trailing space.
QString conjuntoFila(const char* banda, const char* tip, const char* qual, const char* hora,
                     const char* endereco, const char* destino, const char* condicao,
                     const char* extra) {
    return QString::fromUtf8(kFila).arg(
        QLatin1String(banda), QLatin1String(tip), QLatin1String(qual), QLatin1String(hora),
        QLatin1String(endereco), QLatin1String(destino),
        QLatin1String(condicao) + QLatin1Char(' ') + QLatin1String(extra));
}

// One half of the weighed grid: %1 half, %2 weight, %3 weighing time, %4 quality,
// %5 typification, %6 the half's conditions. Only the session's company's halves, as the queue.
// Joins in the queue's manner (see kFila).
const char* const kPesada = R"(
SELECT L.NUMERO_LOTE, R.SEQUENCIA_ABATE "Rastreabilidade", %1 BANDA, %3 DATA_PESAGEM,
       TO_CHAR(%3, 'hh24:mi:ss') HORA_PESAGEM, %2 "Peso", NVL(C.PESO1, 0) + NVL(C.PESO2, 0) "Total",
       ESP.DESCRICAO "Espécie", CP.DESCRICAO "Classificação", QC.DESCRICAO "Qualidade",
       TG.DESCRICAO "Tipificação", C.CARCACA1 "Número Carcaça1", C.CARCACA2 "Número Carcaça2",
       C.ID_CARCACA_PESAGEM, C.ID_CLASSIFICACAO_PESAGEM, C.ID_LOTE_ABATE, C.ID_ESPECIE_GADO,
       C.PESO1, C.PESO2, C.TARA, C.NOME_TERMINAL, ESP.PESO_MINIMO, ESP.ID_GRUPO_ESPECIE,
       ENT.NOME NOME_PECUARISTA, R.ID_REGISTRO_ABATE
  FROM KORVA_PEC.REGISTRO_ABATE R
  JOIN KORVA_PEC.CARCACA_PESAGEM C ON C.ID_CARCACA_PESAGEM = R.ID_CARCACA_PESAGEM
  JOIN KORVA_PEC.LOTE_ABATE L ON L.ID_LOTE_ABATE = C.ID_LOTE_ABATE
  JOIN KORVA_PEC.ORDEM_COMPRA_GADO O ON O.ID_ORDEM_COMPRA_GADO = L.ID_ORDEM_COMPRA_GADO
  JOIN KORVA_VEN.ENTIDADE ENT ON ENT.ID_ENTIDADE = O.ID_ENTIDADE
  JOIN KORVA_PEC.ESPECIE_GADO ESP ON ESP.ID_ESPECIE_GADO = C.ID_ESPECIE_GADO
  JOIN KORVA_PEC.CLASSIFICACAO_PESAGEM CP
    ON CP.ID_CLASSIFICACAO_PESAGEM = C.ID_CLASSIFICACAO_PESAGEM
  JOIN KORVA_PEC.QUALIDADE_CARCACA QC ON QC.ID_QUALIDADE_CARCACA = %4
  JOIN KORVA_PEC.TIPIFICACAO_GADO TG ON TG.ID_TIPIFICACAO_GADO = %5
 WHERE R.DATA_ABATE = :DATA_ABATE
   AND L.CODIGO_EMPRESA = KORVA.PKG_KORVA.Get_Empresa
   %6)";

// Does for kPesada's six placeholders what conjuntoFila does for the queue; %3, the weighing time,
// is used both as DATA_PESAGEM and for HORA_PESAGEM.
QString pesada(const char* banda, const char* peso, const char* hora, const char* qual,
               const char* tip, const char* condicao, const char* extra) {
    return QString::fromUtf8(kPesada).arg(
        QLatin1String(banda), QLatin1String(peso), QLatin1String(hora), QLatin1String(qual),
        QLatin1String(tip), QLatin1String(condicao) + QLatin1Char(' ') + QLatin1String(extra));
}

// Heads of a carcass row from its slaughter record's weighing times.
const char* const kCabecas =
    "(CASE WHEN R.DATA_PESAGEM_BANDA_A IS NOT NULL AND R.DATA_PESAGEM_BANDA_B IS NOT NULL "
    "THEN 1 WHEN R.DATA_PESAGEM_BANDA_A IS NOT NULL OR R.DATA_PESAGEM_BANDA_B IS NOT NULL "
    "THEN 0.5 ELSE 0 END)";

}  // namespace

// Three sets make the queue: half A of each classified record not yet weighed on A, and half B in
// one of two forms chosen by the company parameter UTILIZA_DESCLASSIFICACAO_BANDA. With the flag 0
// or null, half B takes the record's shared typification, quality and final destination and waits
// on CLASSIFICADO; with 1 it takes the _B columns and waits on CLASSIFICADO_BANDA_B. For a given
// parameter row NVL makes the flag exactly 0 or 1, so it picks one of the two B sets. Records with
// a CLASSIFICADO_DIF flag set stay out of the queue. The same extra condicao narrows all three
// sets.
QStringList proxRegistroAbate(const char* condicao) {
    const QString a =
        conjuntoFila("'A'", "R.ID_TIPIFICACAO", "R.ID_QUALIDADE", "R.DATA_CLASSIFICACAO",
                     "R.ID_ENDERECO_ALMOXARIFADO", "R.PROCEDENCIA_FINAL",
                     "AND R.CLASSIFICADO = 1 AND R.DATA_PESAGEM_BANDA_A IS NULL "
                     "AND NVL(R.CLASSIFICADO_DIF, 0) = 0",
                     condicao);
    // Half B's classification time falls back to the record's own when no separate B time was
    // stored; it serves both the ordering and HORA_CLASSIFICACAO.
    const char* horaB = "NVL(R.DATA_CLASS_BANDA_B, R.DATA_CLASSIFICACAO)";
    const QString bSem = conjuntoFila(
        "'B'", "R.ID_TIPIFICACAO", "R.ID_QUALIDADE", horaB, "R.ID_ENDERECO_ALMOXARIFADO_B",
        "R.PROCEDENCIA_FINAL",
        "AND NVL(P.UTILIZA_DESCLASSIFICACAO_BANDA, 0) = 0 AND R.CLASSIFICADO = 1 "
        "AND R.DATA_PESAGEM_BANDA_B IS NULL AND NVL(R.CLASSIFICADO_DIF_BANDA_B, 0) = 0",
        condicao);
    const QString bCom = conjuntoFila(
        "'B'", "R.ID_TIPIFICACAO_B", "R.ID_QUALIDADE_B", horaB, "R.ID_ENDERECO_ALMOXARIFADO_B",
        "R.PROCEDENCIA_FINAL_B",
        "AND NVL(P.UTILIZA_DESCLASSIFICACAO_BANDA, 0) = 1 AND R.CLASSIFICADO_BANDA_B = 1 "
        "AND R.DATA_PESAGEM_BANDA_B IS NULL AND NVL(R.CLASSIFICADO_DIF_BANDA_B, 0) = 0",
        condicao);
    // The templates are split so the result is one line per entry like the other builders. The
    // inner ORDER BY sorts by classification time, then half ('A' before 'B' at the same time),
    // then record id, and the outer SELECT numbers the sorted rows, so LINHA 1 is the earliest
    // classified half.
    return QStringList{QStringLiteral("SELECT ROWNUM LINHA, Q.* FROM (")} + a.split(u'\n') +
           QStringList{QStringLiteral(" UNION ALL")} + bSem.split(u'\n') +
           QStringList{QStringLiteral(" UNION ALL")} + bCom.split(u'\n') +
           QStringList{QStringLiteral(" ORDER BY DATA_CLASSIFICACAO, BANDA, ID_REGISTRO_ABATE) Q")};
}

// The day's lots still open, with no DATA_ENCERRAMENTO, for the company, in lot sequence.
QStringList loteAbate() {
    return linhas(R"(
SELECT L.ID_LOTE_ABATE, L.NUMERO_LOTE, ENT.NOME PECUARISTA, L.SEQUENCIA, O.ID_LINHA_PRODUCAO,
       L.ID_ORDEM_COMPRA_GADO
  FROM KORVA_PEC.LOTE_ABATE L, KORVA_PEC.ORDEM_COMPRA_GADO O, KORVA_VEN.ENTIDADE ENT
 WHERE L.DATA_ABATE = :DATA_ABATE
   AND O.ID_ORDEM_COMPRA_GADO = L.ID_ORDEM_COMPRA_GADO
   AND O.CODIGO_EMPRESA = :codigo_empresa
   AND ENT.ID_ENTIDADE = O.ID_ENTIDADE
   AND L.DATA_ENCERRAMENTO IS NULL
 ORDER BY L.SEQUENCIA)");
}

// Weighed halves for the grid: A reads PESO1 and the A weighing time, B reads PESO2 and the B
// time, and a half shows only when its weight is above zero. B's quality and typification fall
// back to the carcass row's shared ones when its own are null. The outer order is newest first, so
// LINHA 1 is the last half weighed; at an equal time B comes before A.
QStringList gridPrincipal(const char* condicao) {
    const QString a = pesada("'A'", "C.PESO1", "R.DATA_PESAGEM_BANDA_A", "C.ID_QUALIDADE_CARCACA",
                             "C.ID_TIPIFICACAO_GADO",
                             "AND C.PESO1 > 0 AND NVL(R.CLASSIFICADO_DIF, 0) = 0", condicao);
    const QString b =
        pesada("'B'", "C.PESO2", "R.DATA_PESAGEM_BANDA_B",
               "NVL(C.ID_QUALIDADE_CARCACA_B, C.ID_QUALIDADE_CARCACA)",
               "NVL(C.ID_TIPIFICACAO_GADO_B, C.ID_TIPIFICACAO_GADO)",
               "AND C.PESO2 > 0 AND NVL(R.CLASSIFICADO_DIF_BANDA_B, 0) = 0", condicao);
    return QStringList{QStringLiteral("SELECT ROWNUM LINHA, Q.* FROM (")} + a.split(u'\n') +
           QStringList{QStringLiteral(" UNION ALL")} + b.split(u'\n') +
           QStringList{QStringLiteral(
               " ORDER BY DATA_PESAGEM DESC, BANDA DESC, ID_REGISTRO_ABATE DESC) Q")};
}

// Reads one carcass row by id. The LEFT JOINs keep the row even when its species or weight class
// has no match, with null descriptions; "Total" is PESO1 plus PESO2 with nulls as 0.
QStringList gravaPesagem() {
    return linhas(R"(
SELECT ESP.DESCRICAO "Espécie", C.CARCACA1, C.CARCACA2, C.PESO1 "Peso", C.DATA_PESAGEM,
       NVL(C.PESO1, 0) + NVL(C.PESO2, 0) "Total", CP.DESCRICAO "Classificação",
       C.ID_CARCACA_PESAGEM, C.ID_CLASSIFICACAO_PESAGEM, C.ID_QUALIDADE_CARCACA,
       C.ID_TIPIFICACAO_GADO, C.ID_LOTE_ABATE, C.ID_ESPECIE_GADO, C.SEQUENCIA1, C.SEQUENCIA2,
       C.PESAGEM_UNICA, C.IMPRESSO, C.CODIGO_ALMOXARIFADO, C.ID_ENDERECO_ALMOXARIFADO,
       C.ID_TIPIFICACAO_CARCACA, C.TARA, C.NOME_TERMINAL, C.PERCENTUAL_DESCONTO_PESO, C.ID_RACA,
       C.ID_IDADE, C.ID_DESTINO_ABATE, C.ID_OCORRENCIA_ABATE, C.ID_ENDERECO_ALMOXARIFADO_B,
       C.GERA_QUARTEIO_VIRTUAL, C.PESO1, C.PESO2, C.ID_QUALIDADE_CARCACA_B,
       C.ID_TIPIFICACAO_GADO_B, ESP.PESO_MINIMO, C.LOCAL_PESAGEM_DIF
  FROM KORVA_PEC.CARCACA_PESAGEM C
  LEFT JOIN KORVA_PEC.ESPECIE_GADO ESP ON ESP.ID_ESPECIE_GADO = C.ID_ESPECIE_GADO
  LEFT JOIN KORVA_PEC.CLASSIFICACAO_PESAGEM CP
    ON CP.ID_CLASSIFICACAO_PESAGEM = C.ID_CLASSIFICACAO_PESAGEM
 WHERE C.ID_CARCACA_PESAGEM = :ID_CARCACA_PESAGEM)");
}

// Inserts a carcass row; each of the 26 columns takes the bind parameter of the same name, so the
// caller binds all 26 names.
QStringList updPrincipalInsert() {
    return linhas(R"(
INSERT INTO KORVA_PEC.CARCACA_PESAGEM
  (CARCACA1, PESO1, CARCACA2, PESO2, ID_CARCACA_PESAGEM, ID_CLASSIFICACAO_PESAGEM,
   ID_QUALIDADE_CARCACA, ID_TIPIFICACAO_GADO, ID_TIPIFICACAO_CARCACA, ID_LOTE_ABATE,
   ID_ESPECIE_GADO, SEQUENCIA1, SEQUENCIA2, IMPRESSO, CODIGO_ALMOXARIFADO,
   ID_ENDERECO_ALMOXARIFADO, TARA, NOME_TERMINAL, PERCENTUAL_DESCONTO_PESO, ID_RACA, ID_IDADE,
   ID_DESTINO_ABATE, ID_OCORRENCIA_ABATE, ID_QUALIDADE_CARCACA_B, ID_TIPIFICACAO_GADO_B,
   LOCAL_PESAGEM_DIF)
VALUES
  (:CARCACA1, :PESO1, :CARCACA2, :PESO2, :ID_CARCACA_PESAGEM, :ID_CLASSIFICACAO_PESAGEM,
   :ID_QUALIDADE_CARCACA, :ID_TIPIFICACAO_GADO, :ID_TIPIFICACAO_CARCACA, :ID_LOTE_ABATE,
   :ID_ESPECIE_GADO, :SEQUENCIA1, :SEQUENCIA2, :IMPRESSO, :CODIGO_ALMOXARIFADO,
   :ID_ENDERECO_ALMOXARIFADO, :TARA, :NOME_TERMINAL, :PERCENTUAL_DESCONTO_PESO, :ID_RACA,
   :ID_IDADE, :ID_DESTINO_ABATE, :ID_OCORRENCIA_ABATE, :ID_QUALIDADE_CARCACA_B,
   :ID_TIPIFICACAO_GADO_B, :LOCAL_PESAGEM_DIF))");
}

// Updates a carcass row only while both weights still equal those the station read, nulls counting
// as 0; if another station wrote either half in between, no row is updated. Example: read PESO1
// 120 and PESO2 null; another station records PESO2 118; NVL(PESO2, 0) = 118 is not
// NVL(:OLD_PESO2, 0) = 0, so zero rows change. The key is :OLD_ID_CARCACA_PESAGEM and the id is
// not in the SET list, so it is never rewritten.
QStringList updPrincipalModify() {
    return linhas(R"(
UPDATE KORVA_PEC.CARCACA_PESAGEM
   SET CARCACA1 = :CARCACA1, PESO1 = :PESO1, CARCACA2 = :CARCACA2, PESO2 = :PESO2,
       SEQUENCIA1 = :SEQUENCIA1, SEQUENCIA2 = :SEQUENCIA2, ID_ESPECIE_GADO = :ID_ESPECIE_GADO,
       ID_CLASSIFICACAO_PESAGEM = :ID_CLASSIFICACAO_PESAGEM,
       ID_QUALIDADE_CARCACA = :ID_QUALIDADE_CARCACA, ID_TIPIFICACAO_GADO = :ID_TIPIFICACAO_GADO,
       ID_TIPIFICACAO_CARCACA = :ID_TIPIFICACAO_CARCACA, IMPRESSO = :IMPRESSO,
       ID_ENDERECO_ALMOXARIFADO = :ID_ENDERECO_ALMOXARIFADO, TARA = :TARA,
       NOME_TERMINAL = :NOME_TERMINAL, PERCENTUAL_DESCONTO_PESO = :PERCENTUAL_DESCONTO_PESO,
       ID_RACA = :ID_RACA, ID_IDADE = :ID_IDADE, ID_DESTINO_ABATE = :ID_DESTINO_ABATE,
       ID_OCORRENCIA_ABATE = :ID_OCORRENCIA_ABATE,
       ID_ENDERECO_ALMOXARIFADO_B = :ID_ENDERECO_ALMOXARIFADO_B,
       ID_TIPIFICACAO_GADO_B = :ID_TIPIFICACAO_GADO_B,
       ID_QUALIDADE_CARCACA_B = :ID_QUALIDADE_CARCACA_B
 WHERE ID_CARCACA_PESAGEM = :OLD_ID_CARCACA_PESAGEM
   AND NVL(PESO1, 0) = NVL(:OLD_PESO1, 0)
   AND NVL(PESO2, 0) = NVL(:OLD_PESO2, 0))");
}

// Weighed halves of a lot: each slaughter record adds 1 for each half with a weighing time, so 0,
// 1 or 2. A lot with no records gives a single null QTDE, not 0.
QStringList totalCarcaca() {
    return linhas(R"(
SELECT SUM(CASE WHEN DATA_PESAGEM_BANDA_A IS NOT NULL THEN 1 ELSE 0 END) +
       SUM(CASE WHEN DATA_PESAGEM_BANDA_B IS NOT NULL THEN 1 ELSE 0 END) QTDE
  FROM KORVA_PEC.REGISTRO_ABATE
 WHERE ID_LOTE_ABATE = :id_lote_abate)");
}

// Active weight classes of the species and company whose range holds the total weight. BETWEEN
// includes both ends, so a weight on a shared bound matches two classes, e.g. 200 kg with classes
// 0–200 and 200–300; ORDER BY PESO_INICIAL puts the lower class first.
QStringList classifPeso() {
    return linhas(R"(
SELECT ID_CLASSIFICACAO_PESAGEM
  FROM KORVA_PEC.CLASSIFICACAO_PESAGEM
 WHERE ATIVO = 1
   AND :PESO_TOTAL BETWEEN PESO_INICIAL AND PESO_FINAL
   AND ID_ESPECIE_GADO = :ID_ESPECIE_GADO
   AND CODIGO_EMPRESA = :CODIGO_EMPRESA
 ORDER BY PESO_INICIAL)");
}

// The tare of a species group for the company; no row comes back when none is set.
QStringList taraGrupoEspecie() {
    return linhas(R"(
SELECT TARA FROM KORVA_PEC.TARA_GRUPO_ESPECIE
 WHERE ID_GRUPO_ESPECIE = :id_grupo_especie AND CODIGO_EMPRESA = :codigo_empresa)");
}

// Weighing factors from two tables, the entity's own (PRIORIDADE 1) before the general ones
// (PRIORIDADE 3), so a caller reading the first row gets the entity's factor when one exists.
// WHERE 1 = 1 lets the same active filter be appended to both parts. Order among rows of equal
// priority is not fixed.
QStringList fatorPesagem(bool somenteAtivos) {
    const QString filtro =
        somenteAtivos ? QStringLiteral(" AND ATIVO = 1 AND HABILITA_PROCESSO = 1") : QString();
    return QStringList{
        QStringLiteral("SELECT TIPO_FATOR, FATOR, K, FATOR_MACHO, FATOR_FEMEA, 1 PRIORIDADE"),
        QStringLiteral("  FROM KORVA_PEC.PARAMETRO_PESAGEM_ASSESSOR"),
        QStringLiteral(" WHERE ID_ENTIDADE = :id_entidade") + filtro,
        QStringLiteral("UNION ALL"),
        QStringLiteral("SELECT TIPO_FATOR, FATOR, K, FATOR_MACHO, FATOR_FEMEA, 3 PRIORIDADE"),
        QStringLiteral("  FROM KORVA_PEC.PARAMETRO_PESAGEM"),
        QStringLiteral(" WHERE 1 = 1") + filtro,
        QStringLiteral(" ORDER BY PRIORIDADE")};
}

// Rounds :peso in the database, the same names bound once and used several times. With
// intervaloCinco, a weight whose rounding at :decimais is a multiple of :fator_intervalo is kept;
// otherwise it is rounded to whole units when :decimais is 1, or to one place fewer. Example: peso
// 123.47, decimais 1, fator 5: ROUND gives 123.5, MOD(123.5, 5) = 3.5, so the result is
// ROUND(123.47) = 123.
QStringList arredondarIntervalo(bool intervaloCinco) {
    if (intervaloCinco)
        return linhas(R"(
SELECT CASE WHEN MOD(ROUND(:peso, :decimais), :fator_intervalo) = 0
            THEN ROUND(:peso, :decimais)
            WHEN :decimais = 1 THEN ROUND(:peso)
            ELSE ROUND(:peso, :decimais - 1) END PESO
  FROM DUAL)");
    // In this form the remainder of the rounded weight by :fator_intervalo is added to it whenever
    // that remainder is not zero.
    return linhas(R"(
SELECT CASE WHEN MOD(ROUND(:peso, :decimais), :fator_intervalo) = 0
            THEN ROUND(:peso, :decimais)
            ELSE ROUND(:peso, :decimais) + MOD(ROUND(:peso, :decimais), :fator_intervalo) END PESO
  FROM DUAL)");
}

// Appends a scale frame to the log row of the given id, or inserts that row with the carcass id
// and half when the UPDATE touched no row, so repeated calls with one id build one growing
// STRING_BALANCA. The removal below matches the exact line "  COMMIT;", so that line of the
// literal must keep its two-space indentation or the COMMIT stays in.
QStringList logBalanca(bool confirmar) {
    QStringList l = linhas(R"(
BEGIN
  UPDATE KORVA_PEC.CARCACA_PESAGEM_LOG_BALANCA
     SET STRING_BALANCA = STRING_BALANCA || :p_log
   WHERE ID_CARCACA_PESAGEM_LOG_BALANCA = :p_id_carcaca_pesagem_log_balanca;
  IF SQL%ROWCOUNT = 0 THEN
    INSERT INTO KORVA_PEC.CARCACA_PESAGEM_LOG_BALANCA
      (ID_CARCACA_PESAGEM_LOG_BALANCA, ID_CARCACA_PESAGEM, STRING_BALANCA, BANDA)
    VALUES (:p_id_carcaca_pesagem_log_balanca, :p_id_carcaca_pesagem, :p_log, :p_banda);
  END IF;
  COMMIT;
END;)");
    // Inside the recording's own transaction the block commits nothing by itself.
    if (!confirmar) l.removeAll(QStringLiteral("  COMMIT;"));
    return l;
}

// Stamps the half's weighing time with SYSDATE and links the record to the carcass row in one
// PL/SQL UPDATE. A null :ID_CARCACA_LIDA and a null link both become -1, so a record read with no
// carcass row matches only while it still has none: if another station has linked carcass row 55
// in between, 55 is not -1 and zero rows change.
QStringList carimbarRegistroAbate(bool bandaB) {
    return QStringList{QStringLiteral("BEGIN"), QStringLiteral("  UPDATE KORVA_PEC.REGISTRO_ABATE"),
                       bandaB ? QStringLiteral("     SET DATA_PESAGEM_BANDA_B = SYSDATE,")
                              : QStringLiteral("     SET DATA_PESAGEM_BANDA_A = SYSDATE,"),
                       QStringLiteral("         ID_CARCACA_PESAGEM = :ID_CARCACA_PESAGEM"),
                       QStringLiteral("   WHERE ID_REGISTRO_ABATE = :ID_REGISTRO_ABATE"),
                       // Only while the half is unweighed and the record still links to the
                       // carcass row this station read: another station may have got there
                       // first, and then nothing of this recording may stay.
                       bandaB ? QStringLiteral("     AND DATA_PESAGEM_BANDA_B IS NULL")
                              : QStringLiteral("     AND DATA_PESAGEM_BANDA_A IS NULL"),
                       QStringLiteral("     AND NVL(ID_CARCACA_PESAGEM, -1) = "
                                      "NVL(:ID_CARCACA_LIDA, -1);"),
                       // No COMMIT here: it would commit the carcass row before the caller
                       // has checked the stamp; the caller's transaction decides.
                       QStringLiteral("END;")};
}

// The records of the given slaughter day that point at the given carcass row.
QStringList vinculoRegistroAbate() {
    return linhas(R"(
SELECT ID_REGISTRO_ABATE FROM KORVA_PEC.REGISTRO_ABATE
 WHERE ID_CARCACA_PESAGEM = :ID_CARCACA_PESAGEM AND DATA_ABATE = :DATA_ABATE)");
}

// Removes a carcass row by id; it touches no slaughter record, so a record's ID_CARCACA_PESAGEM
// pointing at it is not cleared by this statement.
QStringList excluirCarcacaPesagem() {
    return linhas(R"(
DELETE FROM KORVA_PEC.CARCACA_PESAGEM WHERE ID_CARCACA_PESAGEM = :ID_CARCACA_PESAGEM)");
}

// Header of one lot. :pesagem_atual is added to the stored count of carcass rows so one carcass
// not yet stored can already be counted; NVL makes a null value count as 0. Example: 7 rows
// stored, pesagem_atual 1, the lot function returning 10: QUANTIDADE_PESADAS 8 and ANDAMENTO_LOTE
// "8 / 10". The count subquery is written once for each of the two columns.
QStringList cabecalho() {
    return linhas(R"(
SELECT ENT.NOME PECUARISTA, L.ID_ORDEM_COMPRA_GADO, O.ID_ENTIDADE_ACESSOR,
       TO_CHAR(L.DATA_ABATE, 'dd/mm/yyyy') DATA_ABATE, L.SEQUENCIA LOTE, L.ID_LOTE_ABATE,
       (SELECT COUNT(*) FROM KORVA_PEC.CARCACA_PESAGEM C
         WHERE C.ID_LOTE_ABATE = L.ID_LOTE_ABATE) + NVL(:pesagem_atual, 0) QUANTIDADE_PESADAS,
       ((SELECT COUNT(*) FROM KORVA_PEC.CARCACA_PESAGEM C
          WHERE C.ID_LOTE_ABATE = L.ID_LOTE_ABATE) + NVL(:pesagem_atual, 0)) || ' / ' ||
       KORVA_PEC.PKG_LOTE_ABATE.QUANTIDADE_ANIMAIS_LOTE(L.ID_LOTE_ABATE) ANDAMENTO_LOTE
  FROM KORVA_PEC.LOTE_ABATE L, KORVA_PEC.ORDEM_COMPRA_GADO O, KORVA_VEN.ENTIDADE ENT
 WHERE L.ID_LOTE_ABATE = :id_lote_abate
   AND O.ID_ORDEM_COMPRA_GADO = L.ID_ORDEM_COMPRA_GADO
   AND ENT.ID_ENTIDADE = O.ID_ENTIDADE)");
}

// Lot summary built from halves: each counted half is 0.5 head, under "Graxaria" when its
// typification (A from ID_TIPIFICACAO_GADO, B from ID_TIPIFICACAO_GADO_B) has GRAXARIA 1 and under
// "Pesadas" otherwise. A half counts when weighed or, at zero weight, when its typification has
// PESAGEM_CARCACA_DIF 1. Averages divide the total weight by "Pesadas", 0 when none. Example: pens
// of 10 head, 3 carcasses with both halves at 120 kg: Pesadas 3, Total 720, Média Kg 240, Média @
// 16, Restantes 7. HAVING without GROUP BY returns no row at all when no half counts.
QStringList totalLote() {
    return linhas(R"(
SELECT MAX(L.QUANTIDADE_LOTE) QUANTIDADE_LOTE, SUM(H.PESADA) "Pesadas",
       SUM(H.GRAXA) "Graxaria", SUM(H.PESO) "Total Peso",
       CASE WHEN SUM(H.PESADA) = 0 THEN 0 ELSE ROUND(SUM(H.PESO) / SUM(H.PESADA), 1) END "Média Kg",
       CASE WHEN SUM(H.PESADA) = 0 THEN 0
            ELSE ROUND(SUM(H.PESO) / SUM(H.PESADA) / 15, 1) END "Média @",
       MAX(L.ID_ORDEM_COMPRA_GADO) ID_ORDEM_COMPRA_GADO, MAX(L.NUMERO_LOTE) NUMERO_LOTE,
       MAX(L.ID_LINHA_PRODUCAO) ID_LINHA_PRODUCAO, MAX(L.PECUARISTA) PECUARISTA,
       MAX(L.QUANTIDADE_LOTE) - SUM(H.PESADA) - SUM(H.GRAXA) "Restantes"
  FROM (SELECT NVL(C.PESO1, 0) PESO, CASE WHEN TG.GRAXARIA = 1 THEN 0 ELSE 0.5 END PESADA,
               CASE WHEN TG.GRAXARIA = 1 THEN 0.5 ELSE 0 END GRAXA
          FROM KORVA_PEC.CARCACA_PESAGEM C, KORVA_PEC.TIPIFICACAO_GADO TG
         WHERE C.ID_LOTE_ABATE = :ID_LOTE_ABATE
           AND TG.ID_TIPIFICACAO_GADO = C.ID_TIPIFICACAO_GADO
           AND (NVL(C.PESO1, 0) > 0 OR TG.PESAGEM_CARCACA_DIF = 1)
        UNION ALL
        SELECT NVL(C.PESO2, 0) PESO, CASE WHEN TG.GRAXARIA = 1 THEN 0 ELSE 0.5 END PESADA,
               CASE WHEN TG.GRAXARIA = 1 THEN 0.5 ELSE 0 END GRAXA
          FROM KORVA_PEC.CARCACA_PESAGEM C, KORVA_PEC.TIPIFICACAO_GADO TG
         WHERE C.ID_LOTE_ABATE = :ID_LOTE_ABATE
           AND TG.ID_TIPIFICACAO_GADO = C.ID_TIPIFICACAO_GADO_B
           AND (NVL(C.PESO2, 0) > 0 OR TG.PESAGEM_CARCACA_DIF = 1)) H,
       (SELECT LA.ID_ORDEM_COMPRA_GADO, LA.NUMERO_LOTE, O.ID_LINHA_PRODUCAO,
               ENT.NOME PECUARISTA,
               (SELECT NVL(SUM(LC.QUANTIDADE), 0) FROM KORVA_PEC.LOTE_ABATE_CURRAL LC
                 WHERE LC.ID_LOTE_ABATE = LA.ID_LOTE_ABATE) QUANTIDADE_LOTE
          FROM KORVA_PEC.LOTE_ABATE LA, KORVA_PEC.ORDEM_COMPRA_GADO O, KORVA_VEN.ENTIDADE ENT
         WHERE LA.ID_LOTE_ABATE = :ID_LOTE_ABATE
           AND O.ID_ORDEM_COMPRA_GADO = LA.ID_ORDEM_COMPRA_GADO
           AND ENT.ID_ENTIDADE = O.ID_ENTIDADE) L
HAVING COUNT(*) > 0)");
}

namespace {

// The day's head count of the production line: the pens of its lots, by lot. %1 narrows it.
const char* const kCabecasPorLote = R"(
SELECT L.ID_LOTE_ABATE, NVL(SUM(LC.QUANTIDADE), 0) CABECAS
  FROM KORVA_PEC.LOTE_ABATE_CURRAL LC, KORVA_PEC.LOTE_ABATE L, KORVA_PEC.ORDEM_COMPRA_GADO O
 WHERE LC.ID_LOTE_ABATE = L.ID_LOTE_ABATE
   AND O.ID_ORDEM_COMPRA_GADO = L.ID_ORDEM_COMPRA_GADO
   AND L.DATA_ABATE = :DATA_ABATE
   AND O.ID_LINHA_PRODUCAO = :ID_LINHA_PRODUCAO %1
 GROUP BY L.ID_LOTE_ABATE)";

// The halves weighed and sent to rendering in each lot of the line's day, in groups of a lot
// and its rendering typifications. %1 narrows it.
const char* const kPesadasPorGrupo = R"(
SELECT L.ID_LOTE_ABATE,
       SUM(CASE WHEN NVL(C.PESO1, 0) = 0
                THEN CASE WHEN TA.PESAGEM_CARCACA_DIF = 1 THEN 0.5 ELSE 0 END
                WHEN E.PESAGEM = 'U' THEN 1
                WHEN TA.GRAXARIA = 1 THEN 0 ELSE 0.5 END +
           CASE WHEN NVL(C.PESO2, 0) = 0
                THEN CASE WHEN TB.PESAGEM_CARCACA_DIF = 1 THEN 0.5 ELSE 0 END
                WHEN TB.GRAXARIA = 1 THEN 0 ELSE 0.5 END) PESADAS,
       CASE WHEN TA.GRAXARIA = 1 THEN 0.5 ELSE 0 END +
       CASE WHEN TB.GRAXARIA = 1 THEN 0.5 ELSE 0 END GRAXARIA
  FROM KORVA_PEC.LOTE_ABATE L
  JOIN KORVA_PEC.ORDEM_COMPRA_GADO O ON O.ID_ORDEM_COMPRA_GADO = L.ID_ORDEM_COMPRA_GADO
  LEFT JOIN KORVA_PEC.CARCACA_PESAGEM C ON C.ID_LOTE_ABATE = L.ID_LOTE_ABATE
  LEFT JOIN KORVA_PEC.TIPIFICACAO_GADO TA ON TA.ID_TIPIFICACAO_GADO = C.ID_TIPIFICACAO_GADO
  LEFT JOIN KORVA_PEC.TIPIFICACAO_GADO TB ON TB.ID_TIPIFICACAO_GADO = C.ID_TIPIFICACAO_GADO_B
  LEFT JOIN KORVA_PEC.CLASSIFICACAO_PESAGEM CP
    ON CP.ID_CLASSIFICACAO_PESAGEM = C.ID_CLASSIFICACAO_PESAGEM
  LEFT JOIN KORVA_PEC.ESPECIE_GADO E ON E.ID_ESPECIE_GADO = CP.ID_ESPECIE_GADO
 WHERE L.DATA_ABATE = :DATA_ABATE
   AND O.ID_LINHA_PRODUCAO = :ID_LINHA_PRODUCAO %1
 GROUP BY L.ID_LOTE_ABATE, L.QTDE_GRAXA_BOI, L.QTDE_GRAXA_VACA, TA.GRAXARIA, TB.GRAXARIA)";

// Fills %1 with the caller's condition and trims the whitespace at both ends, so the literal's
// leading newline does not become an empty line once the text is split; an empty condition leaves
// that line ending in a space.
QString narrowed(const char* texto, const char* condicao) {
    return QString::fromUtf8(texto).arg(QLatin1String(condicao)).trimmed();
}

}  // namespace

// One row for the day panel: CABECAS is the pens' head count over the line's lots of the day,
// PESADAS and GRAXARIA come from kPesadasPorGrupo, and RESTANTES is what is left. Both sides are
// aggregates without GROUP BY, so the cross join always yields exactly one row, and NVL turns a
// day with no carcass rows into zeros. Example: 40 head, 12.5 weighed, 1 rendered gives RESTANTES
// 26.5. :DATA_ABATE and :ID_LINHA_PRODUCAO appear in both parts.
QStringList totalDia() {
    return (QStringLiteral(
                "SELECT T.CABECAS, NVL(G.PESADAS, 0) PESADAS, NVL(G.GRAXARIA, 0) GRAXARIA,\n"
                "       T.CABECAS - NVL(G.PESADAS, 0) - NVL(G.GRAXARIA, 0) RESTANTES\n"
                "  FROM (SELECT NVL(SUM(P.CABECAS), 0) CABECAS FROM (\n") +
            narrowed(kCabecasPorLote, "") +
            QStringLiteral(") P) T,\n"
                           "       (SELECT SUM(X.PESADAS) PESADAS, SUM(X.GRAXARIA) GRAXARIA "
                           "FROM (\n") +
            narrowed(kPesadasPorGrupo, "") + QStringLiteral(") X) G"))
        .split(u'\n');
}

// The pen head count per lot of the line's day, with no extra condition.
QStringList cabecasPorLote() {
    return narrowed(kCabecasPorLote, "").split(u'\n');
}

// Sums the per-group rows of kPesadasPorGrupo back to one row per lot, since that query splits a
// lot by the GRAXARIA of its A and B typifications. condicao lands after the production-line
// filter and before the inner GROUP BY.
QStringList pesadasPorLote(const char* condicao) {
    return (QStringLiteral("SELECT X.ID_LOTE_ABATE, SUM(X.PESADAS) PESADAS, "
                           "SUM(X.GRAXARIA) GRAXARIA FROM (\n") +
            narrowed(kPesadasPorGrupo, condicao) + QStringLiteral(") X GROUP BY X.ID_LOTE_ABATE"))
        .split(u'\n');
}

// Hands four values computed outside the database back as a one-row result with the same column
// names as totalDia, so a dataset built for one can show the other.
QStringList totalDiaMostrado() {
    return {
        QStringLiteral("SELECT :CABECAS CABECAS, :PESADAS PESADAS, :GRAXARIA GRAXARIA, "
                       ":RESTANTES RESTANTES FROM DUAL")};
}

// Per typification of the lot's weighed halves: a half counts once its record has that half's
// weighing time, A under the carcass row's typification and B under ID_TIPIFICACAO_GADO_B. Each
// half is 0.5 head, so the average is per whole carcass: halves of 110, 115, 120 and 125 kg give
// Cabeças 2, Total 470 and Média 235. A row with no B typification drops its B half from the join.
QStringList tipificacao() {
    return linhas(R"(
SELECT H.DESCRICAO "Tipificação", SUM(0.5) "Cabeças", SUM(H.PESO) "Total",
       ROUND(SUM(H.PESO) / SUM(0.5), 2) "Média"
  FROM (SELECT TG.DESCRICAO, NVL(C.PESO1, 0) PESO
          FROM KORVA_PEC.REGISTRO_ABATE R, KORVA_PEC.CARCACA_PESAGEM C,
               KORVA_PEC.TIPIFICACAO_GADO TG
         WHERE R.ID_LOTE_ABATE = :ID_LOTE_ABATE AND R.DATA_PESAGEM_BANDA_A IS NOT NULL
           AND C.ID_CARCACA_PESAGEM = R.ID_CARCACA_PESAGEM
           AND TG.ID_TIPIFICACAO_GADO = C.ID_TIPIFICACAO_GADO
        UNION ALL
        SELECT TG.DESCRICAO, NVL(C.PESO2, 0) PESO
          FROM KORVA_PEC.REGISTRO_ABATE R, KORVA_PEC.CARCACA_PESAGEM C,
               KORVA_PEC.TIPIFICACAO_GADO TG
         WHERE R.ID_LOTE_ABATE = :ID_LOTE_ABATE AND R.DATA_PESAGEM_BANDA_B IS NOT NULL
           AND C.ID_CARCACA_PESAGEM = R.ID_CARCACA_PESAGEM
           AND TG.ID_TIPIFICACAO_GADO = C.ID_TIPIFICACAO_GADO_B) H
 GROUP BY H.DESCRICAO
 ORDER BY H.DESCRICAO)");
}

// Per weight class of the lot's carcass rows, with heads from kCabecas pasted three times.
// Grouping also by PESO_INICIAL lets the classes be ordered by their lower bound. A row whose
// record has both halves stamped counts 1 head and one with a single half 0.5; Média is 0 when the
// class has 0 heads.
QStringList classificacao() {
    return QStringList{
        QStringLiteral("SELECT CP.DESCRICAO \"Classificação\", SUM(%1) \"Cabeças\",")
            .arg(QLatin1String(kCabecas)),
        QStringLiteral("       SUM(NVL(C.PESO1, 0) + NVL(C.PESO2, 0)) \"Total\","),
        QStringLiteral("       CASE WHEN SUM(%1) = 0 THEN 0").arg(QLatin1String(kCabecas)),
        QStringLiteral("            ELSE ROUND(SUM(NVL(C.PESO1, 0) + NVL(C.PESO2, 0)) / "
                       "SUM(%1), 2) END \"Média\"")
            .arg(QLatin1String(kCabecas)),
        QStringLiteral("  FROM KORVA_PEC.CARCACA_PESAGEM C, KORVA_PEC.REGISTRO_ABATE R,"),
        QStringLiteral("       KORVA_PEC.CLASSIFICACAO_PESAGEM CP"),
        QStringLiteral(" WHERE C.ID_LOTE_ABATE = :ID_LOTE_ABATE"),
        QStringLiteral("   AND R.ID_CARCACA_PESAGEM = C.ID_CARCACA_PESAGEM"),
        QStringLiteral("   AND CP.ID_CLASSIFICACAO_PESAGEM = C.ID_CLASSIFICACAO_PESAGEM"),
        QStringLiteral(" GROUP BY CP.DESCRICAO, CP.PESO_INICIAL"),
        QStringLiteral(" ORDER BY CP.PESO_INICIAL")};
}

// Per species, then a 'Média Geral' row placed last by ORDEM, which the outer SELECT leaves out of
// its columns. KG divides the total weight by COUNT(*), the number of carcass rows, and ARROBA
// divides that again by 15. The general row is an aggregate without GROUP BY, so it appears even
// for a lot with no carcass rows, with 0 in both columns.
QStringList media() {
    return linhas(R"(
SELECT M.MEDIA, M.KG, M.ARROBA FROM (
SELECT 0 ORDEM, E.DESCRICAO MEDIA,
       CASE WHEN SUM(NVL(C.PESO1, 0) + NVL(C.PESO2, 0)) = 0 THEN 0
            ELSE ROUND(SUM(NVL(C.PESO1, 0) + NVL(C.PESO2, 0)) / COUNT(*), 2) END KG,
       CASE WHEN SUM(NVL(C.PESO1, 0) + NVL(C.PESO2, 0)) = 0 THEN 0
            ELSE ROUND(SUM(NVL(C.PESO1, 0) + NVL(C.PESO2, 0)) / COUNT(*) / 15, 2) END ARROBA
  FROM KORVA_PEC.CARCACA_PESAGEM C, KORVA_PEC.ESPECIE_GADO E
 WHERE C.ID_LOTE_ABATE = :ID_LOTE_ABATE AND E.ID_ESPECIE_GADO = C.ID_ESPECIE_GADO
 GROUP BY E.DESCRICAO
UNION ALL
SELECT 1 ORDEM, 'Média Geral' MEDIA,
       CASE WHEN NVL(SUM(NVL(C.PESO1, 0) + NVL(C.PESO2, 0)), 0) = 0 THEN 0
            ELSE ROUND(SUM(NVL(C.PESO1, 0) + NVL(C.PESO2, 0)) / COUNT(*), 2) END KG,
       CASE WHEN NVL(SUM(NVL(C.PESO1, 0) + NVL(C.PESO2, 0)), 0) = 0 THEN 0
            ELSE ROUND(SUM(NVL(C.PESO1, 0) + NVL(C.PESO2, 0)) / COUNT(*) / 15, 2) END ARROBA
  FROM KORVA_PEC.CARCACA_PESAGEM C
 WHERE C.ID_LOTE_ABATE = :ID_LOTE_ABATE) M
 ORDER BY M.ORDEM, M.MEDIA)");
}

// Per species and sex, labelled "<species> - Macho" or "<species> - Fêmea", any other SEXO value
// shown as stored, then a general row last. replace swaps every %1 for kCabecas. The text is
// turned back into UTF-8 for linhas, which decodes it as UTF-8, so the accented labels come
// through; the temporary byte array lives until the end of the full expression, past the call.
QStringList mediaSexo() {
    const QString cab = QLatin1String(kCabecas);
    QString t = QString::fromUtf8(R"(
SELECT M.DESCRICAO, M.CABECAS, M.KG, M.MEDIA_KG, M.MEDIA_ARROBA FROM (
SELECT 0 ORDEM, E.DESCRICAO || ' - ' || DECODE(R.SEXO, 'M', 'Macho', 'F', 'Fêmea', R.SEXO) DESCRICAO,
       SUM(%1) CABECAS, SUM(NVL(C.PESO1, 0) + NVL(C.PESO2, 0)) KG,
       CASE WHEN SUM(%1) = 0 THEN 0
            ELSE ROUND(SUM(NVL(C.PESO1, 0) + NVL(C.PESO2, 0)) / SUM(%1), 2) END MEDIA_KG,
       CASE WHEN SUM(%1) = 0 THEN 0
            ELSE ROUND(SUM(NVL(C.PESO1, 0) + NVL(C.PESO2, 0)) / SUM(%1) / 15, 2) END MEDIA_ARROBA
  FROM KORVA_PEC.CARCACA_PESAGEM C, KORVA_PEC.REGISTRO_ABATE R, KORVA_PEC.ESPECIE_GADO E
 WHERE C.ID_LOTE_ABATE = :ID_LOTE_ABATE AND R.ID_CARCACA_PESAGEM = C.ID_CARCACA_PESAGEM
   AND E.ID_ESPECIE_GADO = C.ID_ESPECIE_GADO
 GROUP BY E.DESCRICAO, R.SEXO
UNION ALL
SELECT 1 ORDEM, 'Média Geral' DESCRICAO, NVL(SUM(%1), 0) CABECAS,
       NVL(SUM(NVL(C.PESO1, 0) + NVL(C.PESO2, 0)), 0) KG,
       CASE WHEN NVL(SUM(%1), 0) = 0 THEN 0
            ELSE ROUND(SUM(NVL(C.PESO1, 0) + NVL(C.PESO2, 0)) / SUM(%1), 2) END MEDIA_KG,
       CASE WHEN NVL(SUM(%1), 0) = 0 THEN 0
            ELSE ROUND(SUM(NVL(C.PESO1, 0) + NVL(C.PESO2, 0)) / SUM(%1) / 15, 2) END MEDIA_ARROBA
  FROM KORVA_PEC.CARCACA_PESAGEM C, KORVA_PEC.REGISTRO_ABATE R
 WHERE C.ID_LOTE_ABATE = :ID_LOTE_ABATE AND R.ID_CARCACA_PESAGEM = C.ID_CARCACA_PESAGEM) M
 ORDER BY M.ORDEM, M.DESCRICAO)");
    t.replace(QStringLiteral("%1"), cab);
    return linhas(t.toUtf8().constData());
}

// Per nomenclature of the lot's records that have at least one half weighed, records with none
// grouped under 'Sem Linha', then a 'Total Lote' row summing kCabecas over every record of the
// lot. T holds that same sum, is joined to every row and is kept in GROUP BY so PERCENTUAL can
// divide by it; a zero total gives 0.
QStringList nomenclatura() {
    QString t = QString::fromUtf8(R"(
SELECT M.NOMENCLATURA, M.QUANTIDADE, M.PERCENTUAL FROM (
SELECT 0 ORDEM, NVL(N.DESCRICAO, 'Sem Linha') NOMENCLATURA, SUM(%1) QUANTIDADE,
       CASE WHEN T.TOTAL = 0 THEN 0 ELSE ROUND(SUM(%1) / T.TOTAL, 2) END PERCENTUAL
  FROM KORVA_PEC.REGISTRO_ABATE R
  LEFT JOIN KORVA_PEC.NOMENCLATURA_ABATE N
    ON N.ID_NOMENCLATURA_ABATE = R.ID_NOMENCLATURA_ABATE,
       (SELECT NVL(SUM(%1), 0) TOTAL FROM KORVA_PEC.REGISTRO_ABATE R
         WHERE R.ID_LOTE_ABATE = :ID_LOTE_ABATE) T
 WHERE R.ID_LOTE_ABATE = :ID_LOTE_ABATE
   AND (R.DATA_PESAGEM_BANDA_A IS NOT NULL OR R.DATA_PESAGEM_BANDA_B IS NOT NULL)
 GROUP BY NVL(N.DESCRICAO, 'Sem Linha'), T.TOTAL
UNION ALL
SELECT 1 ORDEM, 'Total Lote' NOMENCLATURA, NVL(SUM(%1), 0) QUANTIDADE, 100 PERCENTUAL
  FROM KORVA_PEC.REGISTRO_ABATE R
 WHERE R.ID_LOTE_ABATE = :ID_LOTE_ABATE) M
 ORDER BY M.ORDEM, M.NOMENCLATURA)");
    // QString::replace, not arg, puts kCabecas at every %1 in the text, including the two inside T
    // and the total row.
    t.replace(QStringLiteral("%1"), QLatin1String(kCabecas));
    return linhas(t.toUtf8().constData());
}

}  // namespace pesagem_sql
