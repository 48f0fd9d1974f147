/*
 * Implements the audit command: runAudit takes the first word as the verb and hands the rest to
 * runId, runVerify or runEvents. Each of these takes its own options out of the argument list and
 * then calls refuseLeftovers, so any word it did not take is refused. id prints the identification
 * of the library findPluginLibrary locates, and the station key from the settings. verify builds
 * VerifyOptions from the repeated keys and approved builds, opens the plant database, prints every
 * finding of verifyJournal and exits 1 unless the report is clean. events lists the day's
 * parameter changes and the event counter; verify and events share openDatabase and takeDate.
 */
#include <QDate>
#include <QFileInfo>
#include <QTextStream>

#include "audit/journal_verifier.h"
#include "audit/software_id.h"
#include "audit/station_key.h"
#include "audit/weighing_journal.h"
#include "command.h"
#include "platform/db/database.h"
#include "platform/errors.h"
#include "plugin_path.h"

namespace {

const char kHelp[] =
    "usage: pesagem audit id [--lib PATH]\n"
    "       pesagem audit verify --db FILE|--pg CONNINFO [--date YYYY-MM-DD] [--station NAME]\n"
    "                            [--public-key HEX ...] [--software ID ...] [--lib PATH]\n"
    "       pesagem audit events --db FILE|--pg CONNINFO [--date YYYY-MM-DD]\n"
    "\n"
    "What an inspector checks of the weights the station recorded.\n"
    "  id      the software identification: version and SHA-256 of the library that decodes,\n"
    "          computes and records the weights, and the station's public seal key\n"
    "  verify  recomputes every chain of the weighing journal of the day, checks its seals and\n"
    "          compares each entry with the carcass rows; names each fault and exits 0 only\n"
    "          when everything holds (notices, such as an unsealed tail, do not fail it)\n"
    "  events  the changes of the scale parameters, tares, minimum weights and weighing\n"
    "          factors, with the event counter\n"
    "options:\n"
    "  --db FILE / --pg CONNINFO  the plant database (an SQLite file / a PostgreSQL connection)\n"
    "  --date YYYY-MM-DD  the slaughter day (today by default)\n"
    "  --station NAME     only this station's chain\n"
    "  --public-key HEX   a trusted station key as `audit id` prints it (repeatable); by default\n"
    "                     the key of this machine's settings file\n"
    "  --software ID      an approved build: the checksum (or VERSION/CHECKSUM) `audit id`\n"
    "                     prints (repeatable); by default the library found as for --lib\n"
    "  --lib PATH         the library to identify (else $PESAGEM_LIB, the installed one)\n"
    "\n"
    "example: pesagem audit verify --db plant.db --date 2026-03-02 --public-key 3b6a...\n";

// Takes both --db and --pg out of the arguments before deciding, so whichever one is unused never
// reaches refuseLeftovers.
void openDatabase(db::Database& database, QStringList& args) {
    const QString file = takeOption(args, QStringLiteral("--db"));
    const QString conninfo = takeOption(args, QStringLiteral("--pg"));
    // Comparing the two emptiness tests is true when both are missing or both are given, and both
    // cases are refused before any connection is tried.
    if (file.isEmpty() == conninfo.isEmpty())
        throw UsageError(QStringLiteral("give the database as --db FILE or --pg CONNINFO"));
    if (!file.isEmpty()) {
        openDatabaseFile(database, file);
        return;
    }
    // A connection string is handed over as DRIVER and CONNINFO parameters; a file goes through
    // openDatabaseFile instead.
    database.setParams({QStringLiteral("DRIVER=POSTGRES"), QStringLiteral("CONNINFO=") + conninfo});
    database.open();
}

QDate takeDate(QStringList& args) {
    const QString text = takeOption(args, QStringLiteral("--date"));
    // Without --date the day is today's local date.
    if (text.isEmpty()) return QDate::currentDate();
    const QDate d = QDate::fromString(text, Qt::ISODate);
    // The text must parse as an ISO day, so 2026-02-30 or 02/03/2026 ends as a usage error rather
    // than an invalid date handed on.
    if (!d.isValid()) throw UsageError(QStringLiteral("--date takes YYYY-MM-DD, not ") + text);
    return d;
}

audit::SoftwareId library(QStringList& args) {
    // An empty --lib leaves the choice to findPluginLibrary's own fallbacks; an empty result means
    // no library was found at all.
    const QString path = findPluginLibrary(takeOption(args, QStringLiteral("--lib")));
    if (path.isEmpty())
        throw Error(
            QStringLiteral("cannot find libpesagemabate.so (give --lib PATH or set "
                           "PESAGEM_LIB)"));
    audit::SoftwareId id = audit::SoftwareId::ofFile(path);
    // A file that was found but cannot be read is an Error, not a usage error.
    if (!id.valid()) throw Error(QStringLiteral("%1: cannot be read").arg(path));
    return id;
}

int runId(QStringList args) {
    const audit::SoftwareId id = library(args);
    refuseLeftovers(args);
    QTextStream out(stdout);
    out << "library     " << id.file << "\n"
        << "version     " << id.version << "\n"
        << "sha256      " << id.hex() << "\n"
        << "shown as    " << id.shown() << "\n";
    // The key is only loaded, never created here; a station that has not sealed yet has none, and
    // id still exits 0.
    const audit::StationKey key = audit::StationKey::load();
    if (key.valid())
        out << "public key  " << key.publicKeyHex() << "\n";
    else
        out << "public key  none yet (the station writes one into "
            << audit::StationKey::settingsFile() << " at its first seal)\n";
    return 0;
}

int runVerify(QStringList args) {
    audit::VerifyOptions o;
    const QStringList keys = takeRepeated(args, QStringLiteral("--public-key"));
    for (const QString& k : keys) {
        // fromHex skips characters that are not hex digits, so a malformed string could still
        // decode to 32 bytes; re-encoding and comparing with the trimmed lowercase text rejects
        // it. Upper-case digits pass because the comparison is made in lower case.
        const QByteArray raw = QByteArray::fromHex(k.trimmed().toLatin1());
        if (raw.size() != 32 || raw.toHex() != k.trimmed().toLower().toLatin1())
            throw UsageError(QStringLiteral("--public-key takes 64 hex digits, not ") + k);
        o.trustedKeys.append(raw);
    }
    o.approvedSoftware = takeRepeated(args, QStringLiteral("--software"));
    // With no --software, the approved build is the library found as for --lib, in its stored()
    // form.
    if (o.approvedSoftware.isEmpty()) {
        o.approvedSoftware.append(library(args).stored());
    } else {
        // With --software given, --lib is taken and dropped so that refuseLeftovers does not
        // reject it.
        takeOption(args, QStringLiteral("--lib"));
    }
    o.day = takeDate(args);
    o.station = takeOption(args, QStringLiteral("--station"));
    db::Database database(QStringLiteral("pesagem_audit"));
    openDatabase(database, args);
    refuseLeftovers(args);
    // A database on which no station has started ends with this message before verifyJournal runs.
    if (!audit::WeighingJournal::exists(database))
        throw Error(
            QStringLiteral("This plant database has no weighing journal yet (a station "
                           "creates it when it starts)"));
    const audit::VerifyReport r = audit::verifyJournal(database, o);
    QTextStream out(stdout);
    // Faults and notices print in the order the report holds them; the exit status follows
    // r.clean() alone.
    for (const audit::Finding& f : r.findings)
        out << (f.fault ? "FAULT   " : "notice  ") << f.text << "\n";
    out << "Journal of " << o.day.toString(Qt::ISODate);
    if (!o.station.isEmpty()) out << ", station " << o.station;
    out << ": " << r.entries << " entries in " << r.streams << " chains, " << r.seals << " seals: ";
    if (r.clean())
        out << "everything holds\n";
    else
        out << r.faults() << (r.faults() == 1 ? " fault\n" : " faults\n");
    // Exit 0 only for a clean report, 1 otherwise, so scripts can test the result.
    return r.clean() ? 0 : 1;
}

int runEvents(QStringList args) {
    const QDate day = takeDate(args);
    db::Database database(QStringLiteral("pesagem_audit"));
    openDatabase(database, args);
    refuseLeftovers(args);
    if (!audit::WeighingJournal::exists(database))
        throw Error(
            QStringLiteral("This plant database has no parameter event log yet (a "
                           "station creates it when it starts)"));
    QTextStream out(stdout);
    const QList<audit::ParameterEvent> events = audit::WeighingJournal::events(database, day);
    // One line per event: its id, a tab, then its text.
    for (const audit::ParameterEvent& e : events) out << e.id << "\t" << e.text() << "\n";
    out << events.size() << " changes on " << day.toString(Qt::ISODate)
        << "; event counter: " << audit::WeighingJournal::eventCount(database) << "\n";
    return 0;
}

int runAudit(const QStringList& all) {
    QStringList args = all;
    // Works on a copy, because takeFirst and every takeOption below remove from the list.
    if (args.isEmpty()) throw UsageError(QStringLiteral("which of id, verify, events?"));
    const QString what = args.takeFirst();
    if (what == u"id") return runId(args);
    if (what == u"verify") return runVerify(args);
    if (what == u"events") return runEvents(args);
    throw UsageError(QStringLiteral("unknown audit command ") + what);
}

}  // namespace

// Registers the verb with its one-line summary, the help text and the dispatcher.
const Command kAudit("audit", "software identification, weighing journal and parameter events",
                     kHelp, &runAudit);
