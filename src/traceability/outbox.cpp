/*
 * Keeps EcoTrace weight and cancellation messages in a database table and sends them from a
 * background thread. Outbox wraps the SQL on KORVA_MAT.ECOTRACE_PENDENTE: enqueue inserts PENDENTE
 * rows, claim reserves one row for this worker until a deadline, and deliver sends it through
 * TFMXEcoTrace, setting the outcome only in memory. record then writes that outcome, but only
 * where the row is still reserved by this worker. The reservation columns are the state shared
 * between stations and processes. OutboxSender runs one thread per instance, owning its own
 * session, client and Outbox. It loops through claim, deliver and record, waits longer after each
 * failure, and publishes a Status under its own mutex. A mutex-guarded static list of live senders
 * lets stopAll end every sender at once.
 */
#include "traceability/outbox.h"

#include <QCoreApplication>
#include <utility>

#include "platform/db/addition_tables.h"
#include "platform/db/database.h"
#include "platform/db/dataset.h"
#include "platform/errors.h"
#include "platform/log.h"
#include "platform/operator_text.h"
#include "traceability/fmx_eco_trace.h"
#include "traceability/half_name.h"

namespace ecotrace {

namespace {

const QString kPendente = QStringLiteral("PENDENTE");
const QString kAceito = QStringLiteral("ACEITO");
const QString kRecusado = QStringLiteral("RECUSADO");
const QString kPeso = QStringLiteral("AtualizaPeso");
const QString kCancela = QStringLiteral("CancelaPeso");

// An invalid date is stored as NULL; a valid one as midnight of that day.
db::Value data(const QDate& d) {
    return d.isValid() ? db::Value(QDateTime(d, QTime(0, 0))) : db::Value();
}

// The column order is the index order lerLinha reads; the reservation columns are never selected.
const QString kColunas = QStringLiteral(
    "ID_ECOTRACE_PENDENTE, OPERACAO, CODIGO_EMPRESA, ID_CARCACA_PESAGEM, DATA_ABATE, SEQUENCIA, "
    "BANDA, ID_LOTE_ECOTRACE, PESO, NOME_TERMINAL, SITUACAO, TENTATIVAS, DATA_REGISTRO, "
    "DATA_ACEITE, ULTIMO_ERRO");

// Any OPERACAO other than "CancelaPeso" reads as a weight. lotNumber is not read here; claim fills
// it.
OutboxEntry lerLinha(const QList<db::Value>& r) {
    OutboxEntry e;
    e.id = db::valueToInt(r.value(0));
    e.kind = db::valueToString(r.value(1)) == kCancela ? OutboxEntry::Kind::Cancel
                                                       : OutboxEntry::Kind::Weight;
    e.company = db::valueToInt(r.value(2));
    e.carcassId = db::valueToInt(r.value(3));
    e.slaughterDate = db::valueToDateTime(r.value(4)).date();
    e.sequence = db::valueToInt(r.value(5));
    e.half = static_cast<int>(db::valueToInt(r.value(6)));
    e.lot = db::valueToString(r.value(7));
    e.weight = db::valueToDouble(r.value(8));
    e.station = db::valueToString(r.value(9));
    e.state = db::valueToString(r.value(10));
    e.attempts = static_cast<int>(db::valueToInt(r.value(11)));
    e.created = db::valueToDateTime(r.value(12));
    e.accepted = db::valueToDateTime(r.value(13));
    e.lastError = db::valueToString(r.value(14));
    return e;
}

}  // namespace

// One row whose field names are the keys of the AtualizaPeso and CancelaPeso mappings. CARCACA
// receives the half, which those mappings send as in_nr_banda. The 40-character lot field matches
// the table's VARCHAR2(40).
void fillMessageDataSet(db::MemDataSet& ds, const OutboxEntry& e) {
    const bool peso = e.kind == OutboxEntry::Kind::Weight;
    if (peso) ds.addField(QStringLiteral("PESO"), db::FieldType::Float);
    ds.addField(QStringLiteral("CARCACA"), db::FieldType::Integer);
    ds.addField(QStringLiteral("DATA_ABATE"), db::FieldType::DateTime);
    ds.addField(QStringLiteral("SEQUENCIA"), db::FieldType::Integer);
    ds.addField(QStringLiteral("ID_LOTE_ECOTRACE"), db::FieldType::String, 40);
    // Fields must all be added before createDataSet; the values are set between append and post so
    // they land in the single row.
    ds.createDataSet();
    ds.append();
    if (peso) ds.fieldByName(QStringLiteral("PESO")).setAsFloat(e.weight);
    ds.fieldByName(QStringLiteral("CARCACA")).setAsInteger(e.half);
    ds.fieldByName(QStringLiteral("DATA_ABATE")).setValue(data(e.slaughterDate));
    ds.fieldByName(QStringLiteral("SEQUENCIA")).setAsInteger(e.sequence);
    ds.fieldByName(QStringLiteral("ID_LOTE_ECOTRACE")).setAsString(e.lot);
    ds.post();
}

QString OutboxEntry::label() const {
    // Lot "A12", half 1, sequence 305 gives "Lote A12 - Banda 1 - Sequência 305"; deliver passes
    // it to the client as its identifier.
    return QStringLiteral("Lote %1 - Banda %2 - Sequência %3")
        .arg(lot, QString::number(half), QString::number(sequence));
}

QString OutboxEntry::name() const {
    // Uses the lot number that claim looked up, and the EcoTrace lot when none was found.
    return halfName(lotNumber.isEmpty() ? lot : lotNumber, sequence, half);
}

const QString Outbox::kTable = QStringLiteral("KORVA_MAT.ECOTRACE_PENDENTE");

Outbox::Outbox(db::Database& db, QString worker) : m_db(db), m_worker(std::move(worker)) {}

QStringList Outbox::createStatements() {
    // Kept equal to the table in the plant database's schema script.
    return {QStringLiteral("CREATE TABLE KORVA_MAT.ECOTRACE_PENDENTE (\n"
                           "  ID_ECOTRACE_PENDENTE NUMBER(12) PRIMARY KEY,\n"
                           "  OPERACAO VARCHAR2(20) NOT NULL,\n"
                           "  CODIGO_EMPRESA NUMBER(5) NOT NULL,\n"
                           "  ID_CARCACA_PESAGEM NUMBER(12),\n"
                           "  DATA_ABATE DATE NOT NULL,\n"
                           "  SEQUENCIA NUMBER(10) NOT NULL,\n"
                           "  BANDA NUMBER(1) NOT NULL,\n"
                           "  ID_LOTE_ECOTRACE VARCHAR2(40),\n"
                           "  PESO NUMBER(12,3),\n"
                           "  NOME_TERMINAL VARCHAR2(60),\n"
                           "  SITUACAO VARCHAR2(20) NOT NULL,\n"
                           "  TENTATIVAS NUMBER(6) DEFAULT 0 NOT NULL,\n"
                           "  DATA_REGISTRO DATE,\n"
                           "  DATA_ACEITE DATE,\n"
                           "  RESERVADO_POR VARCHAR2(120),\n"
                           "  RESERVADO_ATE DATE,\n"
                           "  ULTIMO_ERRO VARCHAR2(4000)\n"
                           ")"),
            QStringLiteral("CREATE INDEX KORVA_MAT.IX_ECOTRACE_PENDENTE_SITUACAO ON "
                           "KORVA_MAT.ECOTRACE_PENDENTE (SITUACAO, ID_ECOTRACE_PENDENTE)"),
            QStringLiteral("CREATE INDEX KORVA_MAT.IX_ECOTRACE_PENDENTE_ACEITE ON "
                           "KORVA_MAT.ECOTRACE_PENDENTE (DATA_ACEITE)"),
            QStringLiteral("CREATE SEQUENCE KORVA_MAT.SQ_ECOTRACE_PENDENTE START WITH 1 "
                           "INCREMENT BY 1")};
}

void Outbox::ensureTable(db::Database& database) {
    db::ensureAdditionTable(database, kTable, createStatements());
}

// The id is taken from the sequence before the insert so it can be returned. A carcass id of 0 is
// stored as NULL, and a cancellation stores no weight. Every new row starts PENDENTE with no tries
// and no reservation.
qint64 Outbox::enqueue(db::Database& db, const OutboxEntry& e) {
    const db::ResultSet seq =
        db.execute(QStringLiteral("SELECT KORVA_MAT.SQ_ECOTRACE_PENDENTE.NEXTVAL FROM DUAL"));
    // An empty result gives the default value rather than throwing.
    const qint64 id = db::valueToInt(seq.rows.value(0).value(0));
    const bool peso = e.kind == OutboxEntry::Kind::Weight;
    db.execute(
        QStringLiteral(
            "INSERT INTO KORVA_MAT.ECOTRACE_PENDENTE (ID_ECOTRACE_PENDENTE, OPERACAO, "
            "CODIGO_EMPRESA, ID_CARCACA_PESAGEM, DATA_ABATE, SEQUENCIA, BANDA, ID_LOTE_ECOTRACE, "
            "PESO, NOME_TERMINAL, SITUACAO, TENTATIVAS, DATA_REGISTRO) VALUES (:ID, :OPERACAO, "
            ":EMPRESA, :CARCACA, :DATA_ABATE, :SEQUENCIA, :BANDA, :LOTE, :PESO, :TERMINAL, "
            "'PENDENTE', 0, :AGORA)"),
        {{QStringLiteral("ID"), id},
         {QStringLiteral("OPERACAO"), peso ? kPeso : kCancela},
         {QStringLiteral("EMPRESA"), e.company},
         {QStringLiteral("CARCACA"), e.carcassId ? db::Value(e.carcassId) : db::Value()},
         {QStringLiteral("DATA_ABATE"), data(e.slaughterDate)},
         {QStringLiteral("SEQUENCIA"), e.sequence},
         {QStringLiteral("BANDA"), qint64(e.half)},
         {QStringLiteral("LOTE"), e.lot},
         {QStringLiteral("PESO"), peso ? db::Value(e.weight) : db::Value()},
         {QStringLiteral("TERMINAL"), e.station},
         {QStringLiteral("AGORA"), QDateTime::currentDateTime()}});
    return id;
}

// Every row not accepted, including refused ones, oldest id first.
QList<OutboxEntry> Outbox::open(db::Database& db) {
    QList<OutboxEntry> out;
    const db::ResultSet rs =
        db.execute(QStringLiteral("SELECT ") + kColunas +
                   QStringLiteral(" FROM KORVA_MAT.ECOTRACE_PENDENTE WHERE SITUACAO <> 'ACEITO' "
                                  "ORDER BY ID_ECOTRACE_PENDENTE"));
    for (const auto& r : rs.rows) out << lerLinha(r);
    return out;
}

// Refused rows count as set aside whatever their operation. For example, (CancelaPeso, PENDENTE,
// 2), (AtualizaPeso, RECUSADO, 1) and (AtualizaPeso, PENDENTE, 5) give weights 5, cancellations 2
// and set aside 1.
OutboxCounts Outbox::counts(db::Database& db) {
    OutboxCounts c;
    const db::ResultSet rs = db.execute(
        QStringLiteral("SELECT OPERACAO, SITUACAO, COUNT(*) FROM KORVA_MAT.ECOTRACE_PENDENTE "
                       "WHERE SITUACAO <> 'ACEITO' GROUP BY OPERACAO, SITUACAO"));
    for (const auto& r : rs.rows) {
        const int n = static_cast<int>(db::valueToInt(r.value(2)));
        if (db::valueToString(r.value(1)) == kRecusado)
            c.setAside += n;
        else if (db::valueToString(r.value(0)) == kCancela)
            c.cancellations += n;
        else
            c.weights += n;
    }
    // MAX over the whole table, accepted rows included; the aggregate returns one row, NULL when
    // nothing was ever accepted.
    const db::ResultSet ultimo =
        db.execute(QStringLiteral("SELECT MAX(DATA_ACEITE) FROM KORVA_MAT.ECOTRACE_PENDENTE"));
    if (!ultimo.rows.isEmpty()) c.lastAccepted = db::valueToDateTime(ultimo.rows[0].value(0));
    return c;
}

// skip lists ids this call passes over even when they qualify. Only a pending row blocks the later
// rows of its half, so a refused weight does not hold back its own cancellation: a weight with id
// 10 and a cancellation with id 12 yield only 10 while both are pending.
std::optional<OutboxEntry> Outbox::claim(const QSet<qint64>& skip) {
    const QDateTime agora = QDateTime::currentDateTime();
    // Candidates: pending, not held by a live claim, and the oldest pending entry of their
    // half (a cancellation never overtakes its weight, nor a new weight its cancellation).
    const db::ResultSet rs = m_db.execute(
        QStringLiteral("SELECT ") + kColunas +
            QStringLiteral(" FROM KORVA_MAT.ECOTRACE_PENDENTE P WHERE P.SITUACAO = 'PENDENTE' "
                           "AND (P.RESERVADO_ATE IS NULL OR P.RESERVADO_ATE < :AGORA) "
                           "AND NOT EXISTS (SELECT 1 FROM KORVA_MAT.ECOTRACE_PENDENTE A "
                           "WHERE A.SITUACAO = 'PENDENTE' AND A.DATA_ABATE = P.DATA_ABATE "
                           "AND A.SEQUENCIA = P.SEQUENCIA AND A.BANDA = P.BANDA "
                           "AND A.ID_ECOTRACE_PENDENTE < P.ID_ECOTRACE_PENDENTE) "
                           "ORDER BY P.ID_ECOTRACE_PENDENTE"),
        {{QStringLiteral("AGORA"), agora}});
    // When another station wins a row, the update below changes nothing and the loop tries the
    // next candidate.
    for (const auto& r : rs.rows) {
        OutboxEntry e = lerLinha(r);
        if (skip.contains(e.id)) continue;
        // The claim itself is one conditional update: of two stations only one changes the row.
        const db::ResultSet upd = m_db.execute(
            QStringLiteral("UPDATE KORVA_MAT.ECOTRACE_PENDENTE SET RESERVADO_POR = :EU, "
                           "RESERVADO_ATE = :ATE WHERE ID_ECOTRACE_PENDENTE = :ID "
                           "AND SITUACAO = 'PENDENTE' "
                           "AND (RESERVADO_ATE IS NULL OR RESERVADO_ATE < :AGORA)"),
            {{QStringLiteral("EU"), m_worker},
             {QStringLiteral("ATE"), agora.addSecs(kClaimSeconds)},
             {QStringLiteral("ID"), e.id},
             {QStringLiteral("AGORA"), agora}});
        if (upd.rowsAffected == 1) {
            // For the log's name of the half: the lot's number of the record it was taken for.
            if (e.carcassId != 0) {
                const db::ResultSet lote = m_db.execute(
                    QStringLiteral("SELECT L.NUMERO_LOTE FROM KORVA_PEC.REGISTRO_ABATE R, "
                                   "KORVA_PEC.LOTE_ABATE L WHERE R.ID_CARCACA_PESAGEM = :C AND "
                                   "L.ID_LOTE_ABATE = R.ID_LOTE_ABATE"),
                    {{QStringLiteral("C"), e.carcassId}});
                // No matching record leaves lotNumber empty, and name() then falls back to the
                // EcoTrace lot.
                if (!lote.rows.isEmpty()) e.lotNumber = db::valueToString(lote.rows[0].value(0));
            }
            return e;
        }
    }
    return std::nullopt;
}

Outbox::Result Outbox::send(TFMXEcoTrace& client, OutboxEntry& e) {
    // deliver then record with no integration log rows; the outcome is written even when the send
    // failed.
    const Result r = deliver(client, e);
    record(e);
    return r;
}

// Nothing is written here: only the in-memory entry changes, and record or recordAndClaim must
// follow.
Outbox::Result Outbox::deliver(TFMXEcoTrace& client, OutboxEntry& e) {
    db::MemDataSet ds;
    fillMessageDataSet(ds, e);
    client.setCodigoEmpresaAutenticacao(static_cast<int>(e.company));
    client.setIdentificador(e.label());
    bool ok = false;
    // Starts as transient, so an exception from the client ends as Retry.
    TFalhaEnvio falha = TFalhaEnvio::Transitoria;
    QString erro;
    try {
        ok = e.kind == OutboxEntry::Kind::Weight ? client.AtualizaPesoEcotraceMETODO(&ds)
                                                 : client.CancelaPesoEcotraceMETODO(&ds);
        falha = client.UltimaFalha();
        erro = client.UltimoErro();
    } catch (const std::exception& ex) {
        // A resource missing from the plant database: a setting a person mends; tried again.
        erro = errorText(ex);
    }
    // Every try counts, including one that threw.
    e.attempts += 1;
    // ok gives Accepted and ACEITO; a failure marked Recusada gives SetAside and RECUSADO; any
    // other failure gives Retry and PENDENTE, so the row returns to the queue once record clears
    // its reservation.
    const Result res = ok                               ? Result::Accepted
                       : falha == TFalhaEnvio::Recusada ? Result::SetAside
                                                        : Result::Retry;
    e.state = res == Result::Accepted ? kAceito : res == Result::SetAside ? kRecusado : kPendente;
    // Cut to 4000 characters so the error fits ULTIMO_ERRO.
    e.lastError = ok ? QString() : cortarParaCaber(erro, 4000);
    if (ok) e.accepted = QDateTime::currentDateTime();
    return res;
}

void Outbox::record(const OutboxEntry& e, const QList<TRegistroLogIntegracao>& log) {
    const bool ok = e.state == kAceito;
    // The log rows go in before the outcome. The RESERVADO_POR condition means a row whose claim
    // expired and was taken by another worker is left untouched; its outcome then changes nothing.
    auto escrever = [&] {
        for (const TRegistroLogIntegracao& r : log) TFMXEcoTrace::EscreverLogEm(m_db, r);
        // The attempts are the entry's own count, so writing an outcome again adds nothing.
        m_db.execute(
            QStringLiteral("UPDATE KORVA_MAT.ECOTRACE_PENDENTE SET SITUACAO = :SITUACAO, "
                           "TENTATIVAS = :TENTATIVAS, DATA_ACEITE = :ACEITE, ULTIMO_ERRO = :ERRO, "
                           "RESERVADO_POR = NULL, RESERVADO_ATE = NULL "
                           "WHERE ID_ECOTRACE_PENDENTE = :ID AND RESERVADO_POR = :EU"),
            {{QStringLiteral("SITUACAO"), e.state},
             {QStringLiteral("TENTATIVAS"), qint64(e.attempts)},
             {QStringLiteral("ACEITE"), ok ? db::Value(e.accepted) : db::Value()},
             {QStringLiteral("ERRO"), e.lastError.isEmpty() ? db::Value() : e.lastError},
             {QStringLiteral("ID"), e.id},
             {QStringLiteral("EU"), m_worker}});
    };
    // Without log rows the single UPDATE needs no transaction of its own; with them, the rows and
    // the outcome commit together.
    if (log.isEmpty()) {
        escrever();
        return;
    }
    db::Database::Transaction tx(m_db);
    escrever();
    tx.commit();
}

std::optional<OutboxEntry> Outbox::recordAndClaim(const OutboxEntry& e,
                                                  const QList<TRegistroLogIntegracao>& log) {
    // The outcome and the next claim commit together, so the next entry is reserved only if this
    // outcome was written.
    db::Database::Transaction tx(m_db);
    record(e, log);
    std::optional<OutboxEntry> next = claim();
    tx.commit();
    return next;
}

void Outbox::release(const OutboxEntry& e) {
    // Clears the reservation only when this worker still holds it.
    m_db.execute(QStringLiteral("UPDATE KORVA_MAT.ECOTRACE_PENDENTE SET RESERVADO_POR = NULL, "
                                "RESERVADO_ATE = NULL WHERE ID_ECOTRACE_PENDENTE = :ID AND "
                                "RESERVADO_POR = :EU"),
                 {{QStringLiteral("ID"), e.id}, {QStringLiteral("EU"), m_worker}});
}

void Outbox::releaseOwn() {
    // Clears every row held by this worker, whatever its state.
    m_db.execute(QStringLiteral("UPDATE KORVA_MAT.ECOTRACE_PENDENTE SET RESERVADO_POR = NULL, "
                                "RESERVADO_ATE = NULL WHERE RESERVADO_POR = :EU"),
                 {{QStringLiteral("EU"), m_worker}});
}

void Outbox::releaseStale() {
    // Claims of this station left by a process that is gone: the station runs one sender.
    const QString estacao = m_worker.section(u':', 0, 0) + u':';
    const QString processo = m_worker.section(u':', 0, 1) + u':';
    m_db.execute(QStringLiteral("UPDATE KORVA_MAT.ECOTRACE_PENDENTE SET RESERVADO_POR = NULL, "
                                "RESERVADO_ATE = NULL WHERE SITUACAO = 'PENDENTE' AND "
                                "RESERVADO_POR LIKE :ESTACAO AND RESERVADO_POR NOT LIKE :PROCESSO"),
                 {{QStringLiteral("ESTACAO"), estacao + u'%'},
                  {QStringLiteral("PROCESSO"), processo + u'%'}});
}

// Sender -------------------------------------------------------------------------------------

namespace {
// Function-local statics are created on first use, so a sender built during static start-up still
// finds them.
std::mutex& sendersMutex() {
    static std::mutex m;
    return m;
}
QList<OutboxSender*>& liveSenders() {
    static QList<OutboxSender*> list;
    return list;
}
}  // namespace

// Registered so stopAll can reach it; the thread starts only with start().
OutboxSender::OutboxSender(Options options, QObject* parent)
    : QObject(parent), m_options(std::move(options)) {
    std::lock_guard<std::mutex> lock(sendersMutex());
    liveSenders().append(this);
}

// Leaves the list first, then joins its own thread.
OutboxSender::~OutboxSender() {
    {
        std::lock_guard<std::mutex> lock(sendersMutex());
        liveSenders().removeAll(this);
    }
    stop();
}

// The list is copied under the lock so the joins below run without holding sendersMutex.
void OutboxSender::stopAll() {
    QList<OutboxSender*> todos;
    {
        std::lock_guard<std::mutex> lock(sendersMutex());
        todos = liveSenders();
    }
    // Told all at once, so they end together within the second.
    for (OutboxSender* s : todos) {
        {
            std::lock_guard<std::mutex> lock(s->m_mutex);
            s->m_stop = true;
        }
        s->m_cv.notify_all();
    }
    for (OutboxSender* s : todos) s->stop();
}

void OutboxSender::start() {
    // A second start while the thread runs does nothing. m_stop is cleared before the thread
    // exists, so run's loop is entered.
    if (m_thread.joinable()) return;
    m_stop = false;
    m_thread = std::thread([this] { run(); });
}

void OutboxSender::stop() {
    if (!m_thread.joinable()) return;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_stop = true;
    }
    m_cv.notify_all();
    m_thread.join();
}

