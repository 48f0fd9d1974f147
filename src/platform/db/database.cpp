#include "platform/db/database.h"

#include <QMutex>

#include "platform/db/dataset.h"
#include "platform/db/query.h"
#include "platform/db/sqlite/sqlite_backend.h"
#include "platform/errors.h"

#ifdef PESAGEM_HAVE_PG
#include "platform/db/pg/pg_backend.h"
#endif

namespace db {

namespace {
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
    registry().append(this);
}

Database::~Database() {
    {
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
        if ((kind == NativeHandle::Sqlite) == isSqlite) return;
    }
    m_backend = createBackend(kind);
}

void Database::setHandle(const NativeHandle& handle) {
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
    return m_backend && m_backend->isOpen();
}

void Database::open() {
    if (connected()) return;
    const QString driver = param(QStringLiteral("DRIVER")).trimmed().toUpper();
    const NativeHandle::Kind kind = (driver == u"POSTGRES" || driver == u"POSTGRESQL")
                                        ? NativeHandle::Postgres
                                        : NativeHandle::Sqlite;
    ensureBackend(kind);
    m_backend->open(m_params);
    // The connection stays open when the after-connect statements fail; the error goes on.
    if (afterConnect) afterConnect(*this);
}

void Database::closeDataSets() {
    const QList<DataSet*> sets = m_dataSets;
    for (DataSet* ds : sets) {
        if (auto* q = qobject_cast<Query*>(ds)) q->close();
    }
}

void Database::close() {
    closeDataSets();
    if (m_backend) m_backend->close();
}

Backend& Database::backend() {
    if (!connected()) open();
    return *m_backend;
}

ResultSet Database::execute(const QString& sql, const NamedValues& values) {
    return backend().execute(sql, values);
}

void Database::registerDataSet(DataSet* ds) {
    if (!m_dataSets.contains(ds)) m_dataSets.append(ds);
}

void Database::unregisterDataSet(DataSet* ds) {
    m_dataSets.removeAll(ds);
}

Database::Transaction::Transaction(Database& db) : m_db(db) {
    m_db.backend().begin();
}

Database::Transaction::~Transaction() {
    if (m_done) return;
    try {
        m_db.backend().rollback();
    } catch (...) {
        // A destructor must not throw; the engine already dropped the transaction.
    }
}

void Database::Transaction::commit() {
    m_db.backend().commit();
    m_done = true;
}

}  // namespace db
