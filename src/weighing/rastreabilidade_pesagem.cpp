/*
 * Links weighing to the EcoTrace traceability service. A probe query on the main database looks
 * for an integration row named ECOTRACE, and only when one exists does IniciarRastreabilidade open
 * a second prepared session, check the stored port, create the backlog table and start a
 * background sender. Weight and cancellation records go into the backlog through the database the
 * caller passes in, so they are written on the caller's connection. AvisarEnvio then wakes the
 * sender. The lot and the slaughter date come from the host's LoteAtual and DataAbate callbacks.
 */
#include "weighing/rastreabilidade_pesagem.h"

#include "common/library_settings.h"
#include "common/rotinas_banco.h"
#include "platform/db/database.h"
#include "platform/db/query.h"
#include "platform/errors.h"
#include "traceability/fmx_autenticacao.h"
#include "traceability/outbox.h"

namespace {
const QString kDBEcotrace = QStringLiteral("DBEcotrace");
}

// Only prepares the probe on the main database. It is opened in IniciarRastreabilidade, and
// IntegracaoConfigurada reads it from then on.
TRastreabilidadePesagem::TRastreabilidadePesagem(db::Database& principal, qint64 codigoEmpresa)
    : Q_TestaMetodo(std::make_unique<db::Query>()),
      m_principal(&principal),
      m_codigoEmpresa(codigoEmpresa) {
    Q_TestaMetodo->setObjectName(QStringLiteral("Q_TestaMetodo"));
    Q_TestaMetodo->setDatabase(principal);
    Q_TestaMetodo->setSql(QStringLiteral(
        "select id_integracao_api from korva_mat.integracao_api where nome = 'ECOTRACE'"));
}

TRastreabilidadePesagem::~TRastreabilidadePesagem() {
    // The sender stops within a second; what it had not sent stays in the backlog.
    m_envio.reset();
    // DBEcotrace exists only once the integration row was found, so this check covers windows
    // where the integration is not configured.
    if (DBEcotrace) DBEcotrace->close();
}

// When the probe finds no row, this returns without creating the session or the sender.
// AvisarEnvio then does nothing.
void TRastreabilidadePesagem::IniciarRastreabilidade() {
    if (!Q_TestaMetodo->active()) Q_TestaMetodo->open();
    if (Q_TestaMetodo->isEmpty()) return;

    if (!m_principal) throw Error(QStringLiteral("Database1 não disponível para o EcoTrace"));
    DBEcotrace = std::make_unique<db::Database>(kDBEcotrace);
    DBEcotrace->setObjectName(kDBEcotrace);
    DBEcotrace->setParams(m_principal->params());
    // The hook is set before open, so the first connection already has its role, NLS settings and
    // company.
    DBEcotrace->afterConnect = [this](db::Database& sender) { DBEcotraceAfterConnect(sender); };
    DBEcotrace->open();

    // The company's credentials and the service's address, read now so that a broken API row
    // stops the window from opening instead of failing every send later.
    const TFMXAutenticacao autenticacao(DBEcotrace.get(), static_cast<int>(m_codigoEmpresa),
                                        QStringLiteral("ECOTRACE"), 0);
    bool ok = false;
    // The port is trimmed before parsing. For example, " 8443 " passes, while "84a3" throws with
    // the untrimmed text quoted.
    autenticacao.PORTA().trimmed().toInt(&ok);
    if (!ok)
        throw Error(QStringLiteral("'") + autenticacao.PORTA() +
                    QStringLiteral("' is not a valid integer value"));

    // The backlog and its sender: own session (the host's parameters, prepared as this one),
    // own HTTP client, own thread.
    ecotrace::Outbox::ensureTable(*DBEcotrace);
    ecotrace::OutboxSender::Options o;
    o.params = m_principal->params();
    o.company = m_codigoEmpresa;
    o.station = NomeTerminal().toUpper();
    // Only a copy of the company code is captured, and the preparation routine is static. This
    // keeps the sender's session setup from reaching into this object.
    const qint64 empresa = m_codigoEmpresa;
    o.prepareSession = [empresa](db::Database& d) { PrepararSessaoRastreabilidade(d, empresa); };
    o.http.caFile = qEnvironmentVariable("PESAGEM_ECOTRACE_CA_FILE");
    o.http.readTimeoutMs = LibrarySettings::ecotraceSenderTimeoutMs();
    // The pauses between tries while the service fails (5 s doubling to 5 min by default).
    bool lido = false;
    // A variable that is unset, unparsable, zero or negative leaves the sender's default. For
    // example, PESAGEM_ECOTRACE_RETRY_MS=2000 makes the first pause 2 s.
    if (const int ms = qEnvironmentVariableIntValue("PESAGEM_ECOTRACE_RETRY_MS", &lido);
        lido && ms > 0)
        o.firstPauseMs = ms;
    if (const int ms = qEnvironmentVariableIntValue("PESAGEM_ECOTRACE_RETRY_MAX_MS", &lido);
        lido && ms > 0)
        o.longestPauseMs = ms;
    m_envio = std::make_unique<ecotrace::OutboxSender>(std::move(o));
    m_envio->start();
}

void TRastreabilidadePesagem::RegistrarAtualizacaoPeso(db::Database& base, int banda,
                                                       const db::Value& identificador,
                                                       qint64 sequencia, double peso) {
    registrar(base, true, banda, identificador, sequencia, peso);
}

void TRastreabilidadePesagem::RegistrarCancelamentoPeso(db::Database& base, int banda,
                                                        const db::Value& identificador,
                                                        qint64 sequencia) {
    registrar(base, false, banda, identificador, sequencia, 0);
}

