/*
 * Builds the text of the weighing-queue query in Oracle dialect, bound by :data_abate and
 * :codigo_empresa. A single column-and-join template is filled three times: once for half A and
 * twice for half B. The two B branches differ in whether the company parameter
 * UTILIZA_DESCLASSIFICACAO_BANDA is set. The three selects are joined with UNION ALL, sorted by
 * classification time and then half, and numbered in an outer query with ROWNUM as LINHA.
 */
#pragma once

#include <QString>

// The queue of classified halves not yet weighed, as the weighing window runs it (Oracle text).
inline QString queueSql() {
    // The placeholders are %1 for the half letter, %2 for the typification column, %3 for the
    // quality column, %4 for the classification time expression (used both as DATA_CLASSIFICACAO
    // and inside TO_CHAR), %5 for the storage address column, and %6 for a destination that falls
    // back to the lot's own destination through NVL. The multi-argument arg() replaces every
    // occurrence of each number, so %4 is filled in both places. The trailing space lets the
    // appended conditions join cleanly.
    const QString common = QStringLiteral(
        "L.NUMERO_LOTE, L.ID_LOTE_ABATE, ENT.NOME PECUARISTA, R.SEQUENCIA_ABATE, %1 BANDA, "
        "R.ID_ESPECIE_GADO, ESP.DESCRICAO DESCRICAO_ESPECIE, %2 ID_TIPIFICACAO_GADO, "
        "DEST.DESCRICAO DESCRICAO_DESTINO, R.ID_TIPIFICACAO_CARCACA, TC.DESCRICAO "
        "DESCRICAO_TIPIFICACAO, "
        "%3 ID_QUALIDADE_CARCACA, QC.DESCRICAO DESCRICAO_QUALIDADE, R.ID_CARCACA_PESAGEM, "
        "%4 DATA_CLASSIFICACAO, ESP.ID_GRUPO_ESPECIE, R.ID_IDADE, %5 ID_ENDERECO_ALMOXARIFADO, "
        "ESP.PESO_MINIMO, ESP.PESAGEM, R.SEXO, R.ID_REGISTRO_ABATE, DEST.SIGLA, R.CRACHA, "
        "TO_CHAR(%4, 'hh24:mi:ss') HORA_CLASSIFICACAO "
        "FROM KORVA_PEC.REGISTRO_ABATE R, KORVA_PEC.LOTE_ABATE L, KORVA_PEC.ORDEM_COMPRA_GADO O, "
        "KORVA_PEC.PARAMETROS P, KORVA_PCP.LINHA_PRODUCAO LP, KORVA_VEN.ENTIDADE ENT, "
        "KORVA_PEC.ESPECIE_GADO ESP, KORVA_PEC.TIPIFICACAO_GADO TG, KORVA_PEC.TIPIFICACAO_CARCACA "
        "TC, "
        "KORVA_PEC.QUALIDADE_CARCACA QC, KORVA_PEC.DESTINO_ABATE DEST "
        "WHERE R.DATA_ABATE = :data_abate "
        "AND L.ID_LOTE_ABATE = R.ID_LOTE_ABATE AND O.ID_ORDEM_COMPRA_GADO = L.ID_ORDEM_COMPRA_GADO "
        "AND O.CODIGO_EMPRESA = :codigo_empresa AND P.CODIGO_EMPRESA = O.CODIGO_EMPRESA "
        "AND LP.ID_LINHA_PRODUCAO = O.ID_LINHA_PRODUCAO AND ENT.ID_ENTIDADE = O.ID_ENTIDADE "
        "AND ESP.ID_ESPECIE_GADO = R.ID_ESPECIE_GADO AND TG.ID_TIPIFICACAO_GADO = %2 "
        "AND TC.ID_TIPIFICACAO_CARCACA = R.ID_TIPIFICACAO_CARCACA AND QC.ID_QUALIDADE_CARCACA = %3 "
        "AND DEST.ID_DESTINO_ABATE = NVL(%6, L.ID_DESTINO_ABATE) ");
    // Half A waits while the animal is classified, half A has no weighing time, and
    // CLASSIFICADO_DIF is 0 or null.
    const QString a =
        common.arg(QStringLiteral("'A'"), QStringLiteral("R.ID_TIPIFICACAO"),
                   QStringLiteral("R.ID_QUALIDADE"), QStringLiteral("R.DATA_CLASSIFICACAO"),
                   QStringLiteral("R.ID_ENDERECO_ALMOXARIFADO"),
                   QStringLiteral("R.PROCEDENCIA_FINAL")) +
        QStringLiteral(
            "AND R.CLASSIFICADO = 1 AND R.DATA_PESAGEM_BANDA_A IS NULL "
            "AND NVL(R.CLASSIFICADO_DIF, 0) = 0");
    // Half B takes its own classification time when one is set, and otherwise the time of the
    // whole animal.
    const QString timeB = QStringLiteral("NVL(R.DATA_CLASS_BANDA_B, R.DATA_CLASSIFICACAO)");
    // This branch applies when the parameter is 0 or null. Half B then uses the animal's shared
    // typification, quality, origin and classified flag.
    const QString bWithout =
        common.arg(QStringLiteral("'B'"), QStringLiteral("R.ID_TIPIFICACAO"),
                   QStringLiteral("R.ID_QUALIDADE"), timeB,
                   QStringLiteral("R.ID_ENDERECO_ALMOXARIFADO_B"),
                   QStringLiteral("R.PROCEDENCIA_FINAL")) +
        QStringLiteral(
            "AND NVL(P.UTILIZA_DESCLASSIFICACAO_BANDA, 0) = 0 AND R.CLASSIFICADO = 1 "
            "AND R.DATA_PESAGEM_BANDA_B IS NULL AND NVL(R.CLASSIFICADO_DIF_BANDA_B, 0) = 0");
    // This branch applies when the parameter is 1. Half B then uses its own _B columns and its own
    // classified flag. The two B branches require opposite parameter values.
    const QString bWith =
        common.arg(QStringLiteral("'B'"), QStringLiteral("R.ID_TIPIFICACAO_B"),
                   QStringLiteral("R.ID_QUALIDADE_B"), timeB,
                   QStringLiteral("R.ID_ENDERECO_ALMOXARIFADO_B"),
                   QStringLiteral("R.PROCEDENCIA_FINAL_B")) +
        QStringLiteral(
            "AND NVL(P.UTILIZA_DESCLASSIFICACAO_BANDA, 0) = 1 AND R.CLASSIFICADO_BANDA_B = 1 "
            "AND R.DATA_PESAGEM_BANDA_B IS NULL AND NVL(R.CLASSIFICADO_DIF_BANDA_B, 0) = 0");
    // The ORDER BY sits inside the parentheses, so it sorts the whole union, and ROWNUM in the
    // outer select then numbers rows 1, 2, ... in queue order. When times tie, 'A' sorts before
    // 'B'.
    return QStringLiteral("SELECT ROWNUM LINHA, Q.* FROM (SELECT ") + a +
           QStringLiteral(" UNION ALL SELECT ") + bWithout + QStringLiteral(" UNION ALL SELECT ") +
           bWith + QStringLiteral(" ORDER BY DATA_CLASSIFICACAO, BANDA) Q");
}
