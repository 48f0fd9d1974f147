#pragma once

#include <QDate>
#include <QDateTime>
#include <QElapsedTimer>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QTimer>
#include <memory>
#include <optional>

#include "scale/parametrizacao_periferico.h"
#include "scale/scale_link.h"
#include "weighing/estorno_pesagem.h"
#include "weighing/half_capture.h"
#include "weighing/half_recorder.h"

class DayLists;
class DatabaseWatch;
class DayList;
class StationLease;
class StationSounds;
class StationStatus;
class TEtiquetasPesagem;
class TImprimeEtqClass;
class TRastreabilidadePesagem;
namespace db {
class Database;
class Query;
}  // namespace db
namespace audit {
class StationJournal;
}

// The weighing cycle of one station, apart from any window: the scale link's frames go through
// the capture to readings and stable halves, each half is recorded by the recorder, the lists of
// the day follow, and the station is always in one explicit state, logged at debug level and
// signalled. Waits are timers and states; nothing here runs a nested event loop, so no frame can
// overtake the half being recorded.
//
// Faults of the database while recording (locked, a half taken by another station, the
// connection gone) are one state and one log line each: weighing goes on, and every half that
// passed the scale unrecorded is listed (lot, sequence, half, weight, time) so that it can be
// weighed again. The recording's own refusals keep their operator dialogs.
class WeighingStation : public QObject {
    Q_OBJECT
  public:
    enum class Estado {
        Parada,                 // weighing not started
        AguardandoGanchoVazio,  // a weight is on the hook that was not taken: take it off first
        AguardandoMetade,       // armed, the hook is empty
        Assentando,             // a half is on the hook, not yet stable for the settling time
        Gravando,
        Gravada,    // kept while the recorded half hangs
        Estornada,  // kept until the next recording
        BalancaSemComunicacao,
        BancoIndisponivel,  // halves are not recorded
        BancoBloqueado,     // the last half was not recorded: another program holds the database
        Conflito,           // the last half was weighed by another station meanwhile
    };
    Q_ENUM(Estado)

    // A half that passed the scale without being recorded.
    struct MetadePerdida {
        QString lote;
        qint64 sequencia = 0;
        QString banda;
        double peso = 0;
        QDateTime quando;
        QString causa;
        QString texto() const;  // for the operator's list
    };

    // What the station needs of its surroundings, set when the window is shown.
    struct Config {
        QDate dataAbate;
        qint64 codigoEmpresa = 0;
        QString nomeTerminal;
        TParametrizacaoPeriferico parametros;
        double taraPadrao = 0;  // TARA_PESAGEM_CARCACA of the company
        double percentualDesconto = 0;
        bool descontoPadrao = false;
    };

    explicit WeighingStation(QObject* parent = nullptr);
    ~WeighingStation() override;

    void configurar(const Config& config);
    // The company's EcoTrace integration and label printing on the station's session (none
    // without one), set up when the window is created. Given back by encerrarServicos().
    void iniciarServicos(qint64 codigoEmpresa);
    void encerrarServicos();
    // The company's parameters (KORVA_PEC.PARAMETROS), read by the window when it is created.
    db::Query* parametrosEmpresa() const { return m_parametro; }
    TRastreabilidadePesagem* rastreabilidade() const { return m_rastro.get(); }
    TEtiquetasPesagem* etiquetas() const { return m_etiquetas.get(); }
    // Weight updates go to the EcoTrace backlog: integration on, no final-classification mode.
    bool integracaoPeso() const;
    const Config& config() const { return m_config; }
    // The session every statement of the station runs on (its lists are bound to it, whatever
    // its alias), handed over before configurar().
    void setSessao(db::Database& base);
    // The handed session; DatabaseError before one was handed or after it ended.
    db::Database& sessao() const;
    // The session's watch, reporting on this strip (none headless). Only a watched station (the
    // window's) leases its terminal name and records its label jobs.
    void vigiarBanco(StationStatus* faixa);

    void iniciar();
    void parar();
    bool pesando() const { return m_ativa; }
    Estado estado() const { return m_estado; }

    // One frame of the scale (without its start character), as the link delivers it.
    void quadro(const QString& quadro);

    // The queue and the lots brought up to date, the half on the scale read again (tare,
    // factor, minimum weight); `resumos`: the window refreshes its summaries too.
    void atualizarFila(bool resumos = true);
    // The weighed list opened for the day and every list brought up to date.
    void openWeighed();

    void setPausada(bool pausada) { m_pausada = pausada; }

