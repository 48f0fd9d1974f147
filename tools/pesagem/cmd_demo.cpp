// pesagem demo: the weighing station on an embedded plant database (or an empty PostgreSQL
// database), with a simulated scale on loopback, the EcoTrace stand-in and label ports written
// to files. Interactive on a display; --script plays a shift without an operator and checks
// what it left behind.
#include <QApplication>
#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QSettings>
#include <QTextStream>
#include <QTimer>
#include <QWidget>
#include <memory>

#include "command.h"
#include "common/library_settings.h"
#include "plantdb/role.h"
#include "plantdb/schema.h"
#include "plantdb/seed.h"
#include "plantdb/terminal_name.h"
#include "plantdb/wiring.h"
#include "platform/db/database.h"
#include "platform/errors.h"
#include "platform/log.h"
#include "scale/parametrizacao_periferico.h"
#include "station.h"
#include "tools/sim/ecotrace_sim.h"
#include "tools/sim/scale_tcp_server.h"
#include "window_operator.h"

namespace {

// Counts read through a session of the demo's own, beside the library's.
struct Counts {
    // Halves with a weighing date: COUNT skips nulls, so a carcass row with both halves weighed
    // adds 2 and a row with only half A weighed adds 1.
    qint64 weighedHalves = 0;
    qint64 scaleLogRows = 0;
    qint64 integrationLogRows = 0;
};

Counts readCounts(db::Database& db) {
    Counts c;
    // Each count runs on its own. A failing query or an empty result gives -1 instead of throwing,
    // so a reading taken while the station is busy with the database is simply repeated on a later
    // tick.
    auto one = [&db](const char* sql) -> qint64 {
        try {
            const db::ResultSet r = db.execute(QString::fromLatin1(sql));
            return r.rows.isEmpty() ? -1 : db::valueToInt(r.rows.first().value(0));
        } catch (const Error&) {
            return -1;  // busy for a moment: the next look counts again
        }
    };
    c.weighedHalves =
        one("SELECT COUNT(DATA_PESAGEM_BANDA_A) + COUNT(DATA_PESAGEM_BANDA_B) FROM "
            "KORVA_PEC.REGISTRO_ABATE");
    c.scaleLogRows = one("SELECT COUNT(*) FROM KORVA_PEC.CARCACA_PESAGEM_LOG_BALANCA");
    c.integrationLogRows = one("SELECT COUNT(*) FROM KORVA_MAT.INTEGRACAO_LOG");
    return c;
}

// Tables of a PostgreSQL database outside the system schemas, schema-qualified.
QStringList userTables(db::Database& database) {
    QStringList out;
    // Reads information_schema, which the server back end has, so this is called only with --pg.
    const db::ResultSet rs = database.backend().execNative(
        QStringLiteral("SELECT table_schema || '.' || table_name FROM information_schema.tables "
                       "WHERE table_schema NOT IN ('pg_catalog', 'information_schema') ORDER BY 1"),
        {});
    for (const auto& row : rs.rows) out << db::valueToString(row.value(0));
    return out;
}

// The operator of the scripted shift: starts weighing, waits for the halves, reverses the last
// one, answers dialogs, takes pictures, closes the window.
class ScriptedOperator : public QObject {
  public:
    // Ticks every 200 ms on the Qt event loop and starts its clock here, so the 60 s wait for the
    // window counts from construction. The object must outlive runStation, because its timer
    // drives the whole script.
    ScriptedOperator(db::Database& counts, int halves, QString shots, QTextStream& out)
        : m_db(counts), m_halves(halves), m_shots(std::move(shots)), m_out(out) {
        connect(&m_timer, &QTimer::timeout, this, [this] { tick(); });
        m_timer.start(200);
        m_clock.start();
    }

    bool finished() const { return m_step == Done; }
    bool reversed() const { return m_reversed; }
    int recorded() const { return m_recorded; }
    QStringList dialogs() const { return m_dialogs; }
    QStringList failures() const { return m_failures; }
    Counts before() const { return m_before; }

  private:
    // The steps run in this order. fail jumps to Close so that the window still closes and
    // runStation returns, and Done stops the timer.
    enum Step { WaitWindow, Start, Weigh, Reverse, WaitReverse, WaitSent, Close, Done };

    static QWidget* window() { return WindowOperator::weighingWindow(); }

