/*
 * Implements the word search dialog, whose caller-supplied statement takes a WordSearch text
 * parameter. The mode buttons and the typed text become a LIKE pattern bound to that parameter.
 * Each search or show reopens Query with the pattern, and Open runs the dialog and copies the
 * chosen row. OrdenarPorColuna is a static title-click sort for any grid whose model is a
 * ui::DataSetModel over a db::Query. It rewrites the whole statement text and restores the old
 * statement and parameters if the new one fails.
 */
#include "search/pesquisa_global.h"

#include <QAction>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QToolButton>

#include "platform/db/query.h"
#include "platform/errors.h"
#include "platform/ui/application.h"
#include "platform/ui/db_grid.h"
#include "platform/ui/dialogs.h"
#include "search/pesquisa_grid_model.h"
#include "search/pesquisa_sql.h"

TF_PesquisaGlobal::TF_PesquisaGlobal(QWidget* parent) : TF_PesquisaBase(parent) {
    setObjectName(QStringLiteral("F_PesquisaGlobal"));
    Pesquisar1->setText(QStringLiteral("&Pesquisar"));

    Panel1 = new QFrame(clientArea());
    Panel1->setObjectName(QStringLiteral("Panel1"));
    auto* barra = new QHBoxLayout(Panel1);
    Label1 = new QLabel(QStringLiteral("Modo de Pesquisa:"), Panel1);
    RadioButton1 = new QRadioButton(QStringLiteral("Conteúdo"), Panel1);
    RadioButton1->setObjectName(QStringLiteral("RadioButton1"));
    RadioButton1->setToolTip(
        QStringLiteral("Considera o conteúdo do campo para executar a pesquisa"));
    RadioButton1->setChecked(true);
    RadioButton2 = new QRadioButton(QStringLiteral("Iniciado por"), Panel1);
    RadioButton2->setObjectName(QStringLiteral("RadioButton2"));
    RadioButton2->setToolTip(
        QStringLiteral("Considera o início do campo para executar a pesquisa"));
    RadioButton3 = new QRadioButton(QStringLiteral("Finalizado por"), Panel1);
    RadioButton3->setObjectName(QStringLiteral("RadioButton3"));
    RadioButton3->setToolTip(QStringLiteral("Considera o final do campo para executar a pesquisa"));
    Word_Search = new QLineEdit(Panel1);
    Word_Search->setObjectName(QStringLiteral("Word_Search"));
    B_Pesquisa = new QPushButton(QStringLiteral("&Pesquisar"), Panel1);
    B_Pesquisa->setObjectName(QStringLiteral("B_Pesquisa"));
    // With autoDefault off, focusing the button does not make it the dialog's default button, so
    // Enter is left to teclaPesquisa.
    B_Pesquisa->setAutoDefault(false);
    for (QWidget* w : std::initializer_list<QWidget*>{Label1, RadioButton1, RadioButton2,
                                                      RadioButton3, Word_Search, B_Pesquisa})
        barra->addWidget(w, w == Word_Search ? 1 : 0);
    Word_Search->setMinimumWidth(240);

    montarGrade(DBGrid1, DataSource1);
    // False: this dialog does not hide a ROWID column.
    colunasDaQuery(false);

    // The button and the menu item run the same search, each inside ui::guarded.
    connect(B_Pesquisa, &QPushButton::clicked, this,
            [this] { ui::guarded(this, [&] { B_PesquisaClick(); }); });
    connect(Pesquisar1, &QAction::triggered, this,
            [this] { ui::guarded(this, [&] { B_PesquisaClick(); }); });
    // Runs after every child control exists, so each of them gets the key dispatch.
    instalarTeclado();
}

void TF_PesquisaGlobal::definirParametro() {
    // The text is upper-cased and trimmed: " joão " becomes "JOÃO", and with Conteúdo checked the
    // bound pattern is "%JOÃO%". Empty text gives "%%" or "%", which match any non-null value.
    const QString w = Word_Search->text().toUpper().trimmed();
    QString padrao;
    if (RadioButton1->isChecked())
        padrao = u'%' + w + u'%';
    else if (RadioButton2->isChecked())
        padrao = w + u'%';
    else
        padrao = u'%' + w;
    Query->paramByName(QStringLiteral("WordSearch")).setAsString(padrao);
}

