#pragma once

#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>
#include <memory>

#include "platform/db/oracle/program.h"
#include "platform/db/table.h"
#include "platform/db/value.h"

namespace db {

// What a host hands over as its "database handle": a tagged native session. The library adopts
// the session and never closes it.
struct NativeHandle {
    static constexpr quint32 kMagic = 0x41534550;  // "PESA"
    enum Kind : quint32 { None = 0, Sqlite = 1, Postgres = 2 };
    quint32 magic = kMagic;
    Kind kind = None;
    void* session = nullptr;  // sqlite3* or PGconn*
};

struct Column {
    QString name;
    FieldType type = FieldType::Unknown;
};

struct ResultSet {
    QList<Column> columns;
    Table rows;
    qint64 rowsAffected = 0;
    bool isQuery = false;  // the statement produced a result set (possibly empty)
};

// Values for a statement's named parameters; keys are upper-case names without the colon.
using NamedValues = QHash<QString, Value>;

// How the engine plans a prepared statement that runs again and again with other values. Auto:
// its own choice (PostgreSQL plans the first five runs for their values, then may settle on one
// plan); Generic: one plan for any values from the first run on, for a statement whose plan
// does not depend on them and whose planning costs far more than its run.
enum class Plan { Auto, Generic };

// One database engine. Subclasses run native SQL; this base runs Oracle-dialect text by
// translating it (cached) and executing the resulting program.
class Backend {
  public:
    virtual ~Backend();

    virtual oracle::Dialect dialect() const = 0;
    // Own login from NAME=VALUE parameters (e.g. DATABASE NAME=/path/file.db for SQLite). A
    // database that is not there fails as lost (ConnectionError): nothing is created.
    virtual void open(const QStringList& params) = 0;
    // As open(), but an engine with database files makes a new, empty one when it is missing.
    virtual void openCreating(const QStringList& params) { open(params); }
    // Adopts a host's session; close() then only forgets it.
    virtual void adopt(const NativeHandle& handle) = 0;
    virtual void close() = 0;
    virtual bool isOpen() const = 0;
    virtual bool ownsSession() const = 0;
    virtual NativeHandle nativeHandle() const = 0;

    // Whether the open session still answers, found without running a statement (a closed
    // socket, a database file gone from its path). Cheap enough to ask before every statement.
    virtual bool alive() { return isOpen(); }
    // One of our own transaction levels is open: a dead session is not opened again under it.
    virtual bool inTransaction() const = 0;

    // Afresh: a new own session; InPlace: the host's session reconnected under the same handle;
    // OwnLoginInstead: an own session in place of the host's; Kept: the session never lost its
    // state (a SQLite file back at its path), so it needs no setting up again.
    enum class Reopened { Afresh, InPlace, OwnLoginInstead, Kept };
    // Opens a dead session again: an own login afresh from the parameters; an adopted session in
    // place where the engine can, or else an own login from the parameters (the host's session
    // is left to the host). Session state is gone: prepared statements are forgotten. Throws
    // ConnectionError when the database cannot be reached.
    virtual Reopened reopen(const QStringList& params) = 0;

    // Runs backend-native SQL with positional values (?1.. or $1..).
    virtual ResultSet execNative(const QString& sql, const QList<Value>& values) = 0;

    // Transactions: nested calls use savepoints; an adopted session already inside a
    // transaction of the host gets a savepoint, never a COMMIT of the host's work.
    virtual void begin() = 0;
    virtual void commit() = 0;
    virtual void rollback() = 0;
    // Oracle's COMMIT written in a block: commits the whole session, every open level and a
    // host's transaction on an adopted session included, as Oracle does.
    virtual void commitSession() = 0;

    // Runs an Oracle-dialect statement or block.
    ResultSet execute(const QString& oracleSql, const NamedValues& values, Plan plan = Plan::Auto);

    // Translation of Oracle text for this backend, cached by text.
    std::shared_ptr<const oracle::Program> program(const QString& oracleSql);

    // Catalog of stored routines (package procedures and functions) used by the translator.
    virtual oracle::RoutineCatalog* routines() { return nullptr; }

    // A value that is different whenever what a query reads may have changed since it was
    // taken: a commit of another session, a row or the schema changed by this one. Empty when
    // the engine cannot tell (the caller then has to read again).
    virtual QByteArray changeStamp() { return {}; }

    void clearCaches() { m_programs.clear(); }

  protected:
    // The plan the statement being run asks for (see execute()).
    Plan plan() const { return m_plan; }
    // A number no other session attached in this process had: part of a change stamp, so that
    // a result read on one session is never taken for another's.
    static quint64 newSessionNumber();

  private:
    QHash<QString, std::shared_ptr<const oracle::Program>> m_programs;
    Plan m_plan = Plan::Auto;
};

}  // namespace db
