/*
 * Query ties SQL text to a Database, either by alias, looked up at each use, or by a direct
 * reference, and keeps the named parameters found in that text. open runs the statement and loads
 * its columns and rows into the DataSet. It can reuse the last result while the backend's change
 * stamp, the text and the values are unchanged. It registers the query with the database, and the
 * destructor unregisters it. execSQL runs statements without result sets. Cached edits go back
 * through insert, modify and delete statements whose parameters are field names, or OLD_ names for
 * values as read; applyUpdates writes them in one transaction.
 */
#include "platform/db/query.h"

#include "platform/db/database.h"
#include "platform/db/tokenizer.h"
#include "platform/errors.h"

namespace db {

// Param ------------------------------------------------------------------------------------

void Param::setValue(const Value& v) {
    m_value = normalise(v);
    // The type follows the value only while it is still Unknown; a type set earlier is kept.
    if (m_type == FieldType::Unknown) m_type = typeOf(m_value);
}
void Param::setAsString(const QString& s) {
    m_type = FieldType::String;
    m_value = s;
}
void Param::setAsFloat(double d) {
    m_type = FieldType::Float;
    m_value = d;
}
void Param::setAsInteger(qint64 i) {
    m_type = FieldType::Integer;
    m_value = i;
}
void Param::setAsDateTime(const QDateTime& d) {
    m_type = FieldType::DateTime;
    // An invalid date time is stored as a null Value.
    m_value = d.isValid() ? Value(d) : Value();
}

// Query ------------------------------------------------------------------------------------

Query::Query(QObject* parent) : DataSet(parent) {}

Query::Query(const QString& databaseName, const QString& sql, QObject* parent)
    : DataSet(parent), m_dbName(databaseName) {
    setSql(sql);
}

Query::Query(Database& database, const QString& sql, QObject* parent) : DataSet(parent) {
    setDatabase(database);
    setSql(sql);
}

Query::~Query() {
    // m_registeredIn is set only by open, so a query that never opened unregisters nothing.
    if (m_registeredIn) m_registeredIn->unregisterDataSet(this);
}

QString Query::databaseName() const {
    if (m_byAlias) return m_dbName;
    return m_given ? m_given->databaseName() : QString();
}

void Query::setDatabaseName(const QString& alias) {
    m_dbName = alias;
    m_given = nullptr;
    m_byAlias = true;
}

void Query::setDatabase(Database& database) {
    m_dbName.clear();
    m_given = &database;
    m_byAlias = false;
}

Database& Query::database() const {
    // The alias is looked up on every call, so a database registered under that name later is
    // still found.
    if (m_byAlias) return Database::byName(m_dbName);
    if (!m_given) throw DatabaseError(QStringLiteral("The statement's session has ended"));
    return *m_given;
}

void Query::setSql(const QStringList& lines) {
    // Closing first keeps an open result from outliving the text that produced it.
    if (active()) close();
    m_sql = lines;
    QList<Param> params;
    // The new list follows the new text's order; a name already bound, matched case-insensitively,
    // keeps its type and value, and names absent from the new text are dropped.
    for (const QString& name : findParams(sqlText())) {
        Param p(name);
        if (const Param* old = findParam(name)) {
            p.setDataType(old->dataType());
            p.setValue(old->value());
        }
        params.append(p);
    }
    m_params = params;
}

void Query::addSql(const QString& line) {
    QStringList lines = m_sql;
    lines.append(line);
    setSql(lines);
}

Param* Query::findParam(const QString& name) {
    for (Param& p : m_params)
        if (p.name().compare(name, Qt::CaseInsensitive) == 0) return &p;
    return nullptr;
}

Param& Query::paramByName(const QString& name) {
    if (Param* p = findParam(name)) return *p;
    throw DatabaseError(QStringLiteral("Parameter '%1' not found").arg(name));
}

NamedValues Query::boundValues() const {
    NamedValues v;
    // Keys are upper-cased, the form runUpdate also uses, so binding does not depend on case.
    for (const Param& p : m_params) v.insert(p.name().toUpper(), p.value());
    return v;
}

void Query::open() {
    if (active()) return;
    Database& db = database();
    const QString text = sqlText();
    const NamedValues values = boundValues();
    ResultSet rs;
    // Taken before the statement runs: a change arriving meanwhile makes the next stamp differ.
    const QByteArray stamp = m_reuse ? db.backend().changeStamp() : QByteArray();
    // A result is reused only when reuse is on, the stamp is non-empty and the text and values
    // match the last run; an empty stamp turns the cache off.
    if (!stamp.isEmpty() && stamp == m_last.stamp && text == m_last.sql &&
        values == m_last.values) {
        rs = m_last.result;
    } else {
        // Cleared first, so a failing execute leaves no stale entry behind.
        m_last = {};
        rs = db.execute(text, values, m_plan);
        if (!stamp.isEmpty() && rs.isQuery) m_last = {stamp, text, values, rs};
    }
    // This runs after execution, so a statement that is not a query has already taken effect when
    // it throws.
    if (!rs.isQuery) throw DatabaseError(QStringLiteral("The statement returned no result set"));
    QList<QPair<QString, FieldType>> fields;
    for (const Column& c : rs.columns) fields.append({c.name, c.type});
    setFields(fields);
    setRows(std::move(rs.rows));
    db.registerDataSet(this);
    m_registeredIn = &db;
    becomeActive();
}

void Query::execSQL() {
    ResultSet rs = database().execute(sqlText(), boundValues());
    // Unlike open, this passes no m_plan.
    m_rowsAffected = rs.rowsAffected;
}

void Query::close() {
    if (!active()) return;
    setInactive();
}

qint64 Query::runUpdate(const QStringList& sql, const Row& row) {
    const QString text = sql.join(u'\n');
    if (text.trimmed().isEmpty())
        throw DatabaseError(QStringLiteral("No update statement for this change"));
    NamedValues values;
    for (const QString& name : findParams(text)) {
        const QString upper = name.toUpper();
        // For a parameter OLD_QTD, field QTD is read from row.original; for plain QTD it is read
        // from row.values. The prefix test ignores case.
        const bool old = upper.startsWith(u"OLD_");
        const QString fieldName = old ? name.mid(4) : name;
        Field* f = findField(fieldName);
        if (!f) throw DatabaseError(QStringLiteral("Field '%1' not found").arg(fieldName));
        values.insert(upper, old ? row.original.value(f->index()) : row.values.value(f->index()));
    }
    return database().execute(text, values).rowsAffected;
}

namespace {
// A cached change written back must find its row as it was read; otherwise another session
// changed or removed it meanwhile and writing would overwrite that change unseen.
void requireRow(qint64 rowsAffected) {
    if (rowsAffected == 0)
        throw DatabaseError(
            QStringLiteral("O registro foi alterado ou excluído por outro usuário desde a "
                           "leitura; nada foi gravado."));
}
}  // namespace

void Query::writeRow(const Row& row, bool isNew) {
    // Either statement passes this test; a missing one is then rejected by runUpdate's empty-text
    // check.
    if (m_update.insertSql.isEmpty() && m_update.modifySql.isEmpty())
        throw DatabaseError(QStringLiteral("Cannot modify a read-only dataset"));
    const qint64 n = runUpdate(isNew ? m_update.insertSql : m_update.modifySql, row);
    // Inserts are not checked; a modify that matches no row throws.
    if (!isNew) requireRow(n);
}

void Query::removeRow(const Row& row) {
    if (m_update.deleteSql.isEmpty())
        throw DatabaseError(QStringLiteral("Cannot modify a read-only dataset"));
    requireRow(runUpdate(m_update.deleteSql, row));
}

void Query::applyUpdates() {
    // A pending edit is posted first so it is written with the rest.
    if (state() == State::Edit || state() == State::Insert) post();
    if (!updatesPending()) return;
    Database& db = database();
    Database::Transaction tx(db);
    for (int i = 0; i < storedCount(); ++i) {
        const RowStatus status = storedStatus(i);
        if (status == RowStatus::Unmodified) continue;
        const Row row = storedRow(i);
        switch (status) {
            case RowStatus::Inserted:
                runUpdate(m_update.insertSql, row);
                break;
            case RowStatus::Modified:
                requireRow(runUpdate(m_update.modifySql, row));
                break;
            case RowStatus::Deleted:
                requireRow(runUpdate(m_update.deleteSql, row));
                break;
            case RowStatus::Unmodified:
                break;
        }
    }
    // Any throw above, such as requireRow's, skips both the commit and commitUpdates, so the
    // cached changes stay pending.
    tx.commit();
    commitUpdates();
}

}  // namespace db
