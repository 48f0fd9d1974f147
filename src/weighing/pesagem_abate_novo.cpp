#include "weighing/pesagem_abate_novo.h"

#include <QApplication>
#include <QCloseEvent>
#include <QEventLoop>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QTableView>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>
#include <exception>

#include "host/data_module_library.h"
#include "host/library_settings.h"
#include "host/rotinas_banco.h"
#include "labels/imprime_etq_class.h"
#include "platform/db/database.h"
#include "platform/db/query.h"
#include "platform/devices/byte_stream.h"
#include "platform/devices/serial_port.h"
#include "platform/devices/tcp_client_socket.h"
#include "platform/errors.h"
#include "platform/format_settings.h"
#include "platform/log.h"
#include "platform/ui/application.h"
#include "platform/ui/data_set_model.h"
#include "platform/ui/dialogs.h"
#include "platform/ui/one_line_label.h"
#include "scale/rotinas.h"
#include "scale/scale_link.h"
#include "scale/tru_test.h"
#include "traceability/outbox.h"
#include "weighing/database_watch.h"
#include "weighing/day_lists.h"
#include "weighing/day_totals.h"
#include "weighing/estorno_pesagem.h"
#include "weighing/etiquetas_pesagem.h"
#include "weighing/pesagem_sql.h"
#include "weighing/rastreabilidade_pesagem.h"
#include "weighing/scale_log.h"
#include "weighing/station_sounds.h"
#include "weighing/station_status.h"
#include "weighing/weight_display.h"
#include "weighing/window_fit.h"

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

template <class Q = db::Query>
Q* consulta(QObject* owner, const char* name, const QStringList& sql = {}) {
    auto* q = new Q(owner);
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
    if (LibrarySettings::maximizeWindow()) setWindowState(windowState() | Qt::WindowMaximized);
    TimerProximaSequencia = new QTimer(this);
    TimerProximaSequencia->setObjectName(QStringLiteral("TimerProximaSequencia"));
    TimerProximaSequencia->setInterval(20000);
    connect(TimerProximaSequencia, &QTimer::timeout, this,
            [this] { ui::guarded(this, [&] { TimerProximaSequenciaTimer(); }); });
    TimerProximaSequencia->start();
    connect(btnIniciarPesagem, &QToolButton::clicked, this,
            [this] { ui::guarded(this, [&] { btnIniciarPesagemClick(); }); });
    connect(btnEstornar, &QToolButton::clicked, this, [this] {
        ui::guarded(this, [&] {
            if (estorno) estorno->btnEstornarClick();
        });
    });
    connect(grdPrincipal, &QTableView::clicked, this, [this](const QModelIndex& i) {
        ui::guarded(this, [&] { grdPrincipalDBTableView1CellClick(i.row()); });
    });

    // The scale's serial port (design-time settings) and TCP client.
    ComPort = devices::createSerialPort().release();
    ComPort->setParent(this);
    ComPort->setObjectName(QStringLiteral("ComPort"));
    ComPort->setPortName(QStringLiteral("COM1"));
    ComPort->setBaudRate(9600);
    ComPort->setDataBits(QSerialPort::Data8);
    ComPort->setStopBits(QSerialPort::OneStop);
    ComPort->setParity(QSerialPort::NoParity);
    ComPort->setFlowControl(QSerialPort::NoFlowControl);
    ssClientBalanca = new devices::TcpClientSocket(this);
    ssClientBalanca->setObjectName(QStringLiteral("ssClientBalanca"));
    serialStream = new devices::SerialStream(*ComPort, this);
    socketStream = new devices::SocketStream(*ssClientBalanca, this);
    scaleLink = new ScaleLink(this);
    scaleLink->setObjectName(QStringLiteral("scaleLink"));
    scaleLink->setFramer([this](const QString& t) { return objBalanca.geraStringLeitura(t); });
    scaleLink->setSilenceMs(LibrarySettings::scaleSilenceSeconds() * 1000);
    connect(scaleLink, &ScaleLink::frame, this, [this](const QString& leitura) {
        ui::guarded(this, [&] { LeituraBalanca(leitura); });
    });
    connect(scaleLink, &ScaleLink::reconnected, this,
            [this] { ui::guarded(this, [&] { BalancaReconectada(); }); });
    connect(scaleLink, &ScaleLink::statusChanged, this,
            [this](ScaleLink::State estado, const QString& texto) {
                pnlStatus->setScale(estado, texto);
                // The weight on screen came from frames that have stopped.
                if ((estado == ScaleLink::State::Silent || estado == ScaleLink::State::Lost) &&
                    m_pesoDaBalanca) {
                    m_pesoDaBalanca = false;
                    display->marcarSemLeitura();
                }
            });
    sounds = new StationSounds(this);
    FormCreate();
}

