/*
 * Runs one weighing station. Frames from ScaleLink go into HalfCapture through quadro() and
 * assentar(), and estadoPelaLeitura() turns each reading into an Estado. A half that is ready goes
 * to tomarMetade(), which reloads the queue, records through HalfRecorder and hands the result to
 * tratarResultado(). That step prints labels, updates lists, and reports losses and database
 * states. setSessao() must come before anything that uses sessao(). vigiarBanco() installs the
 * DatabaseWatch, whose hooks resume weighing, read back in-doubt commits and list lost halves;
 * without it the terminal lease and the label records are skipped. Reversals go through
 * paraEstornar() and then estornar(), which always ends in fecharEstorno().
 */
#include "weighing/weighing_station.h"

#include <utility>

#include "audit/software_id.h"
#include "audit/weighing_journal.h"
#include "labels/imprime_etq_class.h"
#include "platform/db/database.h"
#include "platform/db/database_errors.h"
#include "platform/db/query.h"
#include "platform/errors.h"
#include "platform/log.h"
#include "platform/ui/application.h"
#include "platform/ui/dialogs.h"
#include "traceability/half_name.h"
#include "weighing/database_watch.h"
#include "weighing/day_lists.h"
#include "weighing/estorno_pesagem.h"
#include "weighing/etiquetas_pesagem.h"
#include "weighing/label_job_record.h"
#include "weighing/pesagem_sql.h"
#include "weighing/rastreabilidade_pesagem.h"
#include "weighing/station_lease.h"
#include "weighing/station_sounds.h"
#include "weighing/station_status.h"

namespace {

// The prefix of every recording-failure dialog in falhaDeGravacao(); the cause is appended after
// the carriage return.
const char* const kErroGravar = "Atenção! Problemas ao registrar peso desta carcaça!\r";

// The DayList is parented to dono, which owns and deletes it.
DayList* lista(QObject* dono, const char* nome, const QStringList& sql) {
    auto* q = new DayList(dono);
    q->setObjectName(QLatin1String(nome));
    q->setSql(sql);
    // Where the plant database keeps no change log the lists are read in full on every update;
    // when the database has not changed since, the rows already read are taken again.
    q->setReuseUnchangedResult(true);
    return q;
}

}  // namespace

QString WeighingStation::MetadePerdida::texto() const {
    // Gives "hh:mm:ss  name (cause)", with the half's name built from lot, sequence, side and
    // weight.
    return QStringLiteral("%1  %2 (%3)")
        .arg(quando.toString(QStringLiteral("hh:mm:ss")), halfName(lote, sequencia, banda, peso),
             causa);
}

WeighingStation::WeighingStation(QObject* parent) : QObject(parent) {
    // The monotonic clock whose elapsed milliseconds HalfCapture uses to time settling.
    m_relogio.start();
    m_fila = lista(this, "Q_ProxRegistroAbate", pesagem_sql::proxRegistroAbate());
    m_pesadas = lista(this, "Q_GridPrincipal", pesagem_sql::gridPrincipal());
    m_lotes = new db::Query(this);
    m_lotes->setObjectName(QStringLiteral("Q_LoteAbate"));
    m_lotes->setSql(pesagem_sql::loteAbate());
    m_lotes->setReuseUnchangedResult(true);
    m_listas = std::make_unique<DayLists>(m_fila, m_pesadas, m_lotes);
    m_parametro = new db::Query(this);
    m_parametro->setObjectName(QStringLiteral("Q_Parametro"));
    // LEFT JOIN with NVL: a company whose label layout row is missing still gets its parameters,
    // with LAYOUT_ATIVO 0.
    m_parametro->setSql({QStringLiteral("SELECT P.*, NVL(L.ATIVO, 0) LAYOUT_ATIVO"),
                         QStringLiteral("  FROM KORVA_PEC.PARAMETROS P"),
                         QStringLiteral("  LEFT JOIN KORVA_VEN.LAYOUT_EXP L"),
                         QStringLiteral("    ON L.ID_LAYOUT_EXP = P.LAYOUT_ETIQUETA_CLASSIFICACAO"),
                         QStringLiteral(" WHERE P.CODIGO_EMPRESA = :codigo_empresa")});

    m_sons = new StationSounds(this);
    m_link = new ScaleLink(this);
    m_link->setObjectName(QStringLiteral("scaleLink"));
    // The link hands raw received text to the capture to assemble frames. The second callback lets
    // it discard a partial frame the capture holds.
    m_link->setFramer([this](const QString& t) { return m_capture.montar(t); },
                      [this] { m_capture.descartarParcial(); });
    connect(m_link, &ScaleLink::frame, this,
            [this](const QString& q) { ui::guarded(this, [&] { quadro(q); }); });
    connect(m_link, &ScaleLink::reconnected, this, [this] {
        // After a loss the hook must be seen empty again, as after any weighing.
        m_capture.desarmar();
        qCInfo(lcWeighing) << "scale back; waiting for the hook to empty before the next half";
    });
    connect(m_link, &ScaleLink::statusChanged, this, [this](ScaleLink::State s, const QString&) {
        // The moment frames stop the weight on screen is no longer the scale's; the link's
        // later texts (age, next attempt) change nothing here.
        const bool calada = s == ScaleLink::State::Silent || s == ScaleLink::State::Lost;
        // exchange keeps the latest silence flag. Only the change from speaking to silent, and
        // only while weighing, clears the shown reading; Silent followed by Lost acts once.
        const bool antes = std::exchange(m_balancaCalada, calada);
        if (!pesando() || !calada || antes) return;
        m_leitura.reset();
        setEstado(Estado::BalancaSemComunicacao);
    });

    m_timerFila = new QTimer(this);
    m_timerFila->setObjectName(QStringLiteral("TimerProximaSequencia"));
    // The queue and lists are read again every 20 s through tickFila(). Recording stops this timer
    // and each outcome restarts it.
    m_timerFila->setInterval(20000);
    connect(m_timerFila, &QTimer::timeout, this,
            [this] { ui::guarded(this, [&] { tickFila(); }); });
    m_timerFila->start();
    // Single-shot and precise: it fires when the capture's remaining settle time has run out, even
    // if no new frame arrives.
    m_assentar.setSingleShot(true);
    m_assentar.setTimerType(Qt::PreciseTimer);
    connect(&m_assentar, &QTimer::timeout, this,
            [this] { ui::guarded(this, [&] { assentar(); }); });
}

