#include "platform/db/sqlite/sqlite_backend.h"

#include <sqlite3.h>

#include <QRegularExpression>

#include "platform/db/sqlite/catalog.h"
#include "platform/db/sqlite/oracle_functions.h"
#include "platform/errors.h"

namespace db::sqlite {

namespace {

// The type a declared column type stands for; Unknown lets the values decide.
FieldType declaredType(const char* decl) {
    if (!decl) return FieldType::Unknown;
    const QString d = QString::fromLatin1(decl).trimmed().toUpper();
    if (d.startsWith(u"DATE") || d.startsWith(u"TIMESTAMP")) return FieldType::DateTime;
    if (d.contains(u"INT")) return FieldType::Integer;
    if (d.startsWith(u"NUMBER") || d.startsWith(u"NUMERIC") || d.startsWith(u"DECIMAL")) {
        static const QRegularExpression scale(
            QStringLiteral("\\(\\s*\\d+\\s*(,\\s*(-?\\d+)\\s*)?\\)"));
        const auto m = scale.match(d);
        if (m.hasMatch() && (m.captured(2).isEmpty() || m.captured(2).toInt() <= 0))
            return FieldType::Integer;
        return FieldType::Float;
    }
    if (d.contains(u"REAL") || d.contains(u"FLOA") || d.contains(u"DOUB")) return FieldType::Float;
    if (d.contains(u"CHAR") || d.contains(u"CLOB") || d.contains(u"TEXT")) return FieldType::String;
    return FieldType::Unknown;
}

Value readColumn(sqlite3_stmt* st, int i, FieldType declared) {
    switch (sqlite3_column_type(st, i)) {
        case SQLITE_NULL:
            return Value();
        case SQLITE_INTEGER: {
            const qint64 v = sqlite3_column_int64(st, i);
            if (declared == FieldType::Float) return Value(static_cast<double>(v));
            return Value(v);
        }
        case SQLITE_FLOAT: {
            const double d = sqlite3_column_double(st, i);
            if (declared == FieldType::Integer && d == static_cast<double>(static_cast<qint64>(d)))
                return Value(static_cast<qint64>(d));
            return Value(d);
        }
        default: {
            const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(st, i));
            const QString s = QString::fromUtf8(text, sqlite3_column_bytes(st, i));
            // Expressions have no declared type: a text of the full stored date shape is a date.
            if (declared == FieldType::DateTime ||
                (declared == FieldType::Unknown && s.size() == 19)) {
                QDateTime dt;
                if (parseDateTimeText(s, &dt)) return Value(dt);
            }
            return Value(s);
        }
    }
}

void bindValue(sqlite3_stmt* st, int i, const Value& v) {
    if (!v.isValid() || v.isNull()) {
        sqlite3_bind_null(st, i);
        return;
    }
    switch (v.typeId()) {
        case QMetaType::Bool:
        case QMetaType::Int:
        case QMetaType::UInt:
        case QMetaType::LongLong:
        case QMetaType::ULongLong:
        case QMetaType::Long:
        case QMetaType::ULong:
            sqlite3_bind_int64(st, i, v.toLongLong());
            return;
        case QMetaType::Double:
        case QMetaType::Float:
            sqlite3_bind_double(st, i, v.toDouble());
            return;
        case QMetaType::QDateTime:
        case QMetaType::QDate: {
            const QByteArray t =
                dateTimeText(v.typeId() == QMetaType::QDate ? localDateTime(v.toDate())
                                                            : v.toDateTime())
                    .toLatin1();
            sqlite3_bind_text(st, i, t.constData(), static_cast<int>(t.size()), SQLITE_TRANSIENT);
            return;
        }
        default: {
            // Oracle reads the empty text as null.
            const QByteArray t = v.toString().toUtf8();
            if (t.isEmpty())
                sqlite3_bind_null(st, i);
            else
                sqlite3_bind_text(st, i, t.constData(), static_cast<int>(t.size()),
                                  SQLITE_TRANSIENT);
        }
    }
}

QString paramValue(const QStringList& params, const QString& name) {
    for (const QString& line : params) {
        const qsizetype eq = line.indexOf(u'=');
        if (eq < 0) continue;
        if (line.left(eq).trimmed().compare(name, Qt::CaseInsensitive) == 0)
            return line.mid(eq + 1).trimmed();
    }
    return QString();
}

}  // namespace