TF_PesagemAbateNovo::~TF_PesagemAbateNovo() {
    scaleLink->stop();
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
    auto* fila =
        consulta<ListaDoDia>(this, "Q_ProxRegistroAbate", pesagem_sql::proxRegistroAbate());
    auto* pesadas = consulta<ListaDoDia>(this, "Q_GridPrincipal", pesagem_sql::gridPrincipal());
    Q_ProxRegistroAbate = fila;
    Q_GridPrincipal = pesadas;
    Q_LoteAbate = consulta(this, "Q_LoteAbate", pesagem_sql::loteAbate());
    // Where the plant database keeps no change log the lists are read in full on every update;
    // when the database has not changed since, the rows already read are taken again.
    for (db::Query* q : {Q_ProxRegistroAbate, Q_LoteAbate, Q_GridPrincipal})
        q->setReuseUnchangedResult(true);
    Q_GravaPesagem = consulta(this, "Q_GravaPesagem", pesagem_sql::gravaPesagem());
    Q_GravaPesagem->setCachedUpdates(true);
    Q_GravaPesagem->setUpdateSql({pesagem_sql::updPrincipalInsert(),
                                  pesagem_sql::updPrincipalModify(),
                                  pesagem_sql::updPrincipalDelete()});
    Q_TotalCarcaca = consulta(this, "Q_TotalCarcaca", pesagem_sql::totalCarcaca());
    Q_ClassifPeso = consulta(this, "Q_ClassifPeso", pesagem_sql::classifPeso());
    qryTaraGrupoEspecie = consulta(this, "qryTaraGrupoEspecie", pesagem_sql::taraGrupoEspecie());
    Q_UltimoPeso = consulta(this, "Q_UltimoPeso");
    Q_Cabecalho = consulta(this, "Q_Cabecalho", pesagem_sql::cabecalho());
    Q_TotalLote = consulta(this, "Q_TotalLote", pesagem_sql::totalLote());
    Q_TotalDia = consulta(this, "Q_TotalDia", pesagem_sql::totalDiaMostrado());
    Q_Tipificacao = consulta(this, "Q_Tipificacao", pesagem_sql::tipificacao());
    Q_Classificacao = consulta(this, "Q_Classificacao", pesagem_sql::classificacao());
    Q_Media = consulta(this, "Q_Media", pesagem_sql::media());
    Q_MediaSexo = consulta(this, "Q_MediaSexo", pesagem_sql::mediaSexo());
    Q_Nomenclatura = consulta(this, "Q_Nomenclatura", pesagem_sql::nomenclatura());
    Q_LogBalanca = consulta(this, "Q_LogBalanca", pesagem_sql::logBalanca());
    // The queue's after-open step runs where the lists are brought up to date (atualizarFila).
    listas = std::make_unique<DayLists>(fila, pesadas, Q_LoteAbate);
    Q_GravaPesagem->afterInsert = [this](db::DataSet&) { Q_GravaPesagemAfterInsert(); };
    Q_GravaPesagem->afterPost = [this](db::DataSet&) { Q_GravaPesagemAfterPost(); };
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

QFrame* TF_PesagemAbateNovo::painelResumo(const char* name, const QString& title, db::Query* dados,
                                          const QList<QStringList>& colunas) {
    QFrame* p = painel(name, Panel10, Qt::white);
    p->setFrameShape(QFrame::StyledPanel);
    auto* box = new QVBoxLayout(p);
    box->setContentsMargins(2, 2, 2, 2);
    box->setSpacing(1);
    auto* t = rotulo(title, p, (QByteArray(name) + "Titulo").constData());
    t->setStyleSheet(QStringLiteral("font-weight: bold; color: navy;"));
    box->addWidget(t);
    auto* model = new ui::DataSetModel(p);
    model->setObjectName(QLatin1String(name) + QStringLiteral("Dados"));
    QList<ui::DataSetModel::Column> cols;
    // Each column: caption, field and, for numbers, the display format.
    for (const QStringList& c : colunas) {
        ui::DataSetModel::Column d;
        d.caption = c.value(0);
        d.field = c.value(1);
        d.name = d.field;
        d.format = c.value(2);
        if (!d.format.isEmpty()) d.alignment = Qt::AlignRight | Qt::AlignVCenter;
        cols << d;
    }
    model->setColumns(cols);
    model->setDataSet(dados);
    auto* g = new QTableView(p);
    g->setObjectName(QLatin1String(name) + QStringLiteral("Grid"));
    g->setModel(model);
    g->setEditTriggers(QAbstractItemView::NoEditTriggers);
    g->verticalHeader()->hide();
    g->verticalHeader()->setDefaultSectionSize(18);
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
    QList<QLabel*> grandes, normais;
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
        (f.big ? grandes : normais) << *f.target;
        head->addWidget(*f.target, 1, c);
        head->setColumnStretch(c, c == 0 ? 3 : 1);
        ++c;
    }
    root->addWidget(pnlCabecalho);

    pnlStatus = new StationStatus(clientArea());
    pnlStatus->set(StationStatus::Part::Scale, StationStatus::Level::Neutral,
                   QStringLiteral("Balança: pesagem parada"));
    pnlStatus->set(StationStatus::Part::Service, StationStatus::Level::Neutral,
                   QStringLiteral("EcoTrace: nenhum envio"));
    pnlStatus->set(StationStatus::Part::Database, StationStatus::Level::Ok,
                   QStringLiteral("Banco de dados: conectado"));
    root->addWidget(pnlStatus);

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
    // One line whatever its length: a long message never widens the window.
    lblMensagem = new ui::OneLineLabel(pnlMensagem);
    lblMensagem->setObjectName(QStringLiteral("lblMensagem"));
    lblMensagem->setText(QStringLiteral("Estabilizando Peso.."));
    lblMensagem->setAlignment(Qt::AlignCenter);
    ml->addWidget(lblMensagem);
    centro->addWidget(pnlMensagem);
    pnlPeso = painel("pnlPeso", clientArea(), kCinza);
    auto* pl = new QVBoxLayout(pnlPeso);
    lblPesoLiquido = rotulo(QStringLiteral("0.0"), pnlPeso, "lblPesoLiquido");
    lblPesoLiquido->setAlignment(Qt::AlignCenter);
    pl->addWidget(lblPesoLiquido, 1);
    lblSituacaoPeso = rotulo(QString(), pnlPeso, "lblSituacaoPeso");
    lblSituacaoPeso->setAlignment(Qt::AlignCenter);
    pl->addWidget(lblSituacaoPeso);
    auto* tara = new QHBoxLayout;
    auto* lt = rotulo(QStringLiteral("Tara"), pnlPeso, "lblCaptionTara");
    lblTara = rotulo(QStringLiteral("0.0"), pnlPeso, "lblTara");
    tara->addStretch();
    tara->addWidget(lt);
    tara->addWidget(lblTara);
    tara->addStretch();
    pl->addLayout(tara);
    centro->addWidget(pnlPeso, 1);
    middle->addLayout(centro, 24);
    display = new WeightDisplay(pnlPeso, lblPesoLiquido, lblSituacaoPeso, {lt, lblTara},
                                pnlMensagem, lblMensagem, this);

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
    const QString f1 = QStringLiteral("#######0.0");
    auto cc = [](const char* caption, const char* field, const QString& format = {}) {
        return QStringList{QString::fromUtf8(caption), QString::fromUtf8(field), format};
    };
    pnlClassificacao =
        painelResumo("pnlClassificacao", QStringLiteral("Faixa Peso"), Q_Classificacao,
                     {cc("Faixa Peso", "Classificação"), cc("Cabeças", "Cabeças")});
    pnlEspecie = painelResumo("pnlEspecie", QStringLiteral("Espécie"), Q_Media,
                              {cc("Espécie", "MEDIA"), cc("KG", "KG", f1), cc("@", "ARROBA", f1)});
    pnlNomenclatura = painelResumo(
        "pnlNomenclatura", QStringLiteral("Classificação"), Q_Nomenclatura,
        {cc("Classificação", "NOMENCLATURA"), cc("Qtde.", "QUANTIDADE"), cc("%", "PERCENTUAL")});
    pnlResumo = painelResumo("pnlResumo", QStringLiteral("Totais"), Q_TotalLote,
                             {cc("Totais", "QUANTIDADE_LOTE", f1), cc("Pesadas", "Pesadas", f1),
                              cc("Graxaria", "Graxaria", f1), cc("Restantes", "Restantes", f1)});
    pnlTipificacao = painelResumo("pnlTipificacao", QStringLiteral("Destino"), Q_Tipificacao,
                                  {cc("Destino", "Tipificação"), cc("Cabeças", "Cabeças")});
    pnlSexo = painelResumo("pnlSexo", QStringLiteral("Sexo"), Q_MediaSexo,
                           {cc("Sexo", "DESCRICAO"), cc("CB", "CABECAS"), cc("KG", "KG", f1),
                            cc("KG/CB", "MEDIA_KG", f1), cc("@/CB", "MEDIA_ARROBA")});
    m_paineisLayout = panels;
    for (QFrame* p : {pnlTipificacao, pnlEspecie, pnlNomenclatura, pnlClassificacao, pnlSexo})
        panels->addWidget(p, 0);
    panels->addWidget(pnlResumo, 0);
    panels->addStretch(1);
    strip->addLayout(panels, 1);
    bottom->addWidget(Panel10, 4);
    pnlResumoDia = painelResumo("pnlResumoDia", QStringLiteral("Resumo do Dia"), Q_TotalDia,
                                {cc("Totais", "CABECAS", f1), cc("Pesadas", "PESADAS", f1),
                                 cc("Graxaria", "GRAXARIA", f1), cc("Restantes", "RESTANTES", f1)});
    pnlResumoDia->setParent(clientArea());
    pnlResumoDia->setFixedHeight(150);
    bottom->addWidget(pnlResumoDia, 1);
    root->addLayout(bottom);

    WindowFit::Partes partes;
    partes.janela = this;
    partes.cabecalho = pnlCabecalho;
    partes.cabecalhoGrande = grandes;
    partes.cabecalhoNormal = normais;
    partes.mensagem = pnlMensagem;
    partes.display = display;
    partes.faixasResumo = {Panel10, pnlResumoDia};
    partes.titulosResumo = {lblResumo};
    QList<QFrame*> resumos = paineisResumo();
    resumos << pnlResumoDia;
    for (QFrame* p : resumos) {
        partes.titulosResumo << p->findChild<QLabel*>(p->objectName() + QStringLiteral("Titulo"));
        partes.gradesResumo << p->findChild<QTableView*>(p->objectName() + QStringLiteral("Grid"));
    }
    partes.grades = {grdClassificadas, grdPrincipal};
    fit = new WindowFit(partes, this);
    WindowFit::pintarIniciar(pnlIniciar, btnIniciarPesagem, false);
}

