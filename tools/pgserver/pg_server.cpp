/*
 * Starts and manages throwaway PostgreSQL servers by running the installed server programs through
 * QProcess. initdb runs once, under a file lock, to make a shared template data folder. Each
 * server then gets its own copy of that template in a fresh /tmp folder and is started with pg_ctl
 * on a Unix socket in that folder. The process-wide server and its failure reason live in
 * file-level globals; private and standby servers belong to their caller. Statements go straight
 * through libpq. PgPausingProxy relays bytes between TCP clients and the server socket in a poll
 * loop on its own thread, and holds all traffic while paused.
 */
#include "tools/pgserver/pg_server.h"

#include <arpa/inet.h>
#include <libpq-fe.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QDir>
#include <QLockFile>
#include <QProcess>
#include <QTemporaryDir>
#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

namespace {

// g_reason keeps why the one start attempt failed. g_tried ensures instance() tries only once, so
// a failed start is never retried in this process.
QString g_reason;
std::unique_ptr<PgServer> g_server;
bool g_tried = false;

// Picks the highest-numbered version folder that contains initdb. Sorting numerically puts 16
// before 9, which a plain name sort would not.
QString findBinDir() {
    const QDir root(QStringLiteral("/usr/lib/postgresql"));
    QStringList versions = root.entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name);
    std::sort(versions.begin(), versions.end(),
              [](const QString& a, const QString& b) { return a.toInt() > b.toInt(); });
    for (const QString& v : versions) {
        const QString bin = root.filePath(v + QStringLiteral("/bin"));
        if (QFile::exists(bin + QStringLiteral("/initdb"))) return bin;
    }
    return QString();
}

// Runs a program, as `user` when given; returns its exit code, output into *out.
int runTool(const QString& user, const QString& program, const QStringList& args, QString* out) {
    // Waits up to 10 s for the start and then up to 120 s for the exit. When a user is given, the
    // command runs as runuser -u USER -- PROGRAM ARGS. Merged channels put stderr into *out as
    // well.
    QProcess p;
    p.setProcessChannelMode(QProcess::MergedChannels);
    if (user.isEmpty())
        p.start(program, args);
    else
        p.start(QStringLiteral("runuser"),
                QStringList{QStringLiteral("-u"), user, QStringLiteral("--"), program} + args);
    if (!p.waitForStarted(10000)) {
        if (out) *out = program + QStringLiteral(" did not start");
        return -1;
    }
    p.waitForFinished(120000);
    if (out) *out = QString::fromLocal8Bit(p.readAll()).trimmed();
    // A program that does not exit normally gives -1 instead of its exit code, so callers treat it
    // as a failure like any nonzero code.
    return p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
}

// Read each time the options are built, so it applies to every server started or start()ed after
// setDurable, not to one already running.
bool g_durable = false;

// Unix socket only (no TCP listener); commits not synced to disk (-F) unless durable.
QString serverOptions(const QString& dir) {
    // For folder D with durability off this gives "-k D -c listen_addresses= -F -c
    // max_connections=40". The %2 argument carries its own trailing space, so with durability on
    // it leaves nothing behind.
    return QStringLiteral("-k %1 -c listen_addresses= %2-c max_connections=40")
        .arg(dir, g_durable ? QString() : QStringLiteral("-F "));
}

// Programs of one build folder share the template through PESAGEM_BINARY_DIR; without it the
// template goes in the system temp folder.
QString templateDir() {
    QString base = qEnvironmentVariable("PESAGEM_BINARY_DIR");
    if (base.isEmpty()) base = QDir::tempPath();
    return base + QStringLiteral("/pg_template");
}

}  // namespace

// The server is owned by the static g_server, so it is stopped and its folder removed when static
// objects are destroyed at exit.
PgServer* PgServer::instance() {
    if (!g_tried) {
        g_tried = true;
        std::unique_ptr<PgServer> s(new PgServer);
        if (s->start(&g_reason)) g_server = std::move(s);
    }
    return g_server.get();
}

void PgServer::setDurable(bool on) {
    g_durable = on;
}

QString PgServer::unavailableReason() {
    return g_reason;
}

