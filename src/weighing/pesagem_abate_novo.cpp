#include "weighing/pesagem_abate_novo.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QTableView>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include "host/rotinas_banco.h"
#include "platform/db/query.h"
#include "platform/format_settings.h"
#include "platform/ui/application.h"
#include "platform/ui/data_set_model.h"
#include "platform/ui/dialogs.h"

TF_PesagemAbateNovo* F_PesagemAbateNovo = nullptr;

namespace {
const QColor kCinza(0xD4, 0xD0, 0xC8);
const QColor kVerdeClaro(0xC8, 0xF0, 0xC8);

QFrame* painel(const char* name, QWidget* parent, const QColor& cor) {
    auto* f = new QFrame(parent);
    f->setObjectName(QLatin1String(name));
    f->setAutoFillBackground(true);
    QPalette p = f->palette();
    p.setColor(QPalette::Window, cor);
    f->setPalette(p);
    return f;
}

QLabel* rotulo(const QString& text, QWidget* parent, const char* name = nullptr) {
    auto* l = new QLabel(text, parent);
    if (name) l->setObjectName(QLatin1String(name));
    return l;
}

QTableView* grade(const char* name, QWidget* parent, ui::DataSetModel* model) {
    auto* g = new QTableView(parent);
    g->setObjectName(QLatin1String(name));
    g->setModel(model);
    g->setEditTriggers(QAbstractItemView::NoEditTriggers);
    g->setSelectionBehavior(QAbstractItemView::SelectRows);
    g->setSelectionMode(QAbstractItemView::SingleSelection);
    g->verticalHeader()->hide();
    g->verticalHeader()->setDefaultSectionSize(20);
    g->horizontalHeader()->setStretchLastSection(true);
    model->applyLayout(g);
    return g;
}

db::Query* consulta(QObject* owner, const char* name, const QStringList& sql = {}) {
    auto* q = new db::Query(owner);
    q->setObjectName(QLatin1String(name));
    q->setDatabaseName(QStringLiteral("Data_Base"));
    if (!sql.isEmpty()) q->setSql(sql);
    return q;
}

ui::DataSetModel::Column col(const char* caption, const char* field, int width, bool visible = true,
                             const QString& format = {}) {
    ui::DataSetModel::Column c;
    c.caption = QString::fromUtf8(caption);
    c.field = QLatin1String(field);
    c.name = c.field;
    c.width = width;
    c.visible = visible;
    c.format = format;
    return c;
}
}  // namespace

TF_PesagemAbateNovo::TF_PesagemAbateNovo(QWidget* parent) : TF_Single_Form5(parent) {
    setObjectName(QStringLiteral("F_PesagemAbateNovo"));
    setWindowTitle(QStringLiteral("Pesagem Abate"));
    setWindowFlag(Qt::WindowMaximizeButtonHint, true);
    resize(1089, 532 + Panel_ToolBar->height());
    criarDatasets();
    montarLayout();
    TimerProximaSequencia = new QTimer(this);
    TimerProximaSequencia->setObjectName(QStringLiteral("TimerProximaSequencia"));
    TimerProximaSequencia->setInterval(20000);
    connect(TimerProximaSequencia, &QTimer::timeout, this,
            [this] { ui::guarded(this, [&] { TimerProximaSequenciaTimer(); }); });
    TimerProximaSequencia->start();
    FormCreate();
}

TF_PesagemAbateNovo::~TF_PesagemAbateNovo() {
    FormDestroy();
    if (F_PesagemAbateNovo == this) F_PesagemAbateNovo = nullptr;
}