void TF_PesquisaGlobal::FormShow() {
    // The menu item, and so F3, follow the WordSearch flag that the caller sets before Open.
    Pesquisar1->setEnabled(WordSearch);
    // The text is cleared on each show while the mode buttons keep their last choice, so the first
    // pattern is built from empty text.
    Word_Search->clear();
    if (WordSearch) {
        Panel1->show();
        focarInicial(Word_Search);
        // Without the bar, the parameter keeps whatever value was bound before.
        definirParametro();
    } else {
        Panel1->hide();
        focarInicial(DBGrid1);
    }
    // Reopening applies the fresh pattern, and any statement the caller set since the last use.
    Query->close();
    Query->open();
}

void TF_PesquisaGlobal::B_PesquisaClick() {
    definirParametro();
    Query->close();
    Query->open();
}

QVariant TF_PesquisaGlobal::Open() {
    // Cleared first so that a cancel or an exception leaves no values from an earlier search.
    Results.clear();
    QVariant resultado;
    try {
        if (executar() == QDialog::Accepted && Query->active() && !Query->isEmpty()) {
            resultado = valorCampo(ResultField);
            // Holds every field in query order, so GetResults(1) gives the first field.
            for (int i = 0; i < Query->fieldCount(); ++i) Results.append(Query->fieldAt(i).value());
        }
    } catch (...) {
        Query->close();
        throw;
    }
    Query->close();
    return resultado;
}

QVariant TF_PesquisaGlobal::GetResults(int index) const {
    // QList::value returns a null QVariant for index 0, negative indexes or indexes past the end,
    // instead of failing.
    return Results.value(index - 1);
}

bool TF_PesquisaGlobal::teclaPesquisa(QWidget* alvo, Tecla tecla) {
    // F3 searches only from the grid. Enter on the grid accepts, and Enter on a bar control
    // searches and then focuses the grid. Anything else returns false and gets normal handling.
    const bool naGrade = alvo == DBGrid1;
    switch (tecla) {
        case Tecla::F3:
            if (!naGrade || !Pesquisar1->isEnabled()) return false;
            B_PesquisaClick();
            return true;
        case Tecla::Enter:
            if (naGrade) {
                B_OK->click();
                return true;
            }
            // The mode buttons, the text and the search button run the search; Label1 does not.
            if (Panel1->isAncestorOf(alvo) && alvo != Label1) {
                B_PesquisaClick();
                focarGrade();
                return true;
            }
            return false;
    }
    return false;
}

void TF_PesquisaGlobal::tituloClicado(int coluna) {
    OrdenarPorColuna(DBGrid1, coluna);
}

void TF_PesquisaGlobal::OrdenarPorColuna(QTableView* grid, int column) {
    // A null grid, a model that is not a ui::DataSetModel, a data set that is not a db::Query or
    // an out-of-range column all leave the grid untouched.
    auto* modelo = grid ? qobject_cast<ui::DataSetModel*>(grid->model()) : nullptr;
    auto* query = modelo ? qobject_cast<db::Query*>(modelo->dataSet()) : nullptr;
    if (!query || column < 0 || column >= modelo->columns().size()) return;
    CursorEspera espera;

    QString s;
    // The lines are joined into one CRLF text for ordenarTexto, and the result is turned back into
    // "\n" breaks before setSql.
    for (const QString& linha : query->sql()) s += linha + QStringLiteral("\r\n");
    const QStringList antigo = query->sql();
    // Parameters with the same name keep their values across setSql; keep a copy anyway so the
    // restored statement gets exactly the old ones.
    QList<db::Param> parametros;
    for (int i = 0; i < query->paramCount(); ++i) parametros.append(query->paramAt(i));
    auto reporParametros = [&] {
        for (const db::Param& p : parametros)
            if (db::Param* q = query->findParam(p.name())) *q = p;
    };

    // Orders by the model column's field, not by its title.
    const QString novo = PesquisaSql::ordenarTexto(s, modelo->columns()[column].field);
    query->setSql(QString(novo).replace(QStringLiteral("\r\n"), QStringLiteral("\n")));
    reporParametros();
    try {
        query->close();
        query->open();
    } catch (const std::exception&) {
        ui::Dialogs::error(QString(), QStringLiteral("Erro no filtro!"));
        query->setSql(antigo);
        reporParametros();
        query->close();
        query->open();
        throw EAbort();
    }
}
