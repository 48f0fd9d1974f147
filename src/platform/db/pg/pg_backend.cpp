#include "platform/db/pg/pg_backend.h"

#include <libpq-fe.h>
#include <poll.h>

#include <QDateTime>
#include <QDeadlineTimer>
#include <QLocale>
#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <memory>
#include <optional>
#include <thread>
#include <vector>

#include "platform/db/database_errors.h"
#include "platform/errors.h"

namespace db::pg {

namespace {

// Type OIDs of the built-in types we read (pg_type.dat).
enum : Oid {
    kBool = 16,
    kInt8 = 20,
    kInt2 = 21,
    kInt4 = 23,
    kText = 25,
    kOid = 26,
    kFloat4 = 700,
    kFloat8 = 701,
    kDate = 1082,
    kTimestamp = 1114,
    kTimestampTz = 1184,
    kNumeric = 1700,
};

using Result = std::unique_ptr<PGresult, void (*)(PGresult*)>;

Result wrap(PGresult* r) {
    return Result(r, &PQclear);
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

// The server's message: primary text, with the detail when there is one.
QString serverMessage(const PGresult* r, PGconn* conn) {
    if (r) {
        const char* primary = PQresultErrorField(r, PG_DIAG_MESSAGE_PRIMARY);
        if (primary) {
            QString msg = QString::fromUtf8(primary);
            if (const char* detail = PQresultErrorField(r, PG_DIAG_MESSAGE_DETAIL))
                msg += u'\n' + QString::fromUtf8(detail);
            return msg;
        }
        const QString m = QString::fromUtf8(PQresultErrorMessage(r)).trimmed();
        if (!m.isEmpty()) return m;
    }
    return conn ? QString::fromUtf8(PQerrorMessage(conn)).trimmed()
                : QStringLiteral("not connected");
}

QByteArray sqlState(const PGresult* r) {
    const char* s = r ? PQresultErrorField(r, PG_DIAG_SQLSTATE) : nullptr;
    return s ? QByteArray(s) : QByteArray();
}

// The Oracle error that a plant's code expects where PostgreSQL refuses a value for a column's
// type, in front of the server's own text.
QString withOracleError(const PGresult* r, const QString& msg) {
    const QByteArray state = sqlState(r);
    QString oracle;
    if (state == "22003" || (state == "23514" && msg.contains(u"ora_01438")))
        oracle = QStringLiteral(
            "ORA-01438: value larger than specified precision allowed for this column");
    else if (state == "22001")
        oracle = QStringLiteral("ORA-12899: value too large for column");
    else if (state == "22007")
        oracle = QStringLiteral(
            "ORA-01858: a non-numeric character was found where a numeric was expected");
    else if (state == "22008")
        oracle = QStringLiteral("ORA-01861: literal does not match format string");
    else if (state == "21000")
        oracle = QStringLiteral("ORA-01427: single-row subquery returns more than one row");
    else if (state == "42803")
        oracle = QStringLiteral("ORA-00979: not a GROUP BY expression");
    else if (state == "2200H")
        oracle = QStringLiteral("ORA-08004: sequence exceeds MAXVALUE and cannot be instantiated");
    else if (state == "42804" && msg.contains(u"UNION"))
        oracle = QStringLiteral(
            "ORA-01790: expression must have same datatype as corresponding expression");
    else if (state == "22P02" &&
             (msg.contains(u"numeric") || msg.contains(u"integer") || msg.contains(u"bigint") ||
              msg.contains(u"smallint") || msg.contains(u"double precision")))
        oracle = QStringLiteral("ORA-01722: invalid number");
    return oracle.isEmpty() ? msg : oracle + u'\n' + msg;
}

// The server's error as the error type the caller can act on: a lock that outlasted the wait,
// a missing object, or any other database error with the server's own text.
[[noreturn]] void throwStatementError(const QString& msg, const QByteArray& state, PGconn* conn) {
    if (state == "55P03")
        throw DatabaseLockedError(DatabaseLockedError::mensagem(
            conn ? QString::fromUtf8(PQdb(conn)) : QStringLiteral("PostgreSQL")));
    if (state == "42P01" || state == "42883") throw MissingObjectError(msg);
    throw DatabaseError(msg);
}

[[noreturn]] void throwError(const PGresult* r, PGconn* conn) {
    const QString msg = withOracleError(r, serverMessage(r, conn));
    if (conn && PQstatus(conn) != CONNECTION_OK) throw ConnectionError(msg);
    throwStatementError(msg, sqlState(r), conn);
}

bool failed(const PGresult* r) {
    if (!r) return true;
    const ExecStatusType s = PQresultStatus(r);
    return s != PGRES_COMMAND_OK && s != PGRES_TUPLES_OK && s != PGRES_EMPTY_QUERY;
}

// Text form of a bound value; null (and Oracle's empty text) as a null pointer.
std::optional<QByteArray> textOf(const Value& v) {
    if (!v.isValid() || v.isNull()) return std::nullopt;
    switch (v.typeId()) {
        case QMetaType::Bool:
            return QByteArray(v.toBool() ? "1" : "0");
        case QMetaType::Int:
        case QMetaType::UInt:
        case QMetaType::LongLong:
        case QMetaType::ULongLong:
        case QMetaType::Long:
        case QMetaType::ULong:
            return QByteArray::number(v.toLongLong());
        case QMetaType::Double:
        case QMetaType::Float:
            // The shortest text that reads back as the same double: 0.2 stays 0.2 in numeric
            // arithmetic (17 digits would make it 0.20000000000000001).
            return QByteArray::number(v.toDouble(), 'g', QLocale::FloatingPointShortest);
        case QMetaType::QDate:
            return QDateTime(v.toDate(), QTime(0, 0)).toString(u"yyyy-MM-dd hh:mm:ss").toUtf8();
        case QMetaType::QDateTime:
            return v.toDateTime().toString(u"yyyy-MM-dd hh:mm:ss.zzz").toUtf8();
        default: {
            QByteArray t = v.toString().toUtf8();
            if (t.isEmpty()) return std::nullopt;
            return t;
        }
    }
}

// Type OID for a value where the statement gives the server no context to infer one.
Oid oidOf(const Value& v) {
    switch (v.typeId()) {
        case QMetaType::Bool:
        case QMetaType::Int:
        case QMetaType::UInt:
        case QMetaType::LongLong:
        case QMetaType::ULongLong:
        case QMetaType::Long:
        case QMetaType::ULong:
            return kInt8;
        case QMetaType::Double:
        case QMetaType::Float:
            return kFloat8;
        case QMetaType::QDate:
        case QMetaType::QDateTime:
            return kTimestamp;
        default:
            return kText;
    }
}

FieldType fieldType(Oid oid, int mod) {
    switch (oid) {
        case kBool:
        case kInt2:
        case kInt4:
        case kInt8:
        case kOid:
            return FieldType::Integer;
        case kFloat4:
        case kFloat8:
            return FieldType::Float;
        case kNumeric:
            // NUMERIC(p,0) holds integers; an unconstrained numeric lets the values decide.
            if (mod < 4) return FieldType::Unknown;
            return ((mod - 4) & 0xffff) == 0 ? FieldType::Integer : FieldType::Float;
        case kDate:
        case kTimestamp:
        case kTimestampTz:
            return FieldType::DateTime;
        default:
            return FieldType::String;
    }
}

// A whole number in the server's text form, all of the text; false for any other text and for
// one beyond 64 bits.
bool wholeNumber(const char* text, int len, qint64* out) {
    const auto [end, ec] = std::from_chars(text, text + len, *out);
    return ec == std::errc() && end == text + len;
}

// A real number in the server's text form (NaN and the infinities by Qt's reading).
double realNumber(const char* text, int len) {
    double v = 0;
    const auto [end, ec] = std::from_chars(text, text + len, v);
    if (ec == std::errc() && end == text + len) return v;
    return QByteArray::fromRawData(text, len).toDouble();
}

// Reads a value in the server's text form into the table; returns the cell's type.
FieldType readValue(const char* text, int len, Oid oid, Table::Builder& rows) {
    switch (oid) {
        case kBool:
            rows.addInteger(len == 1 && *text == 't' ? 1 : 0);
            return FieldType::Integer;
        case kInt2:
        case kInt4:
        case kInt8:
        case kOid: {
            qint64 i = 0;
            rows.addInteger(wholeNumber(text, len, &i) ? i : 0);
            return FieldType::Integer;
        }
        case kFloat4:
        case kFloat8:
            rows.addReal(realNumber(text, len));
            return FieldType::Float;
        case kNumeric: {
            qint64 i = 0;
            if (wholeNumber(text, len, &i)) {
                rows.addInteger(i);
                return FieldType::Integer;
            }
            const QByteArrayView raw(text, len);
            if (!raw.contains('.') && !raw.contains('e') && !raw.contains('N')) {
                // A whole number beyond 64 bits keeps its digits (NUMBER holds 38).
                rows.addText(text, len);
                return FieldType::Float;
            }
            rows.addReal(realNumber(text, len));
            return FieldType::Float;
        }
        case kDate:
        case kTimestamp:
        case kTimestampTz: {
            // ISO output: "yyyy-MM-dd[ hh:mm:ss[.ffffff][+zz]]"; the zone of timestamptz is the
            // session's, read as local time. Fractions are kept to the millisecond.
            QDate d;
            QTime t(0, 0);
            if (len < 10 || !parseDateTimeText(QByteArrayView(text, len >= 19 ? 19 : 10), &d, &t)) {
                rows.addNull();
                return FieldType::DateTime;
            }
            if (len > 20 && text[19] == '.') {
                int ms = 0, digits = 0;
                for (int i = 20; i < len && text[i] >= '0' && text[i] <= '9'; ++i)
                    if (digits < 3) {
                        ms = ms * 10 + (text[i] - '0');
                        ++digits;
                    }
                for (; digits < 3; ++digits) ms *= 10;
                t = t.addMSecs(ms);
            }
            rows.addDateTime(d, t);
            return FieldType::DateTime;
        }
        default:
            rows.addText(text, len);
            return FieldType::String;
    }
}

// A result column's name as Oracle gives it: an unquoted name folds to lower case here and to
// upper case there, so a name in one case comes back in the other (mixed case stays).
QString oracleColumnName(const char* name) {
    const QString s = QString::fromUtf8(name);
    const QString up = s.toUpper();
    const QString low = s.toLower();
    if (s == low && s != up) return up;
    if (s == up && s != low) return low;
    return s;
}

void quietNotices(void*, const char*) {}

// Statements worth a named prepared statement: the ones a program runs again and again.
bool cacheable(const QString& sql) {
    const QString head = sql.left(8).trimmed().toUpper();
    return head.startsWith(u"SELECT") || head.startsWith(u"INSERT") || head.startsWith(u"UPDATE") ||
           head.startsWith(u"DELETE") || head.startsWith(u"WITH");
}

bool readOnly(const QString& sql) {
    const QString head = sql.left(8).trimmed().toUpper();
    return head.startsWith(u"SELECT") || head.startsWith(u"SHOW");
}

}  // namespace

namespace {

// Column types read from the server's catalog, per table, until a table is created or dropped.
class PgCatalog : public oracle::RoutineCatalog {
  public:
    explicit PgCatalog(Backend& backend) : m_backend(backend) {}
    std::optional<oracle::Routine> find(const QString&) override { return std::nullopt; }
    QString columnType(const QString& table, const QString& column) override {
        auto it = m_columns.constFind(table);
        if (it == m_columns.constEnd()) {
            QHash<QString, QString> types;
            const ResultSet rs = m_backend.execNative(
                QStringLiteral("SELECT upper(attname::text), upper(format_type(atttypid, NULL)) "
                               "FROM pg_attribute WHERE attrelid = to_regclass(lower($1)) AND "
                               "attnum > 0 AND NOT attisdropped"),
                {Value(table)});
            for (const auto& row : rs.rows)
                types.insert(valueToString(row[0]), valueToString(row[1]));
            it = m_columns.insert(table, types);
        }
        return it->value(column.toUpper());
    }
    void invalidate() override { m_columns.clear(); }

