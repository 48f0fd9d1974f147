// pesagem station: the host's side of the library boundary. Opens the plant database itself (a
// SQLite file or a PostgreSQL database), writes the session hand-over rows, loads
// libpesagemabate.so, hands it its session and calls its exports in the host's order, then
// unloads it.
#include <dlfcn.h>
#include <sqlite3.h>
#ifdef PESAGEM_HAVE_PG
#include <libpq-fe.h>
#endif

#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QMessageBox>
#include <QPixmap>
#include <QTextStream>
#include <QTimer>
#include <QWidget>
#include <functional>
#include <memory>

#include "command.h"
#include "platform/db/backend.h"
#include "platform/db/sqlite/oracle_functions.h"
#include "plugin_path.h"
#include "station.h"
#include "unattended_operator.h"
#include "window_operator.h"

namespace {

using DBSyncFn = void (*)(void*, void*, void*);
using ExFn = void (*)(void*, bool);
using LibExitFn = void (*)();

struct SqliteCloser {
    void operator()(sqlite3* db) const { sqlite3_close_v2(db); }
};

void exec(sqlite3* db, const char* sql) {
    char* msg = nullptr;
    if (sqlite3_exec(db, sql, nullptr, nullptr, &msg) != SQLITE_OK) {
        const QString text = QString::fromUtf8(msg ? msg : sqlite3_errmsg(db));
        sqlite3_free(msg);
        throw std::runtime_error(text.toStdString());
    }
}

// The hand-over rows belong to the session that writes them, as in Oracle's temporary table:
// on one SQLite file they go into a TEMP table of the shared table's shape, which shadows it for
// this connection only. Two hosts starting at once never read or delete each other's rows, and
// rows the library did not take end with the session.
void createSessionTable(sqlite3* db) {
    sqlite3_stmt* st = nullptr;
    QString ddl;
    if (sqlite3_prepare_v2(db,
                           "SELECT sql FROM main.sqlite_master WHERE type = 'table' AND "
                           "name = 'KORVA.KORVA_SESSION'",
                           -1, &st, nullptr) == SQLITE_OK &&
        sqlite3_step(st) == SQLITE_ROW)
        ddl = QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(st, 0)));
    sqlite3_finalize(st);
    if (!ddl.startsWith(QLatin1String("CREATE TABLE "), Qt::CaseInsensitive))
        throw std::runtime_error("hand-over table: no table KORVA.KORVA_SESSION");
    ddl.replace(0, 13, QStringLiteral("CREATE TEMP TABLE IF NOT EXISTS "));
    exec(db, ddl.toUtf8().constData());
}

// Writes the hand-over rows as the enterprise system does before it calls DBSync.
void writeHandOver(sqlite3* db, const QList<QPair<QString, QString>>& params) {
    createSessionTable(db);
    exec(db, "BEGIN");
    sqlite3_stmt* st = nullptr;
    const char* sql =
        "INSERT INTO temp.\"KORVA.KORVA_SESSION\"(NAME, C_VALUE, N_VALUE) VALUES (?1, ?2, ?3)";
    if (sqlite3_prepare_v2(db, sql, -1, &st, nullptr) != SQLITE_OK) {
        const QString err = QString::fromUtf8(sqlite3_errmsg(db));
        exec(db, "ROLLBACK");
        throw std::runtime_error(("hand-over table: " + err).toStdString());
    }
    int n = 0;
    for (const auto& [name, value] : params) {
        const QByteArray nm = (QStringLiteral("*BDE*") + name).toUtf8();
        const QByteArray val = value.toUtf8();
        sqlite3_bind_text(st, 1, nm.constData(), static_cast<int>(nm.size()), SQLITE_TRANSIENT);
        sqlite3_bind_text(st, 2, val.constData(), static_cast<int>(val.size()), SQLITE_TRANSIENT);
        sqlite3_bind_int(st, 3, ++n);
        if (sqlite3_step(st) != SQLITE_DONE) {
            const QString err = QString::fromUtf8(sqlite3_errmsg(db));
            sqlite3_finalize(st);
            exec(db, "ROLLBACK");
            throw std::runtime_error(("hand-over row: " + err).toStdString());
        }
        sqlite3_reset(st);
    }
    sqlite3_finalize(st);
    exec(db, "COMMIT");
}

// The enterprise system makes its company current in its own session when it logs in. On the
// SQLite stand-in that session state lives in functions the library registers on the session
// in DBSync, so the host sets it right after DBSync.
void setSessionCompany(sqlite3* db, const QString& company) {
    sqlite3_stmt* st = nullptr;
    if (sqlite3_prepare_v2(db, "SELECT ora_session_set('EMPRESA', ?1)", -1, &st, nullptr) !=
        SQLITE_OK)
        throw std::runtime_error(std::string("cannot set the session company: ") +
                                 sqlite3_errmsg(db));
    sqlite3_bind_int64(st, 1, company.toLongLong());
    sqlite3_step(st);
    sqlite3_finalize(st);
}

