/*
 * Tests the report search dialog in two parts. A plain test compares its widget layout, toolbar
 * and grid with those of the column dialog it is built on. A fixture then runs each test on each
 * database backend. Each of these tests fills d.parametrosPesquisa and passes a callback to
 * quandoAberto, which runs while the dialog is open. It then calls Open(), which returns a list of
 * chosen values, or nothing on cancel, error or a statement that does not fit. Shown messages and
 * logged errors are collected in dialogos and erros.
 */
#include "search/pesquisa_global5_report.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFrame>
#include <QHeaderView>
#include <QLayout>
#include <QLineEdit>
#include <QRadioButton>
#include <QTableView>
#include <QTest>
#include <QToolButton>

#include "search/pesquisa_global5.h"
#include "search/pesquisa_grid_model.h"
#include "search_fixture.h"

namespace {
// Object names of the widgets of a layout, in its order.
QStringList emOrdem(const QWidget* w) {
    QStringList nomes;
    // Only items that are widgets are named; spacers and nested layouts give a null widget() and
    // are skipped. The widget must have a layout.
    for (int i = 0; i < w->layout()->count(); ++i)
        if (QWidget* filho = w->layout()->itemAt(i)->widget()) nomes.append(filho->objectName());
    return nomes;
}
}  // namespace

// Built on the column dialog, the report dialog keeps its own bar, grid and panels.
TEST(PesquisaReportForm, KeepsItsOwnBarGridAndPanelsOnTheColumnDialog) {
    ui::Application::ensure();
    TF_PesquisaGlobal5 base;
    TF_PesquisaGlobal5Report d;
    // The base panel has the lower-case radio before the upper-case one. The report swaps them and
    // adds pnlAtivo at the end.
    EXPECT_EQ(emOrdem(base.Panel1),
              (QStringList{"ComboBox1", "ComboBox2", "Word_Search", "RadioMinuscula",
                           "RadioMaiuscula", "RadioIdentico"}));
    EXPECT_EQ(emOrdem(d.Panel1),
              (QStringList{"ComboBox1", "ComboBox2", "Word_Search", "RadioMaiuscula",
                           "RadioMinuscula", "RadioIdentico", "pnlAtivo"}));
    EXPECT_EQ(d.RadioMaiuscula->nextInFocusChain(), d.RadioMinuscula);  // tab order as shown
    EXPECT_TRUE(d.RadioMaiuscula->isChecked());
    EXPECT_EQ(emOrdem(d.clientArea()), (QStringList{"Panel1", "cxGrid1", "pnlMultiplasSelecao"}));

    // The toolbar of the column dialog: its buttons by tag, the search one off while the box
    // is empty.
    const QWidget* botoes[] = {d.B_OK, d.B_Cancela, d.B_Tabela, d.B_Localiza};
    // Tags run 1 to 4 in the order the array lists the buttons.
    for (int i = 0; i < 4; ++i) EXPECT_EQ(TF_Global_Form5::tag(botoes[i]), i + 1);
    EXPECT_TRUE(d.B_Tabela->isHidden());
    EXPECT_FALSE(d.B_Localiza->isEnabled());
    // Typing any text is enough to enable the search button, with no search run.
    d.Word_Search->setText(QStringLiteral("x"));
    EXPECT_TRUE(d.B_Localiza->isEnabled());

    // The grid has the report's eleven columns, the first one ticked, the last one hidden.
    ASSERT_EQ(d.cxGrid1->model(), d.DataSource1);
    const auto colunas = d.DataSource1->columns();
    // Besides the statement's fields, the grid counts the leading tick column and the hidden
    // trailing grdAtivo.
    ASSERT_EQ(colunas.size(), TF_PesquisaGlobal5Report::kColunasGrade);
    EXPECT_EQ(colunas.first().name, QStringLiteral("grdColunSelecionado"));
    EXPECT_EQ(colunas.last().name, QStringLiteral("grdAtivo"));
    EXPECT_FALSE(colunas.last().visible);
    EXPECT_EQ(d.DataSource1->checkColumn(), 0);
}

class PesquisaReportTest : public SearchFixture {
  protected:
    void SetUp() override {
        SearchFixture::SetUp();
        // Without a database in the fixture the dialog is left with no session.
        if (t.db) d.setSessao(*t.db);
    }
    TF_PesquisaGlobal5Report d;

    // A one-row statement of n fields: SEL (when asked) and then F1..Fk.
    static QString campos(int n, bool sel) {
        // Each field's value equals its number, so the chosen value shows which field was
        // returned. For example, campos(3, true) gives "select 0 SEL, 2 F2, 3 F3 from CLIENTE
        // where ID = 1".
        QStringList c;
        for (int i = 0; i < n; ++i)
            c.append(i == 0 && sel ? QStringLiteral("0 SEL") : QStringLiteral("%1 F%1").arg(i + 1));
        return QStringLiteral("select ") + c.join(QStringLiteral(", ")) +
               QStringLiteral(" from CLIENTE where ID = 1");
    }
};

