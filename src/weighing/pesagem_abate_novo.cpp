/*
 * Slaughter weighing window: shows the queue of classified halves, the weighed halves, the scale
 * display and the lot and day summaries, and forwards scale setup and operator actions to a
 * WeighingStation. The station owns the queue, the weighed list, recording and reversal. The
 * constructor creates the station first and borrows its timer, link, sounds and datasets, then
 * builds the window's own queries and layout and connects the station's signals to display
 * methods. FormCreate binds the host connection and loads the company parameters; FormShow reads
 * the terminal, the slaughter date and the peripheral parameters, configures the station and opens
 * its lists. The start/stop button opens the serial or TCP scale and resumes or stops the station.
 */
#include "weighing/pesagem_abate_novo.h"

#include <QApplication>
#include <QCloseEvent>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QListWidget>
#include <QTableView>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>
#include <exception>

#include "common/data_module_library.h"
#include "common/library_settings.h"
#include "common/rotinas_banco.h"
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
#include "platform/ui/message_label.h"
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
#include "weighing/station_status.h"
#include "weighing/weight_display.h"
#include "weighing/window_fit.h"

namespace {
const QColor kCinza(0xD4, 0xD0, 0xC8);
const QColor kVerdeClaro(0xC8, 0xF0, 0xC8);

// autoFillBackground is what makes the palette's Window colour paint the frame; without it the
// chosen colour never shows.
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

// A read-only grid that selects whole rows, one at a time. applyLayout runs after setModel, once
// the grid is bound to the model.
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

// The query is owned by `owner` through Qt parenting. An empty list leaves its SQL unset.
template <class Q = db::Query>
Q* consulta(QObject* owner, const char* name, const QStringList& sql = {}) {
    auto* q = new Q(owner);
    q->setObjectName(QLatin1String(name));
    if (!sql.isEmpty()) q->setSql(sql);
    return q;
}

// The column name equals its field. Width 0 with visible false is used for helper columns such as
// LINHA, which the row colouring reads.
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

// The station has to exist before criarDatasets, which takes the queue, weighed and lot datasets
// from it. The height adds the toolbar's height to the client area.
TF_PesagemAbateNovo::TF_PesagemAbateNovo(QWidget* parent) : TF_Single_Form5(parent) {
    setObjectName(QStringLiteral("F_PesagemAbateNovo"));
    setWindowTitle(QStringLiteral("Pesagem Abate"));
    setWindowFlag(Qt::WindowMaximizeButtonHint, true);
    resize(1089, 532 + Panel_ToolBar->height());
    estacao = new WeighingStation(this);
    estacao->setObjectName(QStringLiteral("estacao"));
    TimerProximaSequencia = estacao->timerFila();
    scaleLink = estacao->link();
    sounds = estacao->sons();
    criarDatasets();
    montarLayout();
    if (LibrarySettings::maximizeWindow()) setWindowState(windowState() | Qt::WindowMaximized);
    connect(btnIniciarPesagem, &QToolButton::clicked, this,
            [this] { ui::guarded(this, [&] { btnIniciarPesagemClick(); }); });
    connect(btnEstornar, &QToolButton::clicked, this,
            [this] { ui::guarded(this, [&] { btnEstornarClick(); }); });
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
    // One stream over the port and one over the socket; ConectarBalanca hands whichever the
    // terminal uses to the scale link.
    serialStream = new devices::SerialStream(*ComPort, this);
    socketStream = new devices::SocketStream(*ssClientBalanca, this);
    // The setting is in seconds and the link takes milliseconds: 5 becomes 5000.
    scaleLink->setSilenceMs(LibrarySettings::scaleSilenceSeconds() * 1000);
    connect(scaleLink, &ScaleLink::statusChanged, this,
            [this](ScaleLink::State estado, const QString& texto) {
                pnlStatus->setScale(estado, texto);
            });
    // The window only shows what the station says.
    connect(estacao, &WeighingStation::estadoMudou, this, [this](WeighingStation::Estado e) {
        // When the station stops on its own while the caption still says stop, the window closes
        // its side too. When the stop came from pararPesagem, pesando() is already false, so
        // pararPesagem is not entered again.
        if (e == WeighingStation::Estado::Parada && pesando()) pararPesagem();
        mostrarEstado();
    });
    connect(estacao, &WeighingStation::leitura, this, [this] { mostrarEstado(); });
    connect(estacao, &WeighingStation::mensagem, this,
            [this](bool erro, const QString& texto) { ExibirMensagem(erro, texto); });
    connect(estacao, &WeighingStation::listasMudaram, this,
            [this](bool resumos) { cabecalhoEResumos(resumos); });
    connect(estacao, &WeighingStation::metadePerdida, this,
            [this](const WeighingStation::MetadePerdida& m) { naoGravada(m); });
    // Runs only after every widget and connection above exists.
    FormCreate();
}

TF_PesagemAbateNovo::~TF_PesagemAbateNovo() {
    // The link stops before FormDestroy shuts the station's services down.
    scaleLink->stop();
    FormDestroy();
}

void TF_PesagemAbateNovo::criarDatasets() {
    // The parameter, queue, weighed and lot datasets belong to the station; the header and summary
    // queries are the window's own.
    Q_Parametro = estacao->parametrosEmpresa();
    Q_Parametro_Balanca =
        consulta(this, "Q_Parametro_Balanca",
                 {QStringLiteral("SELECT PB.*, B.NOME_MODELO_BALANCA, B.ROTINA, PB.TERMINAL_DIF"),
                  QStringLiteral("  FROM KORVA_PCP.PARAMETRO_BALANCA PB"),
                  QStringLiteral("  LEFT JOIN KORVA_PCP.BALANCA B ON B.ID_BALANCA = PB.ID_BALANCA"),
                  QStringLiteral(" WHERE PB.CODIGO_EMPRESA = :CODIGO_EMPRESA"),
                  QStringLiteral("   AND PB.ESTACAO = :ESTACAO")});
    Q_ProxRegistroAbate = estacao->fila();
    Q_GridPrincipal = estacao->pesadas();
    Q_LoteAbate = estacao->lotes();
    Q_Cabecalho = consulta(this, "Q_Cabecalho", pesagem_sql::cabecalho());
    Q_TotalLote = consulta(this, "Q_TotalLote", pesagem_sql::totalLote());
    Q_TotalDia = consulta(this, "Q_TotalDia", pesagem_sql::totalDiaMostrado());
    Q_Tipificacao = consulta(this, "Q_Tipificacao", pesagem_sql::tipificacao());
    Q_Classificacao = consulta(this, "Q_Classificacao", pesagem_sql::classificacao());
    Q_Media = consulta(this, "Q_Media", pesagem_sql::media());
    Q_MediaSexo = consulta(this, "Q_MediaSexo", pesagem_sql::mediaSexo());
    Q_Nomenclatura = consulta(this, "Q_Nomenclatura", pesagem_sql::nomenclatura());
    // The header labels follow every reopening of Q_Cabecalho.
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
            // An inactive dataset has no fields or rows to read.
            if (estacao->acabouDeGravar() != quando || !ds->active()) return {};
            db::Field* linha = ds->findField(QStringLiteral("LINHA"));
            if (linha && db::valueToInt(ds->valueAt(row, linha->index())) == 1)
                return QColor(Qt::green);
            return {};
        };
    };
    DS_ProxRegistroAbate->cellBackground = verde(Q_ProxRegistroAbate, false);
    DS_GridPrincipal->cellBackground = verde(Q_GridPrincipal, true);
}