WeighingStation::~WeighingStation() {
    // Services go first, since the label objects refer to the printer object.
    encerrarServicos();
    // A window closed while weighing still leaves its journal sealed; a run already sealed (when
    // weighing stopped, after a reversal) has nothing left, and at the library's exit the
    // session may be gone before the window.
    if (!m_diario || !m_diario->unsealed()) return;
    if (m_sessao)
        selarDiario();
    else
        qCWarning(lcWeighing) << "weighing journal not sealed: the session ended before the window";
}

void WeighingStation::selarDiario() {
    if (!m_diario) return;
    try {
        m_diario->endRun(sessao());
    } catch (const std::exception& e) {
        qCWarning(lcWeighing).noquote() << "weighing journal not sealed:" << errorText(e);
    }
}

void WeighingStation::configurar(const Config& config) {
    m_config = config;
    m_capture.configurar(config.parametros);
    abrirDiario();
}

db::Database& WeighingStation::sessao() const {
    // Every database call depends on setSessao() having run first.
    if (!m_sessao) throw DatabaseError(QStringLiteral("The weighing station has no session"));
    return *m_sessao;
}

void WeighingStation::iniciarServicos(qint64 codigoEmpresa) {
    // Any earlier services are dropped, so calling this again for another company starts clean.
    encerrarServicos();
    m_rastro = std::make_unique<TRastreabilidadePesagem>(sessao(), codigoEmpresa);
    // The lambdas read m_lotes and m_config when called, so a later configurar() is seen without
    // rebuilding the services.
    m_rastro->LoteAtual = [this] { return TRastreabilidadePesagem::LoteDe(*m_lotes); };
    m_rastro->DataAbate = [this] { return m_config.dataAbate; };
    m_rastro->IniciarRastreabilidade();
    m_impressao = std::make_unique<TImprimeEtqClass>(sessao());
    m_etiquetas = std::make_unique<TEtiquetasPesagem>(
        *m_impressao,
        TEtiquetasPesagem::Contexto{[this] { return static_cast<db::DataSet*>(m_parametro); },
                                    [this] { return m_config.parametros.portaImpressora1; },
                                    [this] { return m_config.parametros.portaImpressora2; },
                                    [this] { return m_config.nomeTerminal; },
                                    [this] { return m_config.dataAbate; }});
}

void WeighingStation::encerrarServicos() {
    // Labels go before the printer object they were built on.
    m_etiquetas.reset();
    m_impressao.reset();
    m_rastro.reset();
}

bool WeighingStation::integracaoPeso() const {
    // A closed or empty parameter query gives mode 0 to IntegracaoPesoAtiva().
    const bool parametros = m_parametro->active() && !m_parametro->isEmpty();
    return m_rastro &&
           m_rastro->IntegracaoPesoAtiva(
               parametros ? m_parametro->fieldByName(QStringLiteral("MODO_CLASSIFICACAO_FINAL"))
                                .asInteger()
                          : 0);
}

void WeighingStation::abrirDiario() {
    // The journal beside the plant's tables, created for a database made before it; a station
    // whose database refuses it still weighs, and the technician's log says why.
    if (m_diario && m_diario->station() == m_config.nomeTerminal) return;
    m_diario.reset();
    try {
        audit::WeighingJournal::ensureTables(sessao());
        m_diario =
            std::make_unique<audit::StationJournal>(m_config.nomeTerminal, m_config.nomeTerminal,
                                                    audit::StationJournal::sealEverySetting());
        m_diario->linkParameterEvents(sessao());
    } catch (const std::exception& e) {
        qCWarning(lcWeighing).noquote() << "weighing journal unavailable:" << errorText(e);
    }
    mostrarIdentificacao();
}

// The software's identification and the parameter event counter on the strip.
void WeighingStation::mostrarIdentificacao() {
    // No strip yet: vigiarBanco() has not been called.
    if (!m_faixa) return;
    qint64 eventos = -1;
    try {
        if (m_diario) eventos = audit::WeighingJournal::eventCount(sessao());
    } catch (const std::exception&) {
        // Shown as unknown; the database watch tells of the database itself.
    }
    const audit::SoftwareId& id = audit::SoftwareId::current();
    m_faixa->setIdentification(id.version, id.hex(), eventos);
}

void WeighingStation::setSessao(db::Database& base) {
    m_sessao = &base;
    // The four queries follow the session, so a new session reads the lists from there.
    for (db::Query* q : {static_cast<db::Query*>(m_fila), static_cast<db::Query*>(m_pesadas),
                         m_lotes, m_parametro})
        q->setDatabase(base);
}