SqliteBackend::SqliteBackend() = default;

SqliteBackend::~SqliteBackend() {
    close();
}

void SqliteBackend::attach(sqlite3* db, bool owns) {
    close();
    m_db = db;
    m_owns = owns;
    // A double-quoted name is always an identifier, as in Oracle: a misspelt column must fail,
    // not turn into a text literal.
    sqlite3_db_config(m_db, SQLITE_DBCONFIG_DQS_DML, 0, nullptr);
    sqlite3_db_config(m_db, SQLITE_DBCONFIG_DQS_DDL, 0, nullptr);
    registerOracleFunctions(m_db);
    m_routines = makeRoutineCatalog(*this);
    clearCaches();
}

void SqliteBackend::open(const QStringList& params) {
    QString file = paramValue(params, QStringLiteral("DATABASE NAME"));
    if (file.isEmpty()) file = paramValue(params, QStringLiteral("SERVER NAME"));
    if (file.isEmpty())
        throw ConnectionError(
            QStringLiteral("No database file: the parameter DATABASE NAME is missing"));
    sqlite3* db = nullptr;
    const int rc =
        sqlite3_open_v2(file.toUtf8().constData(), &db,
                        // A session is used by one thread (the window's); SQLite's per-call locking
                        // only cost time on every column read.
                        SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX, nullptr);
    if (rc != SQLITE_OK) {
        const QString msg =
            db ? QString::fromUtf8(sqlite3_errmsg(db)) : QStringLiteral("out of memory");
        sqlite3_close(db);
        throw ConnectionError(QStringLiteral("Cannot open database %1: %2").arg(file, msg));
    }
    sqlite3_busy_timeout(db, 10000);
    sqlite3_exec(db, "PRAGMA foreign_keys = ON", nullptr, nullptr, nullptr);
    attach(db, true);
}

void SqliteBackend::adopt(const NativeHandle& handle) {
    if (handle.kind != NativeHandle::Sqlite || !handle.session)
        throw ConnectionError(QStringLiteral("The handle is not a SQLite session"));
    attach(static_cast<sqlite3*>(handle.session), false);
}

void SqliteBackend::finalizeAll() {
    for (sqlite3_stmt* st : std::as_const(m_stmts)) sqlite3_finalize(st);
    m_stmts.clear();
}

void SqliteBackend::close() {
    if (!m_db) return;
    // Our own transactions end with us; an adopted session's state stays the host's business.
    while (!m_levels.isEmpty()) {
        try {
            rollback();
        } catch (const Error&) {
            m_levels.clear();
        }
    }
    finalizeAll();
    m_routines.reset();
    if (m_owns) sqlite3_close_v2(m_db);
    m_db = nullptr;
    m_owns = false;
    clearCaches();
}

NativeHandle SqliteBackend::nativeHandle() const {
    NativeHandle h;
    h.kind = m_db ? NativeHandle::Sqlite : NativeHandle::None;
    h.session = m_db;
    return h;
}

void SqliteBackend::fail(const QString& context) const {
    const QString msg =
        m_db ? QString::fromUtf8(sqlite3_errmsg(m_db)) : QStringLiteral("not connected");
    throw DatabaseError(context.isEmpty() ? msg : msg + QStringLiteral("\n") + context);
}