bool PgServer::start(QString* reason) {
    m_bin = findBinDir();
    if (m_bin.isEmpty()) {
        *reason = QStringLiteral("no initdb under /usr/lib/postgresql/*/bin");
        return false;
    }
    if (geteuid() == 0) {
        // The server refuses to run as root.
        QString out;
        if (runTool(QString(), QStringLiteral("id"),
                    {QStringLiteral("-u"), QStringLiteral("postgres")}, &out) != 0) {
            *reason =
                QStringLiteral("running as root and there is no 'postgres' user to run the server");
            return false;
        }
        // Every later runTool that touches server files passes m_runAs, so the template, the
        // copies and the server processes all belong to that user.
        m_runAs = QStringLiteral("postgres");
    }
    // initdb once per build folder; later programs copy its result.
    const QString tmpl = templateDir();
    {
        // The lock serializes programs that share the template, so only one of them runs initdb
        // while the others wait, up to 180 s.
        QLockFile lock(tmpl + QStringLiteral(".lock"));
        lock.setStaleLockTime(0);
        if (!lock.tryLock(180000)) {
            *reason = QStringLiteral("cannot lock %1").arg(tmpl);
            return false;
        }
        // PG_VERSION marks a finished initdb. A folder without it is treated as half-made, wiped
        // and built again.
        if (!QFile::exists(tmpl + QStringLiteral("/PG_VERSION"))) {
            QDir(tmpl).removeRecursively();
            QDir().mkpath(tmpl);
            // The folder is made by the current root process and handed to the server user so that
            // initdb, run as that user, can write in it.
            if (!m_runAs.isEmpty())
                runTool(QString(), QStringLiteral("chown"), {m_runAs, tmpl}, nullptr);
            QString out;
            // trust authentication lets every local connection log in as postgres without a
            // password. --no-sync is enough because the template is only ever copied.
            const int rc =
                runTool(m_runAs, m_bin + QStringLiteral("/initdb"),
                        {QStringLiteral("-D"), tmpl, QStringLiteral("-A"), QStringLiteral("trust"),
                         QStringLiteral("-U"), QStringLiteral("postgres"), QStringLiteral("-E"),
                         QStringLiteral("UTF8"), QStringLiteral("--locale=C.UTF-8"),
                         QStringLiteral("--no-sync")},
                        &out);
            if (rc != 0) {
                // Removing a failed template leaves nothing behind, so the next program retries
                // initdb from scratch.
                QDir(tmpl).removeRecursively();
                *reason = QStringLiteral("initdb failed: %1").arg(out.right(400));
                return false;
            }
        }
    }
    char pattern[] = "/tmp/pesagem-pg-XXXXXX";
    // mkdtemp rewrites the XXXXXX in pattern in place, so pattern then holds the path of the new
    // folder.
    if (!mkdtemp(pattern)) {
        *reason = QStringLiteral("cannot make a temporary folder");
        return false;
    }
    m_dir = QString::fromLocal8Bit(pattern);
    if (!m_runAs.isEmpty()) runTool(QString(), QStringLiteral("chown"), {m_runAs, m_dir}, nullptr);
    const QString data = m_dir + QStringLiteral("/data");
    QString out;
    // cp -a runs as the server user and keeps modes, which the server needs to accept its data
    // folder.
    if (runTool(m_runAs, QStringLiteral("cp"), {QStringLiteral("-a"), tmpl, data}, &out) != 0) {
        *reason = QStringLiteral("cannot copy the server template: %1").arg(out);
        QDir(m_dir).removeRecursively();
        m_dir.clear();
        return false;
    }
    return startIn(data, reason);
}

// pg_ctl -w returns only once the server accepts connections or has given up. On failure the tail
// of server.log goes into *reason, and the folder is removed with m_dir cleared, so the destructor
// has nothing to stop.
bool PgServer::startIn(const QString& data, QString* reason) {
    const QString opts = serverOptions(m_dir);
    QString out;
    const int rc = runTool(
        m_runAs, m_bin + QStringLiteral("/pg_ctl"),
        {QStringLiteral("-D"), data, QStringLiteral("-o"), opts, QStringLiteral("-l"),
         m_dir + QStringLiteral("/server.log"), QStringLiteral("-w"), QStringLiteral("start")},
        &out);
    if (rc != 0) {
        QFile log(m_dir + QStringLiteral("/server.log"));
        QString tail;
        if (log.open(QIODevice::ReadOnly)) tail = QString::fromLocal8Bit(log.readAll()).right(400);
        *reason = QStringLiteral("the server did not start: %1 %2").arg(out.right(300), tail);
        QDir(m_dir).removeRecursively();
        m_dir.clear();
        return false;
    }
    return true;
}

