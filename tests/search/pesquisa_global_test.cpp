/*
 * Drives three search dialogs through their modal loop on each backend and checks what the user
 * sees and gets back. Each test fills the fixture's four-row customer table, hands its session to
 * the dialog, and calls quandoAberto with a script that types, clicks and reads the dialog's Query
 * while it is shown. The script stores its findings in locals, which are checked only after Open
 * returns, because Open blocks until the dialog closes. Open yields the chosen row's field, or an
 * invalid QVariant on cancel. The fixture's error list collects exceptions thrown from event
 * handlers.
 */
#include "search/pesquisa_global.h"

#include <QComboBox>
#include <QFrame>
#include <QHeaderView>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpression>
#include <QSettings>
#include <QTest>
#include <QToolButton>

#include "platform/ui/db_grid.h"
#include "search/pesquisa_global2.h"
#include "search/pesquisa_global5.h"
#include "search/pesquisa_grid_model.h"
#include "search_fixture.h"

namespace {
// Statement for the simple dialog, which binds the typed word to :WordSearch. Its "order by ID"
// fixes the row order that the grid and Down keys rely on.
const QString kWordSql = QStringLiteral(
    "select ID, NOME, CIDADE from CLIENTE where upper(NOME) like :WordSearch order by ID");
// Plain statement handed to the column dialogs' Open, which add their own WHERE and ORDER BY.
const QString kSql = QStringLiteral("select ID, NOME, CIDADE from CLIENTE");

// Focuses the box before filling it, the way a user would, so that later key clicks on the box
// reach a focused editor.
void digitar(QLineEdit* e, const QString& texto) {
    e->setFocus();
    e->setText(texto);
}
}  // namespace

// The simple dialog ------------------------------------------------------------------------

class PesquisaGlobalTest : public SearchFixture {
  protected:
    // BACKEND_DB_OR_SKIP skips only inside the base SetUp, so t.db can still be null here; the
    // session is passed over only when it exists. The fixture's session is not "Data_Base", so the
    // dialog finds CLIENTE only through setSessao.
    void SetUp() override {
        SearchFixture::SetUp();
        if (t.db) d.setSessao(*t.db);
    }
    TF_PesquisaGlobal d;
    // ResultField 1 makes Open return ID, the first field: 4 for "Boi Bom" below, while
    // GetResults(2) and (3) give NOME and CIDADE.
    void prepare(bool wordSearch, const QString& sql = kWordSql) {
        d.Query->setSql(sql);
        d.WordSearch = wordSearch;
        d.ResultField = 1;
    }
};

// With an empty word the pattern matches all 4 rows. RadioButton2 turns "  boi " into "BOI%",
// trimmed and upper-cased. Only "Boi Bom" starts with it, since "Açougue Boi Gordo" has BOI in the
// middle. Enter moves focus to the grid, and a second Enter chooses the row.
TEST_P(PesquisaGlobalTest, WordSearchStartsWithAndChoosesWithEnter) {
    prepare(true);
    QString parametro;
    QStringList achados;
    bool grade = false;
    quandoAberto(&d, [&] {
        EXPECT_FALSE(d.Panel1->isHidden());
        EXPECT_EQ(coluna(d.Query, QStringLiteral("ID")).size(), 4);  // empty word: every row
        d.RadioButton2->setChecked(true);
        digitar(d.Word_Search, QStringLiteral("  boi "));
        QTest::keyClick(d.Word_Search, Qt::Key_Return);
        parametro = d.Query->paramByName(QStringLiteral("WordSearch")).value().toString();
        achados = coluna(d.Query, QStringLiteral("NOME"));
        grade = d.focusWidget() == d.DBGrid1;
        QTest::keyClick(d.DBGrid1, Qt::Key_Return);
    });
    EXPECT_EQ(d.Open(), QVariant(qint64(4)));
    EXPECT_EQ(parametro, QStringLiteral("BOI%"));
    EXPECT_EQ(achados, QStringList{QStringLiteral("Boi Bom")});
    EXPECT_TRUE(grade);
    EXPECT_EQ(d.GetResults(2), QVariant(QStringLiteral("Boi Bom")));
    EXPECT_EQ(d.GetResults(3), QVariant(QStringLiteral("Xanxerê")));
    // Open closes the query it used.
    EXPECT_FALSE(d.Query->active());
}