sqlite3_stmt* SqliteBackend::prepare(const QString& sql) {
    if (!m_db) throw ConnectionError(QStringLiteral("Database is not connected"));
    if (sqlite3_stmt* st = m_stmts.value(sql)) return st;
    sqlite3_stmt* st = nullptr;
    const QByteArray text = sql.toUtf8();
    if (sqlite3_prepare_v2(m_db, text.constData(), static_cast<int>(text.size()), &st, nullptr) !=
        SQLITE_OK)
        fail(sql);
    if (!st) return nullptr;  // blank statement
    if (m_stmts.size() > 500) finalizeAll();
    m_stmts.insert(sql, st);
    return st;
}

ResultSet SqliteBackend::execNative(const QString& sql, const QList<Value>& values) {
    ResultSet rs;
    sqlite3_stmt* st = prepare(sql);
    if (!st) return rs;
    struct Reset {
        sqlite3_stmt* s;
        ~Reset() {
            sqlite3_reset(s);
            sqlite3_clear_bindings(s);
        }
    } reset{st};
    const int nParams = sqlite3_bind_parameter_count(st);
    for (int i = 1; i <= nParams; ++i)
        bindValue(st, i, i <= values.size() ? values[i - 1] : Value());

    const int nCols = sqlite3_column_count(st);
    rs.isQuery = nCols > 0;
    QList<FieldType> declared;
    for (int c = 0; c < nCols; ++c) {
        declared.append(declaredType(sqlite3_column_decltype(st, c)));
        rs.columns.append(Column{QString::fromUtf8(sqlite3_column_name(st, c)), declared.last()});
    }
    for (;;) {
        const int rc = sqlite3_step(st);
        if (rc == SQLITE_DONE) break;
        if (rc != SQLITE_ROW) fail(QString());
        QList<Value> row;
        row.reserve(nCols);
        for (int c = 0; c < nCols; ++c) {
            Value v = readColumn(st, c, declared[c]);
            if (rs.columns[c].type == FieldType::Unknown && !v.isNull())
                rs.columns[c].type = typeOf(v);
            row.append(std::move(v));
        }
        rs.rows.append(std::move(row));
    }
    if (!rs.isQuery || sqlite3_stmt_readonly(st) == 0) rs.rowsAffected = sqlite3_changes64(m_db);
    for (Column& c : rs.columns)
        if (c.type == FieldType::Unknown) c.type = FieldType::String;
    return rs;
}

void SqliteBackend::run(const char* sql) {
    if (sqlite3_exec(m_db, sql, nullptr, nullptr, nullptr) != SQLITE_OK) fail(QString());
}

void SqliteBackend::begin() {
    if (!m_db) throw ConnectionError(QStringLiteral("Database is not connected"));
    if (m_levels.isEmpty() && sqlite3_get_autocommit(m_db)) {
        run("BEGIN IMMEDIATE");
        m_levels.append(true);
    } else {
        run(QStringLiteral("SAVEPOINT pesagem_%1").arg(m_levels.size()).toUtf8().constData());
        m_levels.append(false);
    }
}

void SqliteBackend::commit() {
    if (m_levels.isEmpty()) return;
    const bool ours = m_levels.last();
    const QByteArray sql =
        ours ? QByteArray("COMMIT")
             : QStringLiteral("RELEASE pesagem_%1").arg(m_levels.size() - 1).toUtf8();
    run(sql.constData());
    m_levels.removeLast();
}

void SqliteBackend::rollback() {
    if (m_levels.isEmpty()) return;
    const bool ours = m_levels.takeLast();
    if (ours) {
        // SQLite may already have rolled back by itself (e.g. after SQLITE_FULL).
        if (!sqlite3_get_autocommit(m_db)) run("ROLLBACK");
    } else {
        const QString name = QStringLiteral("pesagem_%1").arg(m_levels.size());
        run(QStringLiteral("ROLLBACK TO %1").arg(name).toUtf8().constData());
        run(QStringLiteral("RELEASE %1").arg(name).toUtf8().constData());
    }
}

}  // namespace db::sqlite
