#include "search/pesquisa_global5_report.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QFrame>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLineEdit>
#include <QRadioButton>
#include <QStyle>
#include <QTableView>
#include <QToolButton>
#include <QVBoxLayout>

#include "platform/db/query.h"
#include "platform/errors.h"
#include "platform/ui/application.h"
#include "platform/ui/dialogs.h"
#include "search/pesquisa_grid_model.h"

namespace {
QToolButton* botaoSelecao(const char* name, const QString& hint, QStyle::StandardPixmap icon,
                          QWidget* parent) {
    auto* b = new QToolButton(parent);
    b->setObjectName(QLatin1String(name));
    b->setToolTip(hint);
    b->setAutoRaise(true);
    b->setIcon(parent->style()->standardIcon(icon));
    return b;
}
}  // namespace

TF_PesquisaGlobal5Report::TF_PesquisaGlobal5Report(QWidget* parent) : TF_PesquisaBase(parent) {
    setObjectName(QStringLiteral("F_PesquisaGlobal5Report"));

    B_Localiza = new QToolButton(ToolBar1);
    B_Localiza->setObjectName(QStringLiteral("B_Localiza"));
    B_Localiza->setText(QStringLiteral("&Localizar"));
    B_Localiza->setToolTip(QStringLiteral("Localiza um registro"));
    B_Localiza->setAutoRaise(true);
    B_Localiza->setStyleSheet(QStringLiteral("QToolButton { color: navy; font-weight: bold; }"));
    B_Localiza->resize(kButtonWidth, kButtonHeight);
    B_Localiza->setEnabled(false);
    addToToolBar(B_Localiza, 4);

    Panel1 = new QFrame(clientArea());
    Panel1->setObjectName(QStringLiteral("Panel1"));
    auto* barra = new QHBoxLayout(Panel1);
    ComboBox1 = new QComboBox(Panel1);
    ComboBox1->setObjectName(QStringLiteral("ComboBox1"));
    ComboBox2 = new QComboBox(Panel1);
    ComboBox2->setObjectName(QStringLiteral("ComboBox2"));
    ComboBox2->addItems({QStringLiteral("Iniciado"), QStringLiteral("Finalizado"),
                         QStringLiteral("Contendo"), QStringLiteral("="), QStringLiteral("<"),
                         QStringLiteral("<="), QStringLiteral(">"), QStringLiteral(">="),
                         QStringLiteral("<>")});
    Word_Search = new QLineEdit(Panel1);
    Word_Search->setObjectName(QStringLiteral("Word_Search"));
    RadioMaiuscula = new QRadioButton(QStringLiteral("&Maiúsculas"), Panel1);
    RadioMaiuscula->setObjectName(QStringLiteral("RadioMaiuscula"));
    RadioMaiuscula->setChecked(true);
    RadioMinuscula = new QRadioButton(QStringLiteral("Mi&núsculas"), Panel1);
    RadioMinuscula->setObjectName(QStringLiteral("RadioMinuscula"));
    RadioIdentico = new QRadioButton(QStringLiteral("&Idêntico"), Panel1);
    RadioIdentico->setObjectName(QStringLiteral("RadioIdentico"));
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
    for (QWidget* w :
         std::initializer_list<QWidget*>{ComboBox1, ComboBox2, Word_Search, RadioMaiuscula,
                                         RadioMinuscula, RadioIdentico, pnlAtivo})
        barra->addWidget(w, w == Word_Search ? 1 : 0);
    Word_Search->setMinimumWidth(240);

    cxGrid1 = new QTableView(clientArea());
    cxGrid1->setObjectName(QStringLiteral("cxGrid1"));
    DataSource1 = new PesquisaGridModel(this);
    DataSource1->setObjectName(QStringLiteral("DataSource1"));
    QList<ui::DataSetModel::Column> colunas;
    for (int i = 0; i < kColunasGrade; ++i) {
        ui::DataSetModel::Column c;
        c.name = i == 0 ? QStringLiteral("grdColunSelecionado")
                 : i == kColunasGrade - 1
                     ? QStringLiteral("grdAtivo")
                     : QStringLiteral("cxGrid1DBTableView1Column%1").arg(i + 1);
        c.visible = i != kColunasGrade - 1;
        colunas.append(c);
    }
    DataSource1->setColumns(colunas);
    DataSource1->setCheckColumn(0);
    DataSource1->textColor = [this](int linha) { return corTexto(linha); };
    DataSource1->setDataSet(Query);
    ligarGrade(cxGrid1, DataSource1);
    QPalette pal = cxGrid1->palette();
    for (auto grupo : {QPalette::Active, QPalette::Inactive}) {
        pal.setColor(grupo, QPalette::Highlight, kCorSelecao);
        pal.setColor(grupo, QPalette::HighlightedText, Qt::white);
    }
    cxGrid1->setPalette(pal);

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

    auto* box = new QVBoxLayout(clientArea());
    box->setContentsMargins(0, 0, 0, 0);
    box->addWidget(Panel1);
    box->addWidget(cxGrid1, 1);
    box->addWidget(pnlMultiplasSelecao);

    // Ticking changes only the client's copy: cached updates with no statements to apply.
    Query->setCachedUpdates(true);
    Query->setUpdateSql({});

    auto ligar = [this](auto* emissor, auto sinal, void (TF_PesquisaGlobal5Report::*metodo)()) {
        connect(emissor, sinal, this,
                [this, metodo] { ui::guarded(this, [&] { (this->*metodo)(); }); });
    };
    ligar(B_Localiza, &QToolButton::clicked, &TF_PesquisaGlobal5Report::B_LocalizaClick);
    ligar(Pesquisar1, &QAction::triggered, &TF_PesquisaGlobal5Report::B_LocalizaClick);
    ligar(chkAtivos, &QCheckBox::clicked, &TF_PesquisaGlobal5Report::B_LocalizaClick);
    ligar(chkInativos, &QCheckBox::clicked, &TF_PesquisaGlobal5Report::B_LocalizaClick);
    ligar(b_SelecionarTodos, &QToolButton::clicked,
          &TF_PesquisaGlobal5Report::b_SelecionarTodosClick);
    ligar(b_DesmarcarTodos, &QToolButton::clicked,
          &TF_PesquisaGlobal5Report::b_DesmarcarTodosClick);
    ligar(b_InverterSelecao, &QToolButton::clicked,
          &TF_PesquisaGlobal5Report::b_InverterSelecaoClick);
    connect(Word_Search, &QLineEdit::textChanged, this,
            [this](const QString& t) { B_Localiza->setEnabled(!t.isEmpty()); });

    LimparParametros();
    instalarTeclado();
}