// Runs the same template-and-copy path as instance(), but the server is not recorded in the
// globals; it lives as long as the returned pointer.
std::unique_ptr<PgServer> PgServer::startPrivate(QString* reason) {
    std::unique_ptr<PgServer> s(new PgServer);
    if (!s->start(reason)) return nullptr;
    return s;
}

// Uses this server's programs and user. pg_basebackup connects through this server's socket folder
// (-h m_dir), and -X stream brings the WAL written during the copy.
std::unique_ptr<PgServer> PgServer::startStandby(QString* reason) {
    std::unique_ptr<PgServer> s(new PgServer);
    s->m_bin = m_bin;
    s->m_runAs = m_runAs;
    char pattern[] = "/tmp/pesagem-pg-XXXXXX";
    if (!mkdtemp(pattern)) {
        *reason = QStringLiteral("cannot make a temporary folder");
        return nullptr;
    }
    s->m_dir = QString::fromLocal8Bit(pattern);
    if (!m_runAs.isEmpty())
        runTool(QString(), QStringLiteral("chown"), {m_runAs, s->m_dir}, nullptr);
    const QString data = s->m_dir + QStringLiteral("/data");
    QString out;
    // -R writes the standby's settings: it follows this server from its first start.
    if (runTool(m_runAs, m_bin + QStringLiteral("/pg_basebackup"),
                {QStringLiteral("-D"), data, QStringLiteral("-h"), m_dir, QStringLiteral("-U"),
                 QStringLiteral("postgres"), QStringLiteral("-R"), QStringLiteral("-X"),
                 QStringLiteral("stream"), QStringLiteral("--checkpoint=fast"),
                 QStringLiteral("--no-sync")},
                &out) != 0) {
        *reason = QStringLiteral("pg_basebackup failed: %1").arg(out.right(400));
        // Returning nullptr destroys s. Since s->m_dir is already set, its destructor tries to
        // stop a server that never started and removes the new folder.
        return nullptr;
    }
    if (!s->startIn(data, reason)) return nullptr;
    return s;
}

// The data folder is always m_dir/data; true only when pg_ctl exits with 0.
bool PgServer::pgCtl(const QStringList& args, QString* out) {
    return runTool(m_runAs, m_bin + QStringLiteral("/pg_ctl"),
                   QStringList{QStringLiteral("-D"), m_dir + QStringLiteral("/data")} + args,
                   out) == 0;
}

bool PgServer::stop() {
    return pgCtl({QStringLiteral("-m"), QStringLiteral("fast"), QStringLiteral("-w"),
                  QStringLiteral("stop")});
}

// The options are rebuilt instead of reused, so a setDurable change made while the server was
// stopped takes effect here.
bool PgServer::start() {
    const QString opts = serverOptions(m_dir);
    return pgCtl({QStringLiteral("-o"), opts, QStringLiteral("-l"),
                  m_dir + QStringLiteral("/server.log"), QStringLiteral("-w"),
                  QStringLiteral("start")});
}

bool PgServer::restart() {
    // The options the server was started with are kept in postmaster.opts and used again.
    return pgCtl({QStringLiteral("-m"), QStringLiteral("fast"), QStringLiteral("-l"),
                  m_dir + QStringLiteral("/server.log"), QStringLiteral("-w"),
                  QStringLiteral("restart")});
}

bool PgServer::promote() {
    return pgCtl({QStringLiteral("-w"), QStringLiteral("promote")});
}

