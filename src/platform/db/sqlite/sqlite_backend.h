#pragma once

#include <QHash>
#include <QList>
#include <chrono>

#include "platform/db/backend.h"
#include "platform/db/sqlite/oracle_functions.h"

struct sqlite3;
struct sqlite3_stmt;

namespace db::sqlite {

// SQLite engine: own file sessions or an adopted host sqlite3*, prepared-statement cache,
// Oracle functions registered on every session it uses.
class SqliteBackend : public Backend {
  public:
    SqliteBackend();
    ~SqliteBackend() override;

    oracle::Dialect dialect() const override { return oracle::Dialect::Sqlite; }
    void open(const QStringList& params) override;
    void openCreating(const QStringList& params) override;
    void adopt(const NativeHandle& handle) override;
    void close() override;
    bool isOpen() const override { return m_db != nullptr; }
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

    oracle::RoutineCatalog* routines() override { return m_routines.get(); }
    QByteArray changeStamp() override;

    sqlite3* handle() const { return m_db; }

  private:
    void attach(sqlite3* db, bool owns);
    void openFile(const QStringList& params, bool create);
    // The file the session has open, as found at its path: device and inode, or zeros when the
    // path leads nowhere readable and writable.
    struct FileId {
        quint64 dev = 0, ino = 0;
        bool operator==(const FileId&) const = default;
    };
    FileId fileAtPath() const;
    sqlite3_stmt* prepare(const QString& sql);
    void finalizeAll();
    void run(const char* sql);
    [[noreturn]] void fail(const QString& context) const;
    void restoreDrawnSequences();
    void forgetDrawnSequences();

    sqlite3* m_db = nullptr;
    quint64 m_session = 0;  // tells the sessions this object attached apart, for changeStamp()
    bool m_owns = false;
    QByteArray m_path;           // the main database file; empty for a database in memory
    FileId m_file;               // what m_path led to when the session was attached
    int m_hostBusyTimeout = -1;  // an adopted session's own busy timeout, restored at close
    QHash<QString, sqlite3_stmt*> m_stmts;
    QHash<sqlite3_stmt*, qsizetype> m_lastRows;  // rows each statement gave when last run
    // Open transaction levels: true for a BEGIN we issued, false for a savepoint.
    QList<bool> m_levels;
    std::unique_ptr<oracle::RoutineCatalog> m_routines;
    DrawnSequences* m_drawn = nullptr;  // the connection's, see oracle_functions.h
    std::chrono::steady_clock::time_point m_lockWaitStart;  // of the lock being waited for now
};

}  // namespace db::sqlite