// Escape cancels from the search box as from the grid.
TEST_P(PesquisaGlobalTest, EscapeCancelsFromTheSearchBox) {
    prepare(true);
    quandoAberto(&d, [&] { QTest::keyClick(d.Word_Search, Qt::Key_Escape); });
    EXPECT_FALSE(d.Open().isValid());
    EXPECT_TRUE(d.Results.isEmpty());
}

// With no radio set, "d'o" matches inside "Frigorífico D'Oeste" (ID 2), and the quote reaches the
// database unharmed. With RadioButton3, "sul" matches only the end of "Casa de Carnes Sul" (ID 3).
TEST_P(PesquisaGlobalTest, ContentModeFindsAQuoteAndEndModeTheEnd) {
    prepare(true);
    QStringList conteudo, fim;
    quandoAberto(&d, [&] {
        digitar(d.Word_Search, QStringLiteral("d'o"));
        d.B_Pesquisa->click();
        conteudo = coluna(d.Query, QStringLiteral("ID"));
        d.RadioButton3->setChecked(true);
        digitar(d.Word_Search, QStringLiteral("sul"));
        d.B_Pesquisa->click();
        fim = coluna(d.Query, QStringLiteral("ID"));
    });
    d.Open();
    EXPECT_EQ(conteudo, QStringList{QStringLiteral("2")});
    EXPECT_EQ(fim, QStringList{QStringLiteral("3")});
}

// With WordSearch off, the bar is hidden and F3 leaves the statement unchanged. Down moves from
// the first row to the second, so OK returns ID 2.
TEST_P(PesquisaGlobalTest, WithoutSearchBarF3DoesNothing) {
    prepare(false, QStringLiteral("select ID, NOME from CLIENTE"));
    bool barra = true;
    quandoAberto(&d, [&] {
        barra = !d.Panel1->isHidden();
        const QStringList antes = d.Query->sql();
        QTest::keyClick(d.DBGrid1, Qt::Key_F3);
        EXPECT_EQ(d.Query->sql(), antes);
        QTest::keyClick(d.DBGrid1, Qt::Key_Down);
        d.B_OK->click();
    });
    EXPECT_EQ(d.Open(), QVariant(qint64(2)));
    EXPECT_FALSE(barra);
}

// "o" matches rows 1, 2 and 4. The first click on column 1 (NOME) sorts ascending: Açougue, Boi
// Bom, Frigorífico gives 1, 4, 2. The second click reverses it. The statement's own "order by ID"
// is replaced, while the where clause stays.
TEST_P(PesquisaGlobalTest, TitleClicksAlternateAndKeepTheCondition) {
    prepare(true);
    QStringList asc, desc;
    QString sql;
    quandoAberto(&d, [&] {
        digitar(d.Word_Search, QStringLiteral("o"));
        d.B_Pesquisa->click();
        emit d.DBGrid1->horizontalHeader()->sectionClicked(1);
        asc = coluna(d.Query, QStringLiteral("ID"));
        emit d.DBGrid1->horizontalHeader()->sectionClicked(1);
        desc = coluna(d.Query, QStringLiteral("ID"));
        sql = d.Query->sqlText();
    });
    d.Open();
    // Every name but "Casa de Carnes Sul" has an "o".
    EXPECT_EQ(asc, (QStringList{"1", "4", "2"}));
    EXPECT_EQ(desc, (QStringList{"2", "4", "1"}));
    EXPECT_TRUE(sql.contains(QStringLiteral("where upper(NOME) like :WordSearch")));
    EXPECT_TRUE(sql.endsWith(QStringLiteral("order by \"NOME\" DESC /* ORDER DESC */")));
    EXPECT_TRUE(erros.isEmpty()) << erros.join(u'\n').toStdString();
}

// The helper is driven without a dialog, over a grid whose only column is ID.
TEST_P(PesquisaGlobalTest, SortThatBreaksTheStatementRestoresIt) {
    // The first "order by" is inside the subquery, so the cut statement is not valid.
    const QString sql = QStringLiteral(
        "select ID, NOME from CLIENTE where ID in (select ID from CLIENTE order by ID)");
    db::Query q(t.db->databaseName(), sql);
    ui::DbGrid grade;
    PesquisaGridModel modelo;
    ui::DataSetModel::Column c;
    c.field = QStringLiteral("ID");
    modelo.setColumns({c});
    modelo.setDataSet(&q);
    grade.setModel(&modelo);
    q.open();
    // Sorting fails, so the helper shows one error dialog and aborts. It restores the original
    // statement and reopens it with all 4 rows.
    EXPECT_THROW(TF_PesquisaGlobal::OrdenarPorColuna(&grade, 0), EAbort);
    ASSERT_EQ(dialogos.entries().size(), 1);
    EXPECT_EQ(dialogos.entries()[0].text, QStringLiteral("Erro no filtro!"));
    EXPECT_EQ(dialogos.entries()[0].kind, ui::Dialogs::Kind::Error);
    EXPECT_EQ(q.sqlText(), sql);
    EXPECT_TRUE(q.active());
    EXPECT_EQ(q.recordCount(), 4);
}