#ifdef PESAGEM_HAVE_PG
struct PgCloser {
    void operator()(PGconn* c) const { PQfinish(c); }
};

// Runs one statement with text parameters; throws with the server's message.
void pgExec(PGconn* c, const char* sql, const QList<QByteArray>& values = {}) {
    QList<const char*> ptrs;
    for (const QByteArray& v : values) ptrs.append(v.constData());
    PGresult* r = PQexecParams(c, sql, static_cast<int>(ptrs.size()), nullptr, ptrs.constData(),
                               nullptr, nullptr, 0);
    const ExecStatusType st = PQresultStatus(r);
    const QString msg = QString::fromUtf8(PQresultErrorMessage(r)).trimmed();
    PQclear(r);
    if (st != PGRES_COMMAND_OK && st != PGRES_TUPLES_OK)
        throw std::runtime_error(msg.toStdString());
}

void writeHandOver(PGconn* c, const QList<QPair<QString, QString>>& params) {
    pgExec(c, "BEGIN");
    try {
        int n = 0;
        for (const auto& [name, value] : params)
            pgExec(c, "INSERT INTO korva.korva_session(name, c_value, n_value) VALUES ($1, $2, $3)",
                   {(QStringLiteral("*BDE*") + name).toUtf8(), value.toUtf8(),
                    QByteArray::number(++n)});
        pgExec(c, "COMMIT");
    } catch (...) {
        pgExec(c, "ROLLBACK");
        throw;
    }
}

// The session's company lives in the connection's own settings (plantdb/routines_pg.sql).
void setSessionCompany(PGconn* c, const QString& company) {
    pgExec(c, "SELECT korva.pkg_korva__set_empresa($1::numeric)", {company.toUtf8()});
}

// The connection string the library gets to log in by itself (its second session): the host's,
// without the password, which libpq then takes from PGPASSWORD or the password file. The
// hand-over rows must not hold a secret.
QString conninfoWithoutPassword(const QString& conninfo) {
    char* errmsg = nullptr;
    PQconninfoOption* opts = PQconninfoParse(conninfo.toUtf8().constData(), &errmsg);
    if (!opts) {
        const QString why = errmsg ? QString::fromUtf8(errmsg).trimmed() : QString();
        PQfreemem(errmsg);
        throw std::runtime_error(("bad connection string: " + why).toStdString());
    }
    QStringList parts;
    for (PQconninfoOption* o = opts; o->keyword; ++o) {
        if (!o->val || !*o->val || qstrcmp(o->keyword, "password") == 0) continue;
        QString v = QString::fromUtf8(o->val);
        v.replace(u'\\', QStringLiteral("\\\\")).replace(u'\'', QStringLiteral("\\'"));
        parts << QString::fromLatin1(o->keyword) + QStringLiteral("='") + v + u'\'';
    }
    PQconninfoFree(opts);
    return parts.join(u' ');
}
#endif

// Acts as the operator while a screenshot is wanted: reports and closes message boxes, and
// grabs the weighing window a moment after it appears, then closes it.
class Operator : public QObject {
  public:
    Operator(QString png, QTextStream& out) : m_png(std::move(png)), m_out(out) {
        connect(&m_timer, &QTimer::timeout, this, [this] { tick(); });
        m_timer.start(100);
    }
    bool saved() const { return m_saved; }

  private:
    void tick() {
        if (const QString text = WindowOperator::answerErrorWindow(); !text.isNull()) {
            m_out << "dialog: " << text << Qt::endl;
            return;
        }
        if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
            m_out << "dialog: " << box->text() << Qt::endl;
            box->done(QMessageBox::Ok);
            return;
        }
        for (QWidget* w : QApplication::topLevelWidgets()) {
            if (w->objectName() != QLatin1String("F_PesagemAbateNovo") || !w->isVisible()) continue;
            if (++m_seen < 8) return;  // let the layout settle
            m_saved = w->grab().save(m_png, "PNG");
            m_out << (m_saved ? "screenshot: " : "screenshot failed: ") << m_png << Qt::endl;
            m_seen = 0;
            w->close();
            return;
        }
    }

    QString m_png;
    QTextStream& m_out;
    QTimer m_timer;
    int m_seen = 0;
    bool m_saved = false;
};

}  // namespace

