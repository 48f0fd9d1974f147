// pesagem trace check|weight|cancel|pending|resend: the technician's EcoTrace tools, sending
// exactly what the weighing window sends, with the same integration log entries, and the
// station's backlog of what the service has not yet accepted.
#include <QCoreApplication>
#include <QDate>
#include <QSet>
#include <QTextStream>
#include <optional>

#include "command.h"
#include "platform/db/database.h"
#include "platform/db/dataset.h"
#include "platform/errors.h"
#include "traceability/fmx_autenticacao.h"
#include "traceability/fmx_eco_trace.h"
#include "traceability/outbox.h"

namespace {

const QString kAlias = QStringLiteral("DBEcotrace");

int usage() {
    QTextStream(stderr)
        << "usage: pesagem trace check --db FILE [--company N] [--timeout MS]\n"
           "       pesagem trace weight --db FILE --lot ID --half 1|2 --sequence N --weight KG\n"
           "                            [--date YYYY-MM-DD] [--company N] [--timeout MS]\n"
           "       pesagem trace cancel --db FILE --lot ID --half 1|2 --sequence N\n"
           "                            [--date YYYY-MM-DD] [--company N] [--timeout MS]\n"
           "       pesagem trace pending|resend --db FILE|--pg CONNINFO [--timeout MS]\n"
           "  --lot takes a slaughter lot id (ID_LOTE_ABATE) or a traceability lot such as 4711-3\n"
           "  the service password comes from PESAGEM_ECOTRACE_PASSWORD (or, when unset, the API "
           "row)\n";
    return 2;
}

// The company when none is given: the first one of the plant (the session's current company
// is the host's, which this tool does not have).
int empresaPadrao(db::Database& db) {
    const db::ResultSet rs =
        db.execute(QStringLiteral("SELECT MIN(CODIGO_EMPRESA) FROM KORVA_FIS.EMPRESA"));
    return rs.rows.isEmpty() ? 1 : static_cast<int>(db::valueToInt(rs.rows.first().value(0)));
}

qint64 ultimoLog(db::Database& db) {
    const db::ResultSet rs =
        db.execute(QStringLiteral("SELECT MAX(ID_INTEGRACAO_LOG) FROM KORVA_MAT.INTEGRACAO_LOG"));
    return rs.rows.isEmpty() ? 0 : db::valueToInt(rs.rows.first().value(0));
}

void mostrarLog(db::Database& db, qint64 depoisDe, QTextStream& out) {
    const db::ResultSet rs = db.execute(
        QStringLiteral("SELECT ID_INTEGRACAO_LOG, ID_INTEGRACAO_RECURSO, IDENTIFICADOR, SITUACAO, "
                       "JSON_ENVIO, MENSAGEM_RETORNO FROM KORVA_MAT.INTEGRACAO_LOG "
                       "WHERE ID_INTEGRACAO_LOG > :ID ORDER BY ID_INTEGRACAO_LOG"),
        {{QStringLiteral("ID"), depoisDe}});
    out << rs.rows.size() << " integration log entr" << (rs.rows.size() == 1 ? "y" : "ies") << "\n";
    for (const auto& row : rs.rows) {
        out << "  #" << db::valueToString(row.value(0)) << " resource "
            << db::valueToString(row.value(1)) << " | " << db::valueToString(row.value(2)) << " | "
            << db::valueToString(row.value(3)) << " | " << db::valueToString(row.value(5))
            << "\n    sent: " << db::valueToString(row.value(4)) << "\n";
    }
}

struct Lote {
    QString id;  // traceability lot identifier
    QDate data;
};

Lote loteRastreabilidade(db::Database& db, const QString& lote) {
    if (lote.contains(u'-')) return {lote, QDate()};
    bool ok = false;
    const qint64 id = lote.toLongLong(&ok);
    if (!ok) throw Error(QStringLiteral("--lot: not a lot id: ") + lote);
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

void listar(const QList<ecotrace::OutboxEntry>& entradas, QTextStream& out) {
    out << entradas.size() << " entr" << (entradas.size() == 1 ? "y" : "ies")
        << " not accepted by EcoTrace\n";
    for (const ecotrace::OutboxEntry& e : entradas) {
        const bool peso = e.kind == ecotrace::OutboxEntry::Kind::Weight;
        out << "  #" << e.id << " " << (peso ? "weight " : "cancel ")
            << e.slaughterDate.toString(Qt::ISODate) << " " << e.label();
        if (peso) out << " " << QString::number(e.weight, 'f', 2) << " kg";
        out << " | " << e.state << ", " << e.attempts << " attempt(s), from " << e.station
            << (e.lastError.isEmpty() ? QString() : QStringLiteral(" | ") + e.lastError) << "\n";
    }
}

// pending lists the backlog; resend sends each pending entry once (in order per half: an entry
// whose earlier entry did not go waits) and reports what went and what is left.
int backlog(db::Database& db, TFMXEcoTrace& client, bool reenviar, QTextStream& out) {
    ecotrace::Outbox::ensureTable(db);
    if (!reenviar) {
        listar(ecotrace::Outbox::open(db), out);
        return 0;
    }
    ecotrace::Outbox fila(
        db, QStringLiteral("PESAGEM-TRACE:%1:1").arg(QCoreApplication::applicationPid()));
    QSet<qint64> tentadas;
    int enviadas = 0;
    while (std::optional<ecotrace::OutboxEntry> e = fila.claim(tentadas)) {
        tentadas.insert(e->id);
        const auto r = fila.send(client, *e);
        if (r == ecotrace::Outbox::Result::Accepted) ++enviadas;
        out << (r == ecotrace::Outbox::Result::Accepted   ? "sent      "
                : r == ecotrace::Outbox::Result::SetAside ? "set aside "
                                                          : "failed    ")
            << e->label()
            << (e->lastError.isEmpty() ? QString() : QStringLiteral(": ") + e->lastError) << "\n";
    }
    const int restantes = ecotrace::Outbox::open(db).size();
    out << enviadas << " sent, " << restantes << " left\n";
    return restantes == 0 ? 0 : 1;
}

int runTrace(const QStringList& argsIn) {
    QStringList args = argsIn;
    if (args.isEmpty()) return usage();
    const QString sub = args.takeFirst();
    const QString file = takeOption(args, QStringLiteral("--db"));
    const QString company = takeOption(args, QStringLiteral("--company"));
    const QString timeout = takeOption(args, QStringLiteral("--timeout"));
    const QString conninfo = takeOption(args, QStringLiteral("--pg"));
    if (file.isEmpty() == conninfo.isEmpty()) return usage();

    db::Database db(kAlias);
    db.setParams(file.isEmpty() ? QStringList{QStringLiteral("DRIVER=POSTGRES"),
                                              QStringLiteral("CONNINFO=") + conninfo}
                                : QStringList{QStringLiteral("DATABASE NAME=") + file});
    db.open();
    const int empresa = company.isEmpty() ? empresaPadrao(db) : company.toInt();

    TFMXEcoTrace client(QString(), 0);
    if (!timeout.isEmpty()) {
        HttpClient::Options o;
        o.connectTimeoutMs = o.readTimeoutMs = timeout.toInt();
        o.caFile = qEnvironmentVariable("PESAGEM_ECOTRACE_CA_FILE");
        client.setHttpOptions(o);
    }
    client.setDataBaseNameLog(kAlias);
    client.setCodigoEmpresaAutenticacao(empresa);
    QTextStream out(stdout);

    if (sub == QLatin1String("check")) {
        const TFMXAutenticacao cred(kAlias, empresa, QStringLiteral("ECOTRACE"), 0);
        out << "EcoTrace at " << cred.BASEURL() << " as " << cred.EMAIL() << ", company " << empresa
            << "\n";
        try {
            const QString token = client.AutenticacaoExceptionEcoTraceMETODO();
            if (token.isEmpty()) {
                out << "Authentication answered without a token\n";
                return 1;
            }
            out << "Authentication OK\n";
            return 0;
        } catch (const Error& e) {
            out << "Authentication failed: " << e.message() << "\n";
            return 1;
        }
    }

    if (sub == QLatin1String("pending") || sub == QLatin1String("resend"))
        return backlog(db, client, sub == QLatin1String("resend"), out);

    const bool peso = sub == QLatin1String("weight");
    if (!peso && sub != QLatin1String("cancel")) return usage();
    const QString lot = takeOption(args, QStringLiteral("--lot"));
    const int half = takeOption(args, QStringLiteral("--half")).toInt();
    const QString sequence = takeOption(args, QStringLiteral("--sequence"));
    const QString weight = takeOption(args, QStringLiteral("--weight"));
    const QString date = takeOption(args, QStringLiteral("--date"));
    if (lot.isEmpty() || (half != 1 && half != 2) || sequence.isEmpty() ||
        (peso && weight.isEmpty()))
        return usage();
    const Lote lote = loteRastreabilidade(db, lot);
    QDate dia = date.isEmpty() ? lote.data : QDate::fromString(date, QStringLiteral("yyyy-MM-dd"));
    if (date.isEmpty() && !dia.isValid()) dia = QDate::currentDate();
    if (!dia.isValid()) throw Error(QStringLiteral("--date: expected YYYY-MM-DD"));
    bool ok = false;
    const double kg = peso ? weight.toDouble(&ok) : 0;
    if (peso && !ok) throw Error(QStringLiteral("--weight: not a number: ") + weight);

    // The one-record dataset the window builds for the client.
    db::MemDataSet ds;
    if (peso) ds.addField(QStringLiteral("PESO"), db::FieldType::Float);
    ds.addField(QStringLiteral("CARCACA"), db::FieldType::Integer);
    ds.addField(QStringLiteral("DATA_ABATE"), db::FieldType::DateTime);
    ds.addField(QStringLiteral("SEQUENCIA"), db::FieldType::Integer);
    ds.addField(QStringLiteral("ID_LOTE_ECOTRACE"), db::FieldType::String, 40);
    ds.createDataSet();
    ds.append();
    if (peso) ds.fieldByName(QStringLiteral("PESO")).setAsFloat(kg);
    ds.fieldByName(QStringLiteral("CARCACA")).setAsInteger(half);
    ds.fieldByName(QStringLiteral("DATA_ABATE")).setAsDateTime(QDateTime(dia, QTime(0, 0)));
    ds.fieldByName(QStringLiteral("SEQUENCIA")).setAsInteger(sequence.toLongLong());
    ds.fieldByName(QStringLiteral("ID_LOTE_ECOTRACE")).setAsString(lote.id);
    ds.post();

    client.setIdentificador(QStringLiteral("Lote %1 - Banda %2 - Sequência %3")
                                .arg(lote.id, QString::number(half), sequence));
    const qint64 antes = ultimoLog(db);
    const bool enviado =
        peso ? client.AtualizaPesoEcotraceMETODO(&ds) : client.CancelaPesoEcotraceMETODO(&ds);
    out << (peso ? "Weight update " : "Weight cancellation ") << (enviado ? "sent" : "NOT sent")
        << ": " << client.Identificador() << "\n";
    mostrarLog(db, antes, out);
    return enviado ? 0 : 1;
}

const Command kTrace("trace",
                     "check EcoTrace credentials, send or cancel one carcass weight, list or "
                     "resend the backlog",
                     &runTrace);

}  // namespace