// The column dialogs --------------------------------------------------------------------------

class PesquisaGlobal2Test : public SearchFixture {
  protected:
    void SetUp() override {
        SearchFixture::SetUp();
        if (t.db) d.setSessao(*t.db);
    }
    TF_PesquisaGlobal2 d;
};

// Contendo "boi" finds 1 and 4. CIDADE = "Lages" replaces that condition rather than adding to it,
// giving 1 and 3. A NOME sort then gives 1, 3. Switching to <> "Chapecó" keeps the sort: Açougue,
// Boi Bom, Casa gives 1, 4, 3. Exactly one WHERE line shows that conditions never pile up. Down
// then Enter chooses the second row, whose NOME is returned.
TEST_P(PesquisaGlobal2Test, SecondSearchReplacesSortKeepsItAndSearchKeepsTheSort) {
    QStringList primeira, segunda, ordenada, terceira;
    quandoAberto(&d, [&] {
        EXPECT_EQ(d.ComboBox1->currentText(), QStringLiteral("NOME"));
        EXPECT_EQ(d.ComboBox2->currentText(), QStringLiteral("Contendo"));
        digitar(d.Word_Search, QStringLiteral("boi"));
        QTest::keyClick(d.Word_Search, Qt::Key_Return);
        primeira = coluna(d.Query, QStringLiteral("ID"));
        d.ComboBox1->setCurrentIndex(2);  // CIDADE
        d.ComboBox2->setCurrentIndex(3);  // =
        d.RadioIdentico->setChecked(true);
        digitar(d.Word_Search, QStringLiteral("Lages"));
        QTest::keyClick(d.Word_Search, Qt::Key_F3);
        segunda = coluna(d.Query, QStringLiteral("ID"));
        emit d.DBGrid1->horizontalHeader()->sectionClicked(1);  // NOME
        ordenada = coluna(d.Query, QStringLiteral("ID"));
        d.ComboBox2->setCurrentIndex(8);  // <>
        digitar(d.Word_Search, QStringLiteral("Chapecó"));
        d.B_Pesquisa->click();
        terceira = coluna(d.Query, QStringLiteral("ID"));
        EXPECT_EQ(d.Query->sql().filter(QRegularExpression(QStringLiteral("^WHERE "))).size(), 1);
        d.DBGrid1->setFocus();
        QTest::keyClick(d.DBGrid1, Qt::Key_Down);
        QTest::keyClick(d.DBGrid1, Qt::Key_Return);
    });
    const QVariant r = d.Open(kSql, 2, 2, 1, pgWordSearch);
    EXPECT_EQ(primeira, (QStringList{"1", "4"}));
    EXPECT_EQ(segunda, (QStringList{"1", "3"}));
    EXPECT_EQ(ordenada, (QStringList{"1", "3"}));  // "Açougue…" before "Casa…"
    EXPECT_EQ(terceira, (QStringList{"1", "4", "3"}));
    EXPECT_EQ(r, QVariant(QStringLiteral("Boi Bom")));
    EXPECT_TRUE(erros.isEmpty()) << erros.join(u'\n').toStdString();
}

