/*
 * Implements the report search dialog: the column search plus an active/inactive filter, optional
 * ticking of many rows, and a grid of fixed columns bound to the statement's fields at each Open.
 * Callers fill parametrosPesquisa and call Open, which rebuilds the statement, binds the columns,
 * sets up the bar and returns the chosen values as text; the parameters are cleared after every
 * Open. Ticks live in the SEL field as cached edits that are never applied. The active flag is
 * copied into the hidden last column so rows can be coloured by it.
 */
#include "search/pesquisa_global5_report.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QFrame>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QStyle>
#include <QTableView>
#include <QToolButton>

#include "platform/db/query.h"
#include "platform/errors.h"
#include "platform/ui/application.h"
#include "platform/ui/db_grid.h"
#include "platform/ui/dialogs.h"
#include "search/pesquisa_grid_model.h"

namespace {
QToolButton* botaoSelecao(const char* name, const QString& hint, QStyle::StandardPixmap icon,
                          QWidget* parent) {
    auto* b = new QToolButton(parent);
    b->setObjectName(QLatin1String(name));
    b->setToolTip(hint);
    b->setAutoRaise(true);
    // The icon comes from the parent's style, so it matches the current platform style.
    b->setIcon(parent->style()->standardIcon(icon));
    return b;
}
}  // namespace

TF_PesquisaGlobal5Report::TF_PesquisaGlobal5Report(QWidget* parent)
    : TF_PesquisaGlobal5(OrdemCaixa::MaiusculasPrimeiro, parent) {
    setObjectName(QStringLiteral("F_PesquisaGlobal5Report"));

    // The active filter at the end of the search bar.
    pnlAtivo = new QFrame(Panel1);
    pnlAtivo->setObjectName(QStringLiteral("pnlAtivo"));
    auto* ativo = new QHBoxLayout(pnlAtivo);
    ativo->setContentsMargins(0, 0, 0, 0);
    chkAtivos = new QCheckBox(QStringLiteral("Ativos"), pnlAtivo);
    chkAtivos->setObjectName(QStringLiteral("chkAtivos"));
    chkInativos = new QCheckBox(QStringLiteral("Inativos"), pnlAtivo);
    chkInativos->setObjectName(QStringLiteral("chkInativos"));
    ativo->addWidget(chkAtivos);
    ativo->addWidget(chkInativos);
    Panel1->layout()->addWidget(pnlAtivo);

    // The grid: eleven fixed columns, bound to the statement's fields by Open.
    cxGrid1 = DBGrid1;
    cxGrid1->setObjectName(QStringLiteral("cxGrid1"));
    QList<ui::DataSetModel::Column> colunas;
    for (int i = 0; i < kColunasGrade; ++i) {
        ui::DataSetModel::Column c;
        // Column 0 holds the ticks and the last column holds the hidden active flag. The others
        // are named by their 1-based position.
        c.name = i == 0 ? QStringLiteral("grdColunSelecionado")
                 : i == kColunasGrade - 1
                     ? QStringLiteral("grdAtivo")
                     : QStringLiteral("cxGrid1DBTableView1Column%1").arg(i + 1);
        c.visible = i != kColunasGrade - 1;
        colunas.append(c);
    }
    // Column 0 shows as a check column, and each row's text colour comes from corTexto.
    DataSource1->setCheckColumn(0);
    DataSource1->textColor = [this](int linha) { return corTexto(linha); };
    DataSource1->setColumns(colunas);
    QPalette pal = cxGrid1->palette();
    // Both the active and the inactive groups get the same colours, so the current row looks the
    // same when the grid loses focus.
    for (auto grupo : {QPalette::Active, QPalette::Inactive}) {
        pal.setColor(grupo, QPalette::Highlight, kCorSelecao);
        pal.setColor(grupo, QPalette::HighlightedText, Qt::white);
    }
    cxGrid1->setPalette(pal);

    // The selection buttons under the grid.
    pnlMultiplasSelecao = new QFrame(clientArea());
    pnlMultiplasSelecao->setObjectName(QStringLiteral("pnlMultiplasSelecao"));
    auto* selecao = new QHBoxLayout(pnlMultiplasSelecao);
    b_SelecionarTodos = botaoSelecao("b_SelecionarTodos", QStringLiteral("Selecionar Todos"),
                                     QStyle::SP_DialogApplyButton, pnlMultiplasSelecao);
    b_DesmarcarTodos = botaoSelecao("b_DesmarcarTodos", QStringLiteral("Desmarcar Todos"),
                                    QStyle::SP_DialogDiscardButton, pnlMultiplasSelecao);
    b_InverterSelecao = botaoSelecao("b_InverterSelecao", QStringLiteral("Inverter Seleção"),
                                     QStyle::SP_BrowserReload, pnlMultiplasSelecao);
    selecao->addWidget(b_SelecionarTodos);
    selecao->addWidget(b_DesmarcarTodos);
    selecao->addWidget(b_InverterSelecao);
    selecao->addStretch();
    // Added to the client area after the grid, so the buttons sit below it.
    clientArea()->layout()->addWidget(pnlMultiplasSelecao);

    // Ticking changes only the client's copy: cached updates with no statements to apply.
    Query->setCachedUpdates(true);
    Query->setUpdateSql({});

    // The toolbar button, the menu item and the keys are the inherited ones: they reach this
    // dialog's search through B_LocalizaClick.
    auto ligar = [this](auto* emissor, auto sinal, void (TF_PesquisaGlobal5Report::*metodo)()) {
        // Each connection runs the member inside ui::guarded. B_LocalizaClick is virtual, so the
        // checkbox clicks reach this class's override.
        connect(emissor, sinal, this,
                [this, metodo] { ui::guarded(this, [&] { (this->*metodo)(); }); });
    };
    // Ticking or unticking a box reruns the search at once, so the filter applies without pressing
    // Localizar.
    ligar(chkAtivos, &QCheckBox::clicked, &TF_PesquisaGlobal5Report::B_LocalizaClick);
    ligar(chkInativos, &QCheckBox::clicked, &TF_PesquisaGlobal5Report::B_LocalizaClick);
    ligar(b_SelecionarTodos, &QToolButton::clicked,
          &TF_PesquisaGlobal5Report::b_SelecionarTodosClick);
    ligar(b_DesmarcarTodos, &QToolButton::clicked,
          &TF_PesquisaGlobal5Report::b_DesmarcarTodosClick);
    ligar(b_InverterSelecao, &QToolButton::clicked,
          &TF_PesquisaGlobal5Report::b_InverterSelecaoClick);

    // Starts the dialog with default parameters, as after every Open.
    LimparParametros();
    // Again, for the controls added here.
    instalarTeclado();
}