void TF_PesagemAbateNovo::criarDatasets() {
    Q_Parametro =
        consulta(this, "Q_Parametro",
                 {QStringLiteral("SELECT P.*, NVL(L.ATIVO, 0) LAYOUT_ATIVO"),
                  QStringLiteral("  FROM KORVA_PEC.PARAMETROS P"),
                  QStringLiteral("  LEFT JOIN KORVA_VEN.LAYOUT_EXP L"),
                  QStringLiteral("    ON L.ID_LAYOUT_EXP = P.LAYOUT_ETIQUETA_CLASSIFICACAO"),
                  QStringLiteral(" WHERE P.CODIGO_EMPRESA = :codigo_empresa")});
    Q_Parametro_Balanca =
        consulta(this, "Q_Parametro_Balanca",
                 {QStringLiteral("SELECT PB.*, B.NOME_MODELO_BALANCA, B.ROTINA, PB.TERMINAL_DIF"),
                  QStringLiteral("  FROM KORVA_PCP.PARAMETRO_BALANCA PB"),
                  QStringLiteral("  LEFT JOIN KORVA_PCP.BALANCA B ON B.ID_BALANCA = PB.ID_BALANCA"),
                  QStringLiteral(" WHERE PB.CODIGO_EMPRESA = :CODIGO_EMPRESA"),
                  QStringLiteral("   AND PB.ESTACAO = :ESTACAO")});
    // The queue, lots, weighed halves and summaries get their statements with the weighing
    // behaviour; the grids are bound to them already.
    Q_ProxRegistroAbate = consulta(this, "Q_ProxRegistroAbate");
    Q_LoteAbate = consulta(this, "Q_LoteAbate");
    Q_GridPrincipal = consulta(this, "Q_GridPrincipal");
    Q_GravaPesagem = consulta(this, "Q_GravaPesagem");
    Q_GravaPesagem->setCachedUpdates(true);
    Q_TotalCarcaca = consulta(this, "Q_TotalCarcaca");
    Q_ClassifPeso = consulta(this, "Q_ClassifPeso");
    qryTaraGrupoEspecie = consulta(this, "qryTaraGrupoEspecie");
    Q_UltimoPeso = consulta(this, "Q_UltimoPeso");
    Q_Cabecalho = consulta(this, "Q_Cabecalho");
    Q_TotalLote = consulta(this, "Q_TotalLote");
    Q_TotalDia = consulta(this, "Q_TotalDia");
    Q_Tipificacao = consulta(this, "Q_Tipificacao");
    Q_Classificacao = consulta(this, "Q_Classificacao");
    Q_Media = consulta(this, "Q_Media");
    Q_MediaSexo = consulta(this, "Q_MediaSexo");
    Q_Nomenclatura = consulta(this, "Q_Nomenclatura");
    Q_LogBalanca = consulta(this, "Q_LogBalanca");
    connect(Q_Cabecalho, &db::DataSet::dataChanged, this, [this] { atualizarCabecalho(); });

    DS_ProxRegistroAbate = new ui::DataSetModel(this);
    DS_ProxRegistroAbate->setObjectName(QStringLiteral("DS_ProxRegistroAbate"));
    DS_ProxRegistroAbate->setColumns(
        {col("Lote", "NUMERO_LOTE", 50), col("Sequência", "SEQUENCIA_ABATE", 65),
         col("Banda", "BANDA", 45), col("Classificação", "HORA_CLASSIFICACAO", 80),
         col("Habilitação", "SIGLA", 70), col("LINHA", "LINHA", 0, false)});
    DS_ProxRegistroAbate->setDataSet(Q_ProxRegistroAbate);
    DS_GridPrincipal = new ui::DataSetModel(this);
    DS_GridPrincipal->setObjectName(QStringLiteral("DS_GridPrincipal"));
    DS_GridPrincipal->setColumns(
        {col("Lote", "NUMERO_LOTE", 50), col("Sequência", "Rastreabilidade", 65),
         col("Banda", "BANDA", 45), col("Pesagem", "HORA_PESAGEM", 70),
         col("Peso", "Peso", 70, true, QStringLiteral("##,###,##0.0")),
         col("ID_LOTE_ABATE", "ID_LOTE_ABATE", 0, false), col("LINHA", "LINHA", 0, false)});
    DS_GridPrincipal->setDataSet(Q_GridPrincipal);
    DS_GridPrincipal->columns();
    // The half to record next (queue) or just recorded (weighed grid) is painted green.
    auto verde = [this](db::DataSet* ds, bool quando) {
        return [this, ds, quando](int row, int) -> QColor {
            if (vConfirmouPesagem != quando || !ds->active()) return {};
            db::Field* linha = ds->findField(QStringLiteral("LINHA"));
            if (linha && db::valueToInt(ds->valueAt(row, linha->index())) == 1)
                return QColor(Qt::green);
            return {};
        };
    };
    DS_ProxRegistroAbate->cellBackground = verde(Q_ProxRegistroAbate, false);
    DS_GridPrincipal->cellBackground = verde(Q_GridPrincipal, true);
}

