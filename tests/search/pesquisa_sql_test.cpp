/*
 * Checks the text helpers behind the search dialogs. They quote column names, build a predicate
 * whose typed value stays in a bound parameter, and replace the condition and order lines that
 * follow marker lines. They also flip the sort of a free statement between ascending and
 * descending.
 */
#include "search/pesquisa_sql.h"

#include <gtest/gtest.h>

TEST(PesquisaSql, QuotesNamesAndDoublesInnerQuotes) {
    EXPECT_EQ(PesquisaSql::quoted(QStringLiteral("NOME")), QStringLiteral("\"NOME\""));
    // An inner double quote is doubled: A"B becomes "A""B".
    EXPECT_EQ(PesquisaSql::quoted(QStringLiteral("A\"B")), QStringLiteral("\"A\"\"B\""));
}

TEST(PesquisaSql, PredicateKeepsTheValueOutOfTheText) {
    struct Caso {
        const char* op;
        const char* texto;
        const char* valor;
    };
    // The SQL text only ever holds the placeholder. The value "  D'O " is trimmed to "D'O", with %
    // added on the open side of the chosen mode, and the quote is kept as typed.
    const Caso casos[] = {{"Contendo", "LIKE :PESQUISA_VALOR", "%D'O%"},
                          {"Iniciado", "LIKE :PESQUISA_VALOR", "D'O%"},
                          {"Finalizado", "LIKE :PESQUISA_VALOR", "%D'O"},
                          {"<>", "<> :PESQUISA_VALOR", "D'O"},
                          {">=", ">= :PESQUISA_VALOR", "D'O"}};
    for (const Caso& c : casos) {
        const auto p = PesquisaSql::predicado(QString::fromUtf8(c.op), QStringLiteral("  D'O "));
        EXPECT_EQ(p.texto, QString::fromUtf8(c.texto)) << c.op;
        EXPECT_EQ(p.valor, QString::fromUtf8(c.valor)) << c.op;
    }
}

TEST(PesquisaSql, ConditionIsReplacedAndOrderKept) {
    QStringList l{"SELECT * FROM (", "select 1 A from DUAL", ")", PesquisaSql::kMarcaWhere,
                  PesquisaSql::kMarcaOrderBy};
    // Each call puts its line right after its marker and replaces the line already there. After
    // two rounds, only "WHERE 2" and a quoted ORDER BY "B" remain.
    PesquisaSql::trocarCondicao(l, QStringLiteral("WHERE 1"));
    PesquisaSql::aplicarOrdem(l, QStringLiteral("A"));
    PesquisaSql::trocarCondicao(l, QStringLiteral("WHERE 2"));
    PesquisaSql::aplicarOrdem(l, QStringLiteral("B"));
    EXPECT_EQ(l,
              (QStringList{"SELECT * FROM (", "select 1 A from DUAL", ")", PesquisaSql::kMarcaWhere,
                           "WHERE 2", PesquisaSql::kMarcaOrderBy, "ORDER BY \"B\""}));
}

TEST(PesquisaSql, FreeStatementSortAlternatesAndKeepsTheCondition) {
    struct Caso {
        const char* sql;
        const char* coluna;
        const char* esperado;
    };
    // The trailing CRLF is dropped. A statement without an order gets ASC, and the same column
    // with an ASC marker flips to DESC and back. An existing "order by A" gives way to the new
    // column while the where clause stays. A bare trailing "where" is dropped.
    const Caso casos[] = {
        {"select A from T\r\n", "A", "select A from T order by \"A\" ASC /* ORDER ASC */"},
        {"select A from T\r\n order by \"A\" ASC /* ORDER ASC */\r\n", "A",
         "select A from T order by \"A\" DESC /* ORDER DESC */"},
        {"select A from T\r\n order by \"A\" DESC /* ORDER DESC */\r\n", "A",
         "select A from T order by \"A\" ASC /* ORDER ASC */"},
        {"select A, B from T where A like :w order by A\r\n", "B",
         "select A, B from T where A like :w order by \"B\" ASC /* ORDER ASC */"},
        {"select A from T where\r\n", "A", "select A from T order by \"A\" ASC /* ORDER ASC */"},
    };
    for (const Caso& c : casos)
        EXPECT_EQ(PesquisaSql::ordenarTexto(QString::fromUtf8(c.sql), QString::fromUtf8(c.coluna)),
                  QString::fromUtf8(c.esperado))
            << c.sql;
}
