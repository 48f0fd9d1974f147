#pragma once

#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QObject>
#include <QPointer>
#include <QStringList>
#include <functional>
#include <memory>

#include "platform/db/backend.h"

namespace db {

class DataSet;

// A named connection (alias). Queries find their connection by alias without regard to letter
// case. The connection either adopts a host's native session or logs in by itself from its
// parameter list (NAME=VALUE lines, first match wins), then runs the after-connect event.
class Database : public QObject {
    Q_OBJECT
  public:
    explicit Database(const QString& databaseName = QString(), QObject* parent = nullptr);
    ~Database() override;

    QString databaseName() const { return m_name; }
    void setDatabaseName(const QString& name);

    // Registry of connections by alias; the most recently registered wins on a clash.
    static Database* find(const QString& alias);
    // As find(), but throws DatabaseError when no connection has that alias.
    static Database& byName(const QString& alias);

    QStringList params() const { return m_params; }
    void setParams(const QStringList& lines) { m_params = lines; }
    void setParamsText(const QString& text);   // CR LF or LF separated lines
    QString param(const QString& name) const;  // first NAME=VALUE line; empty when missing
    bool hasParam(const QString& name) const;

    // Adopts a host session; a null handle detaches. Never closes the host's session.
    void setHandle(const NativeHandle& handle);
    NativeHandle handle() const;

    // Own login from the parameter list: DRIVER (SQLITE, default, or POSTGRES), then
    // DATABASE NAME (SQLite file) or the PostgreSQL connection values. Runs afterConnect. A
    // SQLite file that is not there is a lost database (ConnectionError), never made anew.
    void open();
    // As open(), but a missing SQLite file is made, new and empty: only for building a plant
    // database (pesagem db init, the demo's own) and for scratch files.
    void openCreating();
    void close();  // closes datasets first; forgets an adopted session
    // Open and alive: a session whose server or file went away is not connected.
    bool connected() const;
    void closeDataSets();

    // Reconnection. A session found dead outside a transaction is opened again before the
    // next statement (an own login afresh, a host's session in place where the engine can) and
    // set up again by afterConnect. Failed tries pause 0.5 s, then 1 s for the first minute of
    // the outage, then doubling up to 5 s; a statement
    // asked for during a pause fails at once with ConnectionError instead of waiting.
    // tryReconnect() ignores the pause; it returns whether the session is usable now.
    bool tryReconnect();
    bool unreachable() const { return m_lost; }
    int retryPauseMs() const { return m_pauseMs; }

    std::function<void(Database&)> afterConnect;

    // Runs Oracle-dialect text; opens the connection from its parameters when needed.
    ResultSet execute(const QString& sql, const NamedValues& values = {}, Plan plan = Plan::Auto);
    Backend& backend();

    // Block of statements as one transaction (RAII: rolls back unless committed).
    class Transaction {
      public:
        explicit Transaction(Database& db);
        ~Transaction();
        void commit();
        Transaction(const Transaction&) = delete;
        Transaction& operator=(const Transaction&) = delete;

      private:
        Database& m_db;
        bool m_done = false;
    };

    void registerDataSet(DataSet* ds);
    void unregisterDataSet(DataSet* ds);

  signals:
    // The session was found dead or broke under a statement (once per outage), and it works
    // again. Emitted on the thread that uses the connection.
    void connectionLost(const QString& reason);
    void reconnected();

  private:
    void ensureBackend(NativeHandle::Kind kind);
    void login(bool create);
    void reconnect(bool ignorePause);
    void noteLost(const QString& reason);
    template <class F>
    auto watched(F&& f) -> decltype(f());

    QString m_name;
    QStringList m_params;
    std::unique_ptr<Backend> m_backend;
    QList<DataSet*> m_dataSets;
    bool m_lost = false;
    bool m_reconnecting = false;
    int m_pauseMs = 0;
    QDeadlineTimer m_nextTry;
    QElapsedTimer m_lostSince;  // the outage's start
};

// Creates a backend for a handle kind; the PostgreSQL one exists only when built with libpq.
std::unique_ptr<Backend> createBackend(NativeHandle::Kind kind);

}  // namespace db
