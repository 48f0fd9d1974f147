#pragma once

#include <QPointer>
#include <QStringList>

#include "platform/db/backend.h"
#include "platform/db/dataset.h"

namespace db {

class Database;

// A named parameter of a statement.
class Param {
  public:
    Param() = default;
    explicit Param(QString name) : m_name(std::move(name)) {}
    const QString& name() const { return m_name; }
    FieldType dataType() const { return m_type; }
    void setDataType(FieldType t) { m_type = t; }
    const Value& value() const { return m_value; }
    void setValue(const Value& v);
    void setAsString(const QString& s);
    void setAsFloat(double d);
    void setAsInteger(qint64 i);
    void setAsDateTime(const QDateTime& d);
    void clear() { m_value = Value(); }
    bool isNull() const { return m_value.isNull(); }

  private:
    QString m_name;
    FieldType m_type = FieldType::Unknown;
    Value m_value;
};

// The three statements of cached updates, with :FIELD and :OLD_FIELD parameters.
struct UpdateSql {
    QStringList insertSql;
    QStringList modifySql;
    QStringList deleteSql;
};

// A statement on a session: the one it was given, or a connection found by alias when the
// statement runs. Lines of SQL, named parameters, result rows.
class Query : public DataSet {
    Q_OBJECT
  public:
    explicit Query(QObject* parent = nullptr);
    Query(const QString& databaseName, const QString& sql, QObject* parent = nullptr);
    Query(Database& database, const QString& sql, QObject* parent = nullptr);
    ~Query() override;

    // The alias looked up, or the given session's.
    QString databaseName() const;
    // From now on the session is looked up by this alias.
    void setDatabaseName(const QString& alias);
    // From now on the statement runs on this session itself, whatever its alias or any other
    // connection of the same alias; once the session is gone, statements fail (DatabaseError).
    void setDatabase(Database& database);
    Database& database() const;  // throws when the alias is unknown or the session is gone

    QStringList sql() const { return m_sql; }
    void setSql(const QStringList& lines);
    void setSql(const QString& text) { setSql(text.split(u'\n')); }
    void addSql(const QString& line);
    void clearSql() { setSql(QStringList{}); }
    QString sqlText() const { return m_sql.join(u'\n'); }

    int paramCount() const { return static_cast<int>(m_params.size()); }
    Param& paramAt(int i) { return m_params[i]; }
    Param& paramByName(const QString& name);  // throws when the statement has no such parameter
    Param* findParam(const QString& name);

    void open();
    void execSQL();
    void close();
    void refresh() {
        close();
        open();
    }
    qint64 rowsAffected() const { return m_rowsAffected; }

    // A list reopened often (a day's queue) keeps its last result and takes it again when the
    // statement, its values and the database are unchanged since; the engine has to vouch
    // for the last (see Backend::changeStamp), otherwise the statement runs as always. Only
    // for statements whose result depends on the data alone (no SYSDATE, no sequence).
    void setReuseUnchangedResult(bool on) {
        m_reuse = on;
        if (!on) m_last = {};
    }
    // Lets the kept result go (a list edited in place holds its rows alone).
    void dropKeptResult() { m_last = {}; }

    // How the engine plans the statement (see db::Plan); Auto unless set.
    void setPlan(Plan plan) { m_plan = plan; }

    // Cached updates through an update object.
    void setUpdateSql(const UpdateSql& u) { m_update = u; }
    const UpdateSql& updateSql() const { return m_update; }
    // Runs the pending inserts, modifications and deletions in one transaction; on failure
    // nothing is changed in the database and the changes stay pending.
    void applyUpdates();

  protected:
    void writeRow(const Row& row, bool isNew) override;
    void removeRow(const Row& row) override;

  private:
    NamedValues boundValues() const;
    qint64 runUpdate(const QStringList& sql, const Row& row);  // returns the rows changed

    QString m_dbName;
    QPointer<Database> m_given;  // set: the session given, looked up by no alias
    bool m_byAlias = true;
    QStringList m_sql;
    QList<Param> m_params;
    UpdateSql m_update;
    qint64 m_rowsAffected = 0;
    QPointer<Database> m_registeredIn;
    bool m_reuse = false;
    Plan m_plan = Plan::Auto;
    struct LastResult {
        QByteArray stamp;  // empty: nothing kept
        QString sql;
        NamedValues values;
        ResultSet result;
    } m_last;
};

}  // namespace db