void WeighingStation::vigiarBanco(StationStatus* faixa) {
    m_faixa = faixa;
    mostrarIdentificacao();
    // A previous watch is replaced. The new one gets the same strip and fresh hooks.
    delete m_vigia;
    DatabaseWatch::Hooks ganchos;
    ganchos.paused = [this] {
        // Called from under the failed statement: say so, but run nothing here.
        if (pesando()) setEstado(Estado::BancoIndisponivel);
    };
    ganchos.resumed = [this] {
        // A reversal in doubt is read back on every resume, even when weighing is stopped.
        conferirEstorno();
        if (!pesando()) return;
        // The lease may have run out meanwhile, and a half read back as recorded has no label.
        if (!tomarTerminal()) return;
        etiquetasPendentes();
        atualizarFila();
        setEstado(Estado::AguardandoGanchoVazio);
        // The hook must be seen empty again before the next half is armed.
        m_capture.desarmar();
    };
    ganchos.settled = [this](const DatabaseWatch::Recording& r, bool gravado) {
        if (gravado) {
            // The next tickFila() reopens the weighed list because of this flag; the label follows
            // through etiquetasPendentes().
            m_acabouDeGravar = true;
            // Its label is printed with the others missing once the lists are read again.
            const QString texto =
                QStringLiteral("Gravado, confirmado após a reconexão: ") + r.nome();
            qCInfo(lcWeighing).noquote() << "recording read back as recorded; operator told";
            emit mensagem(false, texto);
            return;
        }
        MetadePerdida p;
        p.lote = r.lote;
        p.sequencia = r.sequencia;
        // bandaB maps to "B" and anything else to "A", as perdida() receives from the queue.
        p.banda = r.bandaB ? QStringLiteral("B") : QStringLiteral("A");
        p.peso = r.peso;
        p.quando = r.quando;
        p.causa = QStringLiteral("gravação interrompida");
        m_perdidas.append(p);
        emit metadePerdida(p);
    };
    m_vigia = new DatabaseWatch(sessao(), faixa, std::move(ganchos), this);
}

void WeighingStation::setEstado(Estado e) {
    // No signal for an unchanged state, which is why iniciar() emits Parada directly on refusal.
    if (e == m_estado) return;
    qCDebug(lcWeighing).noquote() << "station:" << nome(m_estado) << "->" << nome(e);
    m_estado = e;
    emit estadoMudou(e);
}

void WeighingStation::iniciar() {
    if (!tomarTerminal()) {
        // Emitted directly because setEstado(Parada) would be skipped while the state is already
        // Parada.
        emit estadoMudou(Estado::Parada);  // the window's start is undone
        return;
    }
    // Halves recorded without a label are printed before the first new half is taken.
    etiquetasPendentes();
    m_ativa = true;
    m_balancaCalada = false;
    m_capture.configurar(m_config.parametros);
    // A reversal keeps Estornada on screen until the next half is recorded.
    setEstado(m_estornada ? Estado::Estornada : Estado::AguardandoGanchoVazio);
    atualizarFila();
    qCInfo(lcWeighing) << "weighing started";
    mostrarIdentificacao();
}

void WeighingStation::parar() {
    // The timer, link, capture and reading are reset even when already stopped. Only an active run
    // releases the lease, announces Parada and seals its journal.
    m_assentar.stop();
    m_link->stop();
    m_capture.desarmar();
    m_leitura.reset();
    if (!m_ativa) return;
    m_ativa = false;
    if (m_terminal) {
        try {
            m_terminal->release();
        } catch (const std::exception& e) {
            qCWarning(lcWeighing).noquote() << "terminal lease not given back:" << errorText(e);
        }
    }
    setEstado(Estado::Parada);
    qCInfo(lcWeighing) << "weighing stopped";
    // The end of a weighing run: its journal sealed.
    selarDiario();
    mostrarIdentificacao();
}

bool WeighingStation::tomarTerminal() {
    // Without a watch or a terminal name there is no lease, and weighing is allowed.
    if (!m_vigia || m_config.nomeTerminal.isEmpty()) return true;
    try {
        if (!m_terminal) {
            StationLease::ensureTable(sessao());
            // Created once and kept. Its lost() shows the reason and stops weighing.
            m_terminal = new StationLease(sessao(), m_config.nomeTerminal, this);
            connect(m_terminal, &StationLease::lost, this, [this](const QString& porque) {
                ui::Dialogs::error(QStringLiteral("Erro"), porque);
                parar();
            });
        }
        // held() avoids a new database round trip while the lease is already ours.
        if (m_terminal->held() || m_terminal->acquire()) return true;
    } catch (const std::exception& e) {
        // The database cannot say now: weighing waits for it anyway, and the lease is taken
        // when it is back.
        qCWarning(lcWeighing).noquote() << "terminal lease not taken now:" << errorText(e);
        return true;
    }
    ui::Dialogs::error(QStringLiteral("Erro"), m_terminal->refusal());
    emit mensagem(true, m_terminal->refusal());
    return false;
}

bool WeighingStation::imprimeEtiquetas() const {
    return m_etiquetas &&
           (m_etiquetas->ImprimeEtiquetaIndividual() || m_etiquetas->ImprimeEtiquetasSimultaneas());
}

void WeighingStation::etiquetaImpressa(const db::Value& idCarcaca, int banda) {
    // Label records are only kept when the database watch is in place.
    if (!m_vigia) return;
    try {
        // Half 1 is side A and half 2 is side B, as in etiquetasPendentes().
        LabelJobRecord::printed(sessao(), db::valueToInt(idCarcaca), banda, m_config.nomeTerminal,
                                m_config.dataAbate, QString());
    } catch (const std::exception& e) {
        // The label is on the carcass: only the record of it is missing, and the next look
        // prints it once more. No dialog for it.
        qCWarning(lcLabels).noquote() << "label printed, its record not written:" << errorText(e);
    }
}

