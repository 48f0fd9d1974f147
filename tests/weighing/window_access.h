/*
 * Gives the tests and the benchmark one object through which to read and drive the weighing
 * window. Each field is a reference bound at construction to the window's member of the same name,
 * and each method forwards straight to the window's handler. Because the pointer fields are
 * references to the window's own pointer members, a pointer the window replaces later is seen
 * through them, never a stale copy. The object keeps no state of its own and is valid only while
 * the window it was built from lives.
 */
#pragma once

#include <QLabel>
#include <QListWidget>
#include <QToolButton>

#include "weighing/pesagem_abate_novo.h"

// What the tests and the benchmark read and press of the weighing window: its widgets, its
// datasets and its event handlers, which are private to it.
class JanelaPesagemTeste {
  public:
    // Binding reads no member's value, so the accessor may be built at any moment; what a field
    // shows is whatever the window holds when it is read.
    explicit JanelaPesagemTeste(TF_PesagemAbateNovo& w)
        : w(w),
          estacao(w.estacao),
          pnlIniciar(w.pnlIniciar),
          btnIniciarPesagem(w.btnIniciarPesagem),
          btnEstornar(w.btnEstornar),
          txtLote(w.txtLote),
          txtPesagem(w.txtPesagem),
          pnlStatus(w.pnlStatus),
          databaseWatch(w.databaseWatch),
          lblMensagem(w.lblMensagem),
          pnlPeso(w.pnlPeso),
          lblPesoLiquido(w.lblPesoLiquido),
          lblSituacaoPeso(w.lblSituacaoPeso),
          lstNaoGravadas(w.lstNaoGravadas),
          lblResumo(w.lblResumo),
          pnlResumo(w.pnlResumo),
          pnlResumoDia(w.pnlResumoDia),
          Q_Parametro(w.Q_Parametro),
          Q_ProxRegistroAbate(w.Q_ProxRegistroAbate),
          Q_LoteAbate(w.Q_LoteAbate),
          Q_GridPrincipal(w.Q_GridPrincipal),
          Q_Cabecalho(w.Q_Cabecalho),
          Q_TotalLote(w.Q_TotalLote),
          Q_TotalDia(w.Q_TotalDia),
          Q_Tipificacao(w.Q_Tipificacao),
          Q_Classificacao(w.Q_Classificacao),
          Q_Media(w.Q_Media),
          Q_MediaSexo(w.Q_MediaSexo),
          Q_Nomenclatura(w.Q_Nomenclatura),
          totaisDia(w.totaisDia),
          DS_ProxRegistroAbate(w.DS_ProxRegistroAbate),
          ComPort(w.ComPort),
          scaleLink(w.scaleLink),
          display(w.display),
          sounds(w.sounds),
          parametroPeriferico(w.parametroPeriferico),
          TimerProximaSequencia(w.TimerProximaSequencia),
          vDataAbate(w.vDataAbate) {}

    // Each forwarder runs the window's handler on the window itself, with the same effects on its
    // widgets, datasets and station as the real event.
    void btnIniciarPesagemClick() { w.btnIniciarPesagemClick(); }
    void AtualizarProximaCarcaca() { w.AtualizarProximaCarcaca(); }
    void AtualizarResumos(double idLoteAbate) { w.AtualizarResumos(idLoteAbate); }
    void ReceberLeitura(const QString& leitura) { w.ReceberLeitura(leitura); }
    void ExibirMensagem(bool erro, const QString& texto) { w.ExibirMensagem(erro, texto); }
    void grdPrincipalDBTableView1CellClick(int row) { w.grdPrincipalDBTableView1CellClick(row); }
    bool pesando() const { return w.pesando(); }
    QList<QFrame*> paineisResumo() const { return w.paineisResumo(); }
    QFrame* painelEsticado() const { return w.painelEsticado(); }

    // The window itself, for anything not mirrored by a field below.
    TF_PesagemAbateNovo& w;
    WeighingStation*& estacao;
    QFrame*& pnlIniciar;
    QToolButton*& btnIniciarPesagem;
    QToolButton*& btnEstornar;
    QLabel*& txtLote;
    QLabel*& txtPesagem;
    StationStatus*& pnlStatus;
    DatabaseWatch*& databaseWatch;
    QLabel*& lblMensagem;
    QFrame*& pnlPeso;
    QLabel*& lblPesoLiquido;
    QLabel*& lblSituacaoPeso;
    QListWidget*& lstNaoGravadas;
    QLabel*& lblResumo;
    QFrame*& pnlResumo;
    QFrame*& pnlResumoDia;
    db::Query*& Q_Parametro;
    db::Query*& Q_ProxRegistroAbate;
    db::Query*& Q_LoteAbate;
    db::Query*& Q_GridPrincipal;
    db::Query*& Q_Cabecalho;
    db::Query*& Q_TotalLote;
    db::Query*& Q_TotalDia;
    db::Query*& Q_Tipificacao;
    db::Query*& Q_Classificacao;
    db::Query*& Q_Media;
    db::Query*& Q_MediaSexo;
    db::Query*& Q_Nomenclatura;
    // A reference to the window's owning pointer, so a reset by the window is seen here; ownership
    // stays with the window.
    std::unique_ptr<DayTotals>& totaisDia;
    ui::DataSetModel*& DS_ProxRegistroAbate;
    devices::SerialPort*& ComPort;
    ScaleLink*& scaleLink;
    WeightDisplay*& display;
    StationSounds*& sounds;
    // Bound to a value member, so a write through this field changes the window's own settings.
    TParametrizacaoPeriferico& parametroPeriferico;
    QTimer*& TimerProximaSequencia;
    // Likewise bound to the window's own date, not a copy of it.
    QDate& vDataAbate;
};

// Returns a fresh accessor by value; it holds only references, so tests call ver(w) at each use
// instead of keeping one.
inline JanelaPesagemTeste ver(TF_PesagemAbateNovo& w) {
    return JanelaPesagemTeste(w);
}
