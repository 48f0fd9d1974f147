#include "plantdb/role.h"

#include "platform/db/database.h"
#include "platform/db/sqlite/catalog.h"
#include "platform/errors.h"

namespace plantdb {

namespace {

void requireSqlite(db::Database& database) {
    if (database.backend().dialect() != db::oracle::Dialect::Sqlite)
        throw Error(QStringLiteral("This setting is only kept by the SQLite plant database"));
}

}  // namespace

void setRolePassword(db::Database& database, const QString& password) {
    if (password.isEmpty()) throw Error(QStringLiteral("The role password must not be empty"));
    requireSqlite(database);
    db::sqlite::setRolePassword(database.backend(), QString::fromLatin1(kRoleName), password);
}

void setClockOffset(db::Database& database, qint64 seconds) {
    requireSqlite(database);
    db::sqlite::setClockOffset(database.backend(), seconds);
}

}  // namespace plantdb
