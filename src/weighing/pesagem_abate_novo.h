#pragma once

#include <QDate>
#include <QStringList>
#include <memory>

#include "platform/db/value.h"
#include "platform/ui/single_form5.h"
#include "scale/balanca.h"
#include "scale/parametrizacao_periferico.h"
#include "weighing/fator_pesagem.h"

class QFrame;
class QHBoxLayout;
class QCloseEvent;
class QLabel;
class QTableView;
class QTimer;
class QToolButton;

class TTruTest;
class TImprimeEtqClass;
class TRastreabilidadePesagem;
class TEtiquetasPesagem;
class TEstornoPesagem;
class DayLists;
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

// The operator's station at the carcass scale. This class holds the layout, the datasets, the
// state fields and the creation and show steps; the weighing behaviour lives in plain classes
// beside it that work on these members.
class TF_PesagemAbateNovo : public TF_Single_Form5 {
    Q_OBJECT
  public:
    explicit TF_PesagemAbateNovo(QWidget* parent = nullptr);
    ~TF_PesagemAbateNovo() override;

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
    // The plant database going away and coming back (created with the hooks in FormCreate).
    DatabaseWatch* databaseWatch = nullptr;

    // Columns.
    QFrame* pnlClassificadas = nullptr;
    QTableView* grdClassificadas = nullptr;
    QFrame* pnlMensagem = nullptr;
    QLabel* lblMensagem = nullptr;
    QFrame* pnlPeso = nullptr;
    QLabel* lblPesoLiquido = nullptr;
    QLabel* lblSituacaoPeso = nullptr;  // "SEM LEITURA", "ESTORNADO" under a weight not confirmed
    QLabel* lblTara = nullptr;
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

    // Datasets on "Data_Base".
    db::Query* Q_Parametro = nullptr;
    db::Query* Q_Parametro_Balanca = nullptr;
    db::Query* Q_ProxRegistroAbate = nullptr;
    db::Query* Q_LoteAbate = nullptr;
    db::Query* Q_GridPrincipal = nullptr;
    db::Query* Q_GravaPesagem = nullptr;
    db::Query* Q_TotalCarcaca = nullptr;
    db::Query* Q_ClassifPeso = nullptr;
    db::Query* qryTaraGrupoEspecie = nullptr;
    db::Query* Q_UltimoPeso = nullptr;
    db::Query* Q_Cabecalho = nullptr;
    db::Query* Q_TotalLote = nullptr;
    db::Query* Q_TotalDia = nullptr;
    db::Query* Q_Tipificacao = nullptr;
    db::Query* Q_Classificacao = nullptr;
    db::Query* Q_Media = nullptr;
    db::Query* Q_MediaSexo = nullptr;
    db::Query* Q_Nomenclatura = nullptr;
    db::Query* Q_LogBalanca = nullptr;

    // The queue, the weighed list and the open lots, kept up to date in place.
    std::unique_ptr<DayLists> listas;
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
    // Watches whichever of the two is in use: frames, silence, loss and reconnection.
    ScaleLink* scaleLink = nullptr;
    WeightDisplay* display = nullptr;
    WindowFit* fit = nullptr;
    StationSounds* sounds = nullptr;
    TParametrizacaoPeriferico parametroPeriferico;
    TBalanca objBalanca;
    TTruTest* oTruTest = nullptr;
    // Serial settings last applied by ConectarBalanca.
    int BaudRate = 9600;
    int DataBits = 8;
    double StopBits = 1;
    QString Parity;
    QString FlowControl;

    QTimer* TimerProximaSequencia = nullptr;