void WeighingStation::etiquetasPendentes() {
    if (!m_vigia || !imprimeEtiquetas()) return;
    QList<LabelJobRecord::Half> faltam;
    try {
        LabelJobRecord::ensureTable(sessao());
        const QDateTime desde =
            LabelJobRecord::firstOfTheDay(sessao(), m_config.nomeTerminal, m_config.dataAbate);
        // Only halves since the day's first recorded label job are looked for. Halves before any
        // record are never reprinted.
        if (!desde.isValid()) return;  // no job yet today: halves before the record existed
        faltam = LabelJobRecord::missing(sessao(), m_config.nomeTerminal, m_config.codigoEmpresa,
                                         m_config.dataAbate, desde);
    } catch (const std::exception& e) {
        qCWarning(lcLabels).noquote() << "halves without a label not looked for:" << errorText(e);
        return;
    }
    QStringList naoImpressas;
    for (const LabelJobRecord::Half& h : std::as_const(faltam)) {
        // Half 2 prints as side B and anything else as side A.
        const QString banda = h.half == 2 ? QStringLiteral("B") : QStringLiteral("A");
        try {
            m_etiquetas->ImprimirEtiquetasPesagem(h.carcassId, h.badge, banda,
                                                  halfName(h.lot, h.sequence, h.half));
            qCInfo(lcLabels).noquote()
                << "label printed for a recorded half that had none:" << h.label();
            // Each printed half is recorded at once, so a later failure does not reprint it.
            etiquetaImpressa(h.carcassId, h.half);
        } catch (const std::exception& e) {
            qCWarning(lcLabels).noquote()
                << "recorded half without a label, not printed:" << h.label() << "-"
                << errorText(e);
            naoImpressas << h.label();
        }
    }
    // The count message shows only when every missing label was printed. Any failure instead gives
    // one warning listing the halves still without labels.
    if (!faltam.isEmpty() && naoImpressas.isEmpty())
        emit mensagem(false, QStringLiteral("Etiquetas impressas de meias carcaças gravadas sem "
                                            "etiqueta: %1")
                                 .arg(faltam.size()));
    if (!naoImpressas.isEmpty())
        ui::Dialogs::warning(QStringLiteral("Aviso"),
                             QStringLiteral("Meias carcaças gravadas sem etiqueta (a impressora "
                                            "não está disponível); imprima-as:\r") +
                                 naoImpressas.join(QStringLiteral("\r")));
}

std::optional<TEstornoPesagem::MetadeEstornada> WeighingStation::paraEstornar() {
    // Paused so that the half named in the question is the one reversed.
    m_pausada = true;
    m_paraEstornar.reset();
    try {
        m_paraEstornar = TEstornoPesagem(sessao()).ultima(m_config.dataAbate);
    } catch (...) {
        // A failed lookup still unpauses and refreshes before the error goes up.
        fecharEstorno();
        throw;
    }
    return m_paraEstornar;
}

TEstornoPesagem::Resultado WeighingStation::estornar(bool confirmado) {
    using T = TEstornoPesagem::Resultado::Tipo;
    TEstornoPesagem::Resultado r;
    r.tipo = T::Cancelada;
    // The stored target is taken and cleared in one step, so it is used for one answer only.
    const std::optional<TEstornoPesagem::MetadeEstornada> alvo = std::exchange(m_paraEstornar, {});
    if (confirmado) {
        m_acabouDeGravar = false;
        // A confirmed reversal stops weighing first, which releases the lease and seals the run.
        parar();
        if (!alvo) {
            r.tipo = T::NadaAEstornar;
        } else {
            TEstornoPesagem::Contexto ctx;
            ctx.dataAbate = m_config.dataAbate;
            ctx.codigoEmpresa = m_config.codigoEmpresa;
            // The cancellation goes to the backlog whenever the integration is configured,
            // whatever the classification mode.
            const bool integracao = m_rastro && m_rastro->IntegracaoConfigurada();
            ctx.rastreabilidade = integracao ? m_rastro.get() : nullptr;
            ctx.diario = m_diario.get();
            r = TEstornoPesagem(sessao()).estornar(*alvo, ctx);
        }
    }
    switch (r.tipo) {
        case T::Estornada:
            estornada();
            break;
        case T::Bloqueada:
        case T::BancoPerdido:
        case T::EmDuvida:
            // Whether a cut-off commit landed is read back once the database answers.
            if (r.tipo == T::EmDuvida) m_estornoEmDuvida = r.metade;
            // A locked database is only reported. Lost or in-doubt cases with an exception go to
            // the watch, which handles the outage.
            if (r.tipo != T::Bloqueada && m_vigia && r.excecao) {
                try {
                    std::rethrow_exception(r.excecao);
                } catch (const std::exception& e) {
                    m_vigia->handle(e);
                }
            }
            emit mensagem(true, TEstornoPesagem::descrever(r));
            break;
        default:
            break;
    }
    // Runs for every outcome, including Cancelada and NadaAEstornar.
    fecharEstorno();
    return r;
}

void WeighingStation::fecharEstorno() {
    // The closing step of every reversal: the half back in the queue, the weighed list read
    // again, reading resumed whatever the refresh does. With the database gone the watch
    // refreshes when it is back.
    m_pausada = false;
    if (m_vigia && m_vigia->unavailable()) return;
    try {
        atualizarFila(true);
        openWeighed();
    } catch (const std::exception& e) {
        // Locked or lost databases become states. Other errors go up to the caller.
        if (!tratarErroBanco(e)) throw;
    }
}

