#pragma once

#include <QString>
#include <QStringList>

// A private PostgreSQL server for tests: a data folder made by initdb (once per build folder, then
// copied), a Unix socket in a temporary folder and no TCP listener; stopped when the test
// program ends. When this machine cannot run one, tests skip with the reason.
class PgServer {
  public:
    // The running server of this process, started on first use; nullptr when it cannot start.
    static PgServer* instance();
    // Why instance() is null.
    static QString unavailableReason();

    // A new, empty database on the server; its libpq connection string.
    QString createDatabase();
    QString conninfo(const QString& database) const;
    QString socketDir() const { return m_dir; }
    // Parameter lines (NAME=VALUE) for db::Database to log in to a database.
    QStringList params(const QString& database) const;

    ~PgServer();

  private:
    PgServer() = default;
    bool start(QString* reason);

    QString m_dir;
    QString m_bin;
    QString m_runAs;  // a system user to run the server as when we are root
    int m_next = 0;
};

// Skips the current test (visibly) when no server can run here.
#define PG_SERVER_OR_SKIP(var)            \
    PgServer* var = PgServer::instance(); \
    if (!var)                             \
    GTEST_SKIP() << "PostgreSQL server unavailable: " << PgServer::unavailableReason().toStdString()