bool OutboxSender::wake() {
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // Each recorded half cut the pause after a failure short: a hanging service got one
        // weight again with every half, whatever the pause said.
        if (m_pausing) return false;
        // When it returns true, the current or next idle wait ends at once.
        m_woken = true;
    }
    m_cv.notify_all();
    return true;
}

OutboxSender::Status OutboxSender::status() const {
    std::lock_guard<std::mutex> lock(m_statusMutex);
    return m_status;
}

// change runs under m_statusMutex; the signal is emitted after unlocking, from the calling thread,
// which is the sender's own in run.
void OutboxSender::publish(const std::function<void(Status&)>& change) {
    {
        std::lock_guard<std::mutex> lock(m_statusMutex);
        change(m_status);
    }
    emit statusChanged();
}

void OutboxSender::waitFor(int ms, bool pausing) {
    // A pause clears any earlier wake, so only a stop ends it early. An idle wait still ends at
    // once on a wake that came before it. Both flags are reset on return.
    std::unique_lock<std::mutex> lock(m_mutex);
    m_pausing = pausing;
    if (pausing) m_woken = false;
    m_cv.wait_for(lock, std::chrono::milliseconds(ms), [this] { return m_stop || m_woken; });
    m_woken = false;
    m_pausing = false;
}

void OutboxSender::run() {
    static std::atomic<int> senders{0};
    // A process-wide counter, so each run of any sender gets its own number and its own worker
    // text, stored in RESERVADO_POR.
    const int numero = ++senders;
    const QString worker = QStringLiteral("%1:%2:%3")
                               .arg(m_options.station)
                               .arg(QCoreApplication::applicationPid())
                               .arg(numero);
    HttpClient::Options http = m_options.http;
    // Points the HTTP client at m_stop so a request in flight can end when the sender stops.
    http.abort = &m_stop;
    std::unique_ptr<db::Database> base;
    std::unique_ptr<TFMXEcoTrace> cliente;
    std::unique_ptr<Outbox> backlog;
    // The integration log rows of the send in progress, written with its outcome.
    QList<TRegistroLogIntegracao> registros;
    // A send whose outcome is not in the database yet (its session ended under the write):
    // written first once a session is back, so the entry is never claimed and sent again.
    std::optional<OutboxEntry> semRegistro;
    QList<TRegistroLogIntegracao> registrosSemRegistro;
    std::optional<OutboxEntry> proxima;  // claimed with the last outcome, to send next
    int falhas = 0;
    // With firstPauseMs 1000 and longestPauseMs 60000, failures 1, 2 and 3 wait 1, 2 and 4 s; the
    // seventh doubles to 64 s and is capped at 60 s.
    auto pausa = [this, &falhas] {
        qint64 ms = m_options.firstPauseMs;
        for (int i = 1; i < falhas && ms < m_options.longestPauseMs; ++i) ms *= 2;
        return static_cast<int>(qMin<qint64>(ms, m_options.longestPauseMs));
    };
    // erro goes to the log; mostrado, when given, is what the strip shows instead (the
    // operator's Portuguese of a database failure).
    auto falhou = [&](const QString& erro, const QString& mostrado = QString()) {
        // Counted before pausa runs, so the first failure waits firstPauseMs.
        ++falhas;
        const int ms = pausa();
        const QString mascarado = stationlog::masked(erro);
        {
            // Pausing from here on: the failure is shown only once wake() stays out of it.
            std::lock_guard<std::mutex> lock(m_mutex);
            m_pausing = true;
        }
        qCWarning(lcService).noquote()
            << "EcoTrace send failed, next try in" << ms / 1000.0 << "s:" << mascarado;
        publish([&](Status& s) {
            s.failing = true;
            s.lastFailure = mostrado.isEmpty() ? mascarado : stationlog::masked(mostrado);
            s.nextTry = QDateTime::currentDateTime().addMSecs(ms);
        });
        waitFor(ms, true);
    };

    while (!m_stop) {
        try {
            // A missing session means the first round, or a round after an exception reset base.
            if (!base) {
                // Our own session, as the window's second connection has: the host's
                // parameters, then role, language and company. The plant's file must be
                // there: a sender never makes one.
                base =
                    std::make_unique<db::Database>(QStringLiteral("EcoTraceEnvio%1").arg(numero));
                base->setParams(m_options.params);
                base->open();
                if (m_options.prepareSession) m_options.prepareSession(*base);
                cliente = std::make_unique<TFMXEcoTrace>(QString(), 0);
                cliente->setHttpOptions(http);
                cliente->setSQLConexao(base.get());
                cliente->setCodigoEmpresaAutenticacao(static_cast<int>(m_options.company));
                // Collects the client's log rows into registros, which lives in this frame;
                // cliente is reset before run returns.
                cliente->logWriter = [&registros](const TRegistroLogIntegracao& r) {
                    registros.append(r);
                };
                backlog = std::make_unique<Outbox>(*base, worker);
                if (semRegistro) {
                    // record needs this worker's reservation still on the row, so it runs before
                    // releaseOwn clears that reservation.
                    backlog->record(*semRegistro, registrosSemRegistro);
                    qCInfo(lcService).noquote()
                        << "EcoTrace outcome of" << semRegistro->name()
                        << "written after the database came back:" << semRegistro->state;
                    semRegistro.reset();
                    registrosSemRegistro.clear();
                }
                // Claims of this sender whose commit's answer was lost go back to the backlog,
                // then those left by a process of this station that is gone.
                proxima.reset();
                backlog->releaseOwn();
                backlog->releaseStale();
            }
            // Refreshed every round, idle rounds included, so the strip's counts follow other
            // stations too.
            const OutboxCounts contagem = Outbox::counts(*base);
            publish([&](Status& s) {
                s.counts = contagem;
                s.known = true;
            });
            // The entry claimed together with the last outcome is sent first; exchange leaves
            // proxima empty.
            std::optional<OutboxEntry> e = std::exchange(proxima, std::nullopt);
            if (!e) e = backlog->claim();
            if (!e) {
                // An ordinary wait, not a pause, so wake() cuts it short when a new half is
                // recorded.
                waitFor(m_options.idleCheckMs);
                continue;
            }
            registros.clear();
            const Outbox::Result r = backlog->deliver(*cliente, *e);
            // Kept before the write so that, if the write throws, the next session writes it
            // first.
            semRegistro = *e;
            registrosSemRegistro = std::exchange(registros, {});
            // The outcome and the next claim in one commit, unless a pause comes first.
            if (r == Outbox::Result::Retry || m_stop)
                backlog->record(*e, registrosSemRegistro);
            else
                proxima = backlog->recordAndClaim(*e, registrosSemRegistro);
            // Reached only when the write returned.
            semRegistro.reset();
            registrosSemRegistro.clear();
            if (r == Outbox::Result::Accepted) {
                falhas = 0;
                qCInfo(lcService).noquote() << "EcoTrace accepted" << e->name();
                publish([](Status& s) {
                    s.failing = false;
                    s.lastFailure.clear();
                    s.nextTry = QDateTime();
                });
            } else if (r == Outbox::Result::SetAside) {
                // A refusal resets the failure count but publishes nothing, so the strip keeps any
                // failure it already shows.
                falhas = 0;
                qCWarning(lcService).noquote()
                    << "EcoTrace refused" << e->name()
                    << "- set aside:" << stationlog::masked(e->lastError);
            } else if (!m_stop) {
                falhou(e->name() + QStringLiteral(": ") + e->lastError);
            }
        } catch (const std::exception& ex) {
            // The database went away or refused: a new session on the next round.
            backlog.reset();
            cliente.reset();
            base.reset();
            // The log gets the full error text; the strip shows operatorText's wording instead.
            if (!m_stop) falhou(errorText(ex), operatorText(ex));
        }
    }
    // An outcome that could not be written is lost with the sender; its claim expires.
    if (semRegistro)
        qCWarning(lcService).noquote()
            << "EcoTrace outcome of" << semRegistro->name() << "(" << semRegistro->state
            << ") not written: the database was unreachable when the sender stopped";
    // Same order as in the catch: the users of base go before base.
    backlog.reset();
    cliente.reset();
    base.reset();
}

}  // namespace ecotrace
