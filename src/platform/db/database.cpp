/*
 * Keeps a process-wide list of named connections under a mutex, and drives each connection's
 * backend through its own login, adoption of a host session, loss detection and reconnection.
 * Every statement reaches the engine through backend(), which opens on demand or reopens a dead
 * session outside a transaction. Calls into the engine are wrapped in watched(), which moves the
 * connection into the lost state once per outage before the error goes on. reconnect() reopens the
 * session, runs afterConnect again unless the session was kept, and lengthens the pause between
 * failed tries. Transaction uses the same backend() and watched() path for begin, commit and
 * rollback.
 */
#include "platform/db/database.h"

#include <QMutex>
#include <algorithm>

#include "platform/db/database_errors.h"
#include "platform/db/dataset.h"
#include "platform/db/query.h"
#include "platform/db/sqlite/sqlite_backend.h"
#include "platform/errors.h"
#include "platform/log.h"

#ifdef PESAGEM_HAVE_PG
#include "platform/db/pg/pg_backend.h"
#endif

namespace db {

namespace {
// A function-local static is built on first use, so a Database constructed during static
// initialisation still finds the list; it holds raw pointers that the constructor adds and the
// destructor removes under registryMutex.
QList<Database*>& registry() {
    static QList<Database*> list;
    return list;
}
// The EcoTrace sender opens its own connection on its own thread.
QMutex& registryMutex() {
    static QMutex mutex;
    return mutex;
}
}  // namespace

// Kind None or any unknown value throws ConnectionError, and Postgres throws as well unless
// PESAGEM_HAVE_PG is defined.
std::unique_ptr<Backend> createBackend(NativeHandle::Kind kind) {
    switch (kind) {
        case NativeHandle::Sqlite:
            return std::make_unique<sqlite::SqliteBackend>();
        case NativeHandle::Postgres:
#ifdef PESAGEM_HAVE_PG
            return std::make_unique<pg::PgBackend>();
#else
            throw ConnectionError(QStringLiteral("PostgreSQL support is not built in"));
#endif
        default:
            throw ConnectionError(QStringLiteral("Unknown database handle"));
    }
}

Database::Database(const QString& databaseName, QObject* parent)
    : QObject(parent), m_name(databaseName) {
    QMutexLocker lock(&registryMutex());
    // Registered at construction, before any open, so find() sees a connection whose name is still
    // empty or set later.
    registry().append(this);
}

Database::~Database() {
    {
        // Leaving the registry under the lock first keeps find() on another thread from returning
        // an object that is being torn down; dataset pointers are dropped before the backend.
        QMutexLocker lock(&registryMutex());
        registry().removeAll(this);
    }
    m_dataSets.clear();
    m_backend.reset();
}

void Database::setDatabaseName(const QString& name) {
    m_name = name;
}

Database* Database::find(const QString& alias) {
    QMutexLocker lock(&registryMutex());
    const QList<Database*>& list = registry();
    // Scans from the newest entry, so with connections named "Main" and then "MAIN", find("main")
    // returns the second.
    for (auto it = list.crbegin(); it != list.crend(); ++it)
        if ((*it)->m_name.compare(alias, Qt::CaseInsensitive) == 0) return *it;
    return nullptr;
}

Database& Database::byName(const QString& alias) {
    Database* db = find(alias);
    if (!db) throw DatabaseError(QStringLiteral("Unknown database alias: %1").arg(alias));
    return *db;
}

void Database::setParamsText(const QString& text) {
    QStringList lines;
    // A trailing CR is stripped and empty lines are dropped, so "A=1\r\n\r\nB=2" gives the two
    // lines "A=1" and "B=2".
    for (QString line : text.split(u'\n')) {
        if (line.endsWith(u'\r')) line.chop(1);
        if (!line.isEmpty()) lines.append(line);
    }
    m_params = lines;
}

QString Database::param(const QString& name) const {
    for (const QString& line : m_params) {
        const qsizetype eq = line.indexOf(u'=');
        if (eq < 0) continue;
        // The name is the text before the first '=', compared without case; the value keeps
        // everything after it, so the line "DATABASE NAME=/a=b" gives "/a=b". Lines without '='
        // are skipped.
        if (line.left(eq).compare(name, Qt::CaseInsensitive) == 0) return line.mid(eq + 1);
    }
    return QString();
}

bool Database::hasParam(const QString& name) const {
    for (const QString& line : m_params) {
        const qsizetype eq = line.indexOf(u'=');
        if (eq >= 0 && line.left(eq).compare(name, Qt::CaseInsensitive) == 0) return true;
    }
    return false;
}

void Database::ensureBackend(NativeHandle::Kind kind) {
    if (m_backend) {
        const bool isSqlite = m_backend->dialect() == oracle::Dialect::Sqlite;
        // The current backend is kept when its dialect matches the kind asked for (SQLite against
        // anything else); otherwise it is replaced by a new one.
        if ((kind == NativeHandle::Sqlite) == isSqlite) return;
    }
    m_backend = createBackend(kind);
}

void Database::setHandle(const NativeHandle& handle) {
    // The lost flag and pause are cleared before anything else, so a new handle starts with no
    // outage in progress.
    m_lost = false;
    m_pauseMs = 0;
    // The null check comes before the magic check, so a zeroed handle detaches instead of
    // throwing; close() on an adopted session only forgets it.
    if (!handle.session || handle.kind == NativeHandle::None) {
        if (m_backend) m_backend->close();
        return;
    }
    if (handle.magic != NativeHandle::kMagic)
        throw ConnectionError(QStringLiteral("The database handle is not a valid session"));
    ensureBackend(handle.kind);
    m_backend->adopt(handle);
}

NativeHandle Database::handle() const {
    return m_backend ? m_backend->nativeHandle() : NativeHandle{};
}

bool Database::connected() const {
    // m_lost is tested before alive(), so an outage that is already known gets its answer without
    // asking the engine.
    return m_backend && m_backend->isOpen() && !m_lost && m_backend->alive();
}

void Database::open() {
    login(false);
}

void Database::openCreating() {
    login(true);
}

void Database::login(bool create) {
    // An open or lost backend is never logged into again: it is only reconnected, ignoring the
    // pause, when no transaction is open and the session is lost or not alive. Inside a
    // transaction the failure is left to surface on the next statement.
    if (m_backend && (m_backend->isOpen() || m_lost)) {
        if (!m_backend->inTransaction() && (m_lost || !m_backend->alive())) reconnect(true);
        return;
    }
    // POSTGRES or POSTGRESQL, in any letter case and with spaces trimmed, selects PostgreSQL; any
    // other value, an empty one included, selects SQLite.
    const QString driver = param(QStringLiteral("DRIVER")).trimmed().toUpper();
    const NativeHandle::Kind kind = (driver == u"POSTGRES" || driver == u"POSTGRESQL")
                                        ? NativeHandle::Postgres
                                        : NativeHandle::Sqlite;
    ensureBackend(kind);
    if (create)
        m_backend->openCreating(m_params);
    else
        m_backend->open(m_params);
    // The connection stays open when the after-connect statements fail; the error goes on.
    if (afterConnect) afterConnect(*this);
}

void Database::noteLost(const QString& reason) {
    // Only the first report of an outage counts: later reports, and reports raised while
    // reconnect() runs, change nothing, so connectionLost fires once and the outage start stays
    // where it was.
    if (m_lost || m_reconnecting) return;
    m_lost = true;
    m_pauseMs = 0;
    m_nextTry = QDeadlineTimer(0);  // the first try is at once
    m_lostSince.start();
    qCWarning(lcDatabase).noquote() << m_name << "connection lost:" << reason;
    emit connectionLost(reason);
}

void Database::reconnect(bool ignorePause) {
    // A session that alive() found dead enters the lost state here just as one that failed under a
    // statement does; if it is already lost, this call changes nothing.
    noteLost(QStringLiteral("the session was found closed"));
    if (!ignorePause && !m_nextTry.hasExpired())
        throw ConnectionError(
            QStringLiteral("The database cannot be reached; reconnecting (next try in %1 ms)")
                .arg(m_nextTry.remainingTime()));
    Backend::Reopened how = Backend::Reopened::Afresh;
    // While the flag is set, errors from afterConnect's statements do not call noteLost, and
    // backend() hands out the backend without recursing into reconnect.
    m_reconnecting = true;
    try {
        how = m_backend->reopen(m_params);
        // A new session knows nothing of the old one's role, settings and company.
        if (afterConnect && how != Backend::Reopened::Kept) afterConnect(*this);
    } catch (const Error& e) {
        m_reconnecting = false;
        // Brief outages (a restart, a fail-over) are the common ones, and halves hung while
        // no one tries are lost: tries are at most 1 s apart for the first minute.
        const bool early = m_lostSince.isValid() && m_lostSince.elapsed() < 60000;
        // Worked sequence: 500, 1000, 1000 ms... during the first minute; after that each failure
        // doubles the pause, 1000, 2000, 4000, then a cap of 5000.
        m_pauseMs = m_pauseMs == 0 ? 500 : std::min(m_pauseMs * 2, early ? 1000 : 5000);
        m_nextTry = QDeadlineTimer(m_pauseMs);
        qCInfo(lcDatabase).noquote()
            << m_name << "reconnect failed, next try in" << m_pauseMs << "ms:" << e.message();
        // Errors that isSessionLost accepts keep their own type; any other failure is turned into
        // a ConnectionError.
        if (isSessionLost(e)) throw;
        throw ConnectionError(e.message());
    }
    m_reconnecting = false;
    m_lost = false;
    m_pauseMs = 0;
    if (how == Backend::Reopened::OwnLoginInstead)
        qCWarning(lcDatabase).noquote()
            << m_name
            << "the host's session could not be reset; working on an own login from the "
               "hand-over parameters from now on";
    const char* what = how == Backend::Reopened::InPlace ? "reconnected (reset in place)"
                       : how == Backend::Reopened::Kept  ? "reconnected (session kept)"
                                                         : "reconnected";
    qCInfo(lcDatabase).noquote() << m_name << what;
    emit reconnected();
}

bool Database::tryReconnect() {
    if (!m_backend) return false;
    if (connected()) return true;
    // Returns false without trying when a transaction is open; otherwise it reconnects regardless
    // of the pause and reports a failure as false instead of throwing.
    if (m_backend->inTransaction()) return false;
    try {
        reconnect(true);
        return true;
    } catch (const Error&) {
        return false;
    }
}

template <class F>
auto Database::watched(F&& f) -> decltype(f()) {
    // The exception is rethrown unchanged; DeadlineError derives from ConnectionError, so it also
    // marks the connection lost.
    try {
        return f();
    } catch (const ConnectionError& e) {
        noteLost(e.message());
        throw;
    } catch (const InDoubtCommitError& e) {
        noteLost(e.message());
        throw;
    }
}

void Database::closeDataSets() {
    // Iterates a copy, so the loop is unaffected if closing a query changes m_dataSets; datasets
    // that are not a Query stay open.
    const QList<DataSet*> sets = m_dataSets;
    for (DataSet* ds : sets) {
        if (auto* q = qobject_cast<Query*>(ds)) q->close();
    }
}

void Database::close() {
    closeDataSets();
    if (m_backend) m_backend->close();
    m_lost = false;
    m_pauseMs = 0;
}

Backend& Database::backend() {
    // Opens when there is no backend, or when it is closed without being lost; a lost backend goes
    // on to reconnect instead.
    if (!m_backend || (!m_lost && !m_backend->isOpen())) {
        open();
        return *m_backend;
    }
    // Never under a transaction: its work died with the session, and the caller must know.
    if (m_reconnecting || m_backend->inTransaction()) return *m_backend;
    if (m_lost || !m_backend->alive()) reconnect(false);
    return *m_backend;
}

ResultSet Database::execute(const QString& sql, const NamedValues& values, Plan plan) {
    Backend& b = backend();
    try {
        // DeadlineError is caught before ConnectionError because it derives from it; a statement
        // is retried at most once.
        return watched([&] { return b.execute(sql, values, plan); });
    } catch (const DeadlineError&) {
        throw;  // the server does not answer: a new session now would only wait again
    } catch (const ConnectionError&) {
        // (An InDoubtCommitError is no ConnectionError: a write that may have landed goes up.)
        // The session died under a statement that left nothing behind (a read, or a block whose
        // transaction died with it): safe to run once more on a new session, at once.
        if (b.inTransaction()) throw;
    }
    // After the failure, noteLost set the next try to now, so this backend() call reconnects at
    // once; a failed reconnect or a second failure propagates.
    Backend& again = backend();
    return watched([&] { return again.execute(sql, values, plan); });
}

void Database::registerDataSet(DataSet* ds) {
    // Duplicates are ignored, so one unregisterDataSet call always removes the entry.
    if (!m_dataSets.contains(ds)) m_dataSets.append(ds);
}

void Database::unregisterDataSet(DataSet* ds) {
    m_dataSets.removeAll(ds);
}

Database::Transaction::Transaction(Database& db) : m_db(db) {
    Backend& b = m_db.backend();
    // begin() runs inside watched(), so a session that dies here is marked lost before the error
    // reaches the caller.
    m_db.watched([&] { b.begin(); });
}

Database::Transaction::~Transaction() {
    if (m_done) return;
    try {
        // backend() returns the backend unchanged while a transaction is open, so this never
        // reconnects; any error is swallowed.
        m_db.backend().rollback();
    } catch (...) {
        // A destructor must not throw; the engine already dropped the transaction.
    }
}

void Database::Transaction::commit() {
    Backend& b = m_db.backend();
    m_db.watched([&] { b.commit(); });
    // m_done is set only after commit returns, so when a commit fails the destructor still rolls
    // back.
    m_done = true;
}

}  // namespace db
