/*
 * Static helpers that build and edit search statements. They quote identifiers, turn an operator
 * and text into a LIKE or comparison predicate with a bound value, and apply letter case to column
 * and value alike. They also rewrite the condition or order lines of a marker-delimited statement.
 * ordenarTexto instead works on one free text and toggles the sort direction.
 */
#include "search/pesquisa_sql.h"

QString PesquisaSql::quoted(const QString& name) {
    QString inner = name;
    inner.replace(u'"', QStringLiteral("\"\""));
    return u'"' + inner + u'"';
}

// Example: "Iniciado" with " ab " gives {"LIKE :PESQUISA_VALOR", "ab%"}; "=" with the same text
// gives {"= :PESQUISA_VALOR", "ab"}.
PesquisaSql::Predicado PesquisaSql::predicado(const QString& operador, const QString& valor) {
    const QString v = valor.trimmed();
    const QString like = QStringLiteral("LIKE :") + kValorParam;
    if (operador == u"Contendo") return {like, u'%' + v + u'%'};
    if (operador == u"Iniciado") return {like, v + u'%'};
    if (operador == u"Finalizado") return {like, u'%' + v};
    return {operador + QStringLiteral(" :") + kValorParam, v};
}

int PesquisaSql::ultimaLinha(const QStringList& linhas, const QString& texto) {
    for (int i = static_cast<int>(linhas.size()) - 1; i >= 0; --i)
        if (linhas[i].contains(texto)) return i;
    return 0;
}

QString PesquisaSql::expressao(const QString& coluna, Caixa caixa) {
    switch (caixa) {
        case Caixa::Maiusculas:
            return QStringLiteral("Upper(") + quoted(coluna) + u')';
        case Caixa::Minusculas:
            return QStringLiteral("Lower(") + quoted(coluna) + u')';
        case Caixa::Identico:
            break;
    }
    return quoted(coluna);
}

QString PesquisaSql::valorNaCaixa(const QString& valor, Caixa caixa) {
    switch (caixa) {
        case Caixa::Maiusculas:
            return valor.toUpper();
        case Caixa::Minusculas:
            return valor.toLower();
        case Caixa::Identico:
            break;
    }
    return valor;
}

void PesquisaSql::trocarCondicao(QStringList& linhas, const QString& condicao) {
    // Example: with lines [select, WHERE marker, old condition, ORDER BY marker, order], w is 1
    // and o is 3; two lines go at index 1, then the marker and the new condition are put back
    // there.
    const int w = ultimaLinha(linhas, kMarcaWhere);
    const int o = ultimaLinha(linhas, kMarcaOrderBy);
    // The marker and the previous condition go; the order marker and what follows stay.
    for (int i = 0; i < o - w; ++i) linhas.removeAt(w);
    linhas.insert(w, kMarcaWhere);
    linhas.insert(w + 1, condicao);
}

void PesquisaSql::aplicarOrdem(QStringList& linhas, const QString& coluna) {
    // When no line holds the order marker, o is 0, so every line is removed before the two are
    // appended.
    const int o = ultimaLinha(linhas, kMarcaOrderBy);
    while (linhas.size() > o) linhas.removeLast();
    linhas.append(kMarcaOrderBy);
    linhas.append(QStringLiteral("ORDER BY ") + quoted(coluna));
}

QString PesquisaSql::ordenarTexto(const QString& s, const QString& coluna) {
    const QString lower = s.toLower();
    const qsizetype pw = lower.indexOf(QStringLiteral("where"));  // 0-based, -1 when absent
    const qsizetype po = lower.indexOf(QStringLiteral("order by"));
    const qsizetype fim = std::max<qsizetype>(0, s.size() - 2);  // without the last CR LF

    qsizetype corte = s.size();
    if (pw >= 0)
        corte = pw;
    else if (po >= 0)
        corte = po;
    // Trailing blanks of the base go, so that repeated clicks do not pile them up.
    QString novo = s.left(corte);
    while (!novo.isEmpty() && novo.back().isSpace()) novo.chop(1);

    if (pw >= 0) {
        // Skips "where" and the one character after it.
        const qsizetype ini = pw + 6;
        // Without an "order by" after "where", the condition runs to fim, leaving out the last two
        // characters.
        const qsizetype ate = po > pw ? po : fim;
        const QString condicao = ate > ini ? s.mid(ini, ate - ini).trimmed() : QString();
        if (!condicao.isEmpty()) novo += QStringLiteral(" where ") + condicao;
    }

    const QString c = quoted(coluna);
    const QString asc = QStringLiteral(" ASC /* ORDER ASC */");
    const QString direcao = s.contains(QStringLiteral(" order by ") + c + asc)
                                ? QStringLiteral(" DESC /* ORDER DESC */")
                                : asc;
    return novo + QStringLiteral(" order by ") + c + direcao;
}
