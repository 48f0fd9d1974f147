#pragma once

#include <QHash>
#include <QList>
#include <memory>

#include "platform/db/backend.h"

struct pg_conn;
typedef struct pg_conn PGconn;
struct pg_result;
typedef struct pg_result PGresult;

namespace db::pg {

// PostgreSQL engine through libpq: own logins or an adopted host PGconn*, prepared-statement
// cache, $n placeholders.
//
// Own login parameters (NAME=VALUE lines, first match wins):
//   CONNINFO       a libpq connection string or URI (the values below override it)
//   HOST           host name or Unix-socket folder (SERVER NAME is read when HOST is missing)
//   PORT, DATABASE NAME, USER NAME, PASSWORD
// Without a connect_timeout in CONNINFO, a try to connect gives up after the deadline (at least
// 2 s; 5 s without one): a host that does not answer must not hold the station. TCP keepalives
// are on unless CONNINFO says otherwise.
// The password goes to libpq only; it never appears in a message.
class PgBackend : public Backend {
  public:
    PgBackend();
    ~PgBackend() override;

    oracle::Dialect dialect() const override { return oracle::Dialect::Postgres; }
    void open(const QStringList& params) override;
    void adopt(const NativeHandle& handle) override;
    void close() override;
    bool isOpen() const override { return m_conn != nullptr; }
    bool ownsSession() const override { return m_owns; }
    NativeHandle nativeHandle() const override;
    bool alive() override;
    bool inTransaction() const override { return !m_levels.isEmpty(); }
    Reopened reopen(const QStringList& params) override;

    ResultSet execNative(const QString& sql, const QList<Value>& values) override;
    void begin() override;
    void commit() override;
    void rollback() override;
    void commitSession() override;
    QByteArray changeStamp() override;
    // Tables' column types for the translator (PostgreSQL keeps no Oracle-dialect routines).
    oracle::RoutineCatalog* routines() override { return m_catalog.get(); }

    PGconn* handle() const { return m_conn; }

  private:
    void attach(PGconn* conn, bool owns);
    // A new session of our own from the parameters (libpq's multi-host and
    // target_session_attrs included); throws ConnectionError.
    static PGconn* login(const QStringList& params);
    // A session adopted from the host: kept UTF8 and quiet, as at the hand-over.
    void setUpSession();
    // The prepared statement of a text (or of `key`), with the given parameter types or the
    // server's inference.
    QByteArray prepare(const QString& sql, const QList<Value>& values,
                       const QList<unsigned int>& types = {}, const QString& key = QString());
    // The prepared statement that takes these values.
    QByteArray statementFor(const QString& sql, const QList<Value>& values);
    ResultSet runPrepared(const QByteArray& name, const QList<Value>& values);
    void run(const QByteArray& sql);
    // Every call on the session is sent without blocking and waited for until the deadline
    // (deadlineMs()); past it the statement is cancelled and the session counts as lost.
    PGresult* exec(const char* sql);
    PGresult* timed(int sent);
    void expire();
    // PQreset, within the deadline; false when the server gave no answer within it.
    bool resetInPlace();
    // The session given up before this one may still be at work on the server (a commit that
    // outlived the deadline cannot always be cancelled: a slow trigger, a synchronous standby).
    // Whether that commit landed can be read back only once it has ended: it is ended (when our
    // login may) and waited for, within the deadline; throws ConnectionError while it lingers.
    void endGivenUpSession();
    bool connectionOk() const;
    [[noreturn]] void raise(const PGresult* r) const;
    void checkUsable() const;
    void forgetStatements();
    // Sets the session's plan_cache_mode for the plan the running statement asks for, when the
    // session is not already there.
    void usePlan();

    PGconn* m_conn = nullptr;
    bool m_expired = false;  // a statement outlived the deadline: the session is lost
    QString m_expiry;
    int m_givenUpPid = 0;   // the server process of a session given up and not yet seen ended
    quint64 m_session = 0;  // tells the sessions this object attached apart, for changeStamp()
    bool m_owns = false;
    QByteArray m_hostLockTimeout;        // an adopted session's own lock_timeout, restored at close
    QHash<QString, QByteArray> m_stmts;  // statement text -> prepared statement name
    std::unique_ptr<oracle::RoutineCatalog> m_catalog;
    QHash<QByteArray, QList<unsigned int>> m_paramTypes;  // name -> parameter types in use
    int m_nextStmt = 0;
    // Open transaction levels: true for a BEGIN we issued, false for a savepoint.
    QList<bool> m_levels;
    // The session numbered m_planSession had its own plan_cache_mode m_ownPlanMode before we
    // first changed it, and has m_sessionPlan's now (unless a rollback undid it: !m_planKnown).
    quint64 m_planSession = 0;
    Plan m_sessionPlan = Plan::Auto;
    bool m_planKnown = false;
    QByteArray m_ownPlanMode;
};

}  // namespace db::pg