// Panels start as children of Panel10. The title and grid are named name + "Titulo" and name +
// "Grid" so montarLayout can find them with findChild for WindowFit.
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
        // A column with a display format is numeric and is aligned right.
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

// Toolbar items are placed by tag: start panel 0, reversal 2, separator 3, leave 4.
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
    // Fields marked big (Lote, Pesagem) are collected apart so WindowFit can size them separately
    // from the others.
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
        // The first column, Pecuarista, takes three shares of spare width; each other column takes
        // one.
        head->setColumnStretch(c, c == 0 ? 3 : 1);
        ++c;
    }
    root->addWidget(pnlCabecalho);

    // Starting texts: scale stopped, nothing sent, database connected. Later signals replace them.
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
    // Puts a grid under a coloured title band in a white frame, reparenting the grid into it.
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
    // The queue, the centre and the weighed grid share the width 38 : 24 : 38.
    middle->addWidget(pnlClassificadas, 38);

    auto* centro = new QVBoxLayout;
    centro->setSpacing(2);
    pnlMensagem = painel("pnlMensagem", clientArea(), kCinza);
    pnlMensagem->setFixedHeight(40);
    auto* ml = new QHBoxLayout(pnlMensagem);
    // The band keeps its height: a long message wraps inside it, never widening the window nor
    // pushing the weight down.
    ml->setContentsMargins(4, 0, 4, 0);
    auto* mensagem = new ui::MessageLabel(pnlMensagem);
    lblMensagem = mensagem;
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
    // Stays hidden until naoGravada adds its first lost half.
    lstNaoGravadas = new QListWidget(pnlPeso);
    lstNaoGravadas->setObjectName(QStringLiteral("lstNaoGravadas"));
    lstNaoGravadas->setToolTip(
        QStringLiteral("Meias carcaças que passaram pela balança sem "
                       "gravar: pese novamente"));
    lstNaoGravadas->setMaximumHeight(72);
    lstNaoGravadas->setWordWrap(true);
    lstNaoGravadas->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    lstNaoGravadas->setStyleSheet(
        QStringLiteral("QListWidget { color: #FFFFFF; background: #7A0016; font-weight: bold; }"));
    lstNaoGravadas->hide();
    pl->addWidget(lstNaoGravadas);
    centro->addWidget(pnlPeso, 1);
    middle->addLayout(centro, 24);
    // The display drives the weight label, the status line, the tare pair and the message band
    // from the station's state.
    display = new WeightDisplay(pnlPeso, lblPesoLiquido, lblSituacaoPeso, {lt, lblTara},
                                pnlMensagem, mensagem, this);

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
    // Kept so ConfigurarPaineisResumo can change the stretch factors later.
    m_paineisLayout = panels;
    // The layout order differs from creation order. The summary panel goes last and the stretch
    // after it, so the stretch is the layout's final item, which ConfigurarPaineisResumo reaches
    // through count() - 1.
    for (QFrame* p : {pnlTipificacao, pnlEspecie, pnlNomenclatura, pnlClassificacao, pnlSexo})
        panels->addWidget(p, 0);
    panels->addWidget(pnlResumo, 0);
    panels->addStretch(1);
    strip->addLayout(panels, 1);
    bottom->addWidget(Panel10, 4);
    pnlResumoDia = painelResumo("pnlResumoDia", QStringLiteral("Resumo do Dia"), Q_TotalDia,
                                {cc("Totais", "CABECAS", f1), cc("Pesadas", "PESADAS", f1),
                                 cc("Graxaria", "GRAXARIA", f1), cc("Restantes", "RESTANTES", f1)});
    // The day panel is moved out of the lot strip to sit beside it with its own stretch share.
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
    // Each title and grid is found by the names painelResumo gave it; lblResumo is listed before
    // them.
    QList<QFrame*> resumos = paineisResumo();
    resumos << pnlResumoDia;
    for (QFrame* p : resumos) {
        partes.titulosResumo << p->findChild<QLabel*>(p->objectName() + QStringLiteral("Titulo"));
        partes.gradesResumo << p->findChild<QTableView*>(p->objectName() + QStringLiteral("Grid"));
    }
    partes.grades = {grdClassificadas, grdPrincipal};
    fit = new WindowFit(partes, this);
    // The start button begins painted in its stopped colours.
    WindowFit::paintStartButton(pnlIniciar, btnIniciarPesagem, false);
}