// Builds one backlog entry and enqueues it on base, not on DBEcotrace. Cancellations carry weight
// 0. The lot and date are read from the host callbacks at this moment.
void TRastreabilidadePesagem::registrar(db::Database& base, bool peso, int banda,
                                        const db::Value& identificador, qint64 sequencia,
                                        double kg) {
    ecotrace::OutboxEntry e;
    e.kind = peso ? ecotrace::OutboxEntry::Kind::Weight : ecotrace::OutboxEntry::Kind::Cancel;
    e.company = m_codigoEmpresa;
    e.carcassId = db::valueToInt(identificador);
    e.slaughterDate = dataAbate().date();
    e.sequence = sequencia;
    e.half = banda;
    e.lot = IdLoteEcotrace();
    e.weight = kg;
    e.station = NomeTerminal().toUpper();
    ecotrace::Outbox::enqueue(base, e);
}

void TRastreabilidadePesagem::AvisarEnvio() {
    if (m_envio) m_envio->wake();
}

// With no pending entries, 2 refused and nothing accepted, this gives "EcoTrace: nada pendente · 2
// recusado(s) pelo serviço · nenhum aceito". The failure part is appended only when falha is not
// empty.
QString TRastreabilidadePesagem::TextoEstadoEnvio(int pesos, int cancelamentos, int recusados,
                                                  const QDateTime& ultimoAceito,
                                                  const QString& falha) {
    QStringList partes;
    if (pesos == 0 && cancelamentos == 0)
        partes << QStringLiteral("EcoTrace: nada pendente");
    else
        partes << QStringLiteral("EcoTrace: %1 peso(s) e %2 cancelamento(s) pendentes")
                      .arg(pesos)
                      .arg(cancelamentos);
    if (recusados > 0) partes << QStringLiteral("%1 recusado(s) pelo serviço").arg(recusados);
    partes << (ultimoAceito.isValid()
                   ? QStringLiteral("último aceito %1")
                         .arg(ultimoAceito.toString(QStringLiteral("dd/MM HH:mm:ss")))
                   : QStringLiteral("nenhum aceito"));
    if (!falha.isEmpty()) partes << QStringLiteral("falha: ") + falha;
    return partes.join(QStringLiteral(" · "));
}

void TRastreabilidadePesagem::DBEcotraceAfterConnect(db::Database& sender) {
    PrepararSessaoRastreabilidade(sender, m_codigoEmpresa);
}

// Runs three steps in order: the role is set first, then the NLS parameters, then the company. Any
// failing step throws, and the steps after it do not run. An empty role password throws before
// anything is executed.
void TRastreabilidadePesagem::PrepararSessaoRastreabilidade(db::Database& base,
                                                            qint64 codigoEmpresa) {
    const QString senha = LibrarySettings::rolePassword();
    if (senha.isEmpty())
        throw DatabaseError(QStringLiteral(
            "A senha do papel KORVA_USER não está configurada (PESAGEM_ROLE_PASSWORD ou "
            "database/role_password em PESAGEM_SETTINGS)."));
    db::Query q;
    q.setDatabase(base);
    // Bound, so the password is never part of the statement text or its error messages.
    q.setSql(QStringLiteral("SET ROLE KORVA_USER IDENTIFIED BY :senha_papel"));
    q.paramByName(QStringLiteral("senha_papel")).setAsString(senha);
    q.execSQL();

    q.setSql(QStringList{QStringLiteral("BEGIN"), QStringLiteral("KORVA.SET_NLS_PARAMETERS;"),
                         QStringLiteral("END;")});
    q.execSQL();

    q.setSql(QStringLiteral("BEGIN korva.pkg_korva.Set_Empresa(:codigo_empresa); END; "));
    q.paramByName(QStringLiteral("codigo_empresa")).setAsInteger(codigoEmpresa);
    q.execSQL();
}

bool TRastreabilidadePesagem::IntegracaoConfigurada() const {
    return Q_TestaMetodo->active() && !Q_TestaMetodo->isEmpty();
}

// Weight integration needs the integration row and a final classification mode of 0. Any other
// mode turns it off even when EcoTrace is configured.
bool TRastreabilidadePesagem::IntegracaoPesoAtiva(qint64 modoClassificacaoFinal) const {
    return IntegracaoConfigurada() && modoClassificacaoFinal == 0;
}

// Returns midnight of the slaughter day. It returns an invalid QDateTime when no callback is set
// or the callback gives an invalid date.
QDateTime TRastreabilidadePesagem::dataAbate() const {
    const QDate d = DataAbate ? DataAbate() : QDate();
    return d.isValid() ? QDateTime(d, QTime(0, 0)) : QDateTime();
}

// Joins the purchase order and the sequence with a hyphen. For example, order 1234 and sequence 2
// give "1234-2".
QString TRastreabilidadePesagem::IdLoteEcotrace() const {
    const TLoteRastreabilidade lote = LoteAtual ? LoteAtual() : TLoteRastreabilidade{};
    return db::valueToString(lote.ordemCompra) + u'-' + db::valueToString(lote.sequencia);
}

// Reads the current row of lotes. An inactive or empty dataset gives a default lot, and a missing
// field gives an empty value for that part only.
TLoteRastreabilidade TRastreabilidadePesagem::LoteDe(db::DataSet& lotes) {
    if (!lotes.active() || lotes.isEmpty()) return {};
    auto valor = [&lotes](const char* campo) {
        db::Field* f = lotes.findField(QLatin1String(campo));
        return f ? f->value() : db::Value();
    };
    return {valor("ID_ORDEM_COMPRA_GADO"), valor("SEQUENCIA")};
}