QFrame* TF_PesagemAbateNovo::painelResumo(const char* name, const QString& title,
                                          const QStringList& captions) {
    QFrame* p = painel(name, Panel10, Qt::white);
    p->setFrameShape(QFrame::StyledPanel);
    auto* box = new QVBoxLayout(p);
    box->setContentsMargins(2, 2, 2, 2);
    box->setSpacing(1);
    auto* t = rotulo(title, p);
    t->setStyleSheet(QStringLiteral("font-weight: bold; color: navy;"));
    box->addWidget(t);
    auto* model = new ui::DataSetModel(p);
    QList<ui::DataSetModel::Column> cols;
    for (const QString& c : captions) {
        ui::DataSetModel::Column d;
        d.caption = c;
        d.field = c;
        cols << d;
    }
    model->setColumns(cols);
    auto* g = new QTableView(p);
    g->setObjectName(QLatin1String(name) + QStringLiteral("Grid"));
    g->setModel(model);
    g->verticalHeader()->hide();
    g->horizontalHeader()->setSectionResizeMode(QHeaderView::Stretch);
    g->horizontalHeader()->setMinimumSectionSize(20);
    g->setMinimumWidth(60);
    box->addWidget(g, 1);
    return p;
}

void TF_PesagemAbateNovo::montarLayout() {
    // Toolbar: start/stop on its coloured panel, reversal, a separator, leave; placed by tag.
    pnlIniciar = painel("pnlIniciar", ToolBar1, Qt::green);
    pnlIniciar->resize(120, kButtonHeight);
    btnIniciarPesagem = new QToolButton(pnlIniciar);
    btnIniciarPesagem->setObjectName(QStringLiteral("btnIniciarPesagem"));
    btnIniciarPesagem->setText(QStringLiteral("&Iniciar Pesagem"));
    btnIniciarPesagem->setToolTip(QStringLiteral("Iniciar Pesagem"));
    btnIniciarPesagem->setAutoRaise(true);
    btnIniciarPesagem->setStyleSheet(
        QStringLiteral("QToolButton { color: white; font-weight: bold; }"));
    btnIniciarPesagem->setGeometry(0, 0, 120, kButtonHeight);
    addToToolBar(pnlIniciar, 0);
    btnEstornar = new QToolButton(ToolBar1);
    btnEstornar->setObjectName(QStringLiteral("btnEstornar"));
    btnEstornar->setText(QStringLiteral("&Estornar"));
    btnEstornar->setToolTip(QStringLiteral("Estornar Ultima Pesagem"));
    btnEstornar->setAutoRaise(true);
    btnEstornar->setStyleSheet(QStringLiteral("QToolButton { color: navy; font-weight: bold; }"));
    btnEstornar->resize(kButtonWidth, kButtonHeight);
    addToToolBar(btnEstornar, 2);
    Separador1 = new QFrame(ToolBar1);
    Separador1->setObjectName(QStringLiteral("Separador1"));
    static_cast<QFrame*>(Separador1)->setFrameShape(QFrame::VLine);
    Separador1->resize(8, kButtonHeight);
    addToToolBar(Separador1, 3);
    setTag(B_Sair, 4);

    auto* root = new QVBoxLayout(clientArea());
    root->setContentsMargins(0, 0, 0, 0);
    root->setSpacing(2);

    // Header.
    pnlCabecalho = painel("pnlCabecalho", clientArea(), Qt::white);
    pnlCabecalho->setFixedHeight(87);
    auto* head = new QGridLayout(pnlCabecalho);
    head->setContentsMargins(12, 6, 12, 6);
    const QString grande = QStringLiteral("color: red; font-size: 22pt; font-weight: bold;");
    const QString normal = QStringLiteral("font-size: 11pt; font-weight: bold;");
    struct Campo {
        const char* caption;
        QLabel** target;
        const char* name;
        bool big;
    };
    const Campo campos[] = {{"Pecuarista", &txtPecuarista, "txtPecuarista", false},
                            {"Ordem Compra", &txtOrdemCompra, "txtOrdemCompra", false},
                            {"Data Abate", &txtDataAbate, "txtDataAbate", false},
                            {"Lote", &txtLote, "txtLote", true},
                            {"Pesagem", &txtPesagem, "txtPesagem", true}};
    int c = 0;
    for (const Campo& f : campos) {
        head->addWidget(rotulo(QString::fromUtf8(f.caption), pnlCabecalho), 0, c);
        *f.target = rotulo(QString(), pnlCabecalho, f.name);
        (*f.target)->setStyleSheet(f.big ? grande : normal);
        head->addWidget(*f.target, 1, c);
        head->setColumnStretch(c, c == 0 ? 3 : 1);
        ++c;
    }
    root->addWidget(pnlCabecalho);

    // Middle: queue, scale display, weighed halves.
    auto* middle = new QHBoxLayout;
    middle->setSpacing(2);
    auto coluna = [&](const char* name, const QString& title, QTableView* grid, const QColor& cor) {
        QFrame* p = painel(name, clientArea(), Qt::white);
        auto* v = new QVBoxLayout(p);
        v->setContentsMargins(0, 0, 0, 0);
        v->setSpacing(0);
        QFrame* t = painel((QByteArray(name) + "Titulo").constData(), p, cor);
        auto* tl = new QHBoxLayout(t);
        tl->setContentsMargins(4, 2, 4, 2);
        auto* lbl = rotulo(title, t);
        lbl->setStyleSheet(QStringLiteral("font-weight: bold;"));
        lbl->setAlignment(Qt::AlignCenter);
        tl->addWidget(lbl);
        v->addWidget(t);
        grid->setParent(p);
        v->addWidget(grid, 1);
        return p;
    };
    grdClassificadas = grade("grdClassificadas", clientArea(), DS_ProxRegistroAbate);
    pnlClassificadas =
        coluna("pnlClassificadas", QStringLiteral("Carcaças Classificadas e não Pesadas"),
               grdClassificadas, kVerdeClaro);
    middle->addWidget(pnlClassificadas, 38);

    auto* centro = new QVBoxLayout;
    centro->setSpacing(2);
    pnlMensagem = painel("pnlMensagem", clientArea(), kCinza);
    pnlMensagem->setFixedHeight(40);
    auto* ml = new QHBoxLayout(pnlMensagem);
    lblMensagem = rotulo(QStringLiteral("Estabilizando Peso.."), pnlMensagem, "lblMensagem");
    lblMensagem->setStyleSheet(QStringLiteral("font-weight: bold; font-size: 11pt;"));
    lblMensagem->setAlignment(Qt::AlignCenter);
    ml->addWidget(lblMensagem);
    centro->addWidget(pnlMensagem);
    pnlPeso = painel("pnlPeso", clientArea(), kCinza);
    auto* pl = new QVBoxLayout(pnlPeso);
    lblPesoLiquido = rotulo(QStringLiteral("0.0"), pnlPeso, "lblPesoLiquido");
    lblPesoLiquido->setStyleSheet(QStringLiteral("font-size: 64pt; font-weight: bold;"));
    lblPesoLiquido->setAlignment(Qt::AlignCenter);
    pl->addWidget(lblPesoLiquido, 1);
    auto* tara = new QHBoxLayout;
    auto* lt = rotulo(QStringLiteral("Tara"), pnlPeso, "lblCaptionTara");
    lt->setStyleSheet(QStringLiteral("font-weight: bold; font-size: 12pt;"));
    lblTara = rotulo(QStringLiteral("0.0"), pnlPeso, "lblTara");
    lblTara->setStyleSheet(QStringLiteral("font-weight: bold; font-size: 12pt;"));
    tara->addStretch();
    tara->addWidget(lt);
    tara->addWidget(lblTara);
    tara->addStretch();
    pl->addLayout(tara);
    centro->addWidget(pnlPeso, 1);
    middle->addLayout(centro, 24);

    grdPrincipal = grade("grdPrincipal", clientArea(), DS_GridPrincipal);
    pnlPesadas = coluna("pnlPesadas", QStringLiteral("Carcaças Classificadas e Pesadas"),
                        grdPrincipal, kVerdeClaro);
    middle->addWidget(pnlPesadas, 38);
    root->addLayout(middle, 1);

    // Bottom: lot summary strip and the day's panel.
    auto* bottom = new QHBoxLayout;
    bottom->setSpacing(2);
    Panel10 = painel("Panel10", clientArea(), Qt::white);
    Panel10->setFixedHeight(150);
    auto* strip = new QVBoxLayout(Panel10);
    strip->setContentsMargins(2, 2, 2, 2);
    strip->setSpacing(2);
    lblResumo = rotulo(QStringLiteral("Resumo do Lote"), Panel10, "lblResumo");
    lblResumo->setStyleSheet(QStringLiteral("font-weight: bold; color: navy;"));
    strip->addWidget(lblResumo);
    auto* panels = new QHBoxLayout;
    panels->setSpacing(2);
    // Creation order matters to the panel arrangement of the summaries.
    pnlClassificacao = painelResumo("pnlClassificacao", QStringLiteral("Faixa Peso"),
                                    {QStringLiteral("Faixa Peso"), QStringLiteral("Cabeças")});
    pnlEspecie =
        painelResumo("pnlEspecie", QStringLiteral("Espécie"),
                     {QStringLiteral("Espécie"), QStringLiteral("KG"), QStringLiteral("@")});
    pnlNomenclatura = painelResumo(
        "pnlNomenclatura", QStringLiteral("Classificação"),
        {QStringLiteral("Classificação"), QStringLiteral("Qtde."), QStringLiteral("%")});
    pnlResumo = painelResumo("pnlResumo", QStringLiteral("Totais"),
                             {QStringLiteral("Totais"), QStringLiteral("Pesadas"),
                              QStringLiteral("Graxaria"), QStringLiteral("Restantes")});
    pnlTipificacao = painelResumo("pnlTipificacao", QStringLiteral("Destino"),
                                  {QStringLiteral("Destino"), QStringLiteral("Cabeças")});
    pnlSexo = painelResumo("pnlSexo", QStringLiteral("Sexo"),
                           {QStringLiteral("Sexo"), QStringLiteral("CB"), QStringLiteral("KG"),
                            QStringLiteral("KG/CB"), QStringLiteral("@/CB")});
    for (QFrame* p : {pnlTipificacao, pnlEspecie, pnlNomenclatura, pnlClassificacao, pnlSexo})
        panels->addWidget(p, 1);
    panels->addWidget(pnlResumo, 1);
    strip->addLayout(panels, 1);
    bottom->addWidget(Panel10, 4);
    pnlResumoDia = painelResumo("pnlResumoDia", QStringLiteral("Resumo do Dia"),
                                {QStringLiteral("Totais"), QStringLiteral("Pesadas"),
                                 QStringLiteral("Graxaria"), QStringLiteral("Restantes")});
    pnlResumoDia->setParent(clientArea());
    pnlResumoDia->setFixedHeight(150);
    bottom->addWidget(pnlResumoDia, 1);
    root->addLayout(bottom);
}