    void shot(const QString& name) {
        // Does nothing without --screenshots or while no window exists. The folder is made at the
        // first picture, and a picture whose save fails is not reported.
        if (m_shots.isEmpty()) return;
        if (QWidget* w = window()) {
            QDir().mkpath(m_shots);
            const QString path = QDir(m_shots).filePath(name + QStringLiteral(".png"));
            if (w->grab().save(path, "PNG")) m_out << "picture: " << path << Qt::endl;
        }
    }

    // Confirmations get Yes (the reversal), everything else OK; each text is reported.
    bool answerDialog() {
        const QString text = WindowOperator::answerDialog();
        // A null text means no dialog was open.
        if (text.isNull()) return false;
        m_dialogs.append(text);
        m_out << "dialog: " << text << Qt::endl;
        return true;
    }

    void click(const char* name) {
        // clickLater only queues the click, so its effect shows on later ticks; a missing button
        // fails the script.
        if (!WindowOperator::clickLater(name))
            fail(QStringLiteral("button %1 not found").arg(QLatin1String(name)));
    }

    void fail(const QString& why) {
        m_failures.append(why);
        m_out << "failure: " << why << Qt::endl;
        // Moving to Close means the next tick closes the window, so one failure ends the shift.
        m_step = Close;
    }

    void tick() {
        // A pending dialog is answered first and the tick ends there, so no step runs while a
        // dialog is up.
        if (answerDialog()) return;
        switch (m_step) {
            case WaitWindow:
                if (window()) {
                    // The baseline is read once the window exists, so what the seeding wrote stays
                    // out of every later difference.
                    m_before = readCounts(m_db);
                    shot(QStringLiteral("1-opened"));
                    m_step = Start;
                } else if (m_clock.elapsed() > 60000) {
                    fail(QStringLiteral("the weighing window did not open"));
                    // With no window after 60 s there is nothing to close, so Done replaces the
                    // Close that fail set.
                    m_step = Done;
                }
                break;
            case Start:
                m_out << "operator: Iniciar Pesagem" << Qt::endl;
                click("btnIniciarPesagem");
                // The weighing deadline is measured from this moment.
                m_started = m_clock.elapsed();
                m_step = Weigh;
                break;
            case Weigh: {
                const Counts now = readCounts(m_db);
                // Halves recorded so far is the rise in weighed half columns since the baseline.
                const int got = static_cast<int>(now.weighedHalves - m_before.weighedHalves);
                if (got != m_recorded) {
                    m_recorded = got;
                    m_out << "recorded halves: " << got << Qt::endl;
                    if (got == 1) shot(QStringLiteral("2-first-half"));
                }
                if (m_recorded >= m_halves) {
                    shot(QStringLiteral("3-after-halves"));
                    m_step = Reverse;
                } else if (m_clock.elapsed() - m_started > 30000 + 15000 * m_halves) {
                    fail(QStringLiteral("only %1 of %2 halves were recorded in time")
                             .arg(m_recorded)
                             .arg(m_halves));
                }
                break;
            }
            case Reverse:
                m_out << "operator: Estornar" << Qt::endl;
                // Taken just before the click, so the reversal counts as done when the total drops
                // by exactly one.
                m_beforeReverse = readCounts(m_db).weighedHalves;
                click("btnEstornar");
                m_reverseAsked = m_clock.elapsed();
                m_step = WaitReverse;
                break;
            case WaitReverse:
                if (readCounts(m_db).weighedHalves == m_beforeReverse - 1) {
                    m_reversed = true;
                    shot(QStringLiteral("4-after-reversal"));
                    m_step = WaitSent;
                } else if (m_clock.elapsed() - m_reverseAsked > 20000) {
                    fail(QStringLiteral("the reversal changed nothing"));
                }
                break;
            case WaitSent:
                // The window sends in the background: the shift ends once the service has
                // taken every weight and the cancellation.
                if (db::valueToInt(m_db.execute(QStringLiteral("SELECT COUNT(*) FROM "
                                                               "KORVA_MAT.ECOTRACE_PENDENTE WHERE "
                                                               "SITUACAO = 'PENDENTE'"))
                                       .rows.value(0)
                                       .value(0)) == 0) {
                    m_step = Close;
                } else if (m_clock.elapsed() - m_reverseAsked > 40000) {
                    fail(QStringLiteral("the EcoTrace backlog was not sent"));
                }
                break;
            case Close:
                // Closing the window lets runStation's event loop end; the following tick reaches
                // Done and stops the timer.
                if (QWidget* w = window()) w->close();
                m_step = Done;
                break;
            case Done:
                m_timer.stop();
                break;
        }
    }

