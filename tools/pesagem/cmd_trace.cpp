// pesagem trace check|weight|cancel|pending|resend: the technician's EcoTrace tools, sending
// exactly what the weighing window sends, with the same integration log entries, and the
// station's backlog of what the service has not yet accepted.
#include <QCoreApplication>
#include <QDate>
#include <QScopeGuard>
#include <QSet>
#include <QTextStream>
#include <optional>

#include "command.h"
#include "platform/db/database.h"
#include "platform/db/dataset.h"
#include "platform/errors.h"
#include "platform/log.h"
#include "traceability/fmx_autenticacao.h"
#include "traceability/fmx_eco_trace.h"
#include "traceability/outbox.h"

namespace {

// Name the tool's db::Database is constructed with in runTrace.
const QString kAlias = QStringLiteral("DBEcotrace");

// The trace verb's help. Its usage lines end at the first blank line, which is where
// CommandEntry::usage cuts it to show after a usage error.
const char kHelp[] =
    "usage: pesagem trace check --db FILE [--company N] [--timeout MS]\n"
    "       pesagem trace weight --db FILE --lot ID --half 1|2 --sequence N --weight KG\n"
    "                            [--date YYYY-MM-DD] [--company N] [--timeout MS]\n"
    "       pesagem trace cancel --db FILE --lot ID --half 1|2 --sequence N\n"
    "                            [--date YYYY-MM-DD] [--company N] [--timeout MS]\n"
    "       pesagem trace pending|resend --db FILE|--pg CONNINFO [--timeout MS]\n"
    "\n"
    "  check         authenticates with the company's EcoTrace credentials\n"
    "  weight        sends one carcass half's weight, as the weighing window does, with its\n"
    "                integration log rows; cancel cancels it\n"
    "  pending       lists the backlog: weights and cancellations the service has not accepted\n"
    "  resend        sends each pending entry once, in order; prints the count sent and the\n"
    "                count left (exit status 1 while any is left)\n"
    "  --lot ID      a slaughter lot id (ID_LOTE_ABATE) or a traceability lot such as 4711-3\n"
    "  --half        1 (A) or 2 (B)\n"
    "  --sequence N  the animal's slaughter sequence, 1 to 999999\n"
    "  --weight KG   the half's weight, above 0 and up to 1000 kg\n"
    "  --date        the slaughter day (default the lot's)\n"
    "  --company N   1 to 9999 (default the plant's first company)\n"
    "  --timeout MS  connect and read time-outs, 1 to 600000 ms\n"
    "The service password comes from PESAGEM_ECOTRACE_PASSWORD (or, when unset, the API row).\n"
    "Exit status 1 when the service did not take the message.\n"
    "\n"
    "example: pesagem trace check --db plant.db\n"
    "         pesagem trace weight --db plant.db --lot 12 --half 1 --sequence 7 --weight 131.5\n";

// The company when none is given: the first one of the plant (the session's current company
// is the host's, which this tool does not have).
int empresaPadrao(db::Database& db) {
    // An aggregate query returns a row even when the table is empty, so the fallback of 1 is used
    // only when the result has no rows at all; otherwise the value is whatever valueToInt makes of
    // the MIN.
    const db::ResultSet rs =
        db.execute(QStringLiteral("SELECT MIN(CODIGO_EMPRESA) FROM KORVA_FIS.EMPRESA"));
    return rs.rows.isEmpty() ? 1 : static_cast<int>(db::valueToInt(rs.rows.first().value(0)));
}

// Highest integration log id before a send. executar takes it just before calling the client so
// that mostrarLog prints only rows written afterwards, which holds while new rows get higher ids.
qint64 ultimoLog(db::Database& db) {
    const db::ResultSet rs =
        db.execute(QStringLiteral("SELECT MAX(ID_INTEGRACAO_LOG) FROM KORVA_MAT.INTEGRACAO_LOG"));
    return rs.rows.isEmpty() ? 0 : db::valueToInt(rs.rows.first().value(0));
}

// Text from the service or the database, as one line without control characters.
QString seguro(const QString& texto) {
    return stationlog::oneLine(texto);
}

QString seguro(const db::Value& valor) {
    return stationlog::oneLine(db::valueToString(valor));
}

// Prints the integration log rows written after depoisDe; returns the last one's state.
QString mostrarLog(db::Database& db, qint64 depoisDe, QTextStream& out) {
    // Only rows above depoisDe, in id order, so the last row is the newest one and its SITUACAO
    // (column 3) is what executar judges the send by.
    const db::ResultSet rs = db.execute(
        QStringLiteral("SELECT ID_INTEGRACAO_LOG, ID_INTEGRACAO_RECURSO, IDENTIFICADOR, SITUACAO, "
                       "JSON_ENVIO, MENSAGEM_RETORNO FROM KORVA_MAT.INTEGRACAO_LOG "
                       "WHERE ID_INTEGRACAO_LOG > :ID ORDER BY ID_INTEGRACAO_LOG"),
        {{QStringLiteral("ID"), depoisDe}});
    // The plural is built from a stem: one row prints "1 integration log entry", three print "3
    // integration log entries".
    out << rs.rows.size() << " integration log entr" << (rs.rows.size() == 1 ? "y" : "ies") << "\n";
    for (const auto& row : rs.rows) {
        // The return message (column 5) is printed before the sent JSON (column 4), which goes on
        // its own indented line.
        out << "  #" << seguro(row.value(0)) << " resource " << seguro(row.value(1)) << " | "
            << seguro(row.value(2)) << " | " << seguro(row.value(3)) << " | "
            << seguro(row.value(5)) << "\n    sent: " << seguro(row.value(4)) << "\n";
    }
    // With no new rows the state is an empty string, which executar does not count as a failure,
    // so the result then rests on the client's answer alone.
    return rs.rows.isEmpty() ? QString() : db::valueToString(rs.rows.last().value(3));
}

// A traceability lot id and its slaughter day; data stays invalid when the id was given directly
// with a hyphen.
struct Lote {
    QString id;  // traceability lot identifier
    QDate data;
};

// Text containing a hyphen is used as the traceability lot unchanged, with no lookup and no date.
// Otherwise it must be a positive slaughter lot id, whose order id and sequence are joined with a
// hyphen: order 4711 with sequence 3 gives 4711-3.
Lote loteRastreabilidade(db::Database& db, const QString& lote) {
    if (lote.contains(u'-')) return {lote, QDate()};
    bool ok = false;
    const qint64 id = lote.toLongLong(&ok);
    // Zero, negative and non-numeric ids are usage errors, while a well-formed id with no row is a
    // plain Error.
    if (!ok || id <= 0)
        throw UsageError(QStringLiteral("--lot takes a slaughter lot id or a traceability lot such "
                                        "as 4711-3, not ") +
                         lote);
    const db::ResultSet rs = db.execute(
        QStringLiteral(
            "SELECT ID_ORDEM_COMPRA_GADO, SEQUENCIA, DATA_ABATE FROM KORVA_PEC.LOTE_ABATE "
            "WHERE ID_LOTE_ABATE = :ID"),
        {{QStringLiteral("ID"), id}});
    if (rs.rows.isEmpty()) throw Error(QStringLiteral("Slaughter lot %1 not found").arg(id));
    const auto& r = rs.rows.first();
    return {db::valueToString(r.value(0)) + u'-' + db::valueToString(r.value(1)),
            db::valueToDateTime(r.value(2)).date()};
}

// One line per backlog entry: id, kind, ISO slaughter day, label, the weight for weight entries
// only, then state, attempts, station and the last error when there is one.
void listar(const QList<ecotrace::OutboxEntry>& entradas, QTextStream& out) {
    out << entradas.size() << " entr" << (entradas.size() == 1 ? "y" : "ies")
        << " not accepted by EcoTrace\n";
    for (const ecotrace::OutboxEntry& e : entradas) {
        const bool peso = e.kind == ecotrace::OutboxEntry::Kind::Weight;
        out << "  #" << e.id << " " << (peso ? "weight " : "cancel ")
            << e.slaughterDate.toString(Qt::ISODate) << " " << seguro(e.label());
        // Two decimals, so a weight of 131.5 prints as "131.50 kg".
        if (peso) out << " " << QString::number(e.weight, 'f', 2) << " kg";
        out << " | " << seguro(e.state) << ", " << e.attempts << " attempt(s), from "
            << seguro(e.station)
            << (e.lastError.isEmpty() ? QString() : QStringLiteral(" | ") + seguro(e.lastError))
            << "\n";
    }
}

// pending lists the backlog; resend sends each pending entry once (in order per half: an entry
// whose earlier entry did not go waits) and reports what went and what is left.
int backlog(db::Database& db, TFMXEcoTrace& client, bool reenviar, QTextStream& out) {
    // Runs for both verbs, before any open or claim reads the backlog.
    ecotrace::Outbox::ensureTable(db);
    if (!reenviar) {
        listar(ecotrace::Outbox::open(db), out);
        return 0;
    }
    // This run's station tag carries the process id, e.g. PESAGEM-TRACE:4242:1, which also ends up
    // shown as an entry's station.
    ecotrace::Outbox fila(
        db, QStringLiteral("PESAGEM-TRACE:%1:1").arg(QCoreApplication::applicationPid()));
    // Ids already tried in this run, handed to claim. Each id is added before its send, so an
    // entry that fails and stays pending is not claimed again; this is what gives the help text's
    // "once".
    QSet<qint64> tentadas;
    int enviadas = 0;
    while (std::optional<ecotrace::OutboxEntry> e = fila.claim(tentadas)) {
        tentadas.insert(e->id);
        const auto r = fila.send(client, *e);
        // Only Accepted counts as sent. Set-aside and failed entries are printed but not counted.
        if (r == ecotrace::Outbox::Result::Accepted) ++enviadas;
        out << (r == ecotrace::Outbox::Result::Accepted   ? "sent      "
                : r == ecotrace::Outbox::Result::SetAside ? "set aside "
                                                          : "failed    ")
            << seguro(e->label())
            << (e->lastError.isEmpty() ? QString() : QStringLiteral(": ") + seguro(e->lastError))
            << "\n";
    }
    // The count left is read again from the backlog, not derived from enviadas, so it reflects
    // what open returns after all the sends.
    const int restantes = ecotrace::Outbox::open(db).size();
    out << enviadas << " sent, " << restantes << " left\n";
    // Exit status 1 while any entry is left, as the help states.
    return restantes == 0 ? 0 : 1;
}

// Declared ahead because runTrace, above its definition, calls it.
int executar(bool check, bool peso, db::Database& db, TFMXEcoTrace& client, int empresa,
             const QString& lot, int half, qint64 sequence, double kg, const QString& date,
             QTextStream& out);

// Each take helper removes what it consumes from args, so refuseLeftovers sees only arguments that
// no option took.
int runTrace(const QStringList& argsIn) {
    QStringList args = argsIn;
    if (args.isEmpty())
        throw UsageError(QStringLiteral("check, weight, cancel, pending or resend?"));
    const QString sub = args.takeFirst();
    const bool check = sub == QLatin1String("check");
    const bool peso = sub == QLatin1String("weight");
    // pending and resend share the backlog path; sub tells them apart later.
    const bool fila = sub == QLatin1String("pending") || sub == QLatin1String("resend");
    if (!check && !peso && !fila && sub != QLatin1String("cancel"))
        throw UsageError(
            QStringLiteral("unknown trace verb %1 (check, weight, cancel, pending or resend)")
                .arg(sub));
    const QString file = takeOption(args, QStringLiteral("--db"));
    // --pg is read only for the backlog verbs. For check, weight and cancel it stays in args, and
    // refuseLeftovers reports it as an unknown option.
    const QString conninfo = fila ? takeOption(args, QStringLiteral("--pg")) : QString();
    // A fallback of 0 means "not given", since the accepted range starts at 1; the same holds for
    // --timeout.
    const qint64 companyGiven = takeNumber(args, QStringLiteral("--company"), 0, 1, 9999);
    const qint64 timeout = takeNumber(args, QStringLiteral("--timeout"), 0, 1, 600000);
    QString lot;
    int half = 0;
    qint64 sequence = 0;
    double kg = 0;
    QString date;
    if (!check && !fila) {
        lot = takeOption(args, QStringLiteral("--lot"));
        const QString halfText = takeOption(args, QStringLiteral("--half"));
        const QString sequenceText = takeOption(args, QStringLiteral("--sequence"));
        const QString weight = peso ? takeOption(args, QStringLiteral("--weight")) : QString();
        date = takeOption(args, QStringLiteral("--date"));
        // Leftovers are refused before the required options are checked, so a misspelt --lots is
        // reported as an unknown option rather than as a missing --lot.
        refuseLeftovers(args);
        if (lot.isEmpty() || halfText.isEmpty() || sequenceText.isEmpty() ||
            (peso && weight.isEmpty()))
            throw UsageError(
                peso ? QStringLiteral("--lot, --half, --sequence and --weight are needed")
                     : QStringLiteral("--lot, --half and --sequence are needed"));
        half = static_cast<int>(checkNumber(halfText, QStringLiteral("--half"), 1, 2));
        sequence = checkNumber(sequenceText, QStringLiteral("--sequence"), 1, 999999);
        if (peso) {
            bool ok = false;
            kg = weight.toDouble(&ok);
            // The negated form also refuses NaN, because every comparison with NaN is false. 1000
            // is accepted, 1000.01 is not.
            if (!ok || !(kg > 0 && kg <= 1000))
                throw UsageError(
                    QStringLiteral("--weight must be a weight above 0 and up to 1000 kg, not %1")
                        .arg(weight));
        }
        // The date is only validated here; executar parses it again.
        if (!date.isEmpty() && !QDate::fromString(date, QStringLiteral("yyyy-MM-dd")).isValid())
            throw UsageError(
                QStringLiteral("--date must be a day as YYYY-MM-DD, not %1").arg(date));
    }
    // Covers check, pending and resend, which skip the block above.
    refuseLeftovers(args);
    // Both options empty, or both given, is refused. Outside the backlog verbs conninfo is empty,
    // so this amounts to requiring --db.
    if (file.isEmpty() == conninfo.isEmpty())
        throw UsageError(fila ? QStringLiteral("one of --db and --pg is needed")
                              : QStringLiteral("--db is needed"));

    db::Database db(kAlias);
    if (conninfo.isEmpty()) {
        openDatabaseFile(db, file);
    } else {
        db.setParams({QStringLiteral("DRIVER=POSTGRES"), QStringLiteral("CONNINFO=") + conninfo});
        db.open();
    }
    // The default company comes from the database, so it can only be worked out after the database
    // is open.
    const int empresa = companyGiven == 0 ? empresaPadrao(db) : static_cast<int>(companyGiven);

    TFMXEcoTrace client(QString(), 0);
    // With no --timeout the client keeps its own HTTP options.
    if (timeout > 0) {
        HttpClient::Options o;
        o.connectTimeoutMs = o.readTimeoutMs = static_cast<int>(timeout);
        o.caFile = qEnvironmentVariable("PESAGEM_ECOTRACE_CA_FILE");
        client.setHttpOptions(o);
    }
    // The client gets a pointer to this local database; both objects live until runTrace returns.
    client.setSQLConexao(&db);
    client.setCodigoEmpresaAutenticacao(empresa);

    // Everything this tool prints passes the client's masking: a service that echoes the
    // password or a token in its answer must not have it shown.
    QString texto;
    QTextStream out(&texto);
    // The guard runs on every exit, including an exception, so a failing run still prints what it
    // wrote, masked, before main prints the error.
    const auto imprimir = qScopeGuard([&] {
        out.flush();
        QTextStream(stdout) << client.mascarar(texto);
    });
    try {
        if (fila) return backlog(db, client, sub == QLatin1String("resend"), out);
        return executar(check, peso, db, client, empresa, lot, half, sequence, kg, date, out);
    } catch (const std::exception& e) {
        // The error text is masked and kept to one line. If that changed nothing, the original is
        // rethrown so a UsageError still exits 2; otherwise a plain Error carrying the masked text
        // replaces it.
        const QString mensagem = errorText(e);
        const QString mostrada = seguro(client.mascarar(mensagem));
        if (mostrada == mensagem) throw;
        throw Error(mostrada);
    }
}

// What trace check, weight and cancel do once the client is set up; their output goes to out.
int executar(bool check, bool peso, db::Database& db, TFMXEcoTrace& client, int empresa,
             const QString& lot, int half, qint64 sequence, double kg, const QString& date,
             QTextStream& out) {
    // check shows the credentials row's base URL and email for the company, then authenticates. An
    // Error from authentication becomes exit 1 with its message, while other exceptions propagate.
    if (check) {
        const TFMXAutenticacao cred(&db, empresa, QStringLiteral("ECOTRACE"), 0);
        out << "EcoTrace at " << seguro(cred.BASEURL()) << " as " << seguro(cred.EMAIL())
            << ", company " << empresa << "\n";
        try {
            const QString token = client.AutenticacaoExceptionEcoTraceMETODO();
            if (token.isEmpty()) {
                out << "Authentication answered without a token\n";
                return 1;
            }
            out << "Authentication OK\n";
            return 0;
        } catch (const Error& e) {
            out << "Authentication failed: " << seguro(e.message()) << "\n";
            return 1;
        }
    }

    const Lote lote = loteRastreabilidade(db, lot);
    // --date when given, else the lot's day. A hyphenated --lot has no day, so without --date it
    // falls to today's date.
    QDate dia = date.isEmpty() ? lote.data : QDate::fromString(date, QStringLiteral("yyyy-MM-dd"));
    if (!dia.isValid()) dia = QDate::currentDate();

    // The message is built as an OutboxEntry, the type the backlog holds; fillMessageDataSet turns
    // it into the dataset the client's send methods take.
    ecotrace::OutboxEntry entrada;
    entrada.kind = peso ? ecotrace::OutboxEntry::Kind::Weight : ecotrace::OutboxEntry::Kind::Cancel;
    entrada.slaughterDate = dia;
    entrada.sequence = sequence;
    entrada.half = half;
    entrada.lot = lote.id;
    entrada.weight = kg;
    db::MemDataSet ds;
    ecotrace::fillMessageDataSet(ds, entrada);

    client.setIdentificador(entrada.label());
    // Taken right before the send, so any row with a higher id came from it.
    const qint64 antes = ultimoLog(db);
    const bool aceito =
        peso ? client.AtualizaPesoEcotraceMETODO(&ds) : client.CancelaPesoEcotraceMETODO(&ds);
    QString registro;
    QTextStream log(&registro);
    // The log rows go to their own buffer so the result line is printed before them.
    const QString situacao = mostrarLog(db, antes, log);
    // Sent only when the client took it and its last log row is no failure.
    const bool enviado = aceito && situacao != QStringLiteral("Falha na Execução");
    out << (peso ? "Weight update " : "Weight cancellation ") << (enviado ? "sent" : "NOT sent")
        << ": " << seguro(client.Identificador()) << "\n";
    // This separates a send the client took but whose last log row is a failure from a send the
    // client refused outright.
    if (aceito && !enviado) out << "the service's last answer was logged as a failure\n";
    log.flush();
    out << registro;
    return enviado ? 0 : 1;
}

// Registered during static initialization: the Command constructor appends the verb to the
// registry before main runs.
const Command kTrace("trace",
                     "check EcoTrace credentials, send or cancel one carcass weight, list or "
                     "resend the backlog",
                     kHelp, &runTrace);

}  // namespace