void WeighingStation::conferirEstorno() {
    if (!m_estornoEmDuvida) return;
    // exchange clears the pending half, so a second resume does not read it back again.
    const TEstornoPesagem::MetadeEstornada m = *std::exchange(m_estornoEmDuvida, {});
    bool desfeita = false;
    try {
        desfeita = TEstornoPesagem(sessao()).desfeita(m);
    } catch (const std::exception& e) {
        // Put back on failure, so the next resume tries again.
        m_estornoEmDuvida = m;
        qCWarning(lcWeighing).noquote()
            << "reversal cut off in its commit not read back:" << errorText(e);
        return;
    }
    if (desfeita) {
        qCInfo(lcWeighing).noquote() << "reversal read back as done:" << m.texto();
        estornada();
        emit mensagem(
            false, QStringLiteral("Pesagem estornada (confirmado após a reconexão): ") + m.texto());
        // The cancellations committed with the reversal are now woken for sending.
        if (m_rastro) m_rastro->AvisarEnvio();
    } else {
        qCWarning(lcWeighing).noquote() << "reversal read back as NOT done:" << m.texto();
        emit mensagem(true, QStringLiteral("Estorno não gravado; estorne novamente: ") + m.texto());
    }
}

void WeighingStation::estornada() {
    // The reversal stopped weighing and wrote its journal entry: sealed like a run's end.
    selarDiario();
    m_estornada = true;
    m_acabouDeGravar = false;
    setEstado(Estado::Estornada);
}

void WeighingStation::quadro(const QString& texto) {
    // Frames are dropped while stopped, while recording, and while a reversal question is open.
    if (!pesando() || m_gravando || m_pausada) return;
    try {
        const std::optional<HalfCapture::Leitura> l = m_capture.read(texto, m_relogio.elapsed());
        if (!l) return;
        m_leitura = l;
        if (l->passouSemGravar) {
            const std::optional<MetadeDaFila> m = primeiraDaFila();
            // A weight that passed without being recorded is listed net of the current half's
            // tare. For example, 152.4 with a tare of 2.4 lists 150.0.
            perdida(m.value_or(MetadeDaFila{}), *l->passouSemGravar - m_capture.metade().tara,
                    QStringLiteral("não estabilizou na balança"));
        }
        emit leitura(*l);
        estadoPelaLeitura(*l);
        // A ready half is taken at once. Otherwise the settle timer is armed for the remaining
        // milliseconds, unless it already runs.
        if (l->pronta)
            tomarMetade();
        else if (l->faltaAssentarMs > 0 && !m_assentar.isActive())
            m_assentar.start(l->faltaAssentarMs);
    } catch (const std::exception& e) {
        erroDeLeitura(e);
    }
}

void WeighingStation::assentar() {
    if (!pesando() || m_gravando || m_pausada) return;
    try {
        // The timer fires with no new frame, so the capture judges its last reading again at the
        // current time.
        const std::optional<HalfCapture::Leitura> l = m_capture.reavaliar(m_relogio.elapsed());
        if (l && l->pronta)
            tomarMetade();
        else if (l && l->faltaAssentarMs > 0)
            m_assentar.start(l->faltaAssentarMs);
    } catch (const std::exception& e) {
        erroDeLeitura(e);
    }
}

void WeighingStation::erroDeLeitura(const std::exception& e) {
    // A locked or lost database is a state; any other error is the Part's dialog, and the frame
    // is dropped.
    if (tratarErroBanco(e)) return;
    setEstado(Estado::AguardandoGanchoVazio);
    ui::Dialogs::error(QStringLiteral("Erro"),
                       QStringLiteral("Erro na Rotina de Pesagem Genérica. Erro:") + errorText(e));
}

void WeighingStation::estadoPelaLeitura(const HalfCapture::Leitura& l) {
    // The order of checks sets priority: unavailable database, then reversed, then the capture's
    // situation.
    if (m_vigia && m_vigia->unavailable()) {
        setEstado(Estado::BancoIndisponivel);
        return;
    }
    // The states a recording left stay until the next half is taken.
    if (m_estornada) {
        setEstado(Estado::Estornada);
        return;
    }
    if (!l.armada) {
        // Unstable and not armed: the operator is still told to wait, as always.
        if (l.situacao == HalfCapture::Situacao::Instavel)
            emit mensagem(false, QStringLiteral("Aguardando Pesagem.."));
        // The outcome of the last recording stays on screen while the hook is still unarmed.
        if (m_estado == Estado::Gravada || m_estado == Estado::BancoBloqueado ||
            m_estado == Estado::Conflito)
            return;
        setEstado(Estado::AguardandoGanchoVazio);
        return;
    }
    if (l.situacao == HalfCapture::Situacao::Aguardando) {
        // Locked and conflict states stay until the next half is actually taken.
        if (m_estado == Estado::BancoBloqueado || m_estado == Estado::Conflito) return;
        setEstado(Estado::AguardandoMetade);
        emit mensagem(false, QStringLiteral("Aguardando Pesagem.."));
        return;
    }
    setEstado(Estado::Assentando);
    if (l.situacao == HalfCapture::Situacao::Instavel)
        emit mensagem(false, QStringLiteral("Estabilizando Peso.."));
}

std::optional<MetadeDaFila> WeighingStation::primeiraDaFila() const {
    if (!m_fila->active() || m_fila->isEmpty()) return std::nullopt;
    // Moves the queue's cursor to its first row, which MetadeDaFila::de() reads.
    m_fila->first();
    return MetadeDaFila::de(*m_fila);
}