TEST_P(PesquisaReportTest, GridCapacityDecidesWhetherTheDialogOpens) {
    struct Caso {
        int campos;
        bool multi;
        bool abre;
    };
    // Without multiple selection, 10 fields open and 11 do not. With it, SEL plus F2..F11 (11
    // fields) opens and 12 do not.
    const Caso casos[] = {
        {10, false, true}, {11, false, false}, {11, true, true}, {12, true, false}};
    for (const Caso& c : casos) {
        d.parametrosPesquisa.Sql = campos(c.campos, c.multi);
        d.parametrosPesquisa.utilizaMultiplasSelecao = c.multi;
        // One row: a dialog that fits chooses it at once and returns a list.
        const auto r = d.Open();
        EXPECT_EQ(r.has_value(), c.abre) << c.campos << " fields, multi " << c.multi;
        if (r) {
            // The value returned is the first field after SEL: F1 gives "1", and F2 gives "2" when
            // SEL takes the first place.
            EXPECT_EQ(*r, QStringList{c.multi ? QStringLiteral("2") : QStringLiteral("1")});
        }
        // Open clears both parameters whether or not the dialog opened, so each round must set
        // them again.
        EXPECT_FALSE(d.parametrosPesquisa.utilizaMultiplasSelecao);
        EXPECT_TRUE(d.parametrosPesquisa.Sql.isEmpty());
    }
    // A statement that does not fit is refused with no message and no logged error.
    EXPECT_TRUE(dialogos.entries().isEmpty());
    EXPECT_TRUE(erros.isEmpty());
}

TEST_P(PesquisaReportTest, ActiveFilterMessagesAndInactiveChoice) {
    d.parametrosPesquisa.Sql = QStringLiteral("select ID, NOME, ATIVO from CLIENTE");
    QStringList ativos, aposMensagem;
    QColor corAtivo, corInativo;
    bool painel = false;
    // Values are copied into outer variables inside the callback and checked only after Open
    // returns.
    quandoAberto(&d, [&] {
        painel = !d.pnlAtivo->isHidden();
        EXPECT_TRUE(d.chkAtivos->isChecked());
        // With the active box checked by default only IDs 1, 2 and 4 show, which leaves ID 3 as
        // the inactive row.
        ativos = coluna(d.Query, QStringLiteral("ID"));
        EXPECT_EQ(d.ComboBox1->count(), 2);              // ATIVO is not a search column
        // Clearing the only checked box shows the information message and leaves the rows as they
        // were.
        QTest::mouseClick(d.chkAtivos, Qt::LeftButton);  // neither box checked now
        aposMensagem = coluna(d.Query, QStringLiteral("ID"));
        corAtivo =
            d.DataSource1->data(d.DataSource1->index(0, 1), Qt::ForegroundRole).value<QColor>();
        d.chkAtivos->setChecked(true);
        d.chkInativos->setChecked(true);
        d.B_LocalizaClick();  // both: no filter
        corInativo =
            d.DataSource1->data(d.DataSource1->index(2, 1), Qt::ForegroundRole).value<QColor>();
        // Leaving only the inactive box narrows the grid to one row, which is chosen at once, so
        // Open returns "3" with no OK click.
        QTest::mouseClick(d.chkAtivos, Qt::LeftButton);  // only inactive rows: just one
    });
    const auto r = d.Open();
    EXPECT_TRUE(painel);
    EXPECT_EQ(ativos, (QStringList{"1", "2", "4"}));
    EXPECT_EQ(aposMensagem, ativos);
    ASSERT_EQ(dialogos.entries().size(), 1);
    EXPECT_EQ(dialogos.entries()[0].kind, ui::Dialogs::Kind::Information);
    EXPECT_EQ(dialogos.entries()[0].text,
              QStringLiteral("Informe uma das situações, \"Ativo\" ou \"Inativo\" !"));
    EXPECT_EQ(corAtivo, QColor(Qt::black));
    EXPECT_EQ(corInativo, QColor(Qt::red));
    ASSERT_TRUE(r.has_value());
    EXPECT_EQ(*r, QStringList{QStringLiteral("3")});
}