// Opens a fresh connection for each call. The result is the first column of the first row for a
// query, an empty string when the query returns no rows, the affected-row count for a command, and
// the error text otherwise.
QString PgServer::query(const QString& database, const QString& sql) {
    PGconn* c = PQconnectdb(conninfo(database).toUtf8().constData());
    QString out;
    if (PQstatus(c) != CONNECTION_OK) {
        out = QString::fromUtf8(PQerrorMessage(c)).trimmed();
    } else {
        PGresult* r = PQexec(c, sql.toUtf8().constData());
        const ExecStatusType st = PQresultStatus(r);
        out = st == PGRES_TUPLES_OK    ? QString::fromUtf8(PQntuples(r) ? PQgetvalue(r, 0, 0) : "")
              : st == PGRES_COMMAND_OK ? QString::fromLatin1(PQcmdTuples(r))
                                       : QString::fromUtf8(PQresultErrorMessage(r)).trimmed();
        PQclear(r);
    }
    PQfinish(c);
    return out;
}

int PgServer::terminateSessions(const QString& database, const QString& app) {
    // count() of pg_terminate_backend equals the number of sessions matched. pg_backend_pid()
    // excludes only the connection that query() opens on postgres to run this statement.
    QString sql = QStringLiteral(
                      "SELECT count(pg_terminate_backend(pid)) FROM pg_stat_activity WHERE "
                      "datname = '%1' AND pid <> pg_backend_pid()")
                      .arg(database);
    if (!app.isEmpty()) sql += QStringLiteral(" AND application_name = '%1'").arg(app);
    // Error text converts to 0 through toInt().
    return query(QStringLiteral("postgres"), sql).toInt();
}

// Immediate mode skips the clean shutdown because the folder, data included, is deleted right
// after.
PgServer::~PgServer() {
    if (m_dir.isEmpty()) return;
    runTool(m_runAs, m_bin + QStringLiteral("/pg_ctl"),
            {QStringLiteral("-D"), m_dir + QStringLiteral("/data"), QStringLiteral("-m"),
             QStringLiteral("immediate"), QStringLiteral("-w"), QStringLiteral("stop")},
            nullptr);
    QDir(m_dir).removeRecursively();
}

QString PgServer::conninfo(const QString& database) const {
    // host is a folder path, so libpq connects through the Unix socket in that folder, and no port
    // is needed.
    return QStringLiteral("host=%1 dbname=%2 user=postgres").arg(m_dir, database);
}

QStringList PgServer::params(const QString& database) const {
    return {QStringLiteral("DRIVER=POSTGRES"), QStringLiteral("HOST=") + m_dir,
            QStringLiteral("DATABASE NAME=") + database, QStringLiteral("USER NAME=postgres")};
}

QString PgServer::createDatabase() {
    // Names look like t4242_3 for process 4242's third database. The name is returned even when
    // the connection or CREATE DATABASE failed, because neither result is checked.
    const QString name = QStringLiteral("t%1_%2").arg(getpid()).arg(++m_next);
    PGconn* c = PQconnectdb(conninfo(QStringLiteral("postgres")).toUtf8().constData());
    if (PQstatus(c) == CONNECTION_OK) {
        PGresult* r = PQexec(c, ("CREATE DATABASE " + name.toLatin1()).constData());
        PQclear(r);
    }
    PQfinish(c);
    return name;
}

// Proxy --------------------------------------------------------------------------------------

