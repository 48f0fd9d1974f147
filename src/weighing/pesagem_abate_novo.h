#pragma once

#include <QDate>
#include <QStringList>
#include <memory>

#include "platform/db/value.h"
#include "platform/ui/single_form5.h"
#include "scale/parametrizacao_periferico.h"
#include "weighing/estorno_pesagem.h"
#include "weighing/weighing_station.h"

class QFrame;
class QHBoxLayout;
class QCloseEvent;
class QLabel;
class QListWidget;
class QTableView;
class QTimer;
class QToolButton;

class TTruTest;
class DayTotals;
class StationStatus;
class DatabaseWatch;
class ScaleLink;
class WeightDisplay;
class WindowFit;
class StationSounds;

namespace db {
class Database;
class Query;
}  // namespace db
namespace ui {
class DataSetModel;
}
namespace devices {
class ByteStream;
class SerialPort;
class TcpClientSocket;
}  // namespace devices

// The operator's window at the carcass scale. It holds the layout, the grids and the summaries
// and shows the weighing station's state; the weighing cycle itself (capture, recording, the
// lists of the day, the reversal, the EcoTrace backlog and the labels) is the station's
// (WeighingStation), which knows nothing of this window. The window asks the operator and shows.
class TF_PesagemAbateNovo : public TF_Single_Form5 {
    Q_OBJECT
  public:
    explicit TF_PesagemAbateNovo(QWidget* parent = nullptr);
    ~TF_PesagemAbateNovo() override;

    WeighingStation& estacaoDePesagem() const { return *estacao; }

  protected:
    void closeEvent(QCloseEvent* event) override;

  private:
    // Reads the widgets and datasets in the tests and the benchmark (tests/weighing).
    friend class JanelaPesagemTeste;

    // Toolbar.
    QFrame* pnlIniciar = nullptr;
    QToolButton* btnIniciarPesagem = nullptr;
    QToolButton* btnEstornar = nullptr;
    QWidget* Separador1 = nullptr;

    // Header, bound to Q_Cabecalho.
    QFrame* pnlCabecalho = nullptr;
    QLabel* txtPecuarista = nullptr;
    QLabel* txtOrdemCompra = nullptr;
    QLabel* txtDataAbate = nullptr;
    QLabel* txtLote = nullptr;
    QLabel* txtPesagem = nullptr;

    // Status strip: the scale, the EcoTrace service and the plant database, always in view.
    StationStatus* pnlStatus = nullptr;
    // The plant database going away and coming back (the station's).
    DatabaseWatch* databaseWatch = nullptr;

    // Columns.
    QFrame* pnlClassificadas = nullptr;
    QTableView* grdClassificadas = nullptr;
    QFrame* pnlMensagem = nullptr;
    QLabel* lblMensagem = nullptr;
    QFrame* pnlPeso = nullptr;
    QLabel* lblPesoLiquido = nullptr;
    QLabel* lblSituacaoPeso = nullptr;  // the station's state in one large word
    QLabel* lblTara = nullptr;
    QListWidget* lstNaoGravadas = nullptr;  // halves that passed the scale unrecorded
    QFrame* pnlPesadas = nullptr;
    QTableView* grdPrincipal = nullptr;

    // Summaries.
    QFrame* Panel10 = nullptr;
    QLabel* lblResumo = nullptr;
    QFrame* pnlClassificacao = nullptr;
    QFrame* pnlEspecie = nullptr;
    QFrame* pnlNomenclatura = nullptr;
    QFrame* pnlResumo = nullptr;
    QFrame* pnlTipificacao = nullptr;
    QFrame* pnlSexo = nullptr;
    QFrame* pnlResumoDia = nullptr;