// The dialog as a supervisor meets it: its title, readable column titles, long names shown
// whole, and a size the user chose kept for the next search.
TEST_P(PesquisaGlobal2Test, ResizableRemembersItsSizeAndShowsNamesWhole) {
    // Clears any stored size so that a size saved by an earlier run cannot satisfy the final
    // check.
    QSettings(QStringLiteral("pesagem"), QStringLiteral("pesquisa"))
        .remove(QStringLiteral("pesquisa"));
    const QString longo = QStringLiteral("MARIA APARECIDA DOS SANTOS OLIVEIRA");
    // A fifth row whose name is long enough to test that the column widens to fit it.
    db::Query ins(t.db->databaseName(),
                  QStringLiteral("insert into CLIENTE values (5, :nome, 'Campos Novos', 1)"));
    ins.paramByName(QStringLiteral("nome")).setAsString(longo);
    ins.execSQL();
    QStringList titulos;
    int larguraNome = 0;
    int precisa = 0;
    quandoAberto(&d, [&] {
        EXPECT_EQ(d.windowTitle(), QStringLiteral("Pesquisa"));
        // Unequal minimum and maximum sizes mean the user can resize the dialog.
        EXPECT_NE(d.minimumSize(), d.maximumSize());
        for (int c = 0; c < d.DataSource1->columnCount(); ++c)
            titulos << d.DataSource1->headerData(c, Qt::Horizontal).toString();
        larguraNome = d.DBGrid1->columnWidth(1);
        precisa = d.DBGrid1->fontMetrics().horizontalAdvance(longo);
        d.resize(1000, 620);
        // A screenshot is saved only when PESAGEM_PICTURES names a folder; processEvents lets the
        // resize paint first.
        if (const QString dir = qEnvironmentVariable("PESAGEM_PICTURES"); !dir.isEmpty()) {
            QCoreApplication::processEvents();
            d.grab().save(dir + QStringLiteral("/search-dialog.png"));
        }
        QTest::keyClick(d.Word_Search, Qt::Key_Escape);
    });
    EXPECT_FALSE(d.Open(kSql, 2, 2, 1, pgWordSearch).isValid());
    EXPECT_EQ(titulos, (QStringList{"Id", "Nome", "Cidade"}));
    EXPECT_GE(larguraNome, precisa);
    QSize depois;
    // The second opening must start at the size left by the first one, even though the first was
    // cancelled.
    quandoAberto(&d, [&] { depois = d.size(); });
    d.Open(kSql, 2, 2, 1, pgWordSearch);
    EXPECT_EQ(depois, QSize(1000, 620));
}

// The quote travels as a bound value, so "d'oeste" matches only row 2 and the handler records no
// SQL error. Escape from the field combo also cancels.
TEST_P(PesquisaGlobal2Test, QuoteInTheSearchTextIsComparedAsTyped) {
    QStringList achados;
    quandoAberto(&d, [&] {
        digitar(d.Word_Search, QStringLiteral("d'oeste"));
        QTest::keyClick(d.Word_Search, Qt::Key_Return);
        achados = coluna(d.Query, QStringLiteral("ID"));
        QTest::keyClick(d.ComboBox1, Qt::Key_Escape);
    });
    EXPECT_FALSE(d.Open(kSql, 1, 2, 1, pgWordSearch).isValid());
    EXPECT_EQ(achados, QStringList{QStringLiteral("2")});
    EXPECT_TRUE(erros.isEmpty()) << erros.join(u'\n').toStdString();
}

// In pgSingle style the bar is hidden and F3 does nothing. OK takes the first row, ID 1.
TEST_P(PesquisaGlobal2Test, SingleStyleHasNoSearchBar) {
    bool barra = true;
    quandoAberto(&d, [&] {
        barra = !d.Panel1->isHidden();
        const QStringList antes = d.Query->sql();
        QTest::keyClick(d.DBGrid1, Qt::Key_F3);
        EXPECT_EQ(d.Query->sql(), antes);
        d.B_OK->click();
    });
    EXPECT_EQ(d.Open(kSql, 1, 2, 1, pgSingle), QVariant(qint64(1)));
    EXPECT_FALSE(barra);
}

// A bad column fails inside Open, so the error is thrown to the caller and the query stays closed.
// Once the dialog is shown, a failing search goes to the application's exception handler instead.
// The dialog stays open with its query closed, and the fixture's timer then rejects it.
TEST_P(PesquisaGlobal2Test, ErrorsOfOpenReachTheCallerAndOfTheSearchTheHandler) {
    EXPECT_THROW(d.Open(QStringLiteral("select NADA from CLIENTE"), 1, 1, 1, pgWordSearch),
                 DatabaseError);
    EXPECT_FALSE(d.Query->active());

    bool aberto = false, queryAtiva = true;
    quandoAberto(&d, [&] {
        t.db->execute(QStringLiteral("DROP TABLE CLIENTE"));
        d.B_Pesquisa->click();
        aberto = d.isVisible();
        queryAtiva = d.Query->active();
    });
    d.Open(kSql, 1, 2, 1, pgWordSearch);
    EXPECT_EQ(erros.size(), 1);
    EXPECT_TRUE(aberto);
    EXPECT_FALSE(queryAtiva);
}