namespace {

// The captions double as the weighing state: pesando() compares the button text with kParar.
const char* const kIniciar = "&Iniciar Pesagem";
const char* const kParar = "&Parar Pesagem";

}  // namespace

// The host's DataModule connection is preferred; the alias lookup is only tried when it is absent.
void TF_PesagemAbateNovo::FormCreate() {
    TF_Single_Form5::FormCreate();
    // The host's shared connection, handed to the station and the window's own datasets before
    // anything reads through it; a window opened outside the library finds it by its alias.
    db::Database* principal = DataModule_Library && DataModule_Library->Database1
                                  ? DataModule_Library->Database1
                                  : db::Database::find(QStringLiteral("Data_Base"));
    if (principal) {
        estacao->setSessao(*principal);
        for (db::Query* q : {Q_Parametro_Balanca, Q_Cabecalho, Q_TotalLote, Q_TotalDia,
                             Q_Tipificacao, Q_Classificacao, Q_Media, Q_MediaSexo, Q_Nomenclatura})
            q->setDatabase(*principal);
        estacao->vigiarBanco(pnlStatus);
        databaseWatch = estacao->vigia();
    }
    vCodigoEmpresa = db::valueToInt(EmpresaAtual(estacao->sessao()));
    Q_Parametro->close();
    Q_Parametro->paramByName(QStringLiteral("codigo_empresa")).setAsInteger(vCodigoEmpresa);
    Q_Parametro->open();
    // A nonzero MODO_CLASSIFICACAO_FINAL refuses the window. close() is queued with singleShot(0)
    // so it runs after FormCreate and the constructor have returned.
    if (!Q_Parametro->isEmpty() &&
        Q_Parametro->fieldByName(QStringLiteral("MODO_CLASSIFICACAO_FINAL")).asInteger() != 0) {
        ui::Dialogs::error(QStringLiteral("Erro"),
                           QStringLiteral("Operação não permitida! É necessário informar modo de "
                                          "classificação antes do abate!"));
        QTimer::singleShot(0, this, [this] { close(); });
    }
    // '.' as decimal and ',' as thousands separator, matching the formats given to the grids.
    AjustarSeparadores();
    OrganizarBarraFerramentas(ToolBar1);
    // Needs Q_Parametro already opened for the company above.
    ConfigurarPaineisResumo();

    // The station's services start with the company code. The sender only exists after that, which
    // is why the connection to its status follows.
    estacao->iniciarServicos(vCodigoEmpresa);
    if (ecotrace::OutboxSender* envio =
            estacao->rastreabilidade() ? estacao->rastreabilidade()->Envio() : nullptr)
        connect(envio, &ecotrace::OutboxSender::statusChanged, this,
                [this] { mostrarEstadoEnvio(); });
}