void WeighingStation::tomarMetade() {
    m_assentar.stop();
    if (m_vigia && m_vigia->unavailable()) {
        // Nothing can be recorded: the half is counted and listed, never shown as recorded.
        const std::optional<HalfCapture::MetadeEstavel> e = m_capture.tomar(m_capture.metade());
        if (!e) return;
        const std::optional<MetadeDaFila> m = primeiraDaFila();
        perdida(m.value_or(MetadeDaFila{}), e->peso, QStringLiteral("banco indisponível"));
        m_vigia->weightNotRecorded(e->peso);
        setEstado(Estado::BancoIndisponivel);
        emit mensagem(true, QStringLiteral("Banco de dados indisponível: peso não gravado"));
        return;
    }
    m_gravando = true;
    const Estado antes = m_estado;
    setEstado(Estado::Gravando);
    // Resets m_gravando on every exit from here on, including exceptions, so frames are never
    // blocked for good.
    struct Fim {
        bool& gravando;
        ~Fim() { gravando = false; }
    } fim{m_gravando};
    std::optional<MetadeDaFila> metade;
    HalfCapture::Metade dados;
    try {
        // The half to record: the queue read fresh, the tare and factor of that very half.
        atualizarFila(false);
        metade = primeiraDaFila();
        if (metade) dados = m_capture.metade();  // loaded with the queue's first row just now
    } catch (const std::exception& e) {
        // The half on the hook cannot be recorded: it is listed, and the error goes its way.
        const std::optional<HalfCapture::MetadeEstavel> est = m_capture.tomar(m_capture.metade());
        if (est) {
            perdida(primeiraDaFila().value_or(MetadeDaFila{}), est->peso, errorText(e));
            // The watch counts it among the weights its outage left unrecorded.
            if (m_vigia) m_vigia->weighing(est->peso);
        }
        // The half is listed before the error goes up to quadro() or assentar(), which turn it
        // into a state or a dialog.
        throw;
    }
    // Stopped so that tickFila() cannot reload the queue while this half is recorded.
    m_timerFila->stop();
    if (!metade) {
        m_capture.desarmar();
        // Goes back to the state before recording. Gravando itself is never restored.
        setEstado(antes == Estado::Gravando ? Estado::AguardandoGanchoVazio : antes);
        emit mensagem(true, QStringLiteral("Classificação não encontrada!"));
        return;
    }
    if (m_config.parametros.terminalDIF == 1) {
        m_capture.desarmar();
        setEstado(Estado::AguardandoGanchoVazio);
        emit mensagem(true, QStringLiteral("Terminal Utilizado para pesagem DIF!"));
        return;
    }
    const std::optional<HalfCapture::MetadeEstavel> peso = m_capture.tomar(dados);
    // The fresh half replaces the one the capture held, for this take and for the readings that
    // follow.
    m_capture.setMetade(dados);
    if (!peso) {
        // No stable weight after all: the timer runs again and the half goes back to settling.
        m_timerFila->start();
        setEstado(Estado::Assentando);
        return;
    }
    emit mensagem(false, QStringLiteral("Confirmando Pesagem.."));
    if (m_vigia) m_vigia->weighing(peso->peso);
    HalfRecorder::Contexto ctx;
    ctx.nomeTerminal = m_config.nomeTerminal;
    ctx.codigoEmpresa = m_config.codigoEmpresa;
    ctx.dataAbate = m_config.dataAbate;
    ctx.percentualDesconto = m_config.percentualDesconto;
    ctx.descontoPadrao = m_config.descontoPadrao;
    // The weight goes to the EcoTrace backlog only when the integration is active for the current
    // classification mode.
    ctx.rastreabilidade = integracaoPeso() ? m_rastro.get() : nullptr;
    ctx.diario = m_diario.get();
    HalfRecorder::Resultado r;
    try {
        // An exception out of the recorder is treated as a lost database. The exception is kept so
        // the watch can judge it.
        r = HalfRecorder(sessao()).record(*metade, *peso, ctx);
    } catch (const std::exception& e) {
        r.tipo = HalfRecorder::Resultado::Tipo::BancoPerdido;
        r.erro = errorText(e);
        r.excecao = std::current_exception();
    }
    tratarResultado(*metade, r);
}

