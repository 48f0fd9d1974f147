/*
 * Implements the db command: runDb dispatches init, seed and wire here, and sql to runDbSql. Each
 * verb first takes its options, then takeFile takes the database FILE (or none with --pg) and
 * refuses anything left over. For a file, checkFile inspects it before any connection opens it.
 * Init requires it to inspect as Empty and builds the new database under a temporary name that is
 * renamed into place; seed and wire require a plant database already. Seed and wire share
 * takeWiring and takeStation for checking their options, and both print each change plantdb::wire
 * returns.
 */
#include <unistd.h>

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QTextStream>
#include <cerrno>
#include <cstring>

#include "command.h"
#include "common/library_settings.h"
#include "db_sql.h"
#include "plantdb/role.h"
#include "plantdb/schema.h"
#include "plantdb/seed.h"
#include "plantdb/wiring.h"
#include "platform/db/database.h"
#include "platform/errors.h"
#include "platform/terminal_name.h"

namespace {

const char kHelp[] =
    "usage: pesagem db init FILE|--pg CONNINFO\n"
    "       pesagem db seed FILE|--pg CONNINFO [--date YYYY-MM-DD] [--animals N] [--company N]\n"
    "                       [--station NAME] [WIRING]\n"
    "       pesagem db wire FILE|--pg CONNINFO [--company N] [--station NAME] WIRING\n"
    "       pesagem db sql FILE|--pg CONNINFO [--param NAME=VALUE ...] STATEMENT [STATEMENT ...]\n"
    "\n"
    "  init          creates a plant database: the schema, the routines and the role password's\n"
    "                hash. Only init creates a database file; it is built aside and appears\n"
    "                only when complete. A file that holds anything else is refused.\n"
    "  seed          fills a plant database with a slaughter day (made with init first)\n"
    "  wire          points an existing plant database at an EcoTrace service, a scale and label\n"
    "                folders in one step (one transaction) and prints each change, old and new\n"
    "  sql           runs Oracle-dialect statements or blocks in order in one session and prints\n"
    "                each query's rows, tab-separated\n"
    "  --pg CONNINFO a PostgreSQL connection string, e.g. \"host=/run/postgresql dbname=plant\"\n"
    "  --date        the slaughter day (default today)\n"
    "  --animals N   animals of the day, 0 to 100000 (default 200)\n"
    "  --company N   the company code, 1 to 9999 (default 1)\n"
    "  --station     the station that gets the TCP scale, or the one wired (default this\n"
    "                machine's terminal name); at least 4 characters, no \"?\" or \"ÿ\"\n"
    "WIRING, any of:\n"
    "  --ecotrace-url URL   the EcoTrace service, http(s)://host:port: the integration row and\n"
    "                every operation address that carries its own host and port\n"
    "  --scale-port [HOST:]PORT  the station's scale on TCP (host 127.0.0.1 when not given)\n"
    "  --scale-device PATH  the station's scale on a serial device instead\n"
    "  --label-dir DIR      label ports become folders that keep each label as a file:\n"
    "                DIR/abate (slaughter label), DIR/impressora1 and DIR/impressora2\n"
    "  --param NAME=VALUE  binds :NAME; whole numbers, decimals and dates (YYYY-MM-DD[ hh:mm:ss])\n"
    "                as such, anything else as text\n"
    "The role password comes from PESAGEM_ROLE_PASSWORD or database/role_password in the settings\n"
    "file named by PESAGEM_SETTINGS.\n"
    "\n"
    "example: PESAGEM_SETTINGS=/etc/pesagem.ini pesagem db init plant.db\n"
    "         pesagem db seed plant.db --animals 500\n"
    "         pesagem db wire plant.db --ecotrace-url http://10.0.0.5:8089 --scale-port 4001 \\\n"
    "             --label-dir /var/spool/pesagem\n"
    "         pesagem db sql plant.db 'SELECT COUNT(*) FROM KORVA_PEC.REGISTRO_ABATE'\n";

// Refuses a file that holds something other than a plant database before anything opens it.
void checkFile(const QString& file, bool allowPlant) {
    QStringList foreign;
    // inspectSqliteFile sorts the file into Foreign, Plant or Empty and fills foreign with what it
    // found; only the first five names reach the message. Foreign always throws. allowPlant picks
    // which of the other two passes: init passes false, so only Empty gets through, while seed and
    // wire pass true, so only Plant gets through.
    switch (plantdb::inspectSqliteFile(file, &foreign)) {
        case plantdb::FileState::Foreign:
            throw Error(
                QStringLiteral("%1 is not a plant database (it holds %2); nothing was changed")
                    .arg(file, foreign.mid(0, 5).join(QStringLiteral(", "))));
        case plantdb::FileState::Plant:
            if (!allowPlant)
                throw Error(QStringLiteral("%1 already holds a plant database; nothing was changed")
                                .arg(file));
            break;
        case plantdb::FileState::Empty:
            if (allowPlant)
                throw Error(QStringLiteral("%1 is not a plant database yet (pesagem db init %1 "
                                           "makes one); nothing was changed")
                                .arg(file));
            break;
    }
}

// The role password, before anything is created: a refused init leaves nothing behind.
QString requiredRolePassword() {
    // Read before anything is created, so that without a configured password init stops with
    // nothing on disk. Seed asks for it only when it must initialise an empty server database.
    const QString password = LibrarySettings::rolePassword();
    if (password.isEmpty())
        throw Error(QStringLiteral(
            "No role password: set PESAGEM_ROLE_PASSWORD, or database/role_password in the "
            "settings file named by PESAGEM_SETTINGS (the demo's is config/demo.ini); nothing "
            "was created"));
    return password;
}

// Shared by init on both back ends and by seed on an empty server database: the schema and
// routines first, then the role password's hash.
void initialise(db::Database& database, const QString& password) {
    plantdb::createSchema(database);
    plantdb::setRolePassword(database, password);
}

QStringList pgParams(const QString& conninfo) {
    return {QStringLiteral("DRIVER=POSTGRES"), QStringLiteral("CONNINFO=") + conninfo};
}

// The database FILE of a verb, or none with --pg; anything else left over is refused.
QString takeFile(QStringList& args, const QString& conninfo) {
    QString file;
    // Without --pg the first argument is the file only when it does not start with '-'. An option
    // word there stays in args, so refuseLeftovers names it instead of it being taken as a file
    // name.
    if (conninfo.isEmpty()) {
        if (args.isEmpty()) throw UsageError(QStringLiteral("the database FILE is missing"));
        if (!args.first().startsWith(u'-')) file = args.takeFirst();
        refuseLeftovers(args);
        // Also catches a first argument that is an empty string, which was taken as the file.
        if (file.isEmpty()) throw UsageError(QStringLiteral("the database FILE is missing"));
    } else {
        // With --pg no FILE is expected, so a trailing file name counts as a leftover and is
        // refused.
        refuseLeftovers(args);
    }
    return file;
}

// The SQLite side files of a database being built.
void removeDatabaseFiles(const QString& path) {
    // Covers the main file and the journal, WAL and shared-memory companions SQLite can leave
    // beside it. QFile::remove on a missing name just returns false, so names that do not exist
    // are passed over.
    for (const char* suffix : {"", "-journal", "-wal", "-shm"})
        QFile::remove(path + QLatin1String(suffix));
}

// Builds the new plant database under a temporary name beside FILE and renames it into place
// only when it is complete, so a failure leaves no file and a half-made one is never seen.
void initFile(const QString& file, const QString& password) {
    // Refuses foreign content and an existing plant database before any folder or temporary file
    // is touched.
    checkFile(file, false);
    const QFileInfo target(file);
    if (!target.dir().exists())
        throw Error(QStringLiteral("%1: no such folder").arg(target.dir().path()));
    // The temporary name sits in the same folder, so the rename stays within one file system. It
    // is hidden by a leading dot and carries the process id, e.g. .plant.db.init-4711 for plant.db
    // built by process 4711.
    const QString partial = target.dir().filePath(QStringLiteral(".%1.init-%2")
                                                      .arg(target.fileName())
                                                      .arg(QCoreApplication::applicationPid()));
    // Clears anything an earlier run with the same process id left under this name, so
    // openCreating starts from nothing.
    removeDatabaseFiles(partial);
    try {
        db::Database database(QStringLiteral("pesagem_db_init"));
        database.setParams({QStringLiteral("DATABASE NAME=") + partial});
        database.openCreating();
        initialise(database, password);
        // Closed before the rename, so everything written is in the file that is moved.
        database.close();
        // rename puts the finished file under its real name in one step; errno is read right after
        // the failing call for the message.
        if (::rename(QFile::encodeName(partial).constData(), QFile::encodeName(file).constData()) !=
            0)
            throw Error(QStringLiteral("cannot move the new database into place as %1: %2")
                            .arg(file, QString::fromLocal8Bit(std::strerror(errno))));
    } catch (...) {
        removeDatabaseFiles(partial);
        throw;
    }
    // After a successful rename the main temporary name no longer exists; this removes any
    // -journal, -wal or -shm file still left under it.
    removeDatabaseFiles(partial);
}

int runInit(QStringList args) {
    const QString conninfo = takeOption(args, QStringLiteral("--pg"));
    const QString file = takeFile(args, conninfo);
    const QString password = requiredRolePassword();
    // A server database has no file to build aside, so the schema goes straight into the
    // connection's database.
    if (conninfo.isEmpty()) {
        initFile(file, password);
    } else {
        db::Database database(QStringLiteral("pesagem_db_init"));
        database.setParams(pgParams(conninfo));
        database.open();
        initialise(database, password);
    }
    QTextStream(stdout) << "Plant database created in "
                        << (conninfo.isEmpty() ? file : QStringLiteral("the PostgreSQL database"))
                        << "\n";
    return 0;
}

// The wiring options of db seed and db wire.
plantdb::Wiring takeWiring(QStringList& args) {
    // Every wiring option is taken out, even when it is unused. The checks below treat a null
    // value as an option not given and a blank non-null value as an error, so an empty
    // --scale-device or --label-dir is refused rather than ignored.
    plantdb::Wiring w;
    w.ecotraceUrl = takeOption(args, QStringLiteral("--ecotrace-url"));
    const QString scale = takeOption(args, QStringLiteral("--scale-port"));
    w.scaleDevice = takeOption(args, QStringLiteral("--scale-device"));
    w.labelFolder = takeOption(args, QStringLiteral("--label-dir"));
    if (!w.ecotraceUrl.isNull()) {
        try {
            plantdb::checkServiceUrl(w.ecotraceUrl);
        } catch (const Error& e) {
            // checkServiceUrl's own error is turned into a usage error, with the option name in
            // front.
            throw UsageError(QStringLiteral("--ecotrace-url: ") + e.message());
        }
    }
    if (!scale.isNull()) {
        if (!w.scaleDevice.isNull())
            throw UsageError(QStringLiteral("--scale-port and --scale-device do not go together"));
        // The last colon splits host from port: "localhost:4001" gives host localhost and port
        // 4001, and "4001" gives a null host. ":4001" is refused because nothing stands before the
        // colon. The port must lie between 1 and 65535.
        const qsizetype colon = scale.lastIndexOf(u':');
        w.scaleHost = colon < 0 ? QString() : scale.left(colon);
        if (colon >= 0 && w.scaleHost.isEmpty())
            throw UsageError(QStringLiteral("--scale-port needs [HOST:]PORT, not %1").arg(scale));
        w.scalePort = static_cast<int>(
            checkNumber(scale.mid(colon + 1), QStringLiteral("--scale-port"), 1, 65535));
    }
    if (!w.scaleDevice.isNull() && w.scaleDevice.trimmed().isEmpty())
        throw UsageError(QStringLiteral("--scale-device needs a device"));
    if (!w.labelFolder.isNull() && w.labelFolder.trimmed().isEmpty())
        throw UsageError(QStringLiteral("--label-dir needs a folder"));
    return w;
}

// Company and station alone wire nothing; only a URL, a positive port, a device or a label folder
// does.
bool wiresAnything(const plantdb::Wiring& w) {
    return !w.ecotraceUrl.isEmpty() || w.scalePort > 0 || !w.scaleDevice.isEmpty() ||
           !w.labelFolder.isEmpty();
}

// A station name given on the command line that no terminal could run under is refused.
QString takeStation(QStringList& args) {
    const QString station = takeOption(args, QStringLiteral("--station"));
    // A null result tells callers that no --station was given, so they can fall back to the
    // terminal name.
    if (station.isNull()) return station;
    if (const QString problem = terminalNameProblem(station); !problem.isEmpty())
        throw UsageError(QStringLiteral("--station %1 cannot be a terminal name: %2 (a station "
                                        "runs as its terminal: ClientName of at least 4 "
                                        "characters without \"?\" or \"ÿ\", else the host name)")
                             .arg(station, problem));
    return station;
}

void printWiring(QTextStream& out, const QStringList& changes) {
    for (const QString& c : changes) out << "  wired: " << c << "\n";
}

int runWire(QStringList args) {
    plantdb::Wiring w = takeWiring(args);
    // Keeps the Wiring's own default company when --company is absent; a given value must lie
    // between 1 and 9999.
    w.company = static_cast<int>(takeNumber(args, QStringLiteral("--company"), w.company, 1, 9999));
    w.station = takeStation(args);
    const QString conninfo = takeOption(args, QStringLiteral("--pg"));
    const QString file = takeFile(args, conninfo);
    // Checked after takeFile, so leftover or missing arguments are reported before the lack of any
    // wiring option.
    if (!wiresAnything(w))
        throw UsageError(
            QStringLiteral("nothing to wire: give --ecotrace-url, --scale-port, "
                           "--scale-device or --label-dir"));
    if (conninfo.isEmpty()) {
        // For a file, only an existing plant database is wired; a server database is not inspected
        // on this path.
        requireDatabaseFile(file);
        checkFile(file, true);
    }
    db::Database database(QStringLiteral("pesagem_db_wire"));
    database.setParams(conninfo.isEmpty() ? QStringList{QStringLiteral("DATABASE NAME=") + file}
                                          : pgParams(conninfo));
    database.open();
    // The returned list describes each change, old and new, and is printed as it comes.
    const QStringList changes = plantdb::wire(database, w);
    QTextStream out(stdout);
    out << "Wired " << (conninfo.isEmpty() ? file : QStringLiteral("the PostgreSQL database"))
        << ":\n";
    printWiring(out, changes);
    return 0;
}

int runSeed(QStringList args) {
    plantdb::SeedOptions options;
    // The date stays text until takeFile has run, so argument mistakes are reported before a
    // malformed day.
    const QString date = takeOption(args, QStringLiteral("--date"));
    options.animals =
        static_cast<int>(takeNumber(args, QStringLiteral("--animals"), options.animals, 0, 100000));
    options.company =
        static_cast<int>(takeNumber(args, QStringLiteral("--company"), options.company, 1, 9999));
    options.station = takeStation(args);
    plantdb::Wiring wiring = takeWiring(args);
    const QString conninfo = takeOption(args, QStringLiteral("--pg"));
    const QString file = takeFile(args, conninfo);
    if (!date.isNull()) {
        options.date = QDate::fromString(date, Qt::ISODate);
        if (!options.date.isValid())
            throw UsageError(
                QStringLiteral("--date must be a day as YYYY-MM-DD, not %1").arg(date));
    }
    if (options.station.isNull()) {
        // This machine's terminal name: a ClientName the station would refuse is refused here too.
        const TerminalName t = chooseTerminalName();
        // Consulted only to refuse an unusable ClientName before the database opens; the name the
        // seed actually used comes back in r.station.
        if (t.clientNameUnusable())
            throw Error(QStringLiteral("ClientName \"%1\" cannot be a terminal name: %2; set "
                                       "ClientName to the terminal's name, unset it to use the "
                                       "host name, or give --station; nothing was changed")
                            .arg(t.clientName, t.refusal));
    }

    if (conninfo.isEmpty()) {
        requireDatabaseFile(file);
        checkFile(file, true);
    }
    // The reported milliseconds cover opening, any initialisation, the seeding and the wiring,
    // since elapsed() is read only when printing.
    QElapsedTimer timer;
    timer.start();
    db::Database database(QStringLiteral("pesagem_db_seed"));
    database.setParams(conninfo.isEmpty() ? QStringList{QStringLiteral("DATABASE NAME=") + file}
                                          : pgParams(conninfo));
    database.open();
    // An empty server database is made a plant database first (there is no file to create).
    if (!conninfo.isEmpty() && plantdb::inspect(database) == plantdb::FileState::Empty)
        initialise(database, requiredRolePassword());
    const plantdb::SeedReport r = plantdb::seedDay(database, options);
    // The wiring uses the seeded company and station, so --scale-port and the other options attach
    // to the station that was just seeded.
    wiring.company = options.company;
    wiring.station = r.station;
    // plantdb::wire runs only when some wiring option was given; otherwise nothing is printed
    // after the report.
    const QStringList wired =
        wiresAnything(wiring) ? plantdb::wire(database, wiring) : QStringList();
    const QString shown = conninfo.isEmpty() ? file : QStringLiteral("the PostgreSQL database");
    QTextStream out(stdout);
    out << "Slaughter day " << options.date.toString(Qt::ISODate) << " of company "
        << options.company << " seeded in " << shown << " (" << timer.elapsed() << " ms)\n"
        << "  station            " << r.station << " (TCP scale on 127.0.0.1)\n"
        << "  lots               " << r.lots << "\n"
        << "  animals            " << r.animals << "\n"
        << "  both halves weighed " << r.bothWeighed << "\n"
        << "  half A weighed     " << r.onlyAWeighed << "\n"
        << "  classified, waiting " << r.waiting
        << " (half B not classified: " << r.halfBDeclassified << ")\n"
        << "  DIF                " << r.dif << "\n"
        << "  rendering          " << r.rendering << "\n"
        << "  not classified     " << r.notClassified << "\n"
        << "  queue              " << r.queueA << " halves A, " << r.queueB << " halves B\n";
    printWiring(out, wired);
    return 0;
}

int runDb(const QStringList& all) {
    QStringList args = all;
    // The rest of the list, without the verb, goes to the chosen runner.
    if (args.isEmpty()) throw UsageError(QStringLiteral("init, seed, wire or sql?"));
    const QString sub = args.takeFirst();
    if (sub == u"init") return runInit(args);
    if (sub == u"seed") return runSeed(args);
    if (sub == u"wire") return runWire(args);
    if (sub == u"sql") return runDbSql(args);
    throw UsageError(QStringLiteral("unknown db verb %1 (init, seed, wire or sql)").arg(sub));
}

// Registers the db verb with its summary, the help text and the dispatcher.
const Command kDb("db", "create, seed, wire and query the plant database", kHelp, &runDb);

}  // namespace
