/*
 * Rewrites where a plant database sends a station's work, inside the single transaction that
 * wire() opens. wire() checks its options and turns the station name to upper case. It then calls
 * wireService for the ECOTRACE integration. When scale or label options are set, it looks up the
 * station's scale-parameter header and hands that header's id to wireScale and wireLabels. Each
 * helper reads the old values before writing, so it can return one line per change with old and
 * new. Each helper throws an Error when a row it needs is missing, and any throw comes before
 * tx.commit().
 */
#include "plantdb/wiring.h"

#include <QDir>
#include <QUrl>

#include "plantdb/terminal_name.h"
#include "platform/db/database.h"
#include "platform/errors.h"

namespace plantdb {

namespace {

QString withoutSlash(QString url) {
    while (url.endsWith(u'/')) url.chop(1);
    return url;
}

// An operation address moved to the new service: what followed the old base address stays;
// an address under another base keeps its path on the new service's origin.
QString moved(const QString& address, const QString& oldBase, const QString& newBase) {
    if (!oldBase.isEmpty() && address.startsWith(oldBase + u'/'))
        return newBase + address.mid(oldBase.size());
    const QUrl a(address);
    QUrl origin(newBase);
    origin.setPath(QString());
    return withoutSlash(origin.toString()) + a.path(QUrl::FullyEncoded) +
           (a.hasQuery() ? u'?' + a.query(QUrl::FullyEncoded) : QString());
}

// Text for the report lines: a value whose text is empty shows as "(none)".
QString shown(const QVariant& v) {
    const QString s = db::valueToString(v);
    return s.isEmpty() ? QStringLiteral("(none)") : s;
}

// Points each ECOTRACE integration row at url and moves its full-address operations along with it.
// Returns one report line per integration row.
QStringList wireService(db::Database& database, const QString& url) {
    const db::ResultSet api = database.execute(QStringLiteral(
        "SELECT ID_INTEGRACAO_API, URL FROM KORVA_MAT.INTEGRACAO_API WHERE NOME = 'ECOTRACE'"));
    // With no integration row there is nothing to wire. Throwing here, before any update, leaves
    // the database as it was.
    if (api.rows.isEmpty())
        throw Error(
            QStringLiteral("the database has no ECOTRACE integration "
                           "(KORVA_MAT.INTEGRACAO_API); nothing was changed"));
    const QString newBase = withoutSlash(url);
    QStringList out;
    for (const auto& row : api.rows) {
        const qint64 id = db::valueToInt(row.value(0));
        // The old base is read before its row is updated, so moved() can tell which operation
        // addresses lived under it.
        const QString oldBase = withoutSlash(db::valueToString(row.value(1)));
        database.execute(QStringLiteral("UPDATE KORVA_MAT.INTEGRACAO_API SET URL = :URL WHERE "
                                        "ID_INTEGRACAO_API = :ID"),
                         {{"URL", newBase}, {"ID", id}});
        int addresses = 0;
        const db::ResultSet ops = database.execute(
            QStringLiteral("SELECT ID_INTEGRACAO_RECURSO, STORED_PROCEDURE FROM "
                           "KORVA_MAT.INTEGRACAO_RECURSO WHERE ID_INTEGRACAO_API = :ID"),
            {{"ID", id}});
        for (const auto& op : ops.rows) {
            const QString address = db::valueToString(op.value(1));
            // An address without a scheme is a path relative to the integration's base, so it
            // follows the new URL by itself. Only full addresses carry their own host and port and
            // must be rewritten.
            if (!address.contains(QLatin1String("://"))) continue;  // a path under the base
            database.execute(QStringLiteral("UPDATE KORVA_MAT.INTEGRACAO_RECURSO SET "
                                            "STORED_PROCEDURE = :A WHERE ID_INTEGRACAO_RECURSO = "
                                            ":ID"),
                             {{"A", moved(address, oldBase, newBase)}, {"ID", op.value(0)}});
            ++addresses;
        }
        out << QStringLiteral(
                   "EcoTrace service: %1 -> %2 (the integration row and %3 operation "
                   "addresses)")
                   .arg(shown(oldBase), newBase)
                   .arg(addresses);
    }
    return out;
}

// Rewrites every default item of the station header (PADRAO 1 or null) to either TCP or serial.
// The TCP form clears PORTA; the serial form clears IP and IP_PORTA. A positive scalePort picks
// TCP. Otherwise scaleDevice is written.
QStringList wireScale(db::Database& database, qint64 header, const QString& station,
                      const Wiring& w) {
    const db::ResultSet items = database.execute(
        QStringLiteral("SELECT ID_PARAMETRO_BALANCA_ITEM, COMUNICACAO, IP, IP_PORTA, PORTA FROM "
                       "KORVA_PCP.PARAMETRO_BALANCA_ITEM WHERE ID_PARAMETRO_BALANCA = :H AND "
                       "(PADRAO = 1 OR PADRAO IS NULL) ORDER BY ID_PARAMETRO_BALANCA_ITEM"),
        {{"H", header}});
    // A header without a default item would change nothing, so it is refused before any scale
    // update and the caller never reaches commit.
    if (items.rows.isEmpty())
        throw Error(QStringLiteral("station %1 has no default scale item; nothing was changed")
                        .arg(station));
    QStringList out;
    for (const auto& row : items.rows) {
        // The old connection is described from COMUNICACAO: "I" is shown as TCP with IP and
        // IP_PORTA, any other value as serial with PORTA.
        const QString before =
            db::valueToString(row.value(1)) == u"I"
                ? QStringLiteral("TCP %1:%2").arg(shown(row.value(2)), shown(row.value(3)))
                : QStringLiteral("serial %1").arg(shown(row.value(4)));
        QString after;
        if (w.scalePort > 0) {
            const QString host = w.scaleHost.isEmpty() ? QStringLiteral("127.0.0.1") : w.scaleHost;
            database.execute(
                QStringLiteral("UPDATE KORVA_PCP.PARAMETRO_BALANCA_ITEM SET COMUNICACAO = 'I', "
                               "IP = :IP, IP_PORTA = :P, PORTA = NULL WHERE "
                               "ID_PARAMETRO_BALANCA_ITEM = :ID"),
                {{"IP", host}, {"P", w.scalePort}, {"ID", row.value(0)}});
            after = QStringLiteral("TCP %1:%2").arg(host).arg(w.scalePort);
        } else {
            database.execute(
                QStringLiteral("UPDATE KORVA_PCP.PARAMETRO_BALANCA_ITEM SET COMUNICACAO = 'S', "
                               "IP = NULL, IP_PORTA = NULL, PORTA = :D WHERE "
                               "ID_PARAMETRO_BALANCA_ITEM = :ID"),
                {{"D", w.scaleDevice}, {"ID", row.value(0)}});
            after = QStringLiteral("serial %1").arg(w.scaleDevice);
        }
        out << QStringLiteral("scale of station %1: %2 -> %3").arg(station, before, after);
    }
    return out;
}

// Points the company's slaughter label port and the station's printer ports at subfolders of
// labelFolder. A relative labelFolder is resolved against the current directory.
QStringList wireLabels(db::Database& database, qint64 header, const QString& station,
                       const Wiring& w) {
    const QDir base(QDir(w.labelFolder).absolutePath());
    // Makes the named subfolder and any missing parents, then returns its absolute path. A failure
    // throws before that port is updated.
    const auto folder = [&](const char* name) {
        if (!base.mkpath(QLatin1String(name)))
            throw Error(QStringLiteral("cannot make the label folder %1; nothing was changed")
                            .arg(base.filePath(QLatin1String(name))));
        return base.filePath(QLatin1String(name));
    };
    QStringList out;
    const db::NamedValues company{{"E", w.company}};
    const db::ResultSet param = database.execute(
        QStringLiteral("SELECT PORTA_IMPRESSAO_ETQ_ABATE FROM KORVA_PEC.PARAMETROS WHERE "
                       "CODIGO_EMPRESA = :E"),
        company);
    // The company-wide slaughter port is rewritten only when the company has a PARAMETROS row. A
    // missing row is no error, and then the abate folder is not made.
    if (!param.rows.isEmpty()) {
        const QString abate = folder("abate");
        database.execute(QStringLiteral("UPDATE KORVA_PEC.PARAMETROS SET "
                                        "PORTA_IMPRESSAO_ETQ_ABATE = :P WHERE CODIGO_EMPRESA = :E"),
                         {{"P", abate}, {"E", w.company}});
        out << QStringLiteral("slaughter label port of company %1: %2 -> %3")
                   .arg(w.company)
                   .arg(shown(param.rows.first().value(0)), abate);
    }
    const db::ResultSet printers = database.execute(
        QStringLiteral("SELECT PORTA_IMPRESSORA_1, PORTA_IMPRESSORA_2 FROM "
                       "KORVA_PCP.PARAMETRO_BALANCA WHERE ID_PARAMETRO_BALANCA = :H"),
        {{"H", header}});
    // QList::value(0) yields an empty row instead of failing when the header has no row here.
    const auto row = printers.rows.value(0);
    // Printer 1 is always given the impressora1 folder, even when it had no port before.
    const QString first = folder("impressora1");
    // A station without a second printer keeps none.
    const bool second = !db::valueToString(row.value(1)).isEmpty();
    const QString secondPort = second ? folder("impressora2") : QString();
    database.execute(
        QStringLiteral("UPDATE KORVA_PCP.PARAMETRO_BALANCA SET PORTA_IMPRESSORA_1 = "
                       ":P1, PORTA_IMPRESSORA_2 = :P2 WHERE ID_PARAMETRO_BALANCA = :H"),
        {{"P1", first}, {"P2", second ? QVariant(secondPort) : QVariant()}, {"H", header}});
    out << QStringLiteral("label printer 1 of station %1: %2 -> %3")
               .arg(station, shown(row.value(0)), first);
    if (second)
        out << QStringLiteral("label printer 2 of station %1: %2 -> %3")
                   .arg(station, shown(row.value(1)), secondPort);
    return out;
}

}  // namespace

void checkServiceUrl(const QString& url) {
    const QUrl u(url, QUrl::StrictMode);
    if (!u.isValid() || (u.scheme() != u"http" && u.scheme() != u"https") || u.host().isEmpty())
        throw Error(QStringLiteral("%1 is not a service address (http://host:port or "
                                   "https://host:port)")
                        .arg(url));
}

QStringList wire(db::Database& database, const Wiring& w) {
    // All option checks run before the transaction opens, so a bad option never touches the
    // database.
    if (!w.ecotraceUrl.isEmpty()) checkServiceUrl(w.ecotraceUrl);
    // A TCP port together with a serial device would make the scale's connection ambiguous, so the
    // pair is refused.
    if (w.scalePort > 0 && !w.scaleDevice.isEmpty())
        throw Error(QStringLiteral("a scale is either TCP or serial, not both"));
    // Stations are looked up in upper case, as terminalName() gives them, so a given "caixa1"
    // looks up "CAIXA1".
    const QString station = (w.station.isEmpty() ? terminalName() : w.station).toUpper();
    // Only scale or label options need the station's header. A call with only ecotraceUrl never
    // looks the station up, so an unknown station is then no error.
    const bool stationWork =
        w.scalePort > 0 || !w.scaleDevice.isEmpty() || !w.labelFolder.isEmpty();

    // Every helper's updates share this one transaction, and commit is reached only when none of
    // them threw.
    db::Database::Transaction tx(database);
    QStringList out;
    if (!w.ecotraceUrl.isEmpty()) out << wireService(database, w.ecotraceUrl);
    if (stationWork) {
        const db::ResultSet header = database.execute(
            QStringLiteral("SELECT ID_PARAMETRO_BALANCA FROM KORVA_PCP.PARAMETRO_BALANCA WHERE "
                           "CODIGO_EMPRESA = :E AND ESTACAO = :S"),
            {{"E", w.company}, {"S", station}});
        if (header.rows.isEmpty())
            throw Error(QStringLiteral("station %1 of company %2 has no scale parameters "
                                       "(KORVA_PCP.PARAMETRO_BALANCA); nothing was changed")
                            .arg(station)
                            .arg(w.company));
        // If the company has several headers for the station, the first row returned is used.
        const qint64 id = db::valueToInt(header.rows.first().value(0));
        if (w.scalePort > 0 || !w.scaleDevice.isEmpty()) out << wireScale(database, id, station, w);
        if (!w.labelFolder.isEmpty()) out << wireLabels(database, id, station, w);
    }
    tx.commit();
    return out;
}

}  // namespace plantdb