void TF_PesagemAbateNovo::FormCreate() {
    TF_Single_Form5::FormCreate();
    pausa_leitura = true;
    vCodigoEmpresa = db::valueToInt(EmpresaAtual());
    Q_Parametro->close();
    Q_Parametro->paramByName(QStringLiteral("codigo_empresa")).setAsInteger(vCodigoEmpresa);
    Q_Parametro->open();
    if (!Q_Parametro->isEmpty() &&
        Q_Parametro->fieldByName(QStringLiteral("MODO_CLASSIFICACAO_FINAL")).asInteger() != 0) {
        ui::Dialogs::error(QStringLiteral("Erro"),
                           QStringLiteral("Operação não permitida! É necessário informar modo de "
                                          "classificação antes do abate!"));
        QTimer::singleShot(0, this, [this] { close(); });
    }
    stringbalanca.clear();
    stringbalancaLog.clear();
    AjustarSeparadores();
    vIgnorarInteracoesBufferBalanca = 5;
    OrganizarBarraFerramentas(ToolBar1);
}

void TF_PesagemAbateNovo::FormShow() {
    TF_Single_Form5::FormShow();
    vConfirmouPesagem = false;
    ExibirMensagem(false, QString());
    vNomeTerminal = NomeTerminal().toUpper();
    vDataAbate = DataHoraServidor().date();
    Q_Parametro_Balanca->close();
    Q_Parametro_Balanca->paramByName(QStringLiteral("CODIGO_EMPRESA")).setAsInteger(vCodigoEmpresa);
    Q_Parametro_Balanca->paramByName(QStringLiteral("ESTACAO")).setAsString(vNomeTerminal);
    Q_Parametro_Balanca->open();
    if (Q_Parametro_Balanca->isEmpty())
        ExibirMensagem(
            true, QStringLiteral("Parâmetros do Terminal não encontrado para esssa estação (") +
                      vNomeTerminal + QStringLiteral(") e Empresa (") +
                      QString::number(vCodigoEmpresa) + QStringLiteral(")"));
    OrganizarBarraFerramentas(ToolBar1);
}