  private:
    Backend& m_backend;
    QHash<QString, QHash<QString, QString>> m_columns;
};

}  // namespace

PgBackend::PgBackend() : m_catalog(std::make_unique<PgCatalog>(*this)) {}

bool PgBackend::connectionOk() const {
    return m_conn && !m_expired && PQstatus(m_conn) == CONNECTION_OK;
}

void PgBackend::raise(const PGresult* r) const {
    if (m_expired) throw DeadlineError(m_expiry);
    throwError(r, m_conn);
}

namespace {
// Waits until the socket can be read (or written) or the deadline passes; false on the deadline.
bool waitSocket(int socket, bool forWriting, const QDeadlineTimer& deadline) {
    for (;;) {
        pollfd p{socket, static_cast<short>(forWriting ? POLLOUT : POLLIN), 0};
        const qint64 left = deadline.isForever() ? -1 : deadline.remainingTime();
        const int n =
            ::poll(&p, 1, left < 0 ? -1 : static_cast<int>(std::min<qint64>(left, 60000)));
        if (n > 0) return true;
        if (n < 0 && errno != EINTR) return true;  // libpq reports the broken socket itself
        if (!deadline.isForever() && deadline.hasExpired()) return false;
    }
}

QDeadlineTimer statementDeadline() {
    const int ms = deadlineMs();
    return ms > 0 ? QDeadlineTimer(ms) : QDeadlineTimer(QDeadlineTimer::Forever);
}
}  // namespace

PGresult* PgBackend::exec(const char* sql) {
    return timed(PQsendQuery(m_conn, sql));
}

PGresult* PgBackend::timed(int sent) {
    if (!sent) return nullptr;  // nothing went out; libpq's message says why
    const QDeadlineTimer deadline = statementDeadline();
    PGresult* kept = nullptr;
    for (;;) {
        while (PQisBusy(m_conn) && PQsocket(m_conn) >= 0) {
            if (!waitSocket(PQsocket(m_conn), false, deadline)) {
                if (kept) PQclear(kept);
                expire();
                return nullptr;
            }
            if (!PQconsumeInput(m_conn)) break;
        }
        PGresult* r = PQgetResult(m_conn);
        if (!r) break;
        // As PQexec does: the last result, unless an earlier one failed.
        if (kept && failed(kept)) {
            PQclear(r);
        } else {
            if (kept) PQclear(kept);
            kept = r;
        }
    }
    return kept;
}

void PgBackend::expire() {
    m_expired = true;
    if (m_givenUpPid == 0) m_givenUpPid = PQbackendPID(m_conn);
    m_expiry = QStringLiteral(
                   "The PostgreSQL server gave no answer within %1 ms; the statement was "
                   "cancelled and the session is treated as lost")
                   .arg(deadlineMs());
    // The cancel request goes on its own connection, which may hang as long as the server
    // does: it is sent from a thread of its own and never waited for.
    if (PGcancel* cancel = PQgetCancel(m_conn)) {
        std::thread([cancel] {
            char why[256];
            PQcancel(cancel, why, sizeof why);
            PQfreeCancel(cancel);
        }).detach();
    }
}

bool PgBackend::resetInPlace() {
    const QDeadlineTimer deadline = statementDeadline();
    if (!PQresetStart(m_conn)) return true;
    for (;;) {
        const PostgresPollingStatusType st = PQresetPoll(m_conn);
        if (st == PGRES_POLLING_OK || st == PGRES_POLLING_FAILED) return true;
        if (!waitSocket(PQsocket(m_conn), st == PGRES_POLLING_WRITING, deadline)) {
            // Left half-connected: the status is not OK, so the next try starts it again.
            return false;
        }
    }
}

void PgBackend::endGivenUpSession() {
    if (m_givenUpPid <= 0) return;
    const QByteArray pid = QByteArray::number(m_givenUpPid);
    // Refused when the old session runs as a role our login is not a member of: then it is
    // only waited for.
    wrap(exec(("SELECT pg_terminate_backend(" + pid + ")").constData()));
    if (m_expired) throw DeadlineError(m_expiry);
    const QDeadlineTimer deadline = statementDeadline();
    for (;;) {
        const Result r =
            wrap(exec(("SELECT 1 FROM pg_stat_activity WHERE pid = " + pid).constData()));
        if (m_expired) throw DeadlineError(m_expiry);
        if (PQresultStatus(r.get()) == PGRES_TUPLES_OK && PQntuples(r.get()) == 0) break;
        if (PQresultStatus(r.get()) != PGRES_TUPLES_OK || deadline.hasExpired()) {
            // Not usable until the old session is seen gone: the next try resets it again.
            m_expired = true;
            m_expiry = QStringLiteral(
                           "The PostgreSQL session given up earlier (server process %1) is still "
                           "at work; whether its last commit landed is not known yet")
                           .arg(m_givenUpPid);
            throw ConnectionError(m_expiry);
        }
        ::poll(nullptr, 0, 20);
    }
    m_givenUpPid = 0;
}

PgBackend::~PgBackend() {
    close();
}

void PgBackend::attach(PGconn* conn, bool owns) {
    close();
    m_conn = conn;
    m_session = newSessionNumber();
    m_owns = owns;
    m_expired = false;
    clearCaches();
    m_catalog->invalidate();
    if (!owns) {
        const Result r = wrap(exec("SHOW lock_timeout"));
        if (PQresultStatus(r.get()) == PGRES_TUPLES_OK && PQntuples(r.get()) == 1)
            m_hostLockTimeout = QByteArray(PQgetvalue(r.get(), 0, 0));
    }
    // A lock held by another session is waited for briefly, then reported as such.
    wrap(exec(("SET lock_timeout = " + QByteArray::number(lockWaitMs())).constData()));
}

void PgBackend::open(const QStringList& params) {
    PGconn* conn = login(params);
    attach(conn, true);
    setUpSession();
}

PGconn* PgBackend::login(const QStringList& params) {
    // Keyword/value arrays rather than one connection string: a value never changes what
    // another keyword says.
    QList<QByteArray> keys, vals;
    auto add = [&](const char* key, const QString& value) {
        if (value.isEmpty()) return;
        keys.append(key);
        vals.append(value.toUtf8());
    };
    const QString conninfo = paramValue(params, QStringLiteral("CONNINFO"));
    add("dbname", conninfo);
    QString host = paramValue(params, QStringLiteral("HOST"));
    if (host.isEmpty()) host = paramValue(params, QStringLiteral("SERVER NAME"));
    add("host", host);
    add("port", paramValue(params, QStringLiteral("PORT")));
    const QString dbname = paramValue(params, QStringLiteral("DATABASE NAME"));
    if (!conninfo.isEmpty() && !dbname.isEmpty()) {
        keys.append("dbname");
        vals.append(dbname.toUtf8());
    } else {
        add("dbname", dbname);
    }
    add("user", paramValue(params, QStringLiteral("USER NAME")));
    add("password", paramValue(params, QStringLiteral("PASSWORD")));
    add("application_name", QStringLiteral("pesagem"));
    if (!conninfo.contains(QLatin1String("connect_timeout")))
        add("connect_timeout",
            QString::number(deadlineMs() > 0 ? std::max(2, (deadlineMs() + 999) / 1000) : 5));
    // A server gone without a word (a cable, a frozen host) is found by the kernel too, also
    // while no statement is running.
    if (!conninfo.contains(QLatin1String("keepalives"))) {
        add("keepalives", QStringLiteral("1"));
        add("keepalives_idle", QStringLiteral("10"));
        add("keepalives_interval", QStringLiteral("5"));
        add("keepalives_count", QStringLiteral("3"));
    }
    if (keys.isEmpty() || (conninfo.isEmpty() && dbname.isEmpty() && host.isEmpty()))
        throw ConnectionError(
            QStringLiteral("No PostgreSQL database: the parameters CONNINFO, HOST or DATABASE NAME "
                           "are missing"));
    QList<const char*> k, v;
    for (int i = 0; i < keys.size(); ++i) {
        k.append(keys[i].constData());
        v.append(vals[i].constData());
    }
    k.append(nullptr);
    v.append(nullptr);
    PGconn* conn = nullptr;
    if (deadlineMs() > 0) {
        // Without blocking, within the deadline: connect_timeout counts each host's address
        // again, and a try must cost no more than the deadline.
        conn = PQconnectStartParams(k.constData(), v.constData(), 1);
        const QDeadlineTimer deadline = statementDeadline();
        PostgresPollingStatusType st = PGRES_POLLING_WRITING;
        while (conn && PQstatus(conn) != CONNECTION_BAD && st != PGRES_POLLING_OK &&
               st != PGRES_POLLING_FAILED) {
            if (!waitSocket(PQsocket(conn), st == PGRES_POLLING_WRITING, deadline)) {
                PQfinish(conn);
                throw ConnectionError(
                    QStringLiteral("Cannot connect to PostgreSQL: no answer within %1 ms")
                        .arg(deadlineMs()));
            }
            st = PQconnectPoll(conn);
        }
    } else {
        conn = PQconnectdbParams(k.constData(), v.constData(), 1);
    }
    if (!conn) throw ConnectionError(QStringLiteral("Cannot connect to PostgreSQL: out of memory"));
    if (PQstatus(conn) != CONNECTION_OK) {
        const QString msg = QString::fromUtf8(PQerrorMessage(conn)).trimmed();
        PQfinish(conn);
        throw ConnectionError(QStringLiteral("Cannot connect to PostgreSQL: %1").arg(msg));
    }
    PQsetNoticeProcessor(conn, &quietNotices, nullptr);
    return conn;
}

void PgBackend::setUpSession() {
    if (m_owns) {
        run("SET client_encoding = 'UTF8'");
        run("SET datestyle = 'ISO, YMD'");
    } else if (PQclientEncoding(m_conn) != pg_char_to_encoding("UTF8")) {
        // A reset session starts from the connection string's settings, not the host's SETs.
        if (PQsetClientEncoding(m_conn, "UTF8") != 0)
            throw ConnectionError(QStringLiteral("The PostgreSQL session does not take UTF8"));
    }
}

bool PgBackend::alive() {
    if (!connectionOk()) return false;
    if (PQtransactionStatus(m_conn) == PQTRANS_ACTIVE) return true;  // a command is running
    // The socket is non-blocking: reading what waits shows a server that said goodbye (its
    // FATAL message, then the end of the stream) without sending anything.
    for (int i = 0; i < 3 && PQconsumeInput(m_conn); ++i) {
    }
    return PQstatus(m_conn) == CONNECTION_OK;
}

Backend::Reopened PgBackend::reopen(const QStringList& params) {
    // Whatever the dead session held (transaction, prepared statements) died with it.
    m_levels.clear();
    m_stmts.clear();
    m_paramTypes.clear();
    clearCaches();
    m_catalog->invalidate();
    if (m_conn && !m_owns) {
        // The host keeps its PGconn*: resetting it in place keeps that pointer valid.
        const bool answered = resetInPlace();
        if (PQstatus(m_conn) == CONNECTION_OK) {
            m_expired = false;
            m_session = newSessionNumber();
            endGivenUpSession();
            setUpSession();
            // The lock wait set at the hand-over went with the old session.
            wrap(exec(("SET lock_timeout = " + QByteArray::number(lockWaitMs())).constData()));
            return Reopened::InPlace;
        }
        const QString why = QString::fromUtf8(PQerrorMessage(m_conn)).trimmed();
        // A server that does not answer would not answer a login of our own either: one try
        // costs no more than the deadline.
        if (!answered)
            throw ConnectionError(
                QStringLiteral("Cannot reconnect to PostgreSQL: no answer within %1 ms")
                    .arg(deadlineMs()));
        PGconn* own = nullptr;
        try {
            own = login(params);
        } catch (const ConnectionError&) {
            throw ConnectionError(QStringLiteral("Cannot reconnect to PostgreSQL: %1").arg(why));
        }
        // The host's session could not be reset while the server answers: work on our own
        // login and leave the host's session to the host.
        m_conn = nullptr;
        attach(own, true);
        endGivenUpSession();
        setUpSession();
        return Reopened::OwnLoginInstead;
    }
    if (m_conn) PQfinish(m_conn);
    m_conn = nullptr;
    open(params);
    endGivenUpSession();
    return Reopened::Afresh;
}

void PgBackend::adopt(const NativeHandle& handle) {
    if (handle.kind != NativeHandle::Postgres || !handle.session)
        throw ConnectionError(QStringLiteral("The handle is not a PostgreSQL session"));
    auto* conn = static_cast<PGconn*>(handle.session);
    if (PQstatus(conn) != CONNECTION_OK)
        throw ConnectionError(QStringLiteral("The host's PostgreSQL session is not connected"));
    if (QByteArray(pg_encoding_to_char(PQclientEncoding(conn))) != "UTF8")
        throw ConnectionError(QStringLiteral("The host's PostgreSQL session does not use UTF8"));
    attach(conn, false);
}

void PgBackend::forgetStatements() {
    // The host's session outlives us: leave none of our prepared statements behind in it.
    if (m_conn && !m_owns && connectionOk() && PQtransactionStatus(m_conn) != PQTRANS_INERROR)
        for (const QByteArray& name : std::as_const(m_stmts))
            wrap(exec(("DEALLOCATE " + name).constData()));
    m_stmts.clear();
    m_paramTypes.clear();
}

void PgBackend::usePlan() {
    const Plan want = plan();
    const bool thisSession = m_planSession == m_session;
    if (thisSession && m_planKnown && m_sessionPlan == want) return;
    if (!thisSession && want == Plan::Auto) return;  // never changed on this session
    if (!thisSession) {
        const Result r = wrap(exec("SHOW plan_cache_mode"));
        if (PQresultStatus(r.get()) != PGRES_TUPLES_OK || PQntuples(r.get()) != 1) return;
        m_ownPlanMode = QByteArray(PQgetvalue(r.get(), 0, 0));
        m_planSession = m_session;
        m_planKnown = false;
    }
    // A setting made inside a transaction that then rolls back reverts by itself: rollback()
    // forgets what was set, so it is set again when it matters.
    const QByteArray mode =
        want == Plan::Generic ? QByteArray("force_generic_plan") : m_ownPlanMode;
    m_planKnown = !failed(wrap(exec(("SET plan_cache_mode = " + mode).constData())).get());
    m_sessionPlan = want;
}

void PgBackend::close() {
    if (!m_conn) return;
    while (!m_levels.isEmpty()) {
        try {
            rollback();
        } catch (const Error&) {
            m_levels.clear();
        }
    }
    forgetStatements();
    // The host's session gets its own way of planning back.
    if (!m_owns && m_planSession == m_session && connectionOk() &&
        PQtransactionStatus(m_conn) != PQTRANS_INERROR)
        wrap(exec(("SET plan_cache_mode = " + m_ownPlanMode).constData()));
    m_planSession = 0;
    // The host's session gets its own lock wait back.
    if (!m_owns && !m_hostLockTimeout.isNull() && connectionOk() &&
        PQtransactionStatus(m_conn) != PQTRANS_INERROR) {
        char* literal = PQescapeLiteral(m_conn, m_hostLockTimeout.constData(),
                                        static_cast<size_t>(m_hostLockTimeout.size()));
        if (literal) {
            wrap(exec((QByteArray("SET lock_timeout = ") + literal).constData()));
            PQfreemem(literal);
        }
    }
    m_hostLockTimeout.clear();
    if (m_owns) PQfinish(m_conn);
    m_conn = nullptr;
    m_owns = false;
    clearCaches();
    m_catalog->invalidate();
}

NativeHandle PgBackend::nativeHandle() const {
    NativeHandle h;
    h.kind = m_conn ? NativeHandle::Postgres : NativeHandle::None;
    h.session = m_conn;
    return h;
}

void PgBackend::checkUsable() const {
    if (!m_conn) throw ConnectionError(QStringLiteral("Database is not connected"));
    if (m_expired) throw DeadlineError(m_expiry);
    if (PQstatus(m_conn) != CONNECTION_OK)
        throw ConnectionError(QStringLiteral("The PostgreSQL connection is lost"));
    if (PQtransactionStatus(m_conn) == PQTRANS_ACTIVE)
        throw DatabaseError(QStringLiteral("The PostgreSQL session is busy with another command"));
}

QByteArray PgBackend::changeStamp() {
    // What a statement sees outside a transaction is decided by its snapshot alone: the same
    // snapshot (no transaction finished since, this session's included) reads the same rows.
    // Inside a transaction the session's own uncommitted changes count too: nothing vouched.
    if (!connectionOk() || PQtransactionStatus(m_conn) != PQTRANS_IDLE) return {};
    Result r = wrap(exec("SELECT pg_current_snapshot()::text"));
    if (PQresultStatus(r.get()) != PGRES_TUPLES_OK || PQntuples(r.get()) != 1) return {};
    return QByteArray::number(m_session) + ':' + PQgetvalue(r.get(), 0, 0);
}

void PgBackend::run(const QByteArray& sql) {
    checkUsable();
    Result r = wrap(exec(sql.constData()));
    if (failed(r.get())) raise(r.get());
}

QByteArray PgBackend::prepare(const QString& sql, const QList<Value>& values,
                              const QList<unsigned int>& types, const QString& key) {
    const QString cacheKey = key.isEmpty() ? sql : key;
    const auto it = m_stmts.constFind(cacheKey);
    if (it != m_stmts.constEnd()) return *it;
    if (m_stmts.size() > 500) forgetStatements();
    const QByteArray name = QStringLiteral("pesagem_%1_%2")
                                .arg(reinterpret_cast<quintptr>(this), 0, 16)
                                .arg(++m_nextStmt)
                                .toLatin1();
    const QByteArray text = sql.toUtf8();
    // The server infers each parameter's type from where it stands, as Oracle converts; only
    // where nothing tells it (SELECT $1) the bound values' own types decide.
    Result r = wrap(timed(PQsendPrepare(m_conn, name.constData(), text.constData(),
                                        static_cast<int>(values.size()),
                                        types.isEmpty() ? nullptr : types.constData())));
    if (failed(r.get()) && types.isEmpty() && sqlState(r.get()) == "42P18") {
        QList<Oid> own;
        for (const Value& v : values) own.append(oidOf(v));
        r = wrap(timed(PQsendPrepare(m_conn, name.constData(), text.constData(),
                                     static_cast<int>(own.size()), own.constData())));
    }
    if (failed(r.get())) raise(r.get());
    Result d = wrap(timed(PQsendDescribePrepared(m_conn, name.constData())));
    QList<unsigned int> inferred;
    if (!failed(d.get()))
        for (int k = 0; k < PQnparams(d.get()); ++k) inferred.append(PQparamtype(d.get(), k));
    m_paramTypes.insert(name, inferred);
    m_stmts.insert(cacheKey, name);
    return name;
}

QByteArray PgBackend::statementFor(const QString& sql, const QList<Value>& values) {
    const QByteArray name = prepare(sql, values);
    // Oracle compares ID = 12.5 as numbers and finds nothing, where integer input refuses
    // "12.5": a fraction bound where the server inferred an integer makes that place numeric.
    const QList<unsigned int> inferred = m_paramTypes.value(name);
    QList<unsigned int> types;
    QString signature;
    for (qsizetype k = 0; k < values.size(); ++k) {
        unsigned int t = k < inferred.size() ? inferred[k] : 0;
        const Value& v = values[k];
        const bool fraction = (v.typeId() == QMetaType::Double || v.typeId() == QMetaType::Float) &&
                              std::trunc(v.toDouble()) != v.toDouble();
        if (fraction && (t == kInt2 || t == kInt4 || t == kInt8)) {
            t = kNumeric;
            signature += QString::number(k) + u',';
        }
        types.append(t);
    }
    if (signature.isEmpty()) return name;
    return prepare(sql, values, types, sql + QStringLiteral("\n-- numeric ") + signature);
}

ResultSet PgBackend::execNative(const QString& sql, const QList<Value>& values) {
    checkUsable();
    if (sql.trimmed().isEmpty()) return ResultSet{};
    if (PQtransactionStatus(m_conn) == PQTRANS_INERROR && m_levels.isEmpty())
        throw DatabaseError(
            QStringLiteral("The current transaction is aborted; it must be rolled back first"));

    // Inside the host's transaction a failing statement must not spoil the host's work.
    const bool guard =
        m_levels.isEmpty() && !m_owns && PQtransactionStatus(m_conn) == PQTRANS_INTRANS;
    const bool cached = cacheable(sql);
    if (cached) usePlan();
    if (guard) run("SAVEPOINT pesagem_stmt");

    QList<std::optional<QByteArray>> texts;
    QList<const char*> ptrs;
    for (const Value& v : values) texts.append(textOf(v));
    for (const auto& t : texts) ptrs.append(t ? t->constData() : nullptr);
    const int n = static_cast<int>(ptrs.size());

    auto execute = [&]() -> Result {
        if (!cached) {
            const QByteArray text = sql.toUtf8();
            return wrap(timed(PQsendQueryParams(m_conn, text.constData(), n, nullptr,
                                                ptrs.constData(), nullptr, nullptr, 0)));
        }
        const QByteArray name = statementFor(sql, values);
        Result r = wrap(timed(PQsendQueryPrepared(m_conn, name.constData(), n, ptrs.constData(),
                                                  nullptr, nullptr, 0)));
        // A table changed under a cached plan: prepare again once.
        if (failed(r.get()) && sqlState(r.get()) == "0A000" && m_levels.isEmpty() &&
            PQtransactionStatus(m_conn) == PQTRANS_IDLE) {
            wrap(exec(("DEALLOCATE " + name).constData()));
            m_stmts.remove(m_stmts.key(name));
            m_paramTypes.remove(name);
            const QByteArray again = statementFor(sql, values);
            r = wrap(timed(PQsendQueryPrepared(m_conn, again.constData(), n, ptrs.constData(),
                                               nullptr, nullptr, 0)));
        }
        return r;
    };

    Result r(nullptr, &PQclear);
    try {
        r = execute();
    } catch (const Error&) {
        if (guard) {
            wrap(exec("ROLLBACK TO SAVEPOINT pesagem_stmt"));
            wrap(exec("RELEASE SAVEPOINT pesagem_stmt"));
        }
        throw;
    }
    if (failed(r.get())) {
        const bool lost = !connectionOk();
        const QString msg =
            m_expired ? m_expiry : withOracleError(r.get(), serverMessage(r.get(), m_conn));
        if (guard && !lost) {
            wrap(exec("ROLLBACK TO SAVEPOINT pesagem_stmt"));
            wrap(exec("RELEASE SAVEPOINT pesagem_stmt"));
        }
        // A write that committed by itself may or may not have landed; a read or a statement
        // of a transaction (ours or the host's) left nothing behind.
        if (lost && m_levels.isEmpty() && !guard && !readOnly(sql)) throw InDoubtCommitError(msg);
        if (m_expired) throw DeadlineError(msg);
        if (lost) throw ConnectionError(msg);
        throwStatementError(msg, sqlState(r.get()), m_conn);
    }
    if (guard) run("RELEASE SAVEPOINT pesagem_stmt");

    ResultSet rs;
    PGresult* res = r.get();
    rs.isQuery = PQresultStatus(res) == PGRES_TUPLES_OK;
    const int cols = PQnfields(res);
    // By column: the server's type, and the type the column is given (the server's, or else
    // that of its first value).
    std::vector<Oid> oids(static_cast<size_t>(cols));
    std::vector<FieldType> types(static_cast<size_t>(cols));
    for (int c = 0; c < cols; ++c) {
        oids[c] = PQftype(res, c);
        types[c] = fieldType(oids[c], PQfmod(res, c));
        rs.columns.append(Column{oracleColumnName(PQfname(res, c)), types[c]});
    }
    const int rows = PQntuples(res);
    Table::Builder table(rs.rows, cols, rows);
    for (int i = 0; i < rows; ++i) {
        for (int c = 0; c < cols; ++c) {
            if (PQgetisnull(res, i, c)) {
                table.addNull();
                continue;
            }
            const FieldType read =
                readValue(PQgetvalue(res, i, c), PQgetlength(res, i, c), oids[c], table);
            if (types[c] == FieldType::Unknown) types[c] = read;
        }
    }
    table.finish();
    for (int c = 0; c < cols; ++c)
        rs.columns[c].type = types[c] == FieldType::Unknown ? FieldType::Float : types[c];
    const char* tuples = PQcmdTuples(res);
    if (tuples && *tuples) rs.rowsAffected = QByteArray(tuples).toLongLong();
    return rs;
}

void PgBackend::begin() {
    checkUsable();
    const PGTransactionStatusType st = PQtransactionStatus(m_conn);
    if (st == PQTRANS_INERROR)
        throw DatabaseError(
            QStringLiteral("The current transaction is aborted; it must be rolled back first"));
    if (m_levels.isEmpty() && st == PQTRANS_IDLE) {
        run("BEGIN");
        m_levels.append(true);
    } else {
        // Nested, or inside the host's own transaction: a savepoint, never the host's COMMIT.
        run(QStringLiteral("SAVEPOINT pesagem_%1").arg(m_levels.size()).toLatin1());
        m_levels.append(false);
    }
}

void PgBackend::commit() {
    if (m_levels.isEmpty()) return;
    const bool ours = m_levels.last();
    if (!ours) {
        run(QStringLiteral("RELEASE SAVEPOINT pesagem_%1").arg(m_levels.size() - 1).toLatin1());
        m_levels.removeLast();
        return;
    }
    checkUsable();  // a session already dead rolled the transaction back: nothing in doubt
    Result r = wrap(exec("COMMIT"));
    if (failed(r.get())) {
        if (!connectionOk())
            throw InDoubtCommitError(
                QStringLiteral("The PostgreSQL connection was lost during COMMIT: %1")
                    .arg(m_expired ? m_expiry : serverMessage(r.get(), m_conn)));
        raise(r.get());
    }
    m_levels.removeLast();
}

void PgBackend::commitSession() {
    checkUsable();
    const PGTransactionStatusType st = PQtransactionStatus(m_conn);
    if (st == PQTRANS_INTRANS || st == PQTRANS_INERROR) run("COMMIT");
    m_levels.clear();
}

void PgBackend::rollback() {
    if (m_levels.isEmpty()) return;
    const bool ours = m_levels.takeLast();
    m_planKnown = false;
    if (!connectionOk()) return;
    if (ours) {
        run("ROLLBACK");
    } else {
        const QString name = QStringLiteral("pesagem_%1").arg(m_levels.size());
        run(QStringLiteral("ROLLBACK TO SAVEPOINT %1").arg(name).toLatin1());
        run(QStringLiteral("RELEASE SAVEPOINT %1").arg(name).toLatin1());
    }
}

}  // namespace db::pg