void TF_PesagemAbateNovo::FormShow() {
    TF_Single_Form5::FormShow();
    // Clears the highlight left by an earlier recording before the lists are shown again.
    estacao->setAcabouDeGravar(false);
    ExibirMensagem(false, QString());
    vNomeTerminal = NomeTerminalDaEstacao();
    // The slaughter date comes from the server's clock, not from the station's.
    vDataAbate = DataHoraServidor(estacao->sessao()).date();
    Q_Parametro_Balanca->close();
    Q_Parametro_Balanca->paramByName(QStringLiteral("CODIGO_EMPRESA")).setAsInteger(vCodigoEmpresa);
    Q_Parametro_Balanca->paramByName(QStringLiteral("ESTACAO")).setAsString(vNomeTerminal);
    Q_Parametro_Balanca->open();
    // Missing terminal parameters only produce a message; the show goes on.
    if (Q_Parametro_Balanca->isEmpty())
        ExibirMensagem(
            true, QStringLiteral("Parâmetros do Terminal não encontrado para esssa estação (") +
                      vNomeTerminal + QStringLiteral(") e Empresa (") +
                      QString::number(vCodigoEmpresa) + QStringLiteral(")"));
    // Reset before loading, so values from an earlier show do not linger when the load fills in
    // fewer fields.
    parametroPeriferico = TParametrizacaoPeriferico();
    CarregarParametrizacaoPeriferico(estacao->sessao(), static_cast<int>(vCodigoEmpresa),
                                     vNomeTerminal, parametroPeriferico);
    // Only terminals set up as generic scales ('G') get their frame decoder configured.
    if (parametroPeriferico.TipoRotinaBalanca != QLatin1String("G"))
        ExibirMensagem(true, QStringLiteral("É Necessário parametrizar a estação de trabalho como "
                                            "balança genérica"));
    else
        ConfigurarBalanca();

    WeighingStation::Config config;
    config.dataAbate = vDataAbate;
    config.codigoEmpresa = vCodigoEmpresa;
    config.nomeTerminal = vNomeTerminal;
    config.parametros = parametroPeriferico;
    const bool parametros = !Q_Parametro->isEmpty();
    // Each parameter reads as 0 when the company has no parameter row. The discount default is on
    // only when the value is exactly 1.
    auto parametro = [&](const char* coluna) {
        return parametros ? Q_Parametro->fieldByName(QLatin1String(coluna)).asFloat() : 0.0;
    };
    config.taraPadrao = parametro("TARA_PESAGEM_CARCACA");
    config.percentualDesconto = parametro("PERC_DESCONTO_ACERTO_PRECO");
    config.descontoPadrao = parametro("UTILIZA_DESCONTO_DEFAULT_PRECO") == 1;
    estacao->configurar(config);

    // The queue is refreshed before the weighed list is opened.
    AtualizarProximaCarcaca();
    estacao->openWeighed();
    OrganizarBarraFerramentas(ToolBar1);
    if (TEtiquetasPesagem* etiquetas = estacao->etiquetas())
        etiquetas->ConfigurarEtiquetasSimultaneas();
    mostrarEstado();
}

