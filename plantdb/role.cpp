/*
 * Stores the password of the KORVA_USER role and the offset of SYSDATE in whichever plant database
 * backend is open, PostgreSQL helpers when built with them and SQLite helpers otherwise.
 * isPostgres makes the choice, and it throws when the backend is not SQLite and PostgreSQL support
 * is not compiled in.
 */
#include "plantdb/role.h"

#include "platform/db/database.h"
#include "platform/db/sqlite/catalog.h"
#include "platform/errors.h"

#ifdef PESAGEM_HAVE_PG
#include "platform/db/pg/plant_settings.h"
#endif

namespace plantdb {

namespace {

// Never returns false for a non-SQLite backend: without PESAGEM_HAVE_PG it throws.
bool isPostgres(db::Database& database) {
    if (database.backend().dialect() == db::oracle::Dialect::Sqlite) return false;
#ifdef PESAGEM_HAVE_PG
    return true;
#else
    throw Error(QStringLiteral("This setting is only kept by the SQLite plant database"));
#endif
}

}  // namespace

void setRolePassword(db::Database& database, const QString& password) {
    // Checked before any backend is touched, so an empty password changes nothing.
    if (password.isEmpty()) throw Error(QStringLiteral("The role password must not be empty"));
#ifdef PESAGEM_HAVE_PG
    if (isPostgres(database)) {
        db::pg::setRolePassword(database.backend(), QString::fromLatin1(kRoleName), password);
        return;
    }
#endif
    // Called only for its throw: in a build without PostgreSQL this refuses a non-SQLite backend
    // before the SQLite helper runs.
    isPostgres(database);
    db::sqlite::setRolePassword(database.backend(), QString::fromLatin1(kRoleName), password);
}

void setClockOffset(db::Database& database, qint64 seconds) {
#ifdef PESAGEM_HAVE_PG
    if (isPostgres(database)) {
        db::pg::setClockOffset(database.backend(), seconds);
        return;
    }
#endif
    // Same guard as in setRolePassword.
    isPostgres(database);
    db::sqlite::setClockOffset(database.backend(), seconds);
}

}  // namespace plantdb