void TF_PesquisaGlobal5Report::LimparParametros() {
    // Every field goes back to its default value, so the next caller starts from nothing left
    // over.
    parametrosPesquisa = TParametrosPesquisa{};
}

void TF_PesquisaGlobal5Report::montarSql() {
    Query->close();
    // No ORDER BY is added here; the search and the title clicks work through the two markers.
    Query->setSql(QStringList{QStringLiteral("SELECT T.*  FROM ("), parametrosPesquisa.Sql,
                              QStringLiteral(") T "), PesquisaSql::kMarcaWhere,
                              PesquisaSql::kMarcaOrderBy});
}

void TF_PesquisaGlobal5Report::MontarConsulta() {
    montarSql();
    Query->open();
}

void TF_PesquisaGlobal5Report::vincular(int coluna, const QString& campo) {
    // Binding past the last column throws, and Open's catch turns that into an empty result.
    // Without multiple selection field i goes to column i+1, so a statement with as many fields as
    // the grid has columns fails on its last field.
    if (coluna >= kColunasGrade)
        throw Error(QStringLiteral("The search has more fields than the grid has columns"));
    QList<ui::DataSetModel::Column> colunas = DataSource1->columns();
    colunas[coluna].field = campo;
    colunas[coluna].caption = campo;
    DataSource1->setColumns(colunas);
}