TEST_P(PesquisaReportTest, ActiveWordInsideAnotherNameStillFiltersOnTheAtivoField) {
    // The word INATIVO appears only inside a string literal. Filtering still happens because
    // select * brings in the ATIVO field, and ID 3 drops out.
    d.parametrosPesquisa.Sql =
        QStringLiteral("select * from CLIENTE where NOME <> 'INATIVO' order by ID");
    d.parametrosPesquisa.ResultField = 2;
    QStringList linhas;
    quandoAberto(&d, [&] {
        linhas = coluna(d.Query, QStringLiteral("ID"));
        d.cxGrid1->setFocus();
        // Enter on the grid chooses the current row, and ResultField 2 makes Open return a name
        // instead of an ID.
        QTest::keyClick(d.cxGrid1, Qt::Key_Return);
    });
    const auto r = d.Open();
    EXPECT_EQ(linhas, (QStringList{"1", "2", "4"}));
    ASSERT_TRUE(r.has_value());
    EXPECT_EQ(*r, QStringList{QStringLiteral("Açougue Boi Gordo")});
}

TEST_P(PesquisaReportTest, ActiveWordWithoutSuchFieldLeavesTheFilterOff) {
    d.parametrosPesquisa.Sql =
        QStringLiteral("select ID, NOME from CLIENTE where NOME <> 'INATIVO' order by ID");
    int linhas = 0;
    bool painel = true;
    quandoAberto(&d, [&] {
        // With no ATIVO field in the select, the panel stays hidden and all four rows are listed.
        painel = !d.pnlAtivo->isHidden();
        linhas = d.Query->recordCount();
    });
    EXPECT_FALSE(d.Open().has_value());  // cancelled by the helper
    EXPECT_FALSE(painel);
    EXPECT_EQ(linhas, 4);
    EXPECT_TRUE(erros.isEmpty()) << erros.join(u'\n').toStdString();
}

TEST_P(PesquisaReportTest, SelectionButtonsAndTickedRowsMakeTheList) {
    const QString sql = QStringLiteral("select 0 SEL, ID, NOME from CLIENTE order by ID");
    d.parametrosPesquisa.Sql = sql;
    d.parametrosPesquisa.utilizaMultiplasSelecao = true;
    QStringList todos, invertidos, colunas;
    int linhaAposBotao = 0;
    quandoAberto(&d, [&] {
        EXPECT_FALSE(d.pnlMultiplasSelecao->isHidden());
        // The SEL tick column is not offered as a search column.
        for (int i = 0; i < d.ComboBox1->count(); ++i) colunas.append(d.ComboBox1->itemText(i));
        d.Query->moveTo(2);
        d.b_SelecionarTodos->click();
        todos = coluna(d.Query, QStringLiteral("SEL"));
        // Select-all keeps the current record where it was: row 2 before and after.
        linhaAposBotao = d.Query->recNo();
        d.b_InverterSelecao->click();
        invertidos = coluna(d.Query, QStringLiteral("SEL"));
        // Ticking the first and third rows after the inversion gives IDs 1 and 3.
        d.DataSource1->setChecked(0, true);
        d.DataSource1->setChecked(2, true);
        d.B_OK->click();
    });
    const auto r = d.Open();
    EXPECT_EQ(colunas, (QStringList{"ID", "NOME"}));
    EXPECT_EQ(todos, (QStringList{"1", "1", "1", "1"}));
    EXPECT_EQ(linhaAposBotao, 2);
    EXPECT_EQ(invertidos, (QStringList{"0", "0", "0", "0"}));
    ASSERT_TRUE(r.has_value());
    EXPECT_EQ(*r, (QStringList{"1", "3"}));

    // With several rows and none ticked the list is empty but present.
    d.parametrosPesquisa.Sql = sql;
    // Open cleared the statement and the flag, so both are set again.
    d.parametrosPesquisa.utilizaMultiplasSelecao = true;
    quandoAberto(&d, [&] { d.B_OK->click(); });
    const auto vazio = d.Open();
    ASSERT_TRUE(vazio.has_value());
    EXPECT_TRUE(vazio->isEmpty());
}

TEST_P(PesquisaReportTest, SearchNarrowingToOneRowReturnsItUnticked) {
    d.parametrosPesquisa.Sql = QStringLiteral("select 0 SEL, ID, NOME from CLIENTE");
    d.parametrosPesquisa.utilizaMultiplasSelecao = true;
    d.parametrosPesquisa.ResultField = 2;
    quandoAberto(&d, [&] {
        // ResultField 2 also makes NOME the default search column, with "Contendo" as the
        // operator.
        EXPECT_EQ(d.ComboBox1->currentText(), QStringLiteral("NOME"));
        EXPECT_EQ(d.ComboBox2->currentText(), QStringLiteral("Contendo"));
        // The lower-case text with an apostrophe must still match "D'Oeste". The single match is
        // returned without being ticked.
        d.Word_Search->setText(QStringLiteral("d'oes"));
        QTest::keyClick(d.Word_Search, Qt::Key_Return);
    });
    const auto r = d.Open();
    ASSERT_TRUE(r.has_value());
    EXPECT_EQ(*r, QStringList{QStringLiteral("Frigorífico D'Oeste")});
}