namespace {

const char* const kIniciar = "&Iniciar Pesagem";
const char* const kParar = "&Parar Pesagem";

// Trims spaces and control characters at both ends, as the serial handler checks frames.
QString aparar(const QString& s) {
    qsizetype a = 0, b = s.size();
    while (a < b && s.at(a).unicode() <= 0x20) ++a;
    while (b > a && s.at(b - 1).unicode() <= 0x20) --b;
    return s.mid(a, b - a);
}

QDateTime diaInteiro(const QDate& d) {
    return QDateTime(d, QTime(0, 0));
}

}  // namespace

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
    objBalanca = TBalanca();
    vIgnorarInteracoesBufferBalanca = 5;
    OrganizarBarraFerramentas(ToolBar1);
    ConfigurarPaineisResumo();

    // The host's shared connection; a window opened outside the library finds it by its alias.
    db::Database* principal = DataModule_Library && DataModule_Library->Database1
                                  ? DataModule_Library->Database1
                                  : db::Database::find(QStringLiteral("Data_Base"));
    if (principal) criarVigiaBanco(*principal);
    oRastreabilidade = std::make_unique<TRastreabilidadePesagem>(principal, vCodigoEmpresa);
    oRastreabilidade->LoteAtual = [this] { return TRastreabilidadePesagem::LoteDe(*Q_LoteAbate); };
    oRastreabilidade->DataAbate = [this] { return vDataAbate; };
    oRastreabilidade->IniciarRastreabilidade();
    if (ecotrace::OutboxSender* envio = oRastreabilidade->Envio())
        connect(envio, &ecotrace::OutboxSender::statusChanged, this,
                [this] { mostrarEstadoEnvio(); });

    vImpressaoEtq = std::make_unique<TImprimeEtqClass>(QStringLiteral("Data_Base"));
    etiquetas = std::make_unique<TEtiquetasPesagem>(
        *vImpressaoEtq, TEtiquetasPesagem::Contexto{
                            [this] { return static_cast<db::DataSet*>(Q_Parametro); },
                            [this] { return parametroPeriferico.portaImpressora1; },
                            [this] { return parametroPeriferico.portaImpressora2; },
                            [this] { return vNomeTerminal; }, [this] { return vDataAbate; }});

    TEstornoPesagem::Janela janela;
    janela.PararPesagem = [this] {
        if (pesando()) pararPesagem();
    };
    janela.AtualizarProximaCarcaca = [this] { AtualizarProximaCarcaca(); };
    janela.ReabrirGridPrincipal = [this] { listas->abrirPesadas(vDataAbate, vCodigoEmpresa); };
    janela.setPausaLeitura = [this](bool v) { pausa_leitura = v; };
    janela.setConfirmouPesagem = [this](bool v) { vConfirmouPesagem = v; };
    janela.vDataAbate = [this] { return vDataAbate; };
    janela.vCodigoEmpresa = [this] { return vCodigoEmpresa; };
    janela.rastreabilidade = oRastreabilidade.get();
    janela.Estornada = [this](const TEstornoPesagem::MetadeEstornada& m) {
        display->marcarEstorno(m.texto());
    };
    estorno = std::make_unique<TEstornoPesagem>(std::move(janela), Q_UltimoPeso, Q_ClassifPeso);
}

void TF_PesagemAbateNovo::criarVigiaBanco(db::Database& principal) {
    delete databaseWatch;
    DatabaseWatch::Hooks ganchos;
    // Called from under the failed statement: show, but let no event run here.
    ganchos.paused = [this] {
        lblMensagem->setText(QStringLiteral("Banco de dados indisponível"));
    };
    ganchos.resumed = [this] {
        if (!pesando()) return;
        AtualizarProximaCarcaca();
        CarregarFatorTara();
        atualizarListas();
        ExibirMensagem(false, QStringLiteral("Aguardando Pesagem.."));
    };
    ganchos.settled = [this](const DatabaseWatch::Recording&, bool gravado) {
        if (gravado) vConfirmouPesagem = true;
    };
    databaseWatch = new DatabaseWatch(principal, pnlStatus, std::move(ganchos), this);
}

void TF_PesagemAbateNovo::FormShow() {
    TF_Single_Form5::FormShow();
    vConfirmouPesagem = false;
    ExibirMensagem(false, QString());
    vNomeTerminal = NomeTerminalDaEstacao();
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
    parametroPeriferico = TParametrizacaoPeriferico();
    CarregarParametrizacaoPeriferico(static_cast<int>(vCodigoEmpresa), vNomeTerminal,
                                     parametroPeriferico);
    if (parametroPeriferico.TipoRotinaBalanca != QLatin1String("G"))
        ExibirMensagem(true, QStringLiteral("É Necessário parametrizar a estação de trabalho como "
                                            "balança genérica"));
    else
        ConfigurarBalanca();
    AtualizarProximaCarcaca();
    fator = static_cast<int>(db::valueToInt(BuscarParametroPesagem(QStringLiteral("Fator"))));
    tipo_fator = db::valueToString(BuscarParametroPesagem(QStringLiteral("Tipo_Fator")));
    k = db::valueToDouble(BuscarParametroPesagem(QStringLiteral("k")));
    fator_macho = db::valueToDouble(BuscarParametroPesagem(QStringLiteral("fator_macho")));
    fator_femea = db::valueToDouble(BuscarParametroPesagem(QStringLiteral("fator_femea")));
    listas->abrirPesadas(vDataAbate, vCodigoEmpresa);
    OrganizarBarraFerramentas(ToolBar1);
    etiquetas->ConfigurarEtiquetasSimultaneas();
}

void TF_PesagemAbateNovo::FormDestroy() {
    TF_Single_Form5::FormDestroy();
    pararTruTest();
    // The reversal refers to the traceability objects, so it goes first.
    estorno.reset();
    etiquetas.reset();
    oRastreabilidade.reset();
    vImpressaoEtq.reset();
    stringbalanca.clear();
    stringbalancaLog.clear();
}

bool TF_PesagemAbateNovo::FormCloseQuery() {
    if (scaleLink) scaleLink->stop();
    if (ComPort && ComPort->isOpen()) {
        ComPort->clear();
        ComPort->close();
    }
    pararTruTest();
    return true;
}

void TF_PesagemAbateNovo::closeEvent(QCloseEvent* event) {
    ui::guarded(this, [&] { FormCloseQuery(); });
    TF_Single_Form5::closeEvent(event);
}

void TF_PesagemAbateNovo::B_SairClick() {
    pausa_leitura = true;
    TF_Single_Form5::B_SairClick();
}