class PesquisaGlobal5Test : public SearchFixture {
  protected:
    void SetUp() override {
        SearchFixture::SetUp();
        if (t.db) d.setSessao(*t.db);
    }
    TF_PesquisaGlobal5 d;
};

// Localiza stays disabled while the box is empty. "boi b" matches only "Boi Bom", so Enter closes
// the dialog at once with ID 4.
TEST_P(PesquisaGlobal5Test, ExactlyOneRowClosesAtOnce) {
    quandoAberto(&d, [&] {
        EXPECT_FALSE(d.B_Localiza->isEnabled());
        digitar(d.Word_Search, QStringLiteral("boi b"));
        EXPECT_TRUE(d.B_Localiza->isEnabled());
        QTest::keyClick(d.Word_Search, Qt::Key_Return);
    });
    EXPECT_EQ(d.Open(kSql, 1, 2, 1, pgWordSearch, QString()), QVariant(qint64(4)));
}

// With no match ("zzz") or two matches (Contendo "boi": rows 1 and 4), the dialog stays open on
// the first row. Enter on the bar then chooses that row, ID 1.
TEST_P(PesquisaGlobal5Test, NoneOrSeveralRowsKeepTheDialogOpen) {
    int vazio = -1, varios = -1, linha = -1;
    bool abertoVazio = false, abertoVarios = false;
    quandoAberto(&d, [&] {
        digitar(d.Word_Search, QStringLiteral("zzz"));
        QTest::keyClick(d.Word_Search, Qt::Key_F3);
        vazio = d.Query->recordCount();
        abertoVazio = d.isVisible();
        d.ComboBox2->setCurrentIndex(2);  // Contendo
        digitar(d.Word_Search, QStringLiteral("boi"));
        d.B_Localiza->click();
        varios = d.Query->recordCount();
        linha = d.Query->recNo();
        abertoVarios = d.isVisible();
        QTest::keyClick(d.RadioIdentico, Qt::Key_Return);  // Enter on the bar chooses
    });
    EXPECT_EQ(d.Open(kSql, 1, 2, 1, pgWordSearch, QStringLiteral("NOME")), QVariant(qint64(1)));
    EXPECT_EQ(vazio, 0);
    EXPECT_TRUE(abertoVazio);
    EXPECT_EQ(varios, 2);
    EXPECT_EQ(linha, 1);
    EXPECT_TRUE(abertoVarios);
}

// ROWID is left out of the field list and its grid column is hidden. The default field " NOME " is
// matched despite its spaces. The expected order is alphabetical by name: Açougue, Boi Bom, Casa,
// Frigorífico gives 1, 4, 3, 2.
TEST_P(PesquisaGlobal5Test, RowIdIsHiddenAndCountedByDefaultField) {
    QStringList itens, ordem;
    QString selecionado;
    bool rowidOculto = false;
    quandoAberto(&d, [&] {
        for (int i = 0; i < d.ComboBox1->count(); ++i) itens.append(d.ComboBox1->itemText(i));
        selecionado = d.ComboBox1->currentText();
        rowidOculto = d.DBGrid1->isColumnHidden(0);
        ordem = coluna(d.Query, QStringLiteral("ID"));
        QTest::keyClick(d.Word_Search, Qt::Key_Escape);
    });
    EXPECT_FALSE(d.Open(QStringLiteral("select ROWID, ID, NOME from CLIENTE"), 2, 3, 1,
                        pgWordSearch, QStringLiteral(" NOME "))
                     .isValid());
    EXPECT_EQ(itens, (QStringList{"ID", "NOME"}));
    EXPECT_EQ(selecionado, QStringLiteral("NOME"));
    EXPECT_TRUE(rowidOculto);
    EXPECT_EQ(ordem, (QStringList{"1", "4", "3", "2"}));
}

// Each suite runs once per engine in TEST_BACKENDS (SQLite and PostgreSQL); a PostgreSQL run is
// skipped when no server is available.
INSTANTIATE_TEST_SUITE_P(Backends, PesquisaGlobalTest, TEST_BACKENDS);
INSTANTIATE_TEST_SUITE_P(Backends, PesquisaGlobal2Test, TEST_BACKENDS);
INSTANTIATE_TEST_SUITE_P(Backends, PesquisaGlobal5Test, TEST_BACKENDS);
