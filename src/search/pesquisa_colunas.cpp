/*
 * Builds the column search bar shared by the column dialogs and performs the statement edits they
 * make. abrir wraps the caller's statement between the where and order markers, opens it, fills
 * the column list from the query's fields and shows the dialog. pesquisar then swaps in the bar's
 * condition, and DBGrid1TitleClick swaps in an ordering; each reopens Query on the edited lines.
 * The subclass picks the operator list and the order of the case buttons when it constructs, adds
 * extra conditions through acrescentarCondicoes and names its search control through
 * controlePesquisa.
 */
#include "search/pesquisa_colunas.h"

#include <QAction>
#include <QComboBox>
#include <QFrame>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QRadioButton>

#include "platform/db/query.h"
#include "platform/ui/db_grid.h"
#include "search/pesquisa_grid_model.h"

TF_PesquisaColunas::TF_PesquisaColunas(const QStringList& operadores, OrdemCaixa ordem,
                                       QWidget* parent)
    : TF_PesquisaBase(parent) {
    Panel1 = new QFrame(clientArea());
    Panel1->setObjectName(QStringLiteral("Panel1"));
    auto* barra = new QHBoxLayout(Panel1);
    ComboBox1 = new QComboBox(Panel1);
    ComboBox1->setObjectName(QStringLiteral("ComboBox1"));
    ComboBox2 = new QComboBox(Panel1);
    ComboBox2->setObjectName(QStringLiteral("ComboBox2"));
    ComboBox2->addItems(operadores);
    Word_Search = new QLineEdit(Panel1);
    Word_Search->setObjectName(QStringLiteral("Word_Search"));
    barra->addWidget(ComboBox1);
    barra->addWidget(ComboBox2);
    barra->addWidget(Word_Search, 1);
    // Made in the order shown, so that the tab order follows the bar.
    auto caixa = [&](const QString& texto, const char* nome) {
        auto* r = new QRadioButton(texto, Panel1);
        r->setObjectName(QLatin1String(nome));
        barra->addWidget(r);
        return r;
    };
    if (ordem == OrdemCaixa::MaiusculasPrimeiro) {
        RadioMaiuscula = caixa(QStringLiteral("&Maiúsculas"), "RadioMaiuscula");
        RadioMinuscula = caixa(QStringLiteral("Mi&núsculas"), "RadioMinuscula");
    } else {
        RadioMinuscula = caixa(QStringLiteral("Mi&núsculas"), "RadioMinuscula");
        RadioMaiuscula = caixa(QStringLiteral("&Maiúsculas"), "RadioMaiuscula");
    }
    // Upper case is the default case mode, whichever button comes first in the bar.
    RadioMaiuscula->setChecked(true);
    RadioIdentico = caixa(QStringLiteral("&Idêntico"), "RadioIdentico");
    Word_Search->setMinimumWidth(240);

    // The bar must exist before montarGrade, which places Panel1 above the grid.
    montarGrade(DBGrid1, DataSource1);
}

QVariant TF_PesquisaColunas::abrir(const QString& sql, int resultField, int defaultField,
                                   int defaultOperator, pgStyle style, const QString& orderField,
                                   bool ocultarRowId) {
    // Stored before the dialog runs, so that on acceptance the value is read from this 1-based
    // field.
    ResultField = resultField;
    colunasDaQuery(ocultarRowId);
    Query->close();
    // With sql "SELECT CODIGO, NOME FROM PRODUTOR" and orderField " NOME ", the lines are the
    // wrapped statement, both markers and a final ORDER BY on the quoted, trimmed NOME. A blank
    // orderField adds no ORDER BY line.
    QStringList linhas{QStringLiteral("SELECT * FROM ("), sql, QStringLiteral(")"),
                       PesquisaSql::kMarcaWhere, PesquisaSql::kMarcaOrderBy};
    if (!orderField.trimmed().isEmpty())
        linhas.append(QStringLiteral("ORDER BY ") + PesquisaSql::quoted(orderField.trimmed()));
    trocarSql(linhas);

    QVariant resultado;
    try {
        Query->open();
        m_barraEmUso = style == pgWordSearch;
        Panel1->setVisible(m_barraEmUso);
        controlePesquisa()->setVisible(m_barraEmUso);
        Pesquisar1->setEnabled(m_barraEmUso);
        if (m_barraEmUso) {
            ComboBox1->clear();
            ComboBox1->addItems(Query->fieldNames());
            // Both defaults are 1-based positions, so defaultField 1 selects index 0. A default of
            // 0 gives index -1, which leaves no item selected.
            ComboBox1->setCurrentIndex(defaultField - 1);
            ComboBox2->setCurrentIndex(defaultOperator - 1);
            if (ocultarRowId) {
                // After the selection, so that DefaultField counts the ROWID field.
                for (int i = ComboBox1->count() - 1; i >= 0; --i)
                    if (ComboBox1->itemText(i).compare(u"ROWID", Qt::CaseInsensitive) == 0)
                        ComboBox1->removeItem(i);
            }
        }
        // A value is read only when the dialog is accepted on an open query that has rows. A
        // cancel or an empty list returns a null QVariant.
        if (executar() == QDialog::Accepted && Query->active() && !Query->isEmpty())
            resultado = valorCampo(ResultField);
    } catch (...) {
        Query->close();
        throw;
    }
    Query->close();
    return resultado;
}

void TF_PesquisaColunas::pesquisar() {
    // Identico is the fallback when neither the upper-case nor the lower-case button is checked.
    PesquisaSql::Caixa caixa = PesquisaSql::Caixa::Identico;
    if (RadioMaiuscula->isChecked())
        caixa = PesquisaSql::Caixa::Maiusculas;
    else if (RadioMinuscula->isChecked())
        caixa = PesquisaSql::Caixa::Minusculas;
    // The hourglass stays until the method returns, so it also covers the reopen.
    CursorEspera espera;
    QStringList linhas = linhasPesquisa(ComboBox1->currentText(), caixa, ComboBox2->currentText(),
                                        Word_Search->text());
    // The hook runs after the bar's condition is in the lines, so a dialog's own conditions follow
    // it.
    acrescentarCondicoes(linhas);
    trocarSql(linhas);
    Query->open();
}

void TF_PesquisaColunas::DBGrid1TitleClick(int column) {
    // Column indexes outside the model's column list are ignored.
    if (column < 0 || column >= DataSource1->columns().size()) return;
    CursorEspera espera;
    // Starts from the query's current lines, so the last search condition survives and only the
    // ordering changes.
    QStringList linhas = Query->sql();
    PesquisaSql::aplicarOrdem(linhas, DataSource1->columns()[column].field);
    trocarSql(linhas);
    Query->open();
}