void TF_PesquisaGlobal5Report::LimparParametros() {
    parametrosPesquisa = TParametrosPesquisa{};
}

void TF_PesquisaGlobal5Report::montarSql() {
    Query->close();
    Query->setSql(QStringList{QStringLiteral("SELECT T.*  FROM ("), parametrosPesquisa.Sql,
                              QStringLiteral(") T "), PesquisaSql::kMarcaWhere,
                              PesquisaSql::kMarcaOrderBy});
}

void TF_PesquisaGlobal5Report::MontarConsulta() {
    montarSql();
    Query->open();
}

void TF_PesquisaGlobal5Report::vincular(int coluna, const QString& campo) {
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
            colunas[i].visible = i == 0 ? multi : i != kColunasGrade - 1;
        }
        DataSource1->setColumns(colunas);
        pnlMultiplasSelecao->setVisible(multi);

        if (p.nomeCampoAtivo.isEmpty() && p.Sql.toUpper().contains(u"ATIVO"))
            p.nomeCampoAtivo = QStringLiteral("ATIVO");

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
            if (!p.nomeCampoAtivo.isEmpty() && nome.toUpper() == p.nomeCampoAtivo) {
                iAtivo = i;
                m_campoAtivo = nome;
            }
            if (multi && nome.toUpper() == u"SEL") {
                iSel = i;
                m_campoSel = nome;
            }
            vincular(multi ? i : i + 1, nome);
        }
        // A flag named in the statement but missing from its fields cannot be filtered on.
        m_filtroAtivo = iAtivo >= 0;
        pnlAtivo->setVisible(m_filtroAtivo);
        if (m_filtroAtivo) vincular(kColunasGrade - 1, m_campoAtivo);

        if (iAtivo >= 0) ComboBox1->removeItem(iAtivo);
        const int c = ComboBox1->count();
        colunas = DataSource1->columns();
        for (int i = multi ? c : c + 1; i <= 9; ++i) colunas[i].visible = false;
        if (multi) colunas[0].caption.clear();
        DataSource1->setColumns(colunas);
        m_ajustarConteudo = c > 3;
        aplicarLayoutGrade();

        if (iSel >= 0 && iSel < ComboBox1->count()) ComboBox1->removeItem(iSel);
        ComboBox1->setCurrentIndex(p.DefaultField.toInt() - 1);
        ComboBox2->setCurrentIndex(p.DefaultOperator.toInt() - 1);
        m_barraEmUso = true;

        if (executar() == QDialog::Accepted) {
            QStringList valores;
            const int campo = p.ResultField.toInt();
            if (multi) {
                Query->first();
                if (Query->recordCount() == 1) {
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
    if (m_barraEmUso) {
        focarInicial(Word_Search);
        Word_Search->selectAll();
    } else {
        focarInicial(cxGrid1);
    }
    chkInativos->setChecked(false);
    chkAtivos->setChecked(true);
    B_LocalizaClick();
}

void TF_PesquisaGlobal5Report::B_LocalizaClick() {
    if (m_filtroAtivo && !chkAtivos->isChecked() && !chkInativos->isChecked()) {
        ui::Dialogs::information(QStringLiteral("Informação"),
                                 QStringLiteral("Informe uma das situações, \"Ativo\" ou "
                                                "\"Inativo\" !"));
        return;
    }
    montarSql();
    PesquisaSql::Caixa caixa = PesquisaSql::Caixa::Identico;
    if (RadioMaiuscula->isChecked())
        caixa = PesquisaSql::Caixa::Maiusculas;
    else if (RadioMinuscula->isChecked())
        caixa = PesquisaSql::Caixa::Minusculas;
    {
        CursorEspera espera;
        QStringList linhas = linhasPesquisa(ComboBox1->currentText(), caixa,
                                            ComboBox2->currentText(), Word_Search->text());
        if (m_filtroAtivo && chkAtivos->isChecked() != chkInativos->isChecked())
            linhas.append(
                QStringLiteral("AND ") + PesquisaSql::quoted(m_campoAtivo) +
                (chkAtivos->isChecked() ? QStringLiteral(" = 1") : QStringLiteral(" = 0")));
        trocarSql(linhas);
        Query->open();
    }
    if (Query->isEmpty()) return;
    Query->first();
    if (Query->recordCount() == 1) B_OK->click();
}

void TF_PesquisaGlobal5Report::linhaDuploClique() {
    if (!Query->active() || Query->isEmpty()) return;
    if (parametrosPesquisa.utilizaMultiplasSelecao) {
        Query->edit();
        Query->fieldByName(QStringLiteral("SEL")).setAsInteger(1);
        Query->post();
    }
    B_OK->click();
}

void TF_PesquisaGlobal5Report::marcar(Marca marca) {
    if (!Query->active()) Query->open();
    if (Query->isEmpty()) return;
    const int atual = Query->recNo();
    db::Field& sel = Query->fieldByName(QStringLiteral("SEL"));
    for (Query->first(); !Query->eof(); Query->next()) {
        Query->edit();
        qint64 v = marca == Marca::Todos ? 1 : 0;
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
    switch (tecla) {
        case Tecla::F3:
            B_LocalizaClick();
            return true;
        case Tecla::Enter:
            if (alvo == Word_Search) {
                B_LocalizaClick();
                focarGrade();
            } else {
                B_OK->click();
            }
            return true;
    }
    return false;
}

void TF_PesquisaGlobal5Report::aplicarLayoutGrade() {
    DataSource1->applyLayout(cxGrid1);
    QHeaderView* h = cxGrid1->horizontalHeader();
    if (m_ajustarConteudo) {
        h->setSectionResizeMode(QHeaderView::Interactive);
        cxGrid1->resizeColumnsToContents();
    } else {
        h->setSectionResizeMode(QHeaderView::Stretch);
    }
    if (!cxGrid1->isColumnHidden(1) && cxGrid1->columnWidth(1) < 50) cxGrid1->setColumnWidth(1, 50);
}

QColor TF_PesquisaGlobal5Report::corTexto(int linha) const {
    if (m_filtroAtivo && DataSource1->displayText(linha, kColunasGrade - 1) != u"1") return Qt::red;
    return Qt::black;
}