bool TF_PesagemAbateNovo::pesando() const {
    return btnIniciarPesagem->text() == QLatin1String(kParar);
}

void TF_PesagemAbateNovo::btnIniciarPesagemClick() {
    ExibirMensagem(false, QString());
    if (!pesando()) {
        ConectarBalanca();
        pausa_leitura = false;
        btnIniciarPesagem->setText(QString::fromUtf8(kParar));
        AtualizarProximaCarcaca();
        CarregarFatorTara();
        WindowFit::pintarIniciar(pnlIniciar, btnIniciarPesagem, true);
        qCInfo(lcWeighing) << "weighing started";
    } else {
        pararPesagem();
    }
}

void TF_PesagemAbateNovo::pararPesagem() {
    scaleLink->stop();
    if (ComPort->isOpen()) {
        ComPort->clear();
        ComPort->close();
    }
    pararTruTest();
    Nova_Pesagem = false;
    pausa_leitura = true;
    FecharDispositivo(ComPort);
    btnIniciarPesagem->setText(QString::fromUtf8(kIniciar));
    WindowFit::pintarIniciar(pnlIniciar, btnIniciarPesagem, false);
    qCInfo(lcWeighing) << "weighing stopped";
}

void TF_PesagemAbateNovo::pararTruTest() {
    if (!oTruTest) return;
    delete oTruTest;
    oTruTest = nullptr;
}