void WeighingStation::tratarResultado(const MetadeDaFila& metade,
                                      const HalfRecorder::Resultado& r) {
    using T = HalfRecorder::Resultado::Tipo;
    switch (r.tipo) {
        case T::Gravada: {
            // Listeners and the watch hear of the recording before labels, so a label failure
            // cannot hide a half that was recorded.
            emit gravada(r);
            if (m_vigia) m_vigia->recorded();
            m_capture.gravada();
            m_estornada = false;
            m_ultimaCausa.clear();
            m_acabouDeGravar = true;
            try {
                if (m_etiquetas) {
                    m_etiquetas->ImprimirEtiquetasPesagem(r.idCarcaca, metade.cracha, metade.banda,
                                                          metade.texto());
                    if (imprimeEtiquetas())
                        etiquetaImpressa(r.idCarcaca, metade.banda == QLatin1String("B") ? 2 : 1);
                }
            } catch (const std::exception& e) {
                // The weight is already recorded. A label that fails still stops weighing through
                // the recording-failure dialog.
                falhaDeGravacao(errorText(e));
                return;
            }
            m_sons->success();
            // A TCP scale the station wants fresh after every weighing is reopened without
            // waiting; the next half still needs the hook seen empty on fresh frames.
            if (m_config.parametros.balancaComunicacao == QLatin1String("I")) m_link->renew();
            setEstado(Estado::Gravada);
            emit mensagem(false, QStringLiteral("Peso Confirmado!"));
            try {
                // Every list and the lot in view; the half on the scale is the next one now,
                // with its own tare.
                openWeighed();
                // Reading the lists again loads the next half's tare and factor into the capture.
                atualizarFila(true);
            } catch (const std::exception& e) {
                if (!tratarErroBanco(e)) throw;
            }
            m_timerFila->start();
            return;
        }
        case T::SemClassificacao:
            ui::Dialogs::error(QStringLiteral("Erro"),
                               QStringLiteral("Classificação Pesagem não cadastrada para a "
                                              "empresa selecionada."));
            // The dialog above already said why; falhaDeGravacao() adds the abort message and
            // stops weighing.
            falhaDeGravacao(EAbort().message());
            return;
        case T::AbaixoDoMinimo:
            falhaDeGravacao(QStringLiteral("Peso miníno inválido para está espécie!"));
            return;
        case T::SemVinculo:
            // The weighing row was taken out again; the timer stays off as the Part has it.
            ui::Dialogs::error(QStringLiteral("Erro"),
                               QStringLiteral("Atenção! Problemas ao relacionar o peso com a "
                                              "sequencia do abate!"));
            setEstado(Estado::AguardandoGanchoVazio);
            return;
        case T::OutraEstacao:
        case T::Bloqueada: {
            const bool bloqueada = r.tipo == T::Bloqueada;
            const QString causa = bloqueada ? QStringLiteral("banco bloqueado")
                                            : QStringLiteral("pesada em outra estação");
            // Logged once per change of cause, so a database that stays locked does not flood the
            // log.
            if (m_ultimaCausa != causa)
                qCWarning(lcWeighing).noquote()
                    << "recording failed:" << HalfRecorder::descrever(r.tipo) << r.erro;
            m_ultimaCausa = causa;
            if (m_vigia) m_vigia->weighingDone();
            // The half is listed as lost so the operator can weigh it again.
            perdida(metade, r.peso, causa);
            setEstado(bloqueada ? Estado::BancoBloqueado : Estado::Conflito);
            emit mensagem(
                true, bloqueada && !r.erro.isEmpty() ? r.erro : HalfRecorder::descrever(r.tipo));
            m_sons->error();
            m_timerFila->start();
            return;
        }
        case T::BancoPerdido:
        case T::EmDuvida:
            // Whether an in-doubt commit landed is for the watch to read back.
            if (r.tipo == T::BancoPerdido)
                perdida(metade, r.peso, QStringLiteral("banco indisponível"));
            if (m_vigia && r.excecao) {
                // The watch gets the recording's identifiers before the exception, so it can read
                // the commit back when the database returns.
                if (r.tipo == T::EmDuvida)
                    m_vigia->recording({r.idCarcaca, r.idRegistro, metade.bandaB(), r.peso,
                                        QDateTime::currentDateTime(), metade.numeroLote,
                                        metade.sequencia});
                try {
                    std::rethrow_exception(r.excecao);
                } catch (const std::exception& e) {
                    m_vigia->handle(e);
                }
            }
            setEstado(Estado::BancoIndisponivel);
            emit mensagem(true, QStringLiteral("Banco de dados indisponível: peso não gravado"));
            m_timerFila->start();
            return;
        case T::Falhou:
            if (m_vigia) m_vigia->weighingDone();
            falhaDeGravacao(r.erro);
            return;
    }
}

void WeighingStation::falhaDeGravacao(const QString& texto) {
    // The Part's own failure: one dialog, the error sound, weighing stops.
    ui::Dialogs::error(QStringLiteral("Erro"), QString::fromUtf8(kErroGravar) + texto);
    m_sons->error();
    parar();
    m_timerFila->start();
}

bool WeighingStation::tratarErroBanco(const std::exception& e) {
    // A lock is a state with its own message. The queue timer keeps retrying.
    if (dynamic_cast<const DatabaseLockedError*>(&e)) {
        setEstado(Estado::BancoBloqueado);
        if (m_ultimaCausa != QLatin1String("banco bloqueado"))
            qCWarning(lcWeighing).noquote() << "database locked:" << errorText(e);
        m_ultimaCausa = QStringLiteral("banco bloqueado");
        emit mensagem(true, errorText(e));
        m_timerFila->start();
        return true;
    }
    // The watch decides whether the error means the database is unavailable. Anything it does not
    // take returns false, and callers rethrow.
    if (m_vigia && m_vigia->handle(e)) {
        setEstado(Estado::BancoIndisponivel);
        m_timerFila->start();
        return true;
    }
    return false;
}

void WeighingStation::perdida(const MetadeDaFila& metade, double peso, const QString& causa) {
    MetadePerdida p;
    p.lote = metade.numeroLote;
    p.sequencia = metade.sequencia;
    p.banda = metade.banda;
    p.peso = peso;
    p.quando = QDateTime::currentDateTime();
    p.causa = causa;
    // Kept in m_perdidas and logged at warning level so the half can be weighed again.
    m_perdidas.append(p);
    qCWarning(lcWeighing).noquote()
        << "half NOT recorded, weigh it again:" << halfName(p.lote, p.sequencia, p.banda, peso)
        << "at" << p.quando.toString(Qt::ISODate) << "-" << causa;
    emit metadePerdida(p);
}