PgPausingProxy::PgPausingProxy(const PgServer& server) {
    // The socket file is the .s.PGSQL.* entry that is not the .lock file beside it.
    const QStringList sockets = QDir(server.socketDir())
                                    .entryList({QStringLiteral(".s.PGSQL.*")},
                                               QDir::System | QDir::Hidden | QDir::AllEntries);
    for (const QString& name : sockets)
        if (!name.endsWith(QLatin1String(".lock")))
            m_socket = QDir(server.socketDir()).filePath(name);
    m_listen = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    // The zero-initialised port 0 makes the system pick a free loopback port, which getsockname
    // then reads back. Any failure leaves m_listen at -1 and starts no thread, so listening()
    // reports false.
    if (m_socket.isEmpty() || ::bind(m_listen, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 ||
        ::listen(m_listen, 16) != 0 ||
        ::getsockname(m_listen, reinterpret_cast<sockaddr*>(&a), &len) != 0) {
        ::close(m_listen);
        m_listen = -1;
        return;
    }
    m_port = ntohs(a.sin_port);
    m_thread = std::thread([this] { run(); });
}

PgPausingProxy::~PgPausingProxy() {
    // The loop checks m_stop at least every 20 ms poll round. Joining before close keeps the
    // thread from polling a closed descriptor.
    m_stop = true;
    if (m_thread.joinable()) m_thread.join();
    if (m_listen >= 0) ::close(m_listen);
}

QString PgPausingProxy::conninfo(const QString& database) const {
    return QStringLiteral("host=127.0.0.1 port=%1 dbname=%2 user=postgres")
        .arg(m_port)
        .arg(database);
}

QStringList PgPausingProxy::params(const QString& database) const {
    return {QStringLiteral("DRIVER=POSTGRES"), QStringLiteral("HOST=127.0.0.1"),
            QStringLiteral("PORT=%1").arg(m_port), QStringLiteral("DATABASE NAME=") + database,
            QStringLiteral("USER NAME=postgres")};
}

// Each round polls the listener and, unless paused, both ends of every pair. It accepts at most
// one new client, relays up to 16 KiB per readable end, and drops a pair as soon as either
// direction fails.
void PgPausingProxy::run() {
    struct Pair {
        int client, server;
    };
    std::vector<Pair> pairs;
    auto drop = [](Pair& p) {
        ::close(p.client);
        ::close(p.server);
        p.client = p.server = -1;
    };
    while (!m_stop) {
        std::vector<pollfd> fds{{m_listen, POLLIN, 0}};
        // While paused only the listener is polled, so bytes wait in kernel buffers and every
        // connection stays open without traffic, in either direction.
        const bool flowing = !m_paused;
        if (flowing)
            for (const Pair& p : pairs) {
                fds.push_back({p.client, POLLIN, 0});
                fds.push_back({p.server, POLLIN, 0});
            }
        // The short timeout keeps the loop responsive to m_stop and pause changes when nothing
        // arrives.
        if (::poll(fds.data(), fds.size(), 20) <= 0) continue;
        // Only the pairs polled above have entries in fds; one accepted now waits for the next
        // round.
        const size_t polled = flowing ? pairs.size() : 0;
        if (fds[0].revents & POLLIN) {
            const int c = ::accept(m_listen, nullptr, nullptr);
            const int s = ::socket(AF_UNIX, SOCK_STREAM, 0);
            sockaddr_un u{};
            u.sun_family = AF_UNIX;
            const QByteArray path = QFile::encodeName(m_socket);
            std::memcpy(u.sun_path, path.constData(),
                        std::min<size_t>(static_cast<size_t>(path.size()), sizeof u.sun_path - 1));
            // Each client gets its own connection to the server socket. When that connect fails,
            // the client is closed at once.
            if (c >= 0 && ::connect(s, reinterpret_cast<sockaddr*>(&u), sizeof u) == 0) {
                pairs.push_back({c, s});
            } else {
                if (c >= 0) ::close(c);
                ::close(s);
            }
        }
        if (!flowing) continue;
        for (size_t i = 0; i < polled; ++i) {
            Pair& p = pairs[i];
            for (int side = 0; side < 2 && p.client >= 0; ++side) {
                // fds[0] is the listener. Pair i's client is at 1+2i and its server at 2+2i, which
                // holds only for the first `polled` pairs.
                const pollfd& f = fds[1 + 2 * i + static_cast<size_t>(side)];
                if (!(f.revents & (POLLIN | POLLHUP | POLLERR))) continue;
                char buf[16384];
                const ssize_t n = ::read(f.fd, buf, sizeof buf);
                const int to = side == 0 ? p.server : p.client;
                // End of file, a read error or a partial send closes both ends. The side loop then
                // stops because client becomes -1.
                if (n <= 0 || ::send(to, buf, static_cast<size_t>(n), MSG_NOSIGNAL) != n) drop(p);
            }
        }
        // Dropped pairs are removed only after the relay loop, so the pair indices stay aligned
        // with fds during it.
        std::erase_if(pairs, [](const Pair& p) { return p.client < 0; });
    }
    for (Pair& p : pairs) drop(p);
}
