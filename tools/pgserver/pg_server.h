#pragma once

#include <QString>
#include <QStringList>
#include <atomic>
#include <memory>
#include <thread>

// A private PostgreSQL server for tests and benchmarks: a data folder made by initdb (once per
// build folder, then copied), a Unix socket in a temporary folder and no TCP listener; stopped
// when the program ends. When this machine cannot run one (no server programs installed),
// instance() is null and unavailableReason() says why; tests and benchmarks skip with it.
class PgServer {
  public:
    // The running server of this process, started on first use; nullptr when it cannot start.
    static PgServer* instance();
    // Servers started from now on sync every commit to disk (fsync on), as a plant's server
    // does; tests leave it off, which no test's outcome depends on.
    static void setDurable(bool on);
    // Why instance() is null.
    static QString unavailableReason();

    // A new, empty database on the server; its libpq connection string.
    QString createDatabase();
    QString conninfo(const QString& database) const;
    QString socketDir() const { return m_dir; }
    // Parameter lines (NAME=VALUE) for db::Database to log in to a database.
    QStringList params(const QString& database) const;

    ~PgServer();

    // A server of the caller's own, apart from instance(): tests that stop, restart or promote
    // a server use one so that no other test loses its server. nullptr with *reason when it
    // cannot start.
    static std::unique_ptr<PgServer> startPrivate(QString* reason);
    // A streaming standby of this server (pg_basebackup -R), running on its own socket folder.
    std::unique_ptr<PgServer> startStandby(QString* reason);

    // The server's life, as an administrator changes it; each waits until it is done.
    bool stop();     // pg_ctl stop -m fast
    bool start();    // after stop()
    bool restart();  // pg_ctl restart -m fast
    bool promote();  // a standby becomes a primary that takes writes
    // Ends every session of `database` but the caller's own whose application_name is `app`
    // (all of them when empty); the number ended.
    int terminateSessions(const QString& database, const QString& app = QString());
    // Runs one statement as the superuser on `database`; the first value or the error.
    QString query(const QString& database, const QString& sql);

  private:
    PgServer() = default;
    bool start(QString* reason);
    bool pgCtl(const QStringList& args, QString* out = nullptr);
    bool startIn(const QString& data, QString* reason);

    QString m_dir;
    QString m_bin;
    QString m_runAs;  // a system user to run the server as when we are root
    int m_next = 0;
};

// A TCP proxy on 127.0.0.1 in front of a server's Unix socket whose traffic can be held: with
// pause() the connections stay open and nothing passes either way, as when a server or the
// network between hangs; resume() lets it flow again.
class PgPausingProxy {
  public:
    explicit PgPausingProxy(const PgServer& server);
    ~PgPausingProxy();
    PgPausingProxy(const PgPausingProxy&) = delete;
    PgPausingProxy& operator=(const PgPausingProxy&) = delete;

    bool listening() const { return m_listen >= 0; }
    quint16 port() const { return m_port; }
    // Parameter lines (NAME=VALUE) for db::Database to log in to `database` through the proxy.
    QStringList params(const QString& database) const;
    QString conninfo(const QString& database) const;
    void pause() { m_paused = true; }
    void resume() { m_paused = false; }

  private:
    void run();

    QString m_socket;
    int m_listen = -1;
    quint16 m_port = 0;
    std::atomic<bool> m_paused{false};
    std::atomic<bool> m_stop{false};
    std::thread m_thread;
};