    // Datasets on the session handed to the station (bound in FormCreate); the company's
    // parameters and the lists are the station's.
    db::Query* Q_Parametro = nullptr;
    db::Query* Q_Parametro_Balanca = nullptr;
    db::Query* Q_ProxRegistroAbate = nullptr;
    db::Query* Q_LoteAbate = nullptr;
    db::Query* Q_GridPrincipal = nullptr;
    db::Query* Q_Cabecalho = nullptr;
    db::Query* Q_TotalLote = nullptr;
    db::Query* Q_TotalDia = nullptr;
    db::Query* Q_Tipificacao = nullptr;
    db::Query* Q_Classificacao = nullptr;
    db::Query* Q_Media = nullptr;
    db::Query* Q_MediaSexo = nullptr;
    db::Query* Q_Nomenclatura = nullptr;

    // The weighing cycle: scale link, capture, recorder, the lists of the day (the queue
    // Q_ProxRegistroAbate, the weighed halves Q_GridPrincipal and the lots Q_LoteAbate).
    WeighingStation* estacao = nullptr;
    // The day panel's totals, kept lot by lot.
    std::unique_ptr<DayTotals> totaisDia;

    ui::DataSetModel* DS_ProxRegistroAbate = nullptr;
    ui::DataSetModel* DS_GridPrincipal = nullptr;

    // Scale connection: the serial port and the TCP client of the station's scale.
    devices::SerialPort* ComPort = nullptr;
    devices::TcpClientSocket* ssClientBalanca = nullptr;
    // The two as the scale link and the Tru-Test reader read and write them.
    devices::ByteStream* serialStream = nullptr;
    devices::ByteStream* socketStream = nullptr;
    // Watches whichever of the two is in use: frames, silence, loss and reconnection (the
    // station's).
    ScaleLink* scaleLink = nullptr;
    WeightDisplay* display = nullptr;
    WindowFit* fit = nullptr;
    StationSounds* sounds = nullptr;  // the station's
    TParametrizacaoPeriferico parametroPeriferico;
    TTruTest* oTruTest = nullptr;
    // Serial settings last applied by ConectarBalanca.
    int BaudRate = 9600;
    int DataBits = 8;
    double StopBits = 1;
    QString Parity;
    QString FlowControl;

    QTimer* TimerProximaSequencia = nullptr;  // the station's queue refresh

    QDate vDataAbate;
    qint64 vCodigoEmpresa = 0;
    QString vNomeTerminal;

    void FormCreate() override;
    void FormShow() override;
    void FormDestroy() override;
    void B_SairClick() override;

    void ExibirMensagem(bool erro, const QString& texto);
    void AjustarSeparadores();

    // Lifecycle and queue.
    void btnIniciarPesagemClick();
    bool FormCloseQuery();
    // The reversal: the operator asked, the station's outcome shown.
    void btnEstornarClick();
    void mostrarEstorno(const TEstornoPesagem::Resultado& r);
    void AtualizarProximaCarcaca();
    void Q_ProxRegistroAbateAfterOpen();
    void grdPrincipalDBTableView1CellClick(int row);
    bool pesando() const;  // the start button reads "&Parar Pesagem"

    // One frame of the scale, as the scale link hands it on: the station's.
    void ReceberLeitura(const QString& leitura);

    // The EcoTrace sender's state in the status strip.
    void mostrarEstadoEnvio();

    // Summaries.
    void AtualizarResumos(double idLoteAbate);
    void ConfigurarPaineisResumo();

    // Scale.
    void ConfigurarBalanca();
    void ConectarBalanca();

    // Summary panels' grids, in the strip's order, and the day panel's.
    QList<QFrame*> paineisResumo() const;
    QFrame* painelEsticado() const { return m_esticado; }

    void montarLayout();
    void criarDatasets();
    QFrame* painelResumo(const char* name, const QString& title, db::Query* dados,
                         const QList<QStringList>& colunas);
    void atualizarCabecalho();
    void cabecalhoEResumos(bool resumos);
    void abrirCabecalho(const db::Value& idLote, int pesagemAtual);
    void pararPesagem();
    void pararTruTest();
    // What the station says, shown: its state, a reading, a half not recorded.
    void mostrarEstado();
    void naoGravada(const WeighingStation::MetadePerdida& m);

    QFrame* m_esticado = nullptr;
    QHBoxLayout* m_paineisLayout = nullptr;
};
