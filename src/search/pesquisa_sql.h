#pragma once

#include <QString>
#include <QStringList>

// Statement editing shared by the search dialogs. The dialogs keep their statement as lines with
// two marker comments; the search condition goes between the markers and the sort order after
// the second one. Column names are spliced in as quoted identifiers; the user's search text is
// never spliced in, it travels as the bound parameter kValorParam.
class PesquisaSql {
  public:
    static inline const QString kMarcaWhere = QStringLiteral("/* Clausula WHERE */");
    static inline const QString kMarcaOrderBy = QStringLiteral("/* Clausula ORDER BY */");
    static inline const QString kValorParam = QStringLiteral("PESQUISA_VALOR");

    enum class Caixa { Maiusculas, Minusculas, Identico };

    // The comparison of a search condition and the value bound to kValorParam.
    struct Predicado {
        QString texto;  // e.g. "LIKE :PESQUISA_VALOR"
        QString valor;  // e.g. "%AB%"
    };

    // A name in double quotes, inner double quotes doubled.
    static QString quoted(const QString& name);

    // Operators "Contendo", "Iniciado", "Finalizado" compare with LIKE and a pattern; any other
    // operator text ("=", "<", ...) compares with the trimmed value.
    static Predicado predicado(const QString& operador, const QString& valor);

    // The quoted column inside Upper/Lower for the letter-case mode, and the value to match.
    static QString expressao(const QString& coluna, Caixa caixa);
    static QString valorNaCaixa(const QString& valor, Caixa caixa);

    // Replaces the search condition between the markers by the line given (e.g. "WHERE ...").
    static void trocarCondicao(QStringList& linhas, const QString& condicao);

    // Replaces everything from the last order marker on by an ascending order on the column.
    static void aplicarOrdem(QStringList& linhas, const QString& coluna);

    // The simple dialog's title-click sort on a free statement (lines joined with CR LF): keeps
    // the text before "where", keeps the condition, and orders by the column, alternating
    // ascending and descending on repeated clicks of one column.
    static QString ordenarTexto(const QString& sql, const QString& coluna);

    // Index of the last line containing the text, 0 when none does.
    static int ultimaLinha(const QStringList& linhas, const QString& texto);
};