void TF_PesagemAbateNovo::FormDestroy() {
    TF_Single_Form5::FormDestroy();
    pararTruTest();
    estacao->encerrarServicos();
}

// Always allows closing. It stops the link and drains and closes the port first.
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

// The station is paused before the base class handles leaving.
void TF_PesagemAbateNovo::B_SairClick() {
    estacao->setPausada(true);
    TF_Single_Form5::B_SairClick();
}

bool TF_PesagemAbateNovo::pesando() const {
    return btnIniciarPesagem->text() == QLatin1String(kParar);
}

// The scale is connected before the station is unpaused and started, so the link already has its
// stream.
void TF_PesagemAbateNovo::btnIniciarPesagemClick() {
    ExibirMensagem(false, QString());
    if (!pesando()) {
        ConectarBalanca();
        btnIniciarPesagem->setText(QString::fromUtf8(kParar));
        estacao->setPausada(false);
        estacao->iniciar();
        WindowFit::paintStartButton(pnlIniciar, btnIniciarPesagem, true);
    } else {
        pararPesagem();
    }
}

// The confirmation shows the target half's text as its detail. estornar receives the answer even
// when the operator declines, and then reports Cancelada.
void TF_PesagemAbateNovo::btnEstornarClick() {
    // The station reverses; the window asks the operator and tells the outcome.
    const std::optional<TEstornoPesagem::MetadeEstornada> alvo = estacao->paraEstornar();
    const bool sim = ui::Dialogs::confirm(QStringLiteral("Confirmação"),
                                          QStringLiteral("Deseja estornar a ultima pesagem?"),
                                          alvo ? alvo->texto() : QString());
    mostrarEstorno(estacao->estornar(sim));
}

void TF_PesagemAbateNovo::mostrarEstorno(const TEstornoPesagem::Resultado& r) {
    using T = TEstornoPesagem::Resultado::Tipo;
    // Only Falhou falls through to rethrow the stored exception for the guarded caller to report.
    // A Falhou without an exception shows nothing.
    switch (r.tipo) {
        case T::Estornada:
            display->markReversal(r.metade.texto());
            mostrarEstado();
            return;
        case T::Cancelada:
            return;
        case T::NadaAEstornar:
            ui::Dialogs::error(QStringLiteral("Erro"),
                               QStringLiteral("Atenção! Não foi possível localizar pesagens "
                                              "realizadas por esta Estação de Trabalho ou não foi "
                                              "realizada nenhuma pesagem."));
            return;
        case T::SemClassificacao:
            ui::Dialogs::error(QStringLiteral("Erro"),
                               QStringLiteral("Atenção! Não foi Localizado a Classificação de "
                                              "Pesagem!"));
            return;
        case T::Bloqueada:
        case T::BancoPerdido:
        case T::EmDuvida:
            ui::Dialogs::error(QStringLiteral("Erro"), TEstornoPesagem::descrever(r));
            return;
        case T::Falhou:
            break;
    }
    if (r.excecao) std::rethrow_exception(r.excecao);
}