    // State fields.
    QDate vDataAbate;
    qint64 vCodigoEmpresa = 0;
    QString vNomeTerminal;
    bool pausa_leitura = true;
    bool Nova_Pesagem = false;
    bool vConfirmouPesagem = false;
    int vIgnorarInteracoesBufferBalanca = 5;
    QString tipo_fator = QStringLiteral("K");
    int fator = 0;
    double k = 0;
    double fator_macho = 0;
    double fator_femea = 0;
    double fator_gravar = 0;
    double vTara = 0;
    double PesoMinimo = 10;
    double Peso_Gravar = 0;
    bool m_logGravado = false;  // the scale log went in with the last recording
    QStringList stringbalanca;
    QStringList stringbalancaLog;

    // Hooks: EcoTrace weight updates and cancellations, label printing, reversal.
    std::unique_ptr<TRastreabilidadePesagem> oRastreabilidade;
    std::unique_ptr<TImprimeEtqClass> vImpressaoEtq;
    std::unique_ptr<TEtiquetasPesagem> etiquetas;
    std::unique_ptr<TEstornoPesagem> estorno;

    void FormCreate() override;
    void FormShow() override;
    void FormDestroy() override;
    void B_SairClick() override;

    void ExibirMensagem(bool erro, const QString& texto);
    void AjustarSeparadores();
    void TimerProximaSequenciaTimer();

    // Lifecycle and queue.
    void btnIniciarPesagemClick();
    bool FormCloseQuery();
    void AtualizarProximaCarcaca();
    void Q_ProxRegistroAbateAfterOpen();
    void grdPrincipalDBTableView1CellClick(int row);
    void CarregarFatorTara();
    db::Value BuscarParametroPesagem(const QString& coluna);
    bool pesando() const;  // the start button reads "&Parar Pesagem"

    // Weight capture.
    void ReceberLeitura(const QString& leitura);
    void AcumularLeitura(const QString& leitura);
    void ProcessarLeitura(const QString& leitura);
    double AplicarFator(double peso);
    double ArredondarPesoIntervalo(int decimais, int intervalo, double peso);

    // Recording.
    void GravarPesagem();
    void Q_GravaPesagemAfterInsert();
    void Q_GravaPesagemAfterPost();
    // The EcoTrace integration sends weight updates (integration on, no final-classification
    // mode); the sender's state in the status strip.
    bool integracaoPeso() const;
    void mostrarEstadoEnvio();
    void SinalizarSucesso();
    void SinalizarErro();

    // Summaries.
    void AtualizarResumos(double idLoteAbate);
    void ConfigurarPaineisResumo();

    // Scale.
    void ConfigurarBalanca();
    void ConectarBalanca();
    void GravarLogBalanca(const QStringList& linhas, double idCarcacaPesagem, int banda);
    // One frame from the scale link, under the capture rules of its transport.
    void LeituraBalanca(const QString& leitura);
    void BalancaReconectada();

    // Summary panels' grids, in the strip's order, and the day panel's.
    QList<QFrame*> paineisResumo() const;
    QFrame* painelEsticado() const { return m_esticado; }

  protected:
    void closeEvent(QCloseEvent* event) override;

  private:
    void montarLayout();
    void criarDatasets();
    QFrame* painelResumo(const char* name, const QString& title, db::Query* dados,
                         const QList<QStringList>& colunas);
    void atualizarCabecalho();
    // The queue brought up to date, the current lot and the minimum weight; the summaries too
    // unless only the half to record is wanted.
    void atualizarFila(bool resumos);
    void cabecalhoEResumos(bool resumos);
    void atualizarListas();  // after a recording: every list and the lot in view
    void abrirCabecalho(const db::Value& idLote, int pesagemAtual);
    void pararPesagem();
    void pararTruTest();
    void criarVigiaBanco(db::Database& principal);
    bool bancoIndisponivel() const;
    void esperar(int ms);
    FatorPesagem fatores() const;

    QFrame* m_esticado = nullptr;
    QHBoxLayout* m_paineisLayout = nullptr;
    bool m_gravando = false;
    bool m_pesoDaBalanca = false;  // the weight on screen came from the scale link's frames
};

// The most recently created weighing window.
extern TF_PesagemAbateNovo* F_PesagemAbateNovo;