    // A connection separate from the station's, opened by runDemo for counting.
    db::Database& m_db;
    int m_halves;
    QString m_shots;
    QTextStream& m_out;
    QTimer m_timer;
    QElapsedTimer m_clock;
    Step m_step = WaitWindow;
    Counts m_before;
    // Times in milliseconds on m_clock.
    qint64 m_started = 0;
    qint64 m_reverseAsked = 0;
    qint64 m_beforeReverse = 0;
    int m_recorded = 0;
    bool m_reversed = false;
    QStringList m_dialogs;
    QStringList m_failures;
};

// The labels the shift printed: every label port is a folder that keeps each job as a file.
int labelFiles(const QString& folder) {
    // Counts every regular file under the folder and its subfolders, whatever its name;
    // clearLabels removes only label-*.prn files.
    int n = 0;
    for (QDirIterator it(folder, QDir::Files, QDirIterator::Subdirectories); it.hasNext();
         it.next())
        ++n;
    return n;
}

// A random secret of 24 letters and digits.
QString randomSecret() {
    // The alphabet leaves out I, O, l, 0 and 1, which leaves 24 + 25 + 8 = 57 symbols; sizeof
    // minus the terminating zero gives that 57 as the bound.
    static const char kAlphabet[] = "ABCDEFGHJKLMNPQRSTUVWXYZabcdefghijkmnopqrstuvwxyz23456789";
    QString out;
    for (int i = 0; i < 24; ++i)
        out += QLatin1Char(kAlphabet[QRandomGenerator::system()->bounded(
            static_cast<quint32>(sizeof kAlphabet - 1))]);
    return out;
}

// A demo makes its own plant database, so when the settings give no role password (or no
// EcoTrace password) it makes its own: random, kept in DIR/pesagem.ini (readable only by this
// account, reused by the next run) and never printed. Without PESAGEM_SETTINGS that file becomes
// the settings of this run; otherwise the made secret reaches the library through this process's
// environment only.
void useDemoSecrets(const QString& folder) {
    // Each secret is handled only when the settings give none.
    const bool needRole = LibrarySettings::rolePassword().isEmpty();
    const bool needService =
        LibrarySettings::value("PESAGEM_ECOTRACE_PASSWORD", QStringLiteral("ecotrace/password"))
            .isEmpty();
    if (!needRole && !needService) return;
    const QString file = QDir(folder).filePath(QStringLiteral("pesagem.ini"));
    // A missing file is created owner-only; NewOnly makes creation fail if a file appears under
    // that name in the meantime.
    if (!QFileInfo::exists(file)) {
        QFile made(file);
        if (!made.open(QIODevice::WriteOnly | QIODevice::NewOnly,
                       QFileDevice::ReadOwner | QFileDevice::WriteOwner))
            throw Error(QStringLiteral("cannot make the demo's settings file %1: %2")
                            .arg(file, made.errorString()));
    }
    // Resets owner-only permissions on every run, also on a file that already existed.
    QFile::setPermissions(file, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    QSettings ini(file, QSettings::IniFormat);
    // A key already in the file is reused, so the next run gets the same secret; a new one is
    // written back. When PESAGEM_SETTINGS names another file, the library will not read this one,
    // so the value is exported as the variable instead.
    const auto secret = [&](const char* variable, const QString& key, bool needed) {
        if (!needed) return;
        QString value = ini.value(key).toString();
        if (value.isEmpty()) {
            value = randomSecret();
            ini.setValue(key, value);
        }
        stationlog::addSecret(value);
        if (!qEnvironmentVariableIsEmpty("PESAGEM_SETTINGS")) qputenv(variable, value.toUtf8());
    };
    secret("PESAGEM_ROLE_PASSWORD", QStringLiteral("database/role_password"), needRole);
    secret("PESAGEM_ECOTRACE_PASSWORD", QStringLiteral("ecotrace/password"), needService);
    ini.sync();
    // Writes the file out and refuses to go on if it could not be written.
    if (ini.status() != QSettings::NoError)
        throw Error(QStringLiteral("cannot write the demo's settings file %1").arg(file));
    // Set last, so the lambda above still saw the variable unset and did not export the secrets.
    if (qEnvironmentVariableIsEmpty("PESAGEM_SETTINGS"))
        qputenv("PESAGEM_SETTINGS", QFile::encodeName(file));
}

// Takes away the labels an earlier demo printed: only label files in the label port folders,
// never through a link (a link in their place is refused, naming it).
void clearLabels(const QString& labels) {
    const auto refuseLink = [](const QFileInfo& info) {
        if (info.isSymLink())
            throw Error(QStringLiteral("%1 is a symbolic link; the demo keeps its labels in a "
                                       "folder of its own and does not follow links. Remove the "
                                       "link or choose another --dir. Nothing was changed.")
                            .arg(info.filePath()));
    };
    refuseLink(QFileInfo(labels));
    const QFileInfoList ports =
        QDir(labels).entryInfoList(QDir::Dirs | QDir::NoDotAndDotDot | QDir::System);
    for (const QFileInfo& port : ports) refuseLink(port);
    for (const QFileInfo& port : ports)
        for (const QFileInfo& job :
             QDir(port.filePath())
                 .entryInfoList({QStringLiteral("label-*.prn")}, QDir::Files | QDir::NoSymLinks))
            QFile::remove(job.filePath());
    QDir().mkpath(labels);
}

bool haveDisplay() {
    const QString platform = QGuiApplication::platformName();
    return platform != QLatin1String("offscreen") && platform != QLatin1String("minimal");
}

int runDemo(QStringList args) {
    QTextStream out(stdout);
    QTextStream err(stderr);
    // Not const, because a missing display turns the scripted shift on.
    bool script = takeFlag(args, QStringLiteral("--script"));
    const int halves = static_cast<int>(takeNumber(args, QStringLiteral("--halves"), 4, 1, 100));
    const QString shots = takeOption(args, QStringLiteral("--screenshots"));
    const QString folder =
        QDir(takeOption(args, QStringLiteral("--dir"), QStringLiteral("demo-out"))).absolutePath();
    const int animals =
        static_cast<int>(takeNumber(args, QStringLiteral("--animals"), 60, 1, 100000));
    const QString conninfo = takeOption(args, QStringLiteral("--pg"));
    refuseLeftovers(args);
    if (!script && !haveDisplay()) {
        out << "No display here: playing the scripted shift on the offscreen platform.\n"
               "To see and work the window on this machine: xvfb-run -a ./run demo, or give a "
               "DISPLAY.\n";
        script = true;
    }

    // The secrets come from the settings (./run demo names config/demo.ini), or from the demo's
    // own settings file in its folder; the EcoTrace client and the stand-in read the service
    // password from the environment.
    QDir().mkpath(folder);
    // May set PESAGEM_SETTINGS, so it runs before anything below reads the settings.
    useDemoSecrets(folder);
    const QString servicePassword =
        LibrarySettings::value("PESAGEM_ECOTRACE_PASSWORD", QStringLiteral("ecotrace/password"));
    // Whichever source the password came from, it is copied into the environment, where the
    // service client and the simulated service read it.
    if (!servicePassword.isEmpty()) qputenv("PESAGEM_ECOTRACE_PASSWORD", servicePassword.toUtf8());

    QDir().mkpath(folder);
    // The station keeps its seal key in its settings file, which must be this account's alone;
    // the shared demo settings are not, so the key goes into a file of the demo's own and the
    // role password into the environment.
    const QString settings = qEnvironmentVariable("PESAGEM_SETTINGS");
    // When the settings file is readable by group or others, the role password moves into the
    // environment and PESAGEM_SETTINGS points at DIR/station.ini, a file of the demo's own for the
    // seal key.
    if (!settings.isEmpty() &&
        (QFile::permissions(settings) & (QFileDevice::ReadGroup | QFileDevice::ReadOther))) {
        qputenv("PESAGEM_ROLE_PASSWORD", LibrarySettings::rolePassword().toUtf8());
        qputenv("PESAGEM_SETTINGS", QDir(folder).filePath(QStringLiteral("station.ini")).toUtf8());
    }
    const QString dbFile = QDir(folder).filePath(QStringLiteral("plant.db"));
    const QString labels = QDir(folder).filePath(QStringLiteral("labels"));
    // Both the setup connection and the counting connection use these parameters.
    const QStringList dbParams = conninfo.isEmpty()
                                     ? QStringList{QStringLiteral("DATABASE NAME=") + dbFile}
                                     : QStringList{QStringLiteral("DRIVER=POSTGRES"),
                                                   QStringLiteral("CONNINFO=") + conninfo};
    // The connection string may hold a password: it is not echoed.
    const QString dbShown =
        conninfo.isEmpty() ? dbFile : QStringLiteral("the PostgreSQL database given by --pg");
    // Only the file is deleted for a fresh start; a server database is never cleared, and a
    // non-empty one is refused below.
    if (conninfo.isEmpty()) QFile::remove(dbFile);
    clearLabels(labels);

    EcoTraceSim service;
    // Only the password is set; the service's address is read later through baseUrl.
    service.setCredentials(QString(), QString(), qEnvironmentVariable("PESAGEM_ECOTRACE_PASSWORD"));
    service.start(0);

    // One name serves the seeding, the scale parameters and the wiring, so all three refer to the
    // same station.
    const QString station = plantdb::terminalName();
    quint16 scalePort = 0;
    std::unique_ptr<ScaleTcpServer> scale;
    {
        // This connection's object goes out of scope at the end of the block, before runStation
        // opens its own.
        db::Database database(QStringLiteral("pesagem_demo"));
        database.setParams(dbParams);
        database.openCreating();  // the demo's own plant database, made afresh
        // A server database is never wiped: only an empty one becomes the demo's.
        if (!conninfo.isEmpty()) {
            // Lists the first five tables found, and says so when they form a plant database.
            const QStringList tables = userTables(database);
            if (!tables.isEmpty()) {
                err << "The PostgreSQL database is not empty (it holds "
                    << tables.mid(0, 5).join(QStringLiteral(", "))
                    << (plantdb::inspect(database) == plantdb::FileState::Plant
                            ? QStringLiteral(": a plant database")
                            : QString())
                    << "); the demo needs an empty one (CREATE DATABASE ...). Nothing was "
                       "changed.\n";
                return 1;
            }
        }
        plantdb::createSchema(database);
        plantdb::setRolePassword(database, LibrarySettings::rolePassword());
        plantdb::SeedOptions seed;
        seed.animals = animals;
        seed.station = station;
        seed.labelFolder = labels;
        const plantdb::SeedReport report = plantdb::seedDay(database, seed);
        out << "plant database: " << dbShown << " (" << report.animals << " animals, "
            << report.queueA + report.queueB << " halves waiting)\n";

        // The scale: the station's own frame layout, on a free loopback port.
        TParametrizacaoPeriferico params;
        // Reads the parameters stored for the seeded company and station, so the simulator sends
        // frames in the layout the station expects.
        CarregarParametrizacaoPeriferico(database, seed.company, station, params);
        QList<double> weights;
        // Two more weights than halves, e.g. 118.5, 128.0, 133.5, 143.0, 148.5, 120.5 for the
        // default 4.
        for (int i = 0; i < halves + 2; ++i) weights.append(118.5 + 7.5 * (i % 5) + (i % 2) * 2.0);
        auto simulator = std::make_unique<ScaleSimulator>(ScaleFrameLayout::fromParametros(params),
                                                          ScaleScript::halves(weights), 0);
        scale = std::make_unique<ScaleTcpServer>(std::move(simulator), 100);
        // listen(0) takes a free port, read back through port().
        if (!scale->listen(0)) throw Error(QStringLiteral("the scale simulator cannot listen"));
        scalePort = scale->port();
        // The seeded day wired to this run's service, scale and label folders as a technician
        // wires a plant database (pesagem db wire).
        plantdb::Wiring wiring;
        wiring.company = seed.company;
        wiring.station = station;
        wiring.ecotraceUrl = service.baseUrl();
        wiring.scalePort = scalePort;
        wiring.labelFolder = labels;
        // Points the seeded database at this run's service, scale port and label folder, printing
        // each change.
        for (const QString& change : plantdb::wire(database, wiring))
            out << "wired: " << change << "\n";
    }
    out << "scale simulator: 127.0.0.1:" << scalePort << " (station " << station << ")\n"
        << "EcoTrace stand-in: " << service.baseUrl() << "\n"
        << "labels: " << labels << "\n";

    QStringList stationArgs{conninfo.isEmpty() ? QStringLiteral("--db") : QStringLiteral("--pg"),
                            conninfo.isEmpty() ? dbFile : conninfo, QStringLiteral("--modeless")};
    // Interactive: the station runs until the operator closes it, and nothing is checked
    // afterward.
    if (!script) {
        out << "Press \"Iniciar Pesagem\": the simulator hangs halves on the scale one after "
               "another.\n";
        out.flush();
        return runStation(stationArgs);
    }

    // Opened before the station starts; the scripted operator and the summary below read through
    // it.
    db::Database counts(QStringLiteral("pesagem_demo_counts"));
    counts.setParams(dbParams);
    counts.open();
    // Built before runStation, so its timer is already running when the station's event loop
    // starts.
    ScriptedOperator op(counts, halves, shots, out);
    out.flush();
    const int stationStatus = runStation(stationArgs);
    const Counts after = readCounts(counts);
    const Counts before = op.before();
    int updates = 0;
    int cancels = 0;
    // Requests are counted by a substring of their path.
    for (const EcoTraceSim::Request& r : service.received()) {
        if (r.path.contains(QLatin1String("AtualizaPeso"))) ++updates;
        if (r.path.contains(QLatin1String("CancelaPeso"))) ++cancels;
    }
    const int labelsWritten = labelFiles(labels);

    out << "\nShift summary\n"
        << "  halves recorded       " << op.recorded() << "\n"
        << "  halves reversed       " << (op.reversed() ? 1 : 0) << "\n"
        << "  halves weighed now    " << after.weighedHalves - before.weighedHalves << "\n"
        << "  raw scale log rows    " << after.scaleLogRows - before.scaleLogRows << "\n"
        << "  weights sent          " << updates << "\n"
        << "  cancellations sent    " << cancels << "\n"
        << "  integration log rows  " << after.integrationLogRows - before.integrationLogRows
        << "\n"
        << "  labels written        " << labelsWritten << " (one file each under " << labels
        << ")\n"
        << "  station exit status   " << stationStatus << "\n";
    QStringList missing = op.failures();
    if (stationStatus != 0) missing << QStringLiteral("the station ended with an error");
    if (op.recorded() < halves) missing << QStringLiteral("not every half was recorded");
    if (!op.reversed()) missing << QStringLiteral("the reversal did not happen");
    // The reversal clears one half, so the expected rise is the recorded count less one, e.g. 3
    // for 4 recorded.
    if (after.weighedHalves - before.weighedHalves != op.recorded() - 1)
        missing << QStringLiteral("the database does not hold the recorded halves less one");
    // These checks ask for at least one row, request or label per recorded half, so extra ones do
    // not fail the shift.
    if (after.scaleLogRows - before.scaleLogRows < op.recorded())
        missing << QStringLiteral("a raw scale log row is missing");
    if (updates < op.recorded()) missing << QStringLiteral("a weight was not sent to EcoTrace");
    if (cancels < 1) missing << QStringLiteral("the cancellation was not sent to EcoTrace");
    if (labelsWritten < op.recorded()) missing << QStringLiteral("a recorded half has no label");
    out << "  failures              " << missing.size() << "\n";
    for (const QString& m : missing) out << "    - " << m << "\n";
    // Exit 0 only when neither the operator nor any check above found a failure.
    return missing.isEmpty() ? 0 : 1;
}

const char kHelp[] =
    "usage: pesagem demo [--script] [--halves N] [--screenshots DIR] [--dir DIR] [--animals N]\n"
    "                    [--pg CONNINFO]\n"
    "\n"
    "  the weighing station on a fresh plant database seeded with today's slaughter, a simulated\n"
    "  scale and the EcoTrace stand-in on 127.0.0.1, and label ports that are folders under\n"
    "  DIR/labels (abate, impressora1, impressora2), each label kept as its own numbered file\n"
    "  --script      plays a shift without an operator and exits 0 only when every expected row,\n"
    "                label and message is there (without a display it always does)\n"
    "  --halves N    halves the scripted shift weighs, 1 to 100 (default 4)\n"
    "  --screenshots DIR  pictures of the window during the scripted shift\n"
    "  --dir DIR     the demo's folder (default demo-out): DIR/plant.db, made afresh, and\n"
    "                DIR/labels\n"
    "  --animals N   animals of the day, 1 to 100000 (default 60)\n"
    "  --pg CONNINFO an empty PostgreSQL database instead of DIR/plant.db (e.g.\n"
    "                \"host=/run/postgresql dbname=demo\"); one that holds tables is refused\n"
    "The role and EcoTrace passwords come from the settings (./run demo names config/demo.ini);\n"
    "without them the demo makes its own, kept in DIR/pesagem.ini and never shown.\n"
    "\n"
    "example: pesagem demo --script --halves 6 --screenshots /tmp/pictures\n";

// The lambda passes the const list to runDemo, which takes its own copy.
const Command kDemo(
    "demo",
    "the weighing station on an embedded plant database (--script: a shift without an operator)",
    kHelp, [](const QStringList& a) { return runDemo(a); });

}  // namespace