void TF_PesagemAbateNovo::pararPesagem() {
    // The caption first: the station's stop signal finds weighing already stopped here.
    btnIniciarPesagem->setText(QString::fromUtf8(kIniciar));
    estacao->parar();
    if (ComPort->isOpen()) {
        ComPort->clear();
        ComPort->close();
    }
    pararTruTest();
    FecharDispositivo(ComPort);
    WindowFit::paintStartButton(pnlIniciar, btnIniciarPesagem, false);
}

// Deletes the TruTest decoder; safe to call when none exists.
void TF_PesagemAbateNovo::pararTruTest() {
    if (!oTruTest) return;
    delete oTruTest;
    oTruTest = nullptr;
}

void TF_PesagemAbateNovo::ExibirMensagem(bool erro, const QString& texto) {
    display->showMessage(erro, texto);
}

void TF_PesagemAbateNovo::AjustarSeparadores() {
    FormatSettings::setDecimalSeparator(u'.');
    FormatSettings::setThousandSeparator(u',');
}

void TF_PesagemAbateNovo::AtualizarProximaCarcaca() {
    estacao->atualizarFila(true);
}

// pesagem_atual is 1 when the half on the scale starts a new carcass and 0 otherwise.
void TF_PesagemAbateNovo::abrirCabecalho(const db::Value& idLote, int pesagemAtual) {
    Q_Cabecalho->close();
    Q_Cabecalho->paramByName(QStringLiteral("id_lote_abate")).setValue(idLote);
    Q_Cabecalho->paramByName(QStringLiteral("pesagem_atual")).setAsInteger(pesagemAtual);
    Q_Cabecalho->open();
}

void TF_PesagemAbateNovo::Q_ProxRegistroAbateAfterOpen() {
    cabecalhoEResumos(true);
}

// The queue's first half decides the lot. Only when the queue is empty does the weighed grid's
// current row decide it.
void TF_PesagemAbateNovo::cabecalhoEResumos(bool resumos) {
    const QString lote = QStringLiteral("ID_LOTE_ABATE");
    if (!Q_ProxRegistroAbate->isEmpty()) {
        const db::Value id = Q_ProxRegistroAbate->fieldByName(lote).value();
        if (resumos) AtualizarResumos(db::valueToDouble(id));
        // The half on the scale counts as one more weighing only when it starts a carcass: a
        // half B whose half A is recorded is already counted.
        const bool carcacaNova =
            Q_ProxRegistroAbate->fieldByName(QStringLiteral("ID_CARCACA_PESAGEM")).isNull();
        // Example: a half A with no carcass row yet gives 1; a half B whose half A is recorded
        // already has ID_CARCACA_PESAGEM and gives 0.
        abrirCabecalho(id, carcacaNova ? 1 : 0);
    } else if (Q_GridPrincipal->active() && !Q_GridPrincipal->isEmpty()) {
        const db::Value id = Q_GridPrincipal->fieldByName(lote).value();
        if (resumos) AtualizarResumos(db::valueToDouble(id));
        abrirCabecalho(id, 0);
    }
}

// The 0-based grid row goes to moveTo as row + 1.
void TF_PesagemAbateNovo::grdPrincipalDBTableView1CellClick(int row) {
    if (!Q_GridPrincipal->active() || row < 0 || row >= Q_GridPrincipal->recordCount()) return;
    Q_GridPrincipal->moveTo(row + 1);
    const db::Value id = Q_GridPrincipal->fieldByName(QStringLiteral("ID_LOTE_ABATE")).value();
    // A click changes the header only while the queue is empty, since the queue's lot takes
    // precedence.
    if (db::valueToString(id).isEmpty() || !Q_ProxRegistroAbate->isEmpty()) return;
    AtualizarResumos(db::valueToDouble(id));
    abrirCabecalho(id, 0);
}

void TF_PesagemAbateNovo::ReceberLeitura(const QString& leitura) {
    estacao->quadro(leitura);
}