    // The reversal of the newest weighing, in two steps around the operator's answer. First the
    // half it would take back, reading paused meanwhile (none: nothing weighed today).
    std::optional<TEstornoPesagem::MetadeEstornada> paraEstornar();
    // Then, when the operator confirmed, weighing stops and the half is reversed; in every case
    // the lists are read again and reading resumes. A cut-off commit is read back when the
    // database is back, and the operator is told which way it went.
    TEstornoPesagem::Resultado estornar(bool confirmado);

    // The newest recording is highlighted until the next refresh of the lists.
    bool acabouDeGravar() const { return m_acabouDeGravar; }
    void setAcabouDeGravar(bool v) { m_acabouDeGravar = v; }

    const QList<MetadePerdida>& perdidas() const { return m_perdidas; }
    std::optional<HalfCapture::Leitura> ultimaLeitura() const { return m_leitura; }
    double pesoMinimo() const { return m_capture.metade().pesoMinimo; }

    DayList* fila() const { return m_fila; }
    DayList* pesadas() const { return m_pesadas; }
    db::Query* lotes() const { return m_lotes; }
    ScaleLink* link() const { return m_link; }
    DayLists* listas() const { return m_listas.get(); }
    QTimer* timerFila() const { return m_timerFila; }
    DatabaseWatch* vigia() const { return m_vigia; }
    // The station's weighing journal (none when it could not be set up in the database).
    audit::StationJournal* diario() const { return m_diario.get(); }
    StationSounds* sons() const { return m_sons; }

    // The state's name in the technician's log.
    static QString nome(Estado estado);

  signals:
    void estadoMudou(WeighingStation::Estado estado);
    void leitura(const HalfCapture::Leitura& leitura);
    // The message band: the Part's progress and refusal texts.
    void mensagem(bool erro, const QString& texto);
    void listasMudaram(bool resumos);
    void metadePerdida(const WeighingStation::MetadePerdida& metade);
    void gravada(const HalfRecorder::Resultado& resultado);

  private:
    void setEstado(Estado e);
    void estornada();
    void fecharEstorno();
    void conferirEstorno();
    // The terminal name leased to this station; false (the operator told) when a live station
    // holds it.
    bool tomarTerminal();
    // Halves of this station and day recorded without a label job: printed, or listed for the
    // operator and the log where they cannot be.
    void etiquetasPendentes();
    bool imprimeEtiquetas() const;
    // The label job of a half written after its print; its failure is logged, never shown.
    void etiquetaImpressa(const db::Value& idCarcaca, int banda);
    void abrirDiario();
    void mostrarIdentificacao();
    void selarDiario();
    void estadoPelaLeitura(const HalfCapture::Leitura& l);
    void tomarMetade();
    void tratarResultado(const MetadeDaFila& metade, const HalfRecorder::Resultado& r);
    void perdida(const MetadeDaFila& metade, double peso, const QString& causa);
    HalfCapture::Metade carregarMetade(const MetadeDaFila& m);
    void falhaDeGravacao(const QString& texto);
    void erroDeLeitura(const std::exception& e);
    bool tratarErroBanco(const std::exception& e);
    void tickFila();
    void assentar();
    std::optional<MetadeDaFila> primeiraDaFila() const;

    Config m_config;
    HalfCapture m_capture;
    db::Query* m_parametro = nullptr;
    // Destroyed in reverse order: the reversal and the labels refer to the services above them.
    std::unique_ptr<TRastreabilidadePesagem> m_rastro;
    std::unique_ptr<TImprimeEtqClass> m_impressao;
    std::unique_ptr<TEtiquetasPesagem> m_etiquetas;
    std::optional<TEstornoPesagem::MetadeEstornada> m_paraEstornar;
    std::optional<TEstornoPesagem::MetadeEstornada> m_estornoEmDuvida;
    std::unique_ptr<audit::StationJournal> m_diario;
    ScaleLink* m_link = nullptr;
    DayList* m_fila = nullptr;
    DayList* m_pesadas = nullptr;
    db::Query* m_lotes = nullptr;
    std::unique_ptr<DayLists> m_listas;
    DatabaseWatch* m_vigia = nullptr;
    // The session handed over; at the library's exit it may end before the station.
    QPointer<db::Database> m_sessao;
    StationLease* m_terminal = nullptr;
    StationStatus* m_faixa = nullptr;
    StationSounds* m_sons = nullptr;
    QTimer* m_timerFila = nullptr;
    QTimer m_assentar;
    QElapsedTimer m_relogio;
    Estado m_estado = Estado::Parada;
    bool m_ativa = false;
    bool m_balancaCalada = false;
    bool m_gravando = false;
    bool m_pausada = false;
    bool m_acabouDeGravar = false;
    bool m_estornada = false;
    std::optional<HalfCapture::Leitura> m_leitura;
    QList<MetadePerdida> m_perdidas;
    QString m_ultimaCausa;
};