void TF_PesagemAbateNovo::esperar(int ms) {
    if (ms <= 0) return;
    // The scale's settling time; the window keeps handling events meanwhile.
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

void TF_PesagemAbateNovo::ExibirMensagem(bool erro, const QString& texto) {
    display->mensagem(erro, texto);
    QCoreApplication::processEvents();
}

void TF_PesagemAbateNovo::AjustarSeparadores() {
    FormatSettings::setDecimalSeparator(u'.');
    FormatSettings::setThousandSeparator(u',');
}

void TF_PesagemAbateNovo::TimerProximaSequenciaTimer() {
    TimerProximaSequencia->stop();
    try {
        if (pesando() && !bancoIndisponivel()) {
            AtualizarProximaCarcaca();
            if (vConfirmouPesagem) {
                vConfirmouPesagem = false;
                atualizarListas();
            }
        }
    } catch (const std::exception& e) {
        TimerProximaSequencia->start();
        if (databaseWatch && databaseWatch->handle(e)) return;
        throw;
    }
    TimerProximaSequencia->start();
}

bool TF_PesagemAbateNovo::bancoIndisponivel() const {
    return databaseWatch && databaseWatch->unavailable();
}

void TF_PesagemAbateNovo::AtualizarProximaCarcaca() {
    atualizarFila(true);
}

void TF_PesagemAbateNovo::atualizarFila(bool resumos) {
    listas->atualizar(vDataAbate, vCodigoEmpresa);
    cabecalhoEResumos(resumos);
    const QString lote = QStringLiteral("ID_LOTE_ABATE");
    const bool fila = !Q_ProxRegistroAbate->isEmpty();
    const bool pesadas = Q_GridPrincipal->active() && !Q_GridPrincipal->isEmpty();
    bool achou = fila && Q_LoteAbate->locate(lote, Q_ProxRegistroAbate->fieldByName(lote).value());
    if (!achou && pesadas) Q_LoteAbate->locate(lote, Q_GridPrincipal->fieldByName(lote).value());
    if (fila) {
        PesoMinimo = Q_ProxRegistroAbate->fieldByName(QStringLiteral("PESO_MINIMO")).asFloat();
    } else {
        ExibirMensagem(true, QStringLiteral("Classificação não encontrada!"));
        if (pesadas)
            PesoMinimo = Q_GridPrincipal->fieldByName(QStringLiteral("PESO_MINIMO")).asFloat();
    }
    if (PesoMinimo == 0) PesoMinimo = 10;
}

void TF_PesagemAbateNovo::abrirCabecalho(const db::Value& idLote, int pesagemAtual) {
    Q_Cabecalho->close();
    Q_Cabecalho->paramByName(QStringLiteral("id_lote_abate")).setValue(idLote);
    Q_Cabecalho->paramByName(QStringLiteral("pesagem_atual")).setAsInteger(pesagemAtual);
    Q_Cabecalho->open();
}

void TF_PesagemAbateNovo::Q_ProxRegistroAbateAfterOpen() {
    cabecalhoEResumos(true);
}

void TF_PesagemAbateNovo::cabecalhoEResumos(bool resumos) {
    const QString lote = QStringLiteral("ID_LOTE_ABATE");
    if (!Q_ProxRegistroAbate->isEmpty()) {
        const db::Value id = Q_ProxRegistroAbate->fieldByName(lote).value();
        if (resumos) AtualizarResumos(db::valueToDouble(id));
        // The half on the scale counts as one more weighing only when it starts a carcass: a
        // half B whose half A is recorded is already counted.
        const bool carcacaNova =
            Q_ProxRegistroAbate->fieldByName(QStringLiteral("ID_CARCACA_PESAGEM")).isNull();
        abrirCabecalho(id, carcacaNova ? 1 : 0);
    } else if (Q_GridPrincipal->active() && !Q_GridPrincipal->isEmpty()) {
        const db::Value id = Q_GridPrincipal->fieldByName(lote).value();
        if (resumos) AtualizarResumos(db::valueToDouble(id));
        abrirCabecalho(id, 0);
    }
}

void TF_PesagemAbateNovo::atualizarListas() {
    listas->abrirPesadas(vDataAbate, vCodigoEmpresa);
    // The green row moves from one list to the other.
    Q_ProxRegistroAbate->first();
    Q_GridPrincipal->first();
    Q_ProxRegistroAbateAfterOpen();
}

void TF_PesagemAbateNovo::grdPrincipalDBTableView1CellClick(int row) {
    if (!Q_GridPrincipal->active() || row < 0 || row >= Q_GridPrincipal->recordCount()) return;
    Q_GridPrincipal->moveTo(row + 1);
    const db::Value id = Q_GridPrincipal->fieldByName(QStringLiteral("ID_LOTE_ABATE")).value();
    if (db::valueToString(id).isEmpty() || !Q_ProxRegistroAbate->isEmpty()) return;
    AtualizarResumos(db::valueToDouble(id));
    abrirCabecalho(id, 0);
}

FatorPesagem TF_PesagemAbateNovo::fatores() const {
    FatorPesagem f;
    f.tipo_fator = tipo_fator;
    f.fator = fator;
    f.k = k;
    f.fator_macho = fator_macho;
    f.fator_femea = fator_femea;
    return f;
}

namespace {
// The weighing factor rows for the lot in view's assessor (none when no header is open).
void abrirFatores(db::Query& q, bool somenteAtivos, db::Query& cabecalho) {
    q.setSql(pesagem_sql::fatorPesagem(somenteAtivos));
    q.paramByName(QStringLiteral("id_entidade"))
        .setValue(cabecalho.active() && !cabecalho.isEmpty()
                      ? cabecalho.fieldByName(QStringLiteral("ID_ENTIDADE_ACESSOR")).value()
                      : db::Value(qint64(0)));
    q.open();
}
}  // namespace

void TF_PesagemAbateNovo::CarregarFatorTara() {
    db::Query q(QStringLiteral("Data_Base"), QString());
    abrirFatores(q, true, *Q_Cabecalho);
    try {
        if (q.isEmpty()) throw Error(QStringLiteral("no factor"));
        bool ok1 = false, ok2 = false, ok3 = false, ok4 = false;
        const auto num = [&](const char* c, bool* ok) {
            return db::valueToDouble(q.fieldByName(QLatin1String(c)).value(), ok);
        };
        const double f = num("FATOR", &ok1), kk = num("K", &ok2), m = num("FATOR_MACHO", &ok3),
                     fe = num("FATOR_FEMEA", &ok4);
        if (!(ok1 && ok2 && ok3 && ok4)) throw Error(QStringLiteral("not a number"));
        tipo_fator = q.fieldByName(QStringLiteral("TIPO_FATOR")).asString();
        fator = static_cast<int>(f);
        k = kk;
        fator_macho = m;
        fator_femea = fe;
    } catch (const std::exception&) {
        tipo_fator = QStringLiteral("K");
        fator = 0;
        k = fator_macho = fator_femea = 0;
    }
    const QString grupo = QStringLiteral("ID_GRUPO_ESPECIE");
    db::Value idGrupo;
    if (!Q_ProxRegistroAbate->isEmpty())
        idGrupo = Q_ProxRegistroAbate->fieldByName(grupo).value();
    else if (Q_GridPrincipal->active() && !Q_GridPrincipal->isEmpty())
        idGrupo = Q_GridPrincipal->fieldByName(grupo).value();
    qryTaraGrupoEspecie->close();
    qryTaraGrupoEspecie->paramByName(QStringLiteral("id_grupo_especie")).setValue(idGrupo);
    qryTaraGrupoEspecie->paramByName(QStringLiteral("codigo_empresa")).setAsInteger(vCodigoEmpresa);
    qryTaraGrupoEspecie->open();
    if (!qryTaraGrupoEspecie->isEmpty())
        vTara = qryTaraGrupoEspecie->fieldByName(QStringLiteral("TARA")).asFloat();
    else if (!Q_Parametro->isEmpty())
        vTara = Q_Parametro->fieldByName(QStringLiteral("TARA_PESAGEM_CARCACA")).asFloat();
    else
        vTara = 0;
}

db::Value TF_PesagemAbateNovo::BuscarParametroPesagem(const QString& coluna) {
    db::Query q(QStringLiteral("Data_Base"), QString());
    abrirFatores(q, false, *Q_Cabecalho);
    if (q.isEmpty()) return db::Value(qint64(0));
    return q.fieldByName(coluna).value();
}

// ---- Weight capture ----

void TF_PesagemAbateNovo::ReceberLeitura(const QString& leitura) {
    if (pausa_leitura) return;
    AcumularLeitura(leitura);
    AjustarSeparadores();
    ProcessarLeitura(leitura);
    QCoreApplication::processEvents();
}

void TF_PesagemAbateNovo::AcumularLeitura(const QString& leitura) {
    stringbalanca.append(leitura);
    if (!leitura.isEmpty()) stringbalancaLog.append(leitura);
}

double TF_PesagemAbateNovo::AplicarFator(double peso) {
    QString sexo;
    if (Q_ProxRegistroAbate->active() && !Q_ProxRegistroAbate->isEmpty())
        sexo = Q_ProxRegistroAbate->fieldByName(QStringLiteral("SEXO")).asString();
    return fatores().AplicarFator(peso, sexo, &fator_gravar);
}

double TF_PesagemAbateNovo::ArredondarPesoIntervalo(int decimais, int intervalo, double peso) {
    return ::ArredondarPesoIntervalo(decimais, intervalo, peso);
}

void TF_PesagemAbateNovo::ProcessarLeitura(const QString& leitura) {
    try {
        esperar(parametroPeriferico.TempoEspera);
        objBalanca.processarString(leitura);
        if (!objBalanca.StringProcessada()) return;
        const double bruto = objBalanca.Peso();
        double exibido = bruto;
        double gravado = bruto;
        const int decimais = parametroPeriferico.NumeroDecimais;
        const int intervalo = parametroPeriferico.IntervaloPeso;
        if (exibido > 0) {
            exibido = AplicarFator(exibido);
            exibido = ArredondarPesoIntervalo(decimais, intervalo, exibido);
        }
        const QString tara =
            QStringLiteral("-") + ui::DataSetModel::formatNumber(vTara, QStringLiteral("0.0"));
        lblTara->setText(tara);
        lblPesoLiquido->setText(ui::DataSetModel::formatNumber(
            bruto - vTara < 0 ? exibido : exibido - vTara, QStringLiteral("0000.0")));
        QCoreApplication::processEvents();

        if (objBalanca.Peso() < PesoMinimo) {
            display->setPeso(WeightDisplay::Peso::Aguardando);
            ExibirMensagem(false, QStringLiteral("Aguardando Pesagem.."));
            Nova_Pesagem = true;
        } else if (objBalanca.PesoEstavel()) {
            display->setPeso(WeightDisplay::Peso::Estavel);
        } else {
            display->setPeso(WeightDisplay::Peso::Instavel);
            ExibirMensagem(false, Nova_Pesagem ? QStringLiteral("Estabilizando Peso..")
                                               : QStringLiteral("Aguardando Pesagem.."));
        }
        QCoreApplication::processEvents();

        if (objBalanca.PesoEstavel()) {
            if (gravado > 0) {
                gravado = AplicarFator(gravado);
                gravado = ArredondarPesoIntervalo(decimais, intervalo, gravado);
                const double liquido = gravado - vTara;
                Peso_Gravar = (Nova_Pesagem && liquido > 0) ? PesoParaGravar(liquido) : 0;
            } else {
                Peso_Gravar = 0;
            }
        }

        if (Peso_Gravar > PesoMinimo && Nova_Pesagem && objBalanca.PesoEstavel()) {
            Nova_Pesagem = false;
            if (bancoIndisponivel()) {
                // Nothing can be recorded: the weight is never shown as confirmed, and is counted.
                display->setPeso(WeightDisplay::Peso::Instavel);
                ExibirMensagem(true,
                               QStringLiteral("Banco de dados indisponível: peso não gravado"));
                databaseWatch->weightNotRecorded(Peso_Gravar);
                return;
            }
            if (databaseWatch) databaseWatch->weighing(Peso_Gravar);
            lblTara->setText(tara);
            lblPesoLiquido->setText(
                ui::DataSetModel::formatNumber(Peso_Gravar, QStringLiteral("0000.0")));
            ExibirMensagem(false, QStringLiteral("Confirmando Pesagem.."));
            // The half to record next: the queue brought up to date, the summaries later.
            atualizarFila(false);
            CarregarFatorTara();
            pausa_leitura = true;
            try {
                GravarPesagem();
            } catch (...) {
                pausa_leitura = false;
                throw;
            }
            pausa_leitura = false;
            if (databaseWatch) databaseWatch->weighingDone();
        }
    } catch (const std::exception& e) {
        // A lost database is told once, on the status strip, not once per frame.
        if (databaseWatch && databaseWatch->handle(e)) {
            // The weight cannot even be worked out (the rounding asks the database): a new
            // stable half is counted once, as the scale gave it less the tare.
            if (Nova_Pesagem && objBalanca.StringProcessada() && objBalanca.PesoEstavel() &&
                objBalanca.Peso() >= PesoMinimo) {
                Nova_Pesagem = false;
                databaseWatch->weightNotRecorded(objBalanca.Peso() - vTara);
            }
            return;
        }
        ui::Dialogs::error(
            QStringLiteral("Erro"),
            QStringLiteral("Erro na Rotina de Pesagem Genérica. Erro:") + errorText(e));
    }
}

// ---- Recording ----

void TF_PesagemAbateNovo::SinalizarSucesso() {
    sounds->sucesso();
}

void TF_PesagemAbateNovo::SinalizarErro() {
    sounds->erro();
}

void TF_PesagemAbateNovo::GravarPesagem() {
    try {
        TimerProximaSequencia->stop();
        pausa_leitura = true;
        if (Q_ProxRegistroAbate->isEmpty()) {
            ExibirMensagem(true, QStringLiteral("Classificação não encontrada!"));
            return;
        }
        if (parametroPeriferico.terminalDIF == 1) {
            ExibirMensagem(true, QStringLiteral("Terminal Utilizado para pesagem DIF!"));
            return;
        }
        grdPrincipal->setUpdatesEnabled(false);
        Q_ProxRegistroAbate->first();
        auto fila = [this](const char* campo) {
            return Q_ProxRegistroAbate->fieldByName(QLatin1String(campo)).value();
        };
        Q_GravaPesagem->close();
        Q_GravaPesagem->paramByName(QStringLiteral("ID_CARCACA_PESAGEM"))
            .setValue(fila("ID_CARCACA_PESAGEM"));
        Q_GravaPesagem->open();
        if (Q_GravaPesagem->isEmpty())
            Q_GravaPesagem->insert();  // Q_GravaPesagemAfterInsert fills the new row
        else
            Q_GravaPesagem->edit();

        const db::Value lote =
            !Q_LoteAbate->isEmpty()
                ? Q_LoteAbate->fieldByName(QStringLiteral("ID_LOTE_ABATE")).value()
                : fila("ID_LOTE_ABATE");
        Q_TotalCarcaca->close();
        Q_TotalCarcaca->paramByName(QStringLiteral("id_lote_abate")).setValue(lote);
        Q_TotalCarcaca->open();
        const qint64 numero = Q_TotalCarcaca->fieldByName(QStringLiteral("QTDE")).asInteger() + 1;

        auto campo = [this](const char* nome) -> db::Field& {
            return Q_GravaPesagem->fieldByName(QLatin1String(nome));
        };
        const db::Value banda = fila("BANDA");
        const bool bandaB = db::valueToString(banda) == QLatin1String("B");
        const QString cracha = db::valueToString(fila("CRACHA"));
        // The slaughter sequence of the half being recorded, for the weight update.
        const qint64 sequenciaAbate = db::valueToInt(fila("SEQUENCIA_ABATE"));
        if (!bandaB) {
            campo("Peso").setAsFloat(Peso_Gravar);
            campo("PESO1").setAsFloat(Peso_Gravar);
            campo("SEQUENCIA1").setAsFloat(fator_gravar);
            campo("ID_ENDERECO_ALMOXARIFADO").setValue(fila("ID_ENDERECO_ALMOXARIFADO"));
            campo("ID_QUALIDADE_CARCACA").setValue(fila("ID_QUALIDADE_CARCACA"));
            campo("ID_TIPIFICACAO_GADO").setValue(fila("ID_TIPIFICACAO_GADO"));
            campo("CARCACA1").setAsInteger(numero);
        } else {
            campo("PESO2").setAsFloat(Peso_Gravar);
            campo("SEQUENCIA2").setAsFloat(fator_gravar);
            campo("ID_ENDERECO_ALMOXARIFADO_B").setValue(fila("ID_ENDERECO_ALMOXARIFADO"));
            campo("ID_QUALIDADE_CARCACA_B").setValue(fila("ID_QUALIDADE_CARCACA"));
            campo("ID_TIPIFICACAO_GADO_B").setValue(fila("ID_TIPIFICACAO_GADO"));
            campo("CARCACA2").setAsInteger(numero);
        }
        pausa_leitura = true;
        const db::Value idCarcaca = campo("ID_CARCACA_PESAGEM").value();
        const double total = campo("Total").asFloat() + Peso_Gravar;
        campo("Total").setAsFloat(total);

        const double percentual =
            Q_Parametro->fieldByName(QStringLiteral("PERC_DESCONTO_ACERTO_PRECO")).asFloat();
        double desconto = 0;
        if (Q_Parametro->fieldByName(QStringLiteral("UTILIZA_DESCONTO_DEFAULT_PRECO"))
                    .asInteger() == 1 &&
            percentual > 0)
            desconto = percentual * total / 100.0;
        Q_ClassifPeso->close();
        Q_ClassifPeso->paramByName(QStringLiteral("PESO_TOTAL")).setAsFloat(total - desconto);
        Q_ClassifPeso->paramByName(QStringLiteral("ID_ESPECIE_GADO"))
            .setValue(fila("ID_ESPECIE_GADO"));
        Q_ClassifPeso->paramByName(QStringLiteral("CODIGO_EMPRESA")).setAsInteger(vCodigoEmpresa);
        Q_ClassifPeso->open();
        if (Q_ClassifPeso->isEmpty()) {
            ui::Dialogs::error(QStringLiteral("Erro"),
                               QStringLiteral("Classificação Pesagem não cadastrada para a "
                                              "empresa selecionada."));
            throw EAbort();
        }
        campo("ID_CLASSIFICACAO_PESAGEM")
            .setValue(
                Q_ClassifPeso->fieldByName(QStringLiteral("ID_CLASSIFICACAO_PESAGEM")).value());
        campo("PERCENTUAL_DESCONTO_PESO").setAsFloat(percentual);

        if (Peso_Gravar > 0 && Peso_Gravar <= PesoMinimo) {
            SinalizarErro();
            throw Error(QStringLiteral("Peso miníno inválido para está espécie!"));
        }
        // The weight update is handed to the backlog inside the post's transaction
        // (Q_GravaPesagemAfterPost): a recording that leaves nothing sends nothing.
        m_logGravado = false;
        if (Q_GravaPesagem->state() == db::DataSet::State::Edit ||
            Q_GravaPesagem->state() == db::DataSet::State::Insert)
            Q_GravaPesagem->post();  // Q_GravaPesagemAfterPost writes it

        if (!m_logGravado)
            GravarLogBalanca(stringbalancaLog, db::valueToDouble(idCarcaca), bandaB ? 2 : 1);

        etiquetas->ImprimirEtiquetasPesagem(idCarcaca, cracha, db::valueToString(banda));

        db::Query vinculo(QStringLiteral("Data_Base"), QString());
        vinculo.setSql(pesagem_sql::vinculoRegistroAbate());
        vinculo.paramByName(QStringLiteral("ID_CARCACA_PESAGEM")).setValue(idCarcaca);
        vinculo.paramByName(QStringLiteral("DATA_ABATE")).setAsDateTime(diaInteiro(vDataAbate));
        vinculo.open();
        if (!vinculo.isEmpty()) {
            stringbalanca.clear();
            stringbalancaLog.clear();
            pausa_leitura = false;
            vIgnorarInteracoesBufferBalanca = 0;
            SinalizarSucesso();
            vConfirmouPesagem = true;
            atualizarListas();
            grdPrincipal->setUpdatesEnabled(true);
            TimerProximaSequencia->start();
            if (ComPort->isOpen()) ComPort->clear();
            if (parametroPeriferico.balancaComunicacao == QLatin1String("I")) scaleLink->renew();
        } else {
            ui::Dialogs::error(QStringLiteral("Erro"),
                               QStringLiteral("Atenção! Problemas ao relacionar o peso com a "
                                              "sequencia do abate!"));
            // The weight leaves the database, so the service is told to forget it too.
            db::Database& base = Q_GravaPesagem->database();
            db::Database::Transaction transacao(base);
            db::Query excluir(QStringLiteral("Data_Base"), QString());
            excluir.setSql(pesagem_sql::excluirCarcacaPesagem());
            excluir.paramByName(QStringLiteral("ID_CARCACA_PESAGEM")).setValue(idCarcaca);
            excluir.execSQL();
            if (integracaoPeso())
                oRastreabilidade->RegistrarCancelamentoPeso(base, bandaB ? 2 : 1, idCarcaca,
                                                            sequenciaAbate);
            transacao.commit();
            if (oRastreabilidade) oRastreabilidade->AvisarEnvio();
            grdPrincipal->setUpdatesEnabled(true);
        }
    } catch (const std::exception& e) {
        if (databaseWatch && databaseWatch->handle(e)) {
            // The outage is on the status strip; weighing goes on and resumes by itself.
            grdPrincipal->setUpdatesEnabled(true);
            TimerProximaSequencia->start();
            return;
        }
        pausa_leitura = true;
        ui::Dialogs::error(
            QStringLiteral("Erro"),
            QStringLiteral("Atenção! Problemas ao registrar peso desta carcaça!\r") + errorText(e));
        SinalizarErro();
        grdPrincipal->setUpdatesEnabled(true);
        if (pesando()) pararPesagem();
        TimerProximaSequencia->start();
    }
}

void TF_PesagemAbateNovo::Q_GravaPesagemAfterInsert() {
    auto campo = [this](const char* nome) -> db::Field& {
        return Q_GravaPesagem->fieldByName(QLatin1String(nome));
    };
    auto fila = [this](const char* nome) {
        return Q_ProxRegistroAbate->fieldByName(QLatin1String(nome)).value();
    };
    campo("ID_CARCACA_PESAGEM")
        .setAsInteger(
            static_cast<qint64>(ProximoSequencial(QStringLiteral("KORVA_PEC.SQ_CARCACA_PESAGEM"))));
    campo("ID_LOTE_ABATE")
        .setValue(!Q_LoteAbate->isEmpty()
                      ? Q_LoteAbate->fieldByName(QStringLiteral("ID_LOTE_ABATE")).value()
                      : fila("ID_LOTE_ABATE"));
    campo("IMPRESSO").setAsInteger(0);
    campo("ID_ESPECIE_GADO").setValue(fila("ID_ESPECIE_GADO"));
    campo("ID_IDADE").setValue(fila("ID_IDADE"));
    campo("ID_TIPIFICACAO_CARCACA").setValue(fila("ID_TIPIFICACAO_CARCACA"));
    campo("NOME_TERMINAL").setAsString(vNomeTerminal);
    campo("TARA").setAsFloat(vTara);
    for (const char* zero :
         {"CARCACA1", "CARCACA2", "Peso", "PESO1", "PESO2", "SEQUENCIA1", "SEQUENCIA2"})
        campo(zero).setAsInteger(0);
    campo("LOCAL_PESAGEM_DIF").setAsString(QStringLiteral("B"));
}

void TF_PesagemAbateNovo::Q_GravaPesagemAfterPost() {
    // The carcass row and the slaughter record's stamp land together or not at all, so that a
    // failure never leaves a weighing that the queue does not know of.
    {
        db::Database& base = Q_GravaPesagem->database();
        if (databaseWatch)
            databaseWatch->recording(
                {Q_GravaPesagem->fieldByName(QStringLiteral("ID_CARCACA_PESAGEM")).value(),
                 Q_ProxRegistroAbate->fieldByName(QStringLiteral("ID_REGISTRO_ABATE")).value(),
                 Q_ProxRegistroAbate->fieldByName(QStringLiteral("BANDA")).asString() ==
                     QLatin1String("B"),
                 Peso_Gravar, QDateTime::currentDateTime()});
        db::Database::Transaction transacao(base);
        Q_GravaPesagem->applyUpdates();
        const bool bandaB = Q_ProxRegistroAbate->fieldByName(QStringLiteral("BANDA")).asString() ==
                            QLatin1String("B");
        db::Query carimbo(QStringLiteral("Data_Base"), QString());
        carimbo.setSql(pesagem_sql::carimbarRegistroAbate(bandaB));
        carimbo.paramByName(QStringLiteral("ID_CARCACA_PESAGEM"))
            .setValue(Q_GravaPesagem->fieldByName(QStringLiteral("ID_CARCACA_PESAGEM")).value());
        carimbo.paramByName(QStringLiteral("ID_REGISTRO_ABATE"))
            .setValue(
                Q_ProxRegistroAbate->fieldByName(QStringLiteral("ID_REGISTRO_ABATE")).value());
        carimbo.paramByName(QStringLiteral("ID_CARCACA_LIDA"))
            .setValue(
                Q_ProxRegistroAbate->fieldByName(QStringLiteral("ID_CARCACA_PESAGEM")).value());
        carimbo.execSQL();
        if (carimbo.rowsAffected() == 0)
            throw DatabaseError(
                QStringLiteral("Esta meia carcaça foi pesada ou alterada em outra estação desde "
                               "a leitura; nada foi gravado. Pese novamente."));
        // The scale's frames of this half land in the same commit.
        m_logGravado =
            ScaleLog(*Q_LogBalanca)
                .gravarNaGravacao(
                    stringbalancaLog,
                    Q_GravaPesagem->fieldByName(QStringLiteral("ID_CARCACA_PESAGEM")).asFloat(),
                    bandaB ? 2 : 1);
        // The weight goes to the service exactly when it is committed here.
        if (integracaoPeso())
            oRastreabilidade->RegistrarAtualizacaoPeso(
                base, bandaB ? 2 : 1,
                Q_GravaPesagem->fieldByName(QStringLiteral("ID_CARCACA_PESAGEM")).value(),
                Q_ProxRegistroAbate->fieldByName(QStringLiteral("SEQUENCIA_ABATE")).asInteger(),
                Peso_Gravar);
        transacao.commit();
        if (databaseWatch) databaseWatch->recorded();
        auto fila = [this](const char* nome) {
            return Q_ProxRegistroAbate->fieldByName(QLatin1String(nome)).asString();
        };
        qCInfo(lcWeighing).noquote()
            << "recorded: lot" << fila("NUMERO_LOTE") << "sequence" << fila("SEQUENCIA_ABATE")
            << "half" << (bandaB ? "B" : "A") << "weight" << Peso_Gravar << "kg, carcass id"
            << Q_GravaPesagem->fieldByName(QStringLiteral("ID_CARCACA_PESAGEM")).asString()
            << "record id" << fila("ID_REGISTRO_ABATE");
    }
    if (oRastreabilidade) oRastreabilidade->AvisarEnvio();
    CarregarFatorTara();
    ExibirMensagem(false, QStringLiteral("Peso Confirmado!"));
}

bool TF_PesagemAbateNovo::integracaoPeso() const {
    return oRastreabilidade &&
           oRastreabilidade->IntegracaoPesoAtiva(
               Q_Parametro->isEmpty()
                   ? 0
                   : Q_Parametro->fieldByName(QStringLiteral("MODO_CLASSIFICACAO_FINAL"))
                         .asInteger());
}

void TF_PesagemAbateNovo::mostrarEstadoEnvio() {
    ecotrace::OutboxSender* envio = oRastreabilidade ? oRastreabilidade->Envio() : nullptr;
    if (envio && pnlStatus) pnlStatus->setService(envio->status());
}

// ---- Summaries ----

void TF_PesagemAbateNovo::AtualizarResumos(double idLoteAbate) {
    const qint64 lote = static_cast<qint64>(idLoteAbate);
    auto reabrir = [](db::Query* q, const char* parametro, const db::Value& v) {
        q->close();
        q->paramByName(QLatin1String(parametro)).setValue(v);
        q->open();
    };
    try {
        reabrir(Q_TotalLote, "ID_LOTE_ABATE", lote);
        reabrir(Q_Tipificacao, "ID_LOTE_ABATE", lote);
        reabrir(Q_Classificacao, "ID_LOTE_ABATE", lote);
        if (!totaisDia) totaisDia = std::make_unique<DayTotals>(Q_TotalDia->database());
        totaisDia->mostrar(
            *Q_TotalDia, vDataAbate,
            Q_TotalLote->isEmpty()
                ? 0
                : db::valueToInt(
                      Q_TotalLote->fieldByName(QStringLiteral("ID_LINHA_PRODUCAO")).value()));
        reabrir(Q_Media, "ID_LOTE_ABATE", lote);
        reabrir(Q_MediaSexo, "ID_LOTE_ABATE", lote);
        reabrir(Q_Nomenclatura, "ID_LOTE_ABATE", lote);
    } catch (const std::exception&) {
        // The panels keep or lose their rows; the caption below is set all the same.
    }
    const bool total = Q_TotalLote->active() && !Q_TotalLote->isEmpty();
    auto valor = [&](const char* f) {
        return total ? Q_TotalLote->fieldByName(QLatin1String(f)).asString() : QString();
    };
    lblResumo->setText(QStringLiteral("Resumo do Lote ") + valor("NUMERO_LOTE") +
                       QStringLiteral(" - ") + valor("PECUARISTA"));
}

QList<QFrame*> TF_PesagemAbateNovo::paineisResumo() const {
    // The strip's panels in their creation order.
    return {pnlClassificacao, pnlEspecie, pnlNomenclatura, pnlResumo, pnlTipificacao, pnlSexo};
}

void TF_PesagemAbateNovo::ConfigurarPaineisResumo() {
    try {
        const std::pair<QFrame*, const char*> chaves[] = {
            {pnlTipificacao, "EXIBIR_RESUMO_ABATE_DESTINO"},
            {pnlEspecie, "EXIBIR_RESUMO_ABATE_ESPECIE"},
            {pnlNomenclatura, "EXIBIR_RESUMO_ABATE_CLASSIF"},
            {pnlClassificacao, "EXIBIR_RESUMO_ABATE_PESO"},
            {pnlSexo, "EXIBIR_RESUMO_ABATE_SEXO"}};
        for (const auto& [p, coluna] : chaves)
            p->setVisible(!Q_Parametro->isEmpty() &&
                          Q_Parametro->fieldByName(QLatin1String(coluna)).asInteger() == 1);
        m_esticado = nullptr;
        for (QFrame* p : paineisResumo())
            if (p != pnlResumo && !p->isHidden()) m_esticado = p;
        for (QFrame* p : paineisResumo())
            m_paineisLayout->setStretchFactor(p, p == m_esticado ? 1 : 0);
        m_paineisLayout->setStretch(m_paineisLayout->count() - 1, m_esticado ? 0 : 1);
    } catch (const std::exception&) {
    }
}

// ---- Scale ----

void TF_PesagemAbateNovo::ConfigurarBalanca() {
    ConfigurarBalancaDe(objBalanca, parametroPeriferico);
    if (parametroPeriferico.protocoloCapturaPeso == 2) {
        pararTruTest();
        oTruTest =
            new TTruTest(*serialStream, static_cast<qint16>(parametroPeriferico.TempoEspera));
    }
}

void TF_PesagemAbateNovo::ConectarBalanca() {
    if (parametroPeriferico.balancaComunicacao == QLatin1String("S")) {
        const bool cabecalho = Q_Parametro_Balanca->active() && !Q_Parametro_Balanca->isEmpty();
        auto coluna = [&](const char* nome) {
            db::Field* f =
                cabecalho ? Q_Parametro_Balanca->findField(QLatin1String(nome)) : nullptr;
            return f ? f->value() : db::Value();
        };
        const QString porta = db::valueToString(coluna("PORTA"));
        const bool existe = PortaSerialExiste(porta);
        try {
            ComPort->close();
            ComPort->setPortName(porta);
            AplicarBitsSegundos(*ComPort,
                                static_cast<int>(db::valueToInt(coluna("BITS_SEGUNDOS"))));
            AplicarBitsDados(*ComPort, static_cast<int>(db::valueToInt(coluna("BITS_DADOS"))));
            AplicarBitsParada(*ComPort, db::valueToDouble(coluna("BITS_PARADA")));
            AplicarParidadeTexto(*ComPort, db::valueToString(coluna("PARIDADE")));
            AplicarControleFluxoTexto(*ComPort, db::valueToString(coluna("CONTROLE_FLUXO")));
            BaudRate = ComPort->baudRate();
            DataBits = ComPort->dataBits();
            StopBits = db::valueToDouble(coluna("BITS_PARADA"));
            Parity = db::valueToString(coluna("PARIDADE"));
            FlowControl = db::valueToString(coluna("CONTROLE_FLUXO"));
            if (existe && ComPort->open()) ComPort->clear();
        } catch (const std::exception&) {
            // The port stays closed; the scale link says why and keeps trying.
        }
        scaleLink->start(serialStream);
    } else {
        scaleLink->stop(false);
        FecharDispositivo(ssClientBalanca);
        AbrirDispositivo(ssClientBalanca, parametroPeriferico);
        VerificarConexaoSocket(ssClientBalanca);
        scaleLink->start(socketStream, QStringLiteral("%1:%2").arg(
                                           parametroPeriferico.balancaIP,
                                           QString::number(parametroPeriferico.balancaIpPorta)));
    }
}

void TF_PesagemAbateNovo::GravarLogBalanca(const QStringList& linhas, double idCarcacaPesagem,
                                           int banda) {
    ScaleLog(*Q_LogBalanca).gravar(linhas, idCarcacaPesagem, banda);
}

void TF_PesagemAbateNovo::LeituraBalanca(const QString& leitura) {
    m_pesoDaBalanca = true;
    display->leituraVoltou();
    if (pausa_leitura) return;
    // A serial scale's first frames after a recording are skipped, as they always were.
    if (parametroPeriferico.balancaComunicacao == QLatin1String("S")) {
        if (aparar(leitura).isEmpty()) return;
        if (vIgnorarInteracoesBufferBalanca < 5) {
            ++vIgnorarInteracoesBufferBalanca;
            return;
        }
    }
    ReceberLeitura(leitura);
}

void TF_PesagemAbateNovo::BalancaReconectada() {
    // A weight is taken only from an armed scale: after a loss the hook must be seen empty
    // again, as after any weighing.
    Nova_Pesagem = false;
    qCInfo(lcWeighing) << "scale back; waiting for the hook to empty before the next half";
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