// The weight display always follows the station's state.
void TF_PesagemAbateNovo::mostrarEstado() {
    display->show(estacao->estado(), estacao->ultimaLeitura());
    // The database part of the strip: a lock is the last recording's, until one succeeds.
    const WeighingStation::Estado e = estacao->estado();
    // A lock sets the database part to Error. A later recording clears it only while the database
    // watch does not report the connection unavailable, so the watch's own error stays.
    if (e == WeighingStation::Estado::BancoBloqueado)
        pnlStatus->set(StationStatus::Part::Database, StationStatus::Level::Error,
                       QStringLiteral("Banco de dados: bloqueado por outro programa — peso não "
                                      "gravado"));
    else if (e == WeighingStation::Estado::Gravada &&
             pnlStatus->level(StationStatus::Part::Database) == StationStatus::Level::Error &&
             !(databaseWatch && databaseWatch->unavailable()))
        pnlStatus->set(StationStatus::Part::Database, StationStatus::Level::Ok,
                       QStringLiteral("Banco de dados: conectado"));
}

// The newest lost half goes on top.
void TF_PesagemAbateNovo::naoGravada(const WeighingStation::MetadePerdida& m) {
    lstNaoGravadas->insertItem(0, m.texto());
    lstNaoGravadas->show();
}

void TF_PesagemAbateNovo::mostrarEstadoEnvio() {
    TRastreabilidadePesagem* rastro = estacao->rastreabilidade();
    ecotrace::OutboxSender* envio = rastro ? rastro->Envio() : nullptr;
    if (envio && pnlStatus) pnlStatus->setService(envio->status());
}

// ---- Summaries ----

void TF_PesagemAbateNovo::AtualizarResumos(double idLoteAbate) {
    // The lot id arrives as a double and goes back to an integer for the parameters.
    const qint64 lote = static_cast<qint64>(idLoteAbate);
    auto reabrir = [](db::Query* q, const char* parametro, const db::Value& v) {
        q->close();
        q->paramByName(QLatin1String(parametro)).setValue(v);
        q->open();
    };
    // Any failure stops the remaining reopenings at that point.
    try {
        reabrir(Q_TotalLote, "ID_LOTE_ABATE", lote);
        reabrir(Q_Tipificacao, "ID_LOTE_ABATE", lote);
        reabrir(Q_Classificacao, "ID_LOTE_ABATE", lote);
        // Day totals are created once, on first use, over the day query's database. The production
        // line comes from the lot's total row, or 0 when that row is missing.
        if (!totaisDia) totaisDia = std::make_unique<DayTotals>(Q_TotalDia->database());
        totaisDia->show(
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
    // Without a total row, the caption reads "Resumo do Lote  - ".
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

// Each panel is shown only when its company parameter is 1. The last visible panel in creation
// order, leaving out the totals, takes the spare width. Example: with Espécie and Destino shown,
// Destino stretches. With none shown, the trailing stretch item takes it.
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
        // count() - 1 is the stretch added after the totals panel in montarLayout.
        m_paineisLayout->setStretch(m_paineisLayout->count() - 1, m_esticado ? 0 : 1);
    } catch (const std::exception&) {
    }
}

// ---- Scale ----

void TF_PesagemAbateNovo::ConfigurarBalanca() {
    // The frame decoder is the station's capture, set up from the same parameters.
    if (parametroPeriferico.protocoloCapturaPeso == 2) {
        pararTruTest();
        oTruTest =
            new TTruTest(*serialStream, static_cast<qint16>(parametroPeriferico.TempoEspera));
    }
}

// "S" means a serial scale, configured from the terminal's PARAMETRO_BALANCA row; any other value
// means TCP. A missing row or field gives empty values to the setters.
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
            // Keeps the applied settings in the window's own fields.
            BaudRate = ComPort->baudRate();
            DataBits = ComPort->dataBits();
            StopBits = db::valueToDouble(coluna("BITS_PARADA"));
            Parity = db::valueToString(coluna("PARIDADE"));
            FlowControl = db::valueToString(coluna("CONTROLE_FLUXO"));
            // The port is opened only when the system lists it. The link is started either way.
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
        // The link is given "ip:port" as the target it reports.
        scaleLink->start(socketStream, QStringLiteral("%1:%2").arg(
                                           parametroPeriferico.balancaIP,
                                           QString::number(parametroPeriferico.balancaIpPorta)));
    }
}

// A missing row or field leaves its label blank.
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