std::optional<QStringList> TF_PesquisaGlobal5Report::Open() {
    std::optional<QStringList> lista;
    try {
        TParametrosPesquisa& p = parametrosPesquisa;
        const bool multi = p.utilizaMultiplasSelecao;

        // Grid back to unbound columns; only the selection column depends on the mode.
        QList<ui::DataSetModel::Column> colunas = DataSource1->columns();
        for (int i = 0; i < kColunasGrade; ++i) {
            colunas[i].field.clear();
            colunas[i].caption.clear();
            // Column 0 shows only with multiple selection, and the flag column is always hidden.
            // The rest stay visible until the hiding further down.
            colunas[i].visible = i == 0 ? multi : i != kColunasGrade - 1;
        }
        DataSource1->setColumns(colunas);
        pnlMultiplasSelecao->setVisible(multi);

        // A statement that contains ATIVO anywhere (compared upper-cased) defaults the flag name
        // to ATIVO; a name the caller gave is kept.
        if (p.nomeCampoAtivo.isEmpty() && p.Sql.toUpper().contains(u"ATIVO"))
            p.nomeCampoAtivo = QStringLiteral("ATIVO");

        // Opened before the lists are filled, because the field names come from the open query.
        MontarConsulta();
        Panel1->show();
        B_Localiza->show();
        Pesquisar1->setEnabled(true);

        ComboBox1->clear();
        ComboBox1->addItems(Query->fieldNames());
        int iAtivo = -1;
        int iSel = -1;
        m_campoAtivo.clear();
        m_campoSel.clear();
        for (int i = 0; i < Query->fieldCount(); ++i) {
            const QString nome = Query->fieldAt(i).fieldName();
            // Compared with the upper-cased field name, so a field "Ativo" matches nomeCampoAtivo
            // "ATIVO".
            if (!p.nomeCampoAtivo.isEmpty() && nome.toUpper() == p.nomeCampoAtivo) {
                iAtivo = i;
                m_campoAtivo = nome;
            }
            if (multi && nome.toUpper() == u"SEL") {
                iSel = i;
                m_campoSel = nome;
            }
            // With multiple selection, field i goes to column i, so the first field takes the tick
            // column 0. Otherwise field i goes to column i+1 and column 0 stays unbound. For
            // example, CODIGO, NOME and ATIVO without multiple selection bind columns 1, 2 and 3.
            vincular(multi ? i : i + 1, nome);
        }
        // A flag named in the statement but missing from its fields cannot be filtered on.
        m_filtroAtivo = iAtivo >= 0;
        pnlAtivo->setVisible(m_filtroAtivo);
        // The flag field is also bound to the hidden last column, which corTexto reads.
        if (m_filtroAtivo) vincular(kColunasGrade - 1, m_campoAtivo);

        // iAtivo is also the flag's list index, because the list was filled from the same field
        // names in the same order.
        if (iAtivo >= 0) ComboBox1->removeItem(iAtivo);
        const int c = ComboBox1->count();
        colunas = DataSource1->columns();
        // Continuing the example: after ATIVO is removed c is 2, so columns 3 to 9 are hidden and
        // only CODIGO and NOME show.
        for (int i = multi ? c : c + 1; i <= 9; ++i) colunas[i].visible = false;
        if (multi) colunas[0].caption.clear();
        DataSource1->setColumns(colunas);
        // With more than three searchable fields, widths follow the contents; otherwise the
        // columns stretch to fill the grid.
        m_ajustarConteudo = c > 3;
        aplicarLayoutGrade();

        // SEL is not offered as a search column; the range check protects removeItem.
        if (iSel >= 0 && iSel < ComboBox1->count()) ComboBox1->removeItem(iSel);
        // These are 1-based positions in the lists after the removals above.
        ComboBox1->setCurrentIndex(p.DefaultField.toInt() - 1);
        ComboBox2->setCurrentIndex(p.DefaultOperator.toInt() - 1);
        // Set so that the inherited FormShow focuses and selects the search text.
        m_barraEmUso = true;

        if (executar() == QDialog::Accepted) {
            QStringList valores;
            const int campo = p.ResultField.toInt();
            if (multi) {
                Query->first();
                // With a single row in the list, it is returned whether ticked or not. Otherwise
                // only rows whose cached SEL is 1 are returned.
                if (Query->recordCount() == 1) {
                    // With multiple selection, ResultField counts from the field after the first:
                    // for fields SEL, CODIGO and NOME, ResultField 1 reads CODIGO.
                    valores.append(db::valueToString(valorCampo(campo + 1)));
                } else {
                    db::Field& sel = Query->fieldByName(QStringLiteral("SEL"));
                    for (Query->first(); !Query->eof(); Query->next())
                        if (sel.asInteger() == 1)
                            valores.append(db::valueToString(valorCampo(campo + 1)));
                }
            } else {
                valores.append(db::valueToString(valorCampo(campo)));
            }
            // An accepted multiple selection with nothing ticked returns an engaged empty list,
            // distinct from the nullopt of a cancel.
            lista = valores;
            LimparParametros();
        } else {
            LimparParametros();
        }
        Query->close();
    } catch (...) {
        LimparParametros();
        Query->close();
    }
    return lista;
}

void TF_PesquisaGlobal5Report::FormShow() {
    TF_PesquisaGlobal5::FormShow();
    // Each show resets the filter to active rows only and runs the search, so the list opens
    // already filtered.
    chkInativos->setChecked(false);
    chkAtivos->setChecked(true);
    B_LocalizaClick();
}