int runStation(QStringList args) {
    QTextStream out(stdout);
    QTextStream err(stderr);
    const QString dbFile = takeOption(args, QStringLiteral("--db"));
    const QString conninfo = takeOption(args, QStringLiteral("--pg"));
    const QString libArg = takeOption(args, QStringLiteral("--lib"));
    const QString png = takeOption(args, QStringLiteral("--screenshot"));
    const QString language =
        QString::number(takeNumber(args, QStringLiteral("--language"), 1, 1, 3));
    const QString company =
        QString::number(takeNumber(args, QStringLiteral("--company"), 1, 1, 9999));
    const QStringList extra = takeRepeated(args, QStringLiteral("--param"));
    const bool modeless = takeFlag(args, QStringLiteral("--modeless"));
    const bool operate = takeFlag(args, QStringLiteral("--operate"));
    refuseLeftovers(args);
    if (dbFile.isEmpty() == conninfo.isEmpty())
        throw UsageError(QStringLiteral("--db FILE or --pg CONNINFO?"));
    if (operate && !png.isEmpty())
        throw UsageError(QStringLiteral("--screenshot and --operate do not go together"));
    if (!dbFile.isEmpty()) requireDatabaseFile(dbFile);
#ifndef PESAGEM_HAVE_PG
    if (!conninfo.isEmpty()) {
        err << "this pesagem was built without PostgreSQL\n";
        return 2;
    }
#endif

    // What the library needs to work and to log in by itself: driver, database, user,
    // language, company. Secrets (the role password, a database password) are settings, not
    // hand-over rows.
    QList<QPair<QString, QString>> handOver;
    for (const QString& p : extra)
        if (p.indexOf(u'=') <= 0)
            throw UsageError(QStringLiteral("--param takes NAME=VALUE, not ") + p);
    // Completes the rows after the engine's own and writes them on the host's session.
    auto handOverTo = [&](auto* session) {
        handOver.append({QStringLiteral("LANGUAGE"), language});
        handOver.append({QStringLiteral("DEFAULT COMPANY"), company});
        for (const QString& p : extra) {
            const qsizetype eq = p.indexOf(u'=');
            handOver.append({p.left(eq), p.mid(eq + 1)});
        }
        try {
            writeHandOver(session, handOver);
            return true;
        } catch (const std::exception& e) {
            err << "cannot write the session hand-over: " << e.what() << "\n";
            return false;
        }
    };

    db::NativeHandle handle;
    std::unique_ptr<sqlite3, SqliteCloser> sqliteDb;
    std::function<void()> setCompany;
#ifdef PESAGEM_HAVE_PG
    std::unique_ptr<PGconn, PgCloser> pgDb;
#endif
    // Removes this session's hand-over rows that the library did not take (a library that
    // could not be loaded, a DBSync that failed first) before the session closes.
    std::function<void()> dropHandOver;
    struct LeftOvers {
        std::function<void()>& drop;
        ~LeftOvers() {
            try {
                if (drop) drop();
            } catch (const std::exception&) {
            }
        }
    } leftOvers{dropHandOver};
    if (!dbFile.isEmpty()) {
        sqlite3* raw = nullptr;
        const QByteArray path = QFile::encodeName(dbFile);
        if (sqlite3_open_v2(path.constData(), &raw, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK) {
            err << "cannot open " << dbFile << ": " << (raw ? sqlite3_errmsg(raw) : "out of memory")
                << "\n";
            sqlite3_close_v2(raw);
            return 1;
        }
        sqliteDb.reset(raw);
        sqlite3_busy_timeout(raw, 5000);
        // The plant database's functions (its tables check their columns with them), as a host
        // session on the plant database has them.
        db::sqlite::registerOracleFunctions(raw);
        handOver = {
            {QStringLiteral("DRIVER"), QStringLiteral("SQLITE")},
            {QStringLiteral("DATABASE NAME"), QFileInfo(dbFile).absoluteFilePath()},
            {QStringLiteral("USER NAME"), qEnvironmentVariable("USER", QStringLiteral("pesagem"))}};
        if (!handOverTo(raw)) return 1;
        dropHandOver = [raw] { exec(raw, "DELETE FROM temp.\"KORVA.KORVA_SESSION\""); };
        handle.kind = db::NativeHandle::Sqlite;
        handle.session = raw;
        setCompany = [raw, company] { setSessionCompany(raw, company); };
    }
#ifdef PESAGEM_HAVE_PG
    else {
        QString ownLogin;
        try {
            ownLogin = conninfoWithoutPassword(conninfo);
        } catch (const std::exception& e) {
            err << e.what() << "\n";
            return 2;
        }
        PGconn* conn = PQconnectdb(conninfo.toUtf8().constData());
        pgDb.reset(conn);
        if (!conn || PQstatus(conn) != CONNECTION_OK) {
            // libpq's message names the server, never the password.
            err << "cannot connect to PostgreSQL: "
                << (conn ? QString::fromUtf8(PQerrorMessage(conn)).trimmed()
                         : QStringLiteral("out of memory"))
                << "\n";
            return 1;
        }
        PQsetClientEncoding(conn, "UTF8");
        handOver = {{QStringLiteral("DRIVER"), QStringLiteral("POSTGRES")},
                    {QStringLiteral("CONNINFO"), ownLogin},
                    {QStringLiteral("USER NAME"), QString::fromUtf8(PQuser(conn))}};
        if (!handOverTo(conn)) return 1;
        // Through the view: only this session's rows.
        dropHandOver = [conn] {
            if (PQstatus(conn) == CONNECTION_OK)
                pgExec(conn, "DELETE FROM korva.korva_session WHERE name LIKE '*BDE*%'");
        };
        handle.kind = db::NativeHandle::Postgres;
        handle.session = conn;
        setCompany = [conn, company] { setSessionCompany(conn, company); };
    }
#endif

    const QString libPath = findPluginLibrary(libArg);
    if (libPath.isEmpty()) {
        err << "cannot find "
            << "libpesagemabate.so"
            << " (give --lib PATH or set PESAGEM_LIB)\n";
        return 1;
    }
    void* lib = dlopen(QFile::encodeName(libPath).constData(), RTLD_NOW | RTLD_LOCAL);
    if (!lib) {
        err << "cannot load " << libPath << ": " << dlerror() << "\n";
        return 1;
    }
    auto dbSync = reinterpret_cast<DBSyncFn>(dlsym(lib, "DBSync"));
    auto exF = reinterpret_cast<ExFn>(dlsym(lib, "Ex_F_PesagemAbateNovo"));
    auto libExit = reinterpret_cast<LibExitFn>(dlsym(lib, "LibExit"));
    if (!dbSync || !exF || !libExit) {
        err << libPath << " does not export DBSync, Ex_F_PesagemAbateNovo and LibExit\n";
        dlclose(lib);
        return 1;
    }

    int status = 0;
    std::unique_ptr<Operator> op;
    if (!png.isEmpty()) op = std::make_unique<Operator>(png, out);
    std::unique_ptr<UnattendedOperator> unattended;
    if (operate) unattended = std::make_unique<UnattendedOperator>(err);
    try {
        dbSync(nullptr, &handle, nullptr);
        setCompany();
        exF(nullptr, !modeless);
        if (modeless) {
            bool anyShown = false;
            for (QWidget* w : QApplication::topLevelWidgets())
                anyShown = anyShown || (w->isVisible() &&
                                        w->objectName() == QLatin1String("F_PesagemAbateNovo"));
            if (anyShown) {
                QApplication::setQuitOnLastWindowClosed(true);
                QApplication::exec();
            }
        }
    } catch (const std::exception& e) {
        err << "error: " << QString::fromUtf8(e.what()) << "\n";
        status = 1;
    }
    op.reset();
    unattended.reset();
    try {
        libExit();
    } catch (const std::exception& e) {
        err << "LibExit: " << QString::fromUtf8(e.what()) << "\n";
        status = 1;
    }
    dlclose(lib);
    if (!png.isEmpty() && status == 0 && !QFileInfo(png).isFile()) status = 3;
    return status;
}

namespace {

const char kHelp[] =
    "usage: pesagem station --db FILE|--pg CONNINFO [--lib PATH] [--modeless]\n"
    "                       [--screenshot PNG | --operate] [--language N] [--company N]\n"
    "                       [--param NAME=VALUE ...]\n"
    "\n"
    "  plays the host: writes the session hand-over rows, loads libpesagemabate.so and calls\n"
    "  DBSync, Ex_F_PesagemAbateNovo and LibExit\n"
    "  --db FILE       a plant database file (pesagem db init makes one)\n"
    "  --pg CONNINFO   a PostgreSQL connection string, e.g. \"host=/run/postgresql "
    "dbname=plant\";\n"
    "                  a password comes from PGPASSWORD or ~/.pgpass\n"
    "  --lib PATH      the library (default: PESAGEM_LIB, the build tree's, or the installed one)\n"
    "  --modeless      opens the window modeless, as some hosts do\n"
    "  --screenshot PNG  saves a picture of the window a moment after it appears, then closes it\n"
    "  --operate       no one at the station: weighing is started, every message is answered and\n"
    "                  written to stderr, and weighing is started again after a failed recording\n"
    "  --language N    1 Portuguese, 2 Spanish, 3 English (default 1)\n"
    "  --company N     1 to 9999 (default 1)\n"
    "  --param NAME=VALUE  an extra hand-over row\n"
    "\n"
    "example: pesagem station --db plant.db --screenshot window.png\n";

const Command kStation("station", "load the library as the host does and open the weighing window",
                       kHelp, [](const QStringList& a) { return runStation(a); });

}  // namespace