void TF_PesagemAbateNovo::FormDestroy() {
    TF_Single_Form5::FormDestroy();
    stringbalanca.clear();
    stringbalancaLog.clear();
}

void TF_PesagemAbateNovo::B_SairClick() {
    pausa_leitura = true;
    TF_Single_Form5::B_SairClick();
}

void TF_PesagemAbateNovo::ExibirMensagem(bool erro, const QString& texto) {
    lblMensagem->setText(texto);
    lblMensagem->setStyleSheet(
        erro ? QStringLiteral("font-weight: bold; font-size: 11pt; color: red;")
             : QStringLiteral("font-weight: bold; font-size: 11pt; color: yellow;"));
}

void TF_PesagemAbateNovo::AjustarSeparadores() {
    FormatSettings::setDecimalSeparator(u'.');
    FormatSettings::setThousandSeparator(u',');
}

void TF_PesagemAbateNovo::TimerProximaSequenciaTimer() {
    // Refreshing the queue comes with the weighing behaviour; the timer is kept running.
    TimerProximaSequencia->stop();
    TimerProximaSequencia->start();
}

void TF_PesagemAbateNovo::atualizarCabecalho() {
    const bool has = Q_Cabecalho->active() && !Q_Cabecalho->isEmpty();
    auto valor = [&](const char* f) {
        db::Field* fld = has ? Q_Cabecalho->findField(QLatin1String(f)) : nullptr;
        return fld ? fld->asString() : QString();
    };
    txtPecuarista->setText(valor("PECUARISTA"));
    txtOrdemCompra->setText(valor("ID_ORDEM_COMPRA_GADO"));
    txtDataAbate->setText(valor("DATA_ABATE"));
    txtLote->setText(valor("LOTE"));
    txtPesagem->setText(valor("ANDAMENTO_LOTE"));
}