TEST_P(PesquisaReportTest, CancelAndErrorsReturnNoneAndResetTheParameters) {
    d.parametrosPesquisa.Sql = QStringLiteral("select ID, NOME, ATIVO from CLIENTE");
    d.parametrosPesquisa.DefaultField = 1;
    d.parametrosPesquisa.nomeCampoAtivo = QStringLiteral("ATIVO");
    // Escape in the search box cancels the dialog after it was shown.
    quandoAberto(&d, [&] { QTest::keyClick(d.Word_Search, Qt::Key_Escape); });
    EXPECT_FALSE(d.Open().has_value());
    EXPECT_TRUE(mostrado);
    // Every Open, even a cancelled one, resets DefaultField to 2 and clears nomeCampoAtivo.
    EXPECT_EQ(d.parametrosPesquisa.DefaultField, QVariant(2));
    EXPECT_TRUE(d.parametrosPesquisa.nomeCampoAtivo.isEmpty());

    // A statement naming a field CLIENTE lacks fails to open. It returns nothing, resets
    // DefaultOperator to 3 and leaves no message or logged error.
    d.parametrosPesquisa.Sql = QStringLiteral("select NADA from CLIENTE");
    d.parametrosPesquisa.DefaultOperator = 5;
    EXPECT_FALSE(d.Open().has_value());
    EXPECT_EQ(d.parametrosPesquisa.DefaultOperator, QVariant(3));
    EXPECT_TRUE(dialogos.entries().isEmpty());
    EXPECT_TRUE(erros.isEmpty());
}

TEST_P(PesquisaReportTest, SelectedRowIsWhiteOnDarkBlue) {
    const QPalette p = d.cxGrid1->palette();
    EXPECT_EQ(p.color(QPalette::Active, QPalette::Highlight), QColor(0x0A, 0x24, 0x6A));
    EXPECT_EQ(p.color(QPalette::Inactive, QPalette::HighlightedText), QColor(Qt::white));
    // Packing red | green << 8 | blue << 16 gives 10 + 36*256 + 106*65536 = 6956042.
    EXPECT_EQ(QColor(0x0A, 0x24, 0x6A).red() | (QColor(0x0A, 0x24, 0x6A).green() << 8) |
                  (QColor(0x0A, 0x24, 0x6A).blue() << 16),
              6956042);
}

// The toolbar button, the keys and the title clicks the dialog inherits act on its own statement:
// the search keeps the active filter, Enter on a selection button chooses, a title click does not
// sort.
TEST_P(PesquisaReportTest, InheritedControlsActOnTheReportsStatement) {
    d.parametrosPesquisa.Sql = QStringLiteral("select ID, NOME, ATIVO from CLIENTE");
    bool ordemMantida = false;
    quandoAberto(&d, [&] {
        const QStringList antes = d.Query->sql();
        // The header signal is emitted directly. An unchanged SQL text afterwards shows the click
        // did not sort.
        emit d.cxGrid1->horizontalHeader()->sectionClicked(1);
        ordemMantida = d.Query->sql() == antes;
        // "S" is in an active name and in an inactive one: the active one alone is chosen.
        d.Word_Search->setText(QStringLiteral("s"));
        d.B_Localiza->click();
    });
    const auto um = d.Open();
    EXPECT_TRUE(ordemMantida);
    ASSERT_TRUE(um.has_value());
    EXPECT_EQ(*um, QStringList{QStringLiteral("2")});

    d.parametrosPesquisa.Sql =
        QStringLiteral("select 0 SEL, ID, NOME, ATIVO from CLIENTE order by ID");
    d.parametrosPesquisa.utilizaMultiplasSelecao = true;
    d.Word_Search->clear();  // the text stays from one search to the next
    quandoAberto(&d, [&] {
        d.b_SelecionarTodos->click();
        // Enter on the select-all button confirms. With the active filter on by default, only IDs
        // 1, 2 and 4 were ticked.
        QTest::keyClick(d.b_SelecionarTodos, Qt::Key_Return);
    });
    const auto todos = d.Open();
    ASSERT_TRUE(todos.has_value());
    EXPECT_EQ(*todos, (QStringList{"1", "2", "4"}));
    EXPECT_TRUE(erros.isEmpty()) << erros.join(u'\n').toStdString();
}

// TEST_BACKENDS makes each fixture test run once per backend.
INSTANTIATE_TEST_SUITE_P(Backends, PesquisaReportTest, TEST_BACKENDS);