void TF_PesquisaGlobal5Report::B_LocalizaClick() {
    // When the filter exists and both boxes are unticked, only a message is shown and no search
    // runs.
    if (m_filtroAtivo && !chkAtivos->isChecked() && !chkInativos->isChecked()) {
        ui::Dialogs::information(QStringLiteral("Informação"),
                                 QStringLiteral("Informe uma das situações, \"Ativo\" ou "
                                                "\"Inativo\" !"));
        return;
    }
    // montarSql runs first, so the search starts from parametrosPesquisa's statement rather than
    // the query's current lines. The base then adds the bar's condition and may accept a single
    // row.
    montarSql();
    TF_PesquisaGlobal5::B_LocalizaClick();
}

void TF_PesquisaGlobal5Report::acrescentarCondicoes(QStringList& linhas) const {
    // A condition is added only when exactly one box is ticked. Ativos alone adds "AND <quoted
    // field> = 1"; both boxes add nothing, so both kinds of row are listed.
    if (m_filtroAtivo && chkAtivos->isChecked() != chkInativos->isChecked())
        linhas.append(QStringLiteral("AND ") + PesquisaSql::quoted(m_campoAtivo) +
                      (chkAtivos->isChecked() ? QStringLiteral(" = 1") : QStringLiteral(" = 0")));
}

void TF_PesquisaGlobal5Report::linhaDuploClique() {
    // Nothing can be chosen on a closed or empty query.
    if (!Query->active() || Query->isEmpty()) return;
    if (parametrosPesquisa.utilizaMultiplasSelecao) {
        // The double-clicked row is ticked before acceptance, so it is among the returned rows
        // even if the user had not ticked it. post changes only the cached copy.
        Query->edit();
        Query->fieldByName(QStringLiteral("SEL")).setAsInteger(1);
        Query->post();
    }
    B_OK->click();
}

void TF_PesquisaGlobal5Report::marcar(Marca marca) {
    // Opens the query if it is closed, so the buttons also work before any search.
    if (!Query->active()) Query->open();
    if (Query->isEmpty()) return;
    // The position is remembered and restored by moveTo after the walk over every row.
    const int atual = Query->recNo();
    db::Field& sel = Query->fieldByName(QStringLiteral("SEL"));
    for (Query->first(); !Query->eof(); Query->next()) {
        Query->edit();
        qint64 v = marca == Marca::Todos ? 1 : 0;
        // Inverter turns 0 into 1 and any other value into 0.
        if (marca == Marca::Inverter) v = sel.asInteger() == 0 ? 1 : 0;
        sel.setAsInteger(v);
        Query->post();
    }
    Query->moveTo(atual);
}

void TF_PesquisaGlobal5Report::b_SelecionarTodosClick() {
    marcar(Marca::Todos);
}

void TF_PesquisaGlobal5Report::b_DesmarcarTodosClick() {
    marcar(Marca::Nenhum);
}

void TF_PesquisaGlobal5Report::b_InverterSelecaoClick() {
    marcar(Marca::Inverter);
}

bool TF_PesquisaGlobal5Report::teclaPesquisa(QWidget* alvo, Tecla tecla) {
    // The inherited mapping goes first. Any Enter it declines accepts the current row, and F3 it
    // declines returns false.
    if (TF_PesquisaGlobal5::teclaPesquisa(alvo, tecla)) return true;
    // Enter chooses from anywhere else too (the selection buttons, the toolbar).
    if (tecla != Tecla::Enter) return false;
    B_OK->click();
    return true;
}

void TF_PesquisaGlobal5Report::aplicarLayoutGrade() {
    // The model's layout is applied first; the resize mode is set after it.
    DataSource1->applyLayout(cxGrid1);
    QHeaderView* h = cxGrid1->horizontalHeader();
    if (m_ajustarConteudo) {
        h->setSectionResizeMode(QHeaderView::Interactive);
        cxGrid1->resizeColumnsToContents();
    } else {
        h->setSectionResizeMode(QHeaderView::Stretch);
    }
    // Column 1 is kept at least 50 pixels wide when shown, even after resizing to contents.
    if (!cxGrid1->isColumnHidden(1) && cxGrid1->columnWidth(1) < 50) cxGrid1->setColumnWidth(1, 50);
}

QColor TF_PesquisaGlobal5Report::corTexto(int linha) const {
    // With the filter present, rows whose flag column text is not "1" (including empty text) are
    // drawn red. Without the filter every row is black.
    if (m_filtroAtivo && DataSource1->displayText(linha, kColunasGrade - 1) != u"1") return Qt::red;
    return Qt::black;
}
