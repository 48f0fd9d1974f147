/*
 * Keeps the dictionary of a SQLite plant database in ORA$ tables and serves routines through a
 * caching catalog. Writers issue the table's CREATE TABLE IF NOT EXISTS before writing, so they
 * work in any order and before ensureCatalog. The routine and role readers instead look in
 * sqlite_master first and treat a missing table as no rows. Setting and role names are upper-cased
 * both when stored and when looked up. All SQL goes through Backend::execNative with ?N
 * parameters.
 */
#include "platform/db/sqlite/catalog.h"

#include <QHash>

#include "platform/db/backend.h"
#include "platform/db/role_password.h"
#include "platform/db/sqlite/catalog_tables.h"
#include "platform/errors.h"

namespace db::sqlite {

namespace {

class SqliteRoutineCatalog : public oracle::RoutineCatalog {
  public:
    explicit SqliteRoutineCatalog(Backend& backend) : m_backend(backend) {}

    // Misses are cached too, as an empty optional, so repeating the same name queries nothing
    // until invalidate() clears the cache.
    std::optional<oracle::Routine> find(const QString& upperName) override {
        const auto it = m_cache.constFind(upperName);
        if (it != m_cache.constEnd()) return *it;
        std::optional<oracle::Routine> r;
        const ResultSet exists = m_backend.execNative(
            QStringLiteral("SELECT 1 FROM sqlite_master WHERE type = 'table' AND name = "
                           "'ORA$ROUTINE'"),
            {});
        // Looking in sqlite_master first keeps the read from failing on a file where no routine
        // was ever defined; the name then counts as unknown.
        if (!exists.rows.isEmpty()) {
            const ResultSet rs = m_backend.execNative(
                QStringLiteral("SELECT KIND, PARAMS, BODY FROM \"ORA$ROUTINE\" WHERE NAME = ?1"),
                {Value(upperName)});
            if (!rs.rows.isEmpty()) {
                const auto& row = rs.rows.first();
                oracle::Routine routine;
                routine.name = upperName;
                // Any KIND text other than FUNCTION yields a procedure.
                routine.kind = valueToString(row[0]) == u"FUNCTION" ? oracle::Routine::Function
                                                                    : oracle::Routine::Procedure;
                // PARAMS is a comma list: "A,B" gives two names, and an empty text gives none
                // because of SkipEmptyParts.
                routine.params = valueToString(row[1]).split(u',', Qt::SkipEmptyParts);
                routine.body = valueToString(row[2]);
                r = routine;
            }
        }
        m_cache.insert(upperName, r);
        return r;
    }

    // Reads every column of a table once and keys the columns upper-case. The table key is used as
    // given, so differently cased names cache separately. An unknown table or column yields an
    // empty string.
    QString columnType(const QString& table, const QString& column) override {
        auto it = m_columns.constFind(table);
        if (it == m_columns.constEnd()) {
            QHash<QString, QString> types;
            const ResultSet rs = m_backend.execNative(
                QStringLiteral("SELECT name, type FROM pragma_table_info(?1)"), {Value(table)});
            for (const auto& row : rs.rows)
                types.insert(valueToString(row[0]).toUpper(), valueToString(row[1]).toUpper());
            it = m_columns.insert(table, types);
        }
        return it->value(column.toUpper());
    }

    void invalidate() override {
        m_cache.clear();
        m_columns.clear();
    }

  private:
    Backend& m_backend;
    QHash<QString, std::optional<oracle::Routine>> m_cache;
    QHash<QString, QHash<QString, QString>> m_columns;  // table -> column -> declared type
};

}  // namespace

std::unique_ptr<oracle::RoutineCatalog> makeRoutineCatalog(Backend& backend) {
    return std::make_unique<SqliteRoutineCatalog>(backend);
}

void ensureCatalog(Backend& backend) {
    for (const char* ddl : {kSequenceTableDdl, kRoutineTableDdl, kSettingTableDdl, kRoleTableDdl})
        backend.execNative(QString::fromLatin1(ddl), {});
}

void setSetting(Backend& backend, const QString& name, const QString& value) {
    // Creating the table here lets a setting be written on a file where ensureCatalog never ran.
    backend.execNative(QString::fromLatin1(kSettingTableDdl), {});
    backend.execNative(
        QStringLiteral("INSERT OR REPLACE INTO \"ORA$SETTING\"(NAME, VALUE) VALUES (?1, ?2)"),
        {Value(name.toUpper()), Value(value)});
}

std::optional<QString> setting(Backend& backend, const QString& name) {
    backend.execNative(QString::fromLatin1(kSettingTableDdl), {});
    const ResultSet rs =
        backend.execNative(QStringLiteral("SELECT VALUE FROM \"ORA$SETTING\" WHERE NAME = ?1"),
                           {Value(name.toUpper())});
    if (rs.rows.isEmpty()) return std::nullopt;
    return valueToString(rs.rows.first().first());
}

void setClockOffset(Backend& backend, qint64 seconds) {
    setSetting(backend, QString::fromLatin1(kClockOffsetSetting), QString::number(seconds));
}

void setRolePassword(Backend& backend, const QString& role, const QString& password) {
    // Each call draws a new salt, so storing the same password again gives a different hash;
    // INSERT OR REPLACE overwrites the role's earlier row.
    const RolePasswordHash stored = hashRolePassword(password);
    backend.execNative(QString::fromLatin1(kRoleTableDdl), {});
    backend.execNative(
        QStringLiteral("INSERT OR REPLACE INTO \"ORA$ROLE\"(NAME, SALT, HASH) VALUES (?1, ?2, ?3)"),
        {Value(role.toUpper()), Value(stored.salt), Value(stored.hash)});
}

void checkRolePassword(Backend& backend, const QString& role, const QString& password) {
    const QString name = role.toUpper();
    const ResultSet exists = backend.execNative(
        QStringLiteral("SELECT 1 FROM sqlite_master WHERE type = 'table' AND name = 'ORA$ROLE'"),
        {});
    // An empty ResultSet stands for an unknown role, so ORA-01919 is raised both when ORA$ROLE is
    // missing and when the role has no row.
    ResultSet rs;
    if (!exists.rows.isEmpty())
        rs = backend.execNative(
            QStringLiteral("SELECT SALT, HASH FROM \"ORA$ROLE\" WHERE NAME = ?1"), {Value(name)});
    checkRolePasswordRow(name, rs, password);
}

}  // namespace db::sqlite