HalfCapture::Metade WeighingStation::carregarMetade(const MetadeDaFila& m) {
    HalfCapture::Metade d;
    d.sexo = m.sexo;
    // A minimum weight of 0 means none was set, and 10 is used.
    d.pesoMinimo = m.pesoMinimo == 0 ? 10 : m.pesoMinimo;
    db::Database& b = sessao();
    // The factor of the lot's assessor, else the general one.
    const db::ResultSet acessor =
        b.execute(QStringLiteral("SELECT O.ID_ENTIDADE_ACESSOR FROM KORVA_PEC.LOTE_ABATE L, "
                                 "KORVA_PEC.ORDEM_COMPRA_GADO O WHERE L.ID_LOTE_ABATE = :L AND "
                                 "O.ID_ORDEM_COMPRA_GADO = L.ID_ORDEM_COMPRA_GADO"),
                  {{QStringLiteral("L"), m.idLote}});
    // A lot with no purchase order row, or no assessor, asks for the factor of entity 0.
    const db::Value entidade = acessor.rows.isEmpty() || acessor.rows[0].value(0).isNull()
                                   ? db::Value(qint64(0))
                                   : acessor.rows[0].value(0);
    const db::ResultSet f = b.execute(pesagem_sql::fatorPesagem(true).join(u'\n'),
                                      {{QStringLiteral("ID_ENTIDADE"), entidade}});
    bool ok = !f.rows.isEmpty();
    if (ok) {
        const QList<db::Value>& row = f.rows[0];
        bool ok1 = false, ok2 = false, ok3 = false, ok4 = false;
        const double fator = db::valueToDouble(row.value(1), &ok1);
        const double k = db::valueToDouble(row.value(2), &ok2);
        const double macho = db::valueToDouble(row.value(3), &ok3);
        const double femea = db::valueToDouble(row.value(4), &ok4);
        // All four numbers must convert. Otherwise the half gets a default FatorPesagem instead of
        // a partly filled one.
        ok = ok1 && ok2 && ok3 && ok4;
        if (ok) {
            d.fator.tipo_fator = db::valueToString(row.value(0));
            // The factor is truncated to an int, so 3.7 becomes 3.
            d.fator.fator = static_cast<int>(fator);
            d.fator.k = k;
            d.fator.fator_macho = macho;
            d.fator.fator_femea = femea;
        }
    }
    if (!ok) d.fator = FatorPesagem{};
    const db::ResultSet tara =
        b.execute(pesagem_sql::taraGrupoEspecie().join(u'\n'),
                  {{QStringLiteral("ID_GRUPO_ESPECIE"), m.idGrupoEspecie},
                   {QStringLiteral("CODIGO_EMPRESA"), m_config.codigoEmpresa}});
    // A species group with no tare row for the company uses the configured default tare.
    d.tara = tara.rows.isEmpty() ? m_config.taraPadrao : db::valueToDouble(tara.rows[0].value(0));
    return d;
}

void WeighingStation::atualizarFila(bool resumos) {
    m_listas->update(m_config.dataAbate, m_config.codigoEmpresa);
    const QString lote = QStringLiteral("ID_LOTE_ABATE");
    const bool fila = !m_fila->isEmpty();
    const bool pesadas = m_pesadas->active() && !m_pesadas->isEmpty();
    // The lot in view follows the queue's row. When the queue is empty it follows the weighed
    // list's current row.
    bool achou = fila && m_lotes->locate(lote, m_fila->fieldByName(lote).value());
    if (!achou && pesadas) m_lotes->locate(lote, m_pesadas->fieldByName(lote).value());
    if (fila) {
        m_fila->first();
        m_capture.setMetade(carregarMetade(MetadeDaFila::de(*m_fila)));
    } else {
        emit mensagem(true, QStringLiteral("Classificação não encontrada!"));
        // With an empty queue only the minimum weight is refreshed from the weighed list; tare and
        // factor keep their last values.
        if (pesadas) {
            HalfCapture::Metade d = m_capture.metade();
            const double minimo = m_pesadas->fieldByName(QStringLiteral("PESO_MINIMO")).asFloat();
            d.pesoMinimo = minimo == 0 ? 10 : minimo;
            m_capture.setMetade(d);
        }
    }
    emit listasMudaram(resumos);
}

void WeighingStation::openWeighed() {
    m_listas->openWeighed(m_config.dataAbate, m_config.codigoEmpresa);
    // Both lists are put back on their first row after reopening.
    m_fila->first();
    m_pesadas->first();
}

void WeighingStation::tickFila() {
    m_timerFila->stop();
    // Restarts the timer on every exit, including early returns and exceptions, so the periodic
    // refresh never stops while this object lives.
    struct Religar {
        QTimer* t;
        ~Religar() { t->start(); }
    } religar{m_timerFila};
    // Skipped while stopped, while recording, and while the watch reports the database away; the
    // watch's resume refreshes then.
    if (!pesando() || m_gravando || (m_vigia && m_vigia->unavailable())) return;
    try {
        atualizarFila();
        if (m_acabouDeGravar) {
            // The green row moves from one list to the other.
            m_acabouDeGravar = false;
            // A half recorded since the last tick moves from the queue to the weighed list when
            // the list is reopened.
            openWeighed();
            emit listasMudaram(true);
        }
        mostrarIdentificacao();
    } catch (const std::exception& e) {
        if (!tratarErroBanco(e)) throw;
    }
}

// The English names used in the state-change log line.
QString WeighingStation::nome(Estado e) {
    switch (e) {
        case Estado::Parada:
            return QStringLiteral("stopped");
        case Estado::AguardandoGanchoVazio:
            return QStringLiteral("waiting for the empty hook");
        case Estado::AguardandoMetade:
            return QStringLiteral("waiting for a half");
        case Estado::Assentando:
            return QStringLiteral("settling");
        case Estado::Gravando:
            return QStringLiteral("recording");
        case Estado::Gravada:
            return QStringLiteral("recorded");
        case Estado::Estornada:
            return QStringLiteral("reversed");
        case Estado::BalancaSemComunicacao:
            return QStringLiteral("scale without communication");
        case Estado::BancoIndisponivel:
            return QStringLiteral("database unavailable");
        case Estado::BancoBloqueado:
            return QStringLiteral("database locked");
        case Estado::Conflito:
            return QStringLiteral("conflict");
    }
    return QString();
}
