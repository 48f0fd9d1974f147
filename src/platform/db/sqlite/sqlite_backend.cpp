#include "platform/db/sqlite/sqlite_backend.h"

#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QFileInfo>
#include <QRegularExpression>
#include <algorithm>
#include <array>
#include <chrono>
#include <cstring>
#include <thread>
#include <vector>

#include "platform/db/database_errors.h"
#include "platform/db/sqlite/catalog.h"
#include "platform/db/sqlite/oracle_functions.h"
#include "platform/errors.h"

namespace db::sqlite {

namespace {

// Busy handler: tries again every 0.1 ms for the first 5 ms, then every millisecond, until the
// lock wait has passed on the monotonic clock since the first try (counting tries made the wait
// grow with the machine's load, as each sleep overran); 0 gives up (SQLITE_BUSY, reported as the
// locked database).
int waitForLock(void* since, int tries) {
    using Clock = std::chrono::steady_clock;
    auto& start = *static_cast<Clock::time_point*>(since);
    const Clock::time_point now = Clock::now();
    if (tries == 0) start = now;
    const auto waited = now - start;
    const auto limit = std::chrono::milliseconds(lockWaitMs());
    if (waited >= limit) return 0;
    const auto step = waited < std::chrono::milliseconds(5) ? std::chrono::microseconds(100)
                                                            : std::chrono::microseconds(1000);
    std::this_thread::sleep_for(std::min<Clock::duration>(step, limit - waited));
    return 1;
}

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

// Reads a cell into the table, in the type its column declares where the engine stored another
// (an integral REAL of an INTEGER column, an INTEGER of a REAL one); returns the cell's type.
FieldType readColumn(sqlite3_stmt* st, int i, FieldType declared, Table::Builder& rows) {
    switch (sqlite3_column_type(st, i)) {
        case SQLITE_NULL:
            rows.addNull();
            return FieldType::Unknown;
        case SQLITE_INTEGER: {
            const qint64 v = sqlite3_column_int64(st, i);
            if (declared == FieldType::Float) {
                rows.addReal(static_cast<double>(v));
                return FieldType::Float;
            }
            rows.addInteger(v);
            return FieldType::Integer;
        }
        case SQLITE_FLOAT: {
            const double d = sqlite3_column_double(st, i);
            if (declared == FieldType::Integer &&
                d == static_cast<double>(static_cast<qint64>(d))) {
                rows.addInteger(static_cast<qint64>(d));
                return FieldType::Integer;
            }
            rows.addReal(d);
            return FieldType::Float;
        }
        default: {
            const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(st, i));
            const int size = sqlite3_column_bytes(st, i);
            // Expressions have no declared type: a text of the full stored date shape is a date.
            QDate d;
            QTime t;
            if ((declared == FieldType::DateTime ||
                 (declared == FieldType::Unknown && size == 19)) &&
                parseDateTimeText(QByteArrayView(text, size), &d, &t)) {
                rows.addDateTime(d, t);
                return FieldType::DateTime;
            }
            rows.addText(text, size);
            return FieldType::String;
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
    m_session = newSessionNumber();
    m_owns = owns;
    if (!owns) {
        sqlite3_stmt* st = nullptr;
        if (sqlite3_prepare_v2(db, "PRAGMA busy_timeout", -1, &st, nullptr) == SQLITE_OK &&
            sqlite3_step(st) == SQLITE_ROW)
            m_hostBusyTimeout = sqlite3_column_int(st, 0);
        sqlite3_finalize(st);
    }
    // A lock held by another program is waited for briefly, then reported; a long busy wait
    // froze the window for the whole time. Polled finely: another session of this station (the
    // EcoTrace sender) holds the write lock for about a millisecond, and SQLite's own timeout
    // sleeps 1, 2, 5, 10 ms ... between tries, which doubled a recording that met it.
    sqlite3_busy_handler(db, &waitForLock, &m_lockWaitStart);
    // A double-quoted name is always an identifier, as in Oracle: a misspelt column must fail,
    // not turn into a text literal.
    sqlite3_db_config(m_db, SQLITE_DBCONFIG_DQS_DML, 0, nullptr);
    sqlite3_db_config(m_db, SQLITE_DBCONFIG_DQS_DDL, 0, nullptr);
    registerOracleFunctions(m_db);
    m_drawn = drawnSequences(m_db);
    m_routines = makeRoutineCatalog(*this);
    clearCaches();
    const char* path = sqlite3_db_filename(m_db, "main");
    m_path = path ? QByteArray(path) : QByteArray();
    m_file = fileAtPath();
}

SqliteBackend::FileId SqliteBackend::fileAtPath() const {
    struct stat st {};
    if (m_path.isEmpty() || ::stat(m_path.constData(), &st) != 0 ||
        ::access(m_path.constData(), R_OK | W_OK) != 0)
        return {};
    return {static_cast<quint64>(st.st_dev), static_cast<quint64>(st.st_ino)};
}

bool SqliteBackend::alive() {
    if (!m_db) return false;
    if (m_path.isEmpty()) return true;
    // SQLite keeps reading and writing the file it opened even when that file was moved away or
    // lost its permissions, and sees a remount only as I/O errors: the path is the truth.
    const FileId now = fileAtPath();
    return now.ino != 0 && now == m_file;
}

Backend::Reopened SqliteBackend::reopen(const QStringList& params) {
    const FileId now = fileAtPath();
    if (m_db && !m_path.isEmpty() && now.ino != 0 && now == m_file) {
        // The same file is back at its path (moved back, restored by a link): the session never
        // lost it, nor its state.
        finalizeAll();
        m_levels.clear();
        return Reopened::Kept;
    }
    // Nothing at the path: the session is kept as it is. Closing it would let SQLite fold its
    // write-ahead log into a file no one can reach and delete the log at the path.
    if (m_db && !m_path.isEmpty() && now.ino == 0)
        throw ConnectionError(QStringLiteral("Database lost: %1 is not there (or not readable)")
                                  .arg(QString::fromUtf8(m_path)));
    m_levels.clear();
    if (m_db && !m_owns) {
        // A host's sqlite3* cannot be opened again in place: we open the file at the path
        // ourselves (the host's session is left to the host).
        openFile(params, false);
        return Reopened::OwnLoginInstead;
    }
    close();
    openFile(params, false);
    return Reopened::Afresh;
}

void SqliteBackend::open(const QStringList& params) {
    // A plant file gone from its path is lost, not replaced: a new, empty file there made
    // SQLite drop the write-ahead log beside it, committed weighings and all.
    openFile(params, false);
}

void SqliteBackend::openCreating(const QStringList& params) {
    openFile(params, true);
}

void SqliteBackend::openFile(const QStringList& params, bool create) {
    QString file = paramValue(params, QStringLiteral("DATABASE NAME"));
    if (file.isEmpty()) file = paramValue(params, QStringLiteral("SERVER NAME"));
    if (file.isEmpty())
        throw ConnectionError(
            QStringLiteral("No database file: the parameter DATABASE NAME is missing"));
    if (!create && !QFileInfo::exists(file))
        throw ConnectionError(QStringLiteral("Database lost: %1 is not there").arg(file));
    sqlite3* db = nullptr;
    const int rc = sqlite3_open_v2(
        file.toUtf8().constData(), &db,
        // A session is used by one thread (the window's); SQLite's per-call locking
        // only cost time on every column read.
        SQLITE_OPEN_READWRITE | (create ? SQLITE_OPEN_CREATE : 0) | SQLITE_OPEN_NOMUTEX, nullptr);
    if (rc != SQLITE_OK) {
        const QString msg =
            db ? QString::fromUtf8(sqlite3_errmsg(db)) : QStringLiteral("out of memory");
        sqlite3_close(db);
        throw ConnectionError(QStringLiteral("Cannot open database %1: %2").arg(file, msg));
    }
    if (!create && sqlite3_exec(db, "SELECT count(*) FROM sqlite_schema", nullptr, nullptr,
                                nullptr) != SQLITE_OK) {
        const QString msg = QString::fromUtf8(sqlite3_errmsg(db));
        sqlite3_close(db);
        throw ConnectionError(QStringLiteral("Cannot open database %1: %2").arg(file, msg));
    }
    sqlite3_exec(db, "PRAGMA foreign_keys = ON", nullptr, nullptr, nullptr);
    // A page cache of 2 MiB a connection: what a half's statements touch stays in it, and a
    // full reading of the day's lists comes from the system's file cache. A larger cache only
    // grows with the file over a day (every page written stays), in each of a station's
    // connections.
    sqlite3_exec(db, "PRAGMA cache_size = -2048", nullptr, nullptr, nullptr);
    // A committed weighing survives a power cut, also in a write-ahead-log file (where
    // SQLite's lighter default would leave the last commits to the next checkpoint).
    sqlite3_exec(db, "PRAGMA synchronous = FULL", nullptr, nullptr, nullptr);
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
    m_lastRows.clear();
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
    releaseFunctionStatements(m_db);
    m_routines.reset();
    m_drawn = nullptr;
    if (!m_owns && m_hostBusyTimeout >= 0) sqlite3_busy_timeout(m_db, m_hostBusyTimeout);
    m_hostBusyTimeout = -1;
    // The last session to close folds the write-ahead log into the database file and deletes
    // the log at the path. With the file gone from its path that would put committed work
    // where no one can reach it: the log stays for the file's return.
    if (m_owns && !m_path.isEmpty() && !(fileAtPath() == m_file && m_file.ino != 0))
        sqlite3_db_config(m_db, SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 1, nullptr);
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

// A column rule of the table's definition names its Oracle error (see decimal.h).
static QString oracleError(QString msg) {
    static const QLatin1StringView prefix("CHECK constraint failed: ORA-");
    if (msg.startsWith(prefix)) msg.remove(0, prefix.size() - 4);
    return msg;
}

void SqliteBackend::fail(const QString& context) const {
    const QString msg = m_db ? oracleError(QString::fromUtf8(sqlite3_errmsg(m_db)))
                             : QStringLiteral("not connected");
    const int code = m_db ? (sqlite3_errcode(m_db) & 0xFF) : SQLITE_CANTOPEN;
    // A lock beyond the wait, also when it reached us through a registered function.
    if (code == SQLITE_BUSY || code == SQLITE_LOCKED || msg == QLatin1String("database is locked"))
        throw DatabaseLockedError(
            DatabaseLockedError::mensagem(QString::fromUtf8(sqlite3_db_filename(m_db, "main"))));
    const QString text = context.isEmpty() ? msg : msg + QStringLiteral("\n") + context;
    // The file is not there to read or write any more: the session is as good as lost.
    if (code == SQLITE_IOERR || code == SQLITE_CANTOPEN || code == SQLITE_NOTADB)
        throw ConnectionError(text);
    if (msg.startsWith(QLatin1String("ORA-02289")) ||
        msg.startsWith(QLatin1String("no such table")) ||
        msg.startsWith(QLatin1String("no such function")))
        throw MissingObjectError(text);
    throw DatabaseError(text);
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
    // By column: the declared type, and the type the column is given (the declared one, or
    // else that of its first value).
    std::vector<FieldType> declared(static_cast<size_t>(nCols));
    std::vector<FieldType> types(static_cast<size_t>(nCols));
    for (int c = 0; c < nCols; ++c) {
        declared[c] = types[c] = declaredType(sqlite3_column_decltype(st, c));
        rs.columns.append(Column{QString::fromUtf8(sqlite3_column_name(st, c)), declared[c]});
    }
    // Room for as many rows as the statement gave last time (a list is read again and again).
    Table::Builder rows(rs.rows, nCols, m_lastRows.value(st));
    for (;;) {
        const int rc = sqlite3_step(st);
        if (rc == SQLITE_DONE) break;
        if (rc != SQLITE_ROW) {
            try {
                // The failed statement's own sequence updates went back with it.
                if (m_drawn && !m_drawn->values.isEmpty()) {
                    try {
                        fail(QString());
                    } catch (...) {
                        sqlite3_reset(st);
                        restoreDrawnSequences();
                        throw;
                    }
                }
                fail(QString());
            } catch (const ConnectionError& e) {
                // A write that commits by itself may have landed before the file failed.
                if (m_levels.isEmpty() && !sqlite3_stmt_readonly(st))
                    throw InDoubtCommitError(e.message());
                throw;
            }
        }
        for (int c = 0; c < nCols; ++c) {
            const FieldType read = readColumn(st, c, declared[c], rows);
            if (types[c] == FieldType::Unknown) types[c] = read;
        }
    }
    rows.finish();
    if (nCols > 0) m_lastRows.insert(st, rs.rows.size());
    if (!rs.isQuery || sqlite3_stmt_readonly(st) == 0) rs.rowsAffected = sqlite3_changes64(m_db);
    if (m_drawn && !m_drawn->values.isEmpty() && sqlite3_get_autocommit(m_db))
        forgetDrawnSequences();  // committed on its own
    for (int c = 0; c < nCols; ++c)
        rs.columns[c].type = types[c] == FieldType::Unknown ? FieldType::String : types[c];
    return rs;
}

QByteArray SqliteBackend::changeStamp() {
    // Inside a transaction what was read may still be rolled back: nothing is vouched for.
    if (!m_db || !sqlite3_get_autocommit(m_db)) return {};
    auto pragma = [this](const char* sql) -> qint64 {
        sqlite3_stmt* st = prepare(QString::fromLatin1(sql));
        const qint64 v = sqlite3_step(st) == SQLITE_ROW ? sqlite3_column_int64(st, 0) : -1;
        sqlite3_reset(st);
        return v;
    };
    // data_version moves with other sessions' commits, the change count with this session's
    // rows (the host's included, on an adopted session), schema_version with any DDL.
    return QByteArray::number(m_session) + ':' + QByteArray::number(pragma("PRAGMA data_version")) +
           ':' + QByteArray::number(pragma("PRAGMA schema_version")) + ':' +
           QByteArray::number(sqlite3_total_changes64(m_db));
}

void SqliteBackend::run(const char* sql) {
    if (sqlite3_exec(m_db, sql, nullptr, nullptr, nullptr) != SQLITE_OK) fail(QString());
}

void SqliteBackend::begin() {
    if (!m_db) throw ConnectionError(QStringLiteral("Database is not connected"));
    if (m_levels.isEmpty() && sqlite3_get_autocommit(m_db)) {
        // The base savepoint lets a rollback keep the write lock while it writes back the
        // sequence numbers drawn meanwhile, so no other session can draw them in between.
        run("BEGIN IMMEDIATE; SAVEPOINT pesagem_base");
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
    try {
        run(sql.constData());
    } catch (const ConnectionError& e) {
        // The journal decides on the next open whether the commit landed.
        if (ours) throw InDoubtCommitError(e.message());
        throw;
    }
    m_levels.removeLast();
    if (ours) forgetDrawnSequences();
}

void SqliteBackend::rollback() {
    if (m_levels.isEmpty()) return;
    const bool ours = m_levels.takeLast();
    const bool drawn = m_drawn && !m_drawn->values.isEmpty();
    if (ours) {
        // SQLite may already have rolled back by itself (e.g. after SQLITE_FULL).
        if (sqlite3_get_autocommit(m_db)) {
            restoreDrawnSequences();
        } else if (drawn) {
            run("ROLLBACK TO pesagem_base");
            restoreDrawnSequences();
            run("COMMIT");
        } else {
            run("ROLLBACK");
        }
        forgetDrawnSequences();
    } else {
        const QString name = QStringLiteral("pesagem_%1").arg(m_levels.size());
        run(QStringLiteral("ROLLBACK TO %1").arg(name).toUtf8().constData());
        run(QStringLiteral("RELEASE %1").arg(name).toUtf8().constData());
        if (drawn) restoreDrawnSequences();
    }
}

void SqliteBackend::commitSession() {
    if (!m_db) throw ConnectionError(QStringLiteral("Database is not connected"));
    if (!sqlite3_get_autocommit(m_db)) run("COMMIT");
    m_levels.clear();
    forgetDrawnSequences();
}

void SqliteBackend::restoreDrawnSequences() {
    if (!m_drawn || m_drawn->values.isEmpty()) return;
    sqlite3_stmt* st = prepare(QStringLiteral(
        "UPDATE \"ORA$SEQUENCE\" SET VALUE = CASE WHEN INCREMENT > 0 THEN MAX(VALUE, ?2) "
        "ELSE MIN(VALUE, ?2) END WHERE NAME = ?1"));
    for (auto it = m_drawn->values.cbegin(); it != m_drawn->values.cend(); ++it) {
        const QByteArray name = it.key().toUtf8();
        sqlite3_bind_text(st, 1, name.constData(), static_cast<int>(name.size()), SQLITE_TRANSIENT);
        sqlite3_bind_int64(st, 2, it.value());
        sqlite3_step(st);
        sqlite3_reset(st);
    }
    sqlite3_clear_bindings(st);
    // Outside a transaction the numbers are written for good now.
    if (sqlite3_get_autocommit(m_db)) forgetDrawnSequences();
}

void SqliteBackend::forgetDrawnSequences() {
    if (m_drawn) m_drawn->values.clear();
}

}  // namespace db::sqlite
