/*
 * Keeps two plant settings in a PostgreSQL database, all through Backend::execNative: role
 * passwords as salt and hash rows keyed by the upper-cased role name, and the SYSDATE clock offset
 * as a custom setting. checkRolePassword reads that table only when it exists, and leaves the
 * comparison and its errors to checkRolePasswordRow.
 */
#include "platform/db/pg/plant_settings.h"

#include "platform/db/backend.h"
#include "platform/db/role_password.h"

namespace db::pg {

namespace {

// to_regclass yields NULL rather than an error for a missing table, so this answers yes or no even
// when no password was ever set.
bool hasRoleTable(Backend& backend) {
    const ResultSet rs = backend.execNative(
        QStringLiteral("SELECT to_regclass('korva.pesagem_role') IS NOT NULL"), {});
    // An empty result counts as no table.
    return !rs.rows.isEmpty() && rs.rows[0][0].toLongLong() != 0;
}

}  // namespace

void setRolePassword(Backend& backend, const QString& role, const QString& password) {
    const RolePasswordHash stored = hashRolePassword(password);
    // The table is created on first use, so setting the first password needs no earlier schema
    // step.
    backend.execNative(
        QStringLiteral("CREATE TABLE IF NOT EXISTS korva.pesagem_role (name varchar(128) "
                       "PRIMARY KEY, salt text NOT NULL, hash text NOT NULL)"),
        {});
    // The upsert makes a second call for a role replace its salt and hash; the name is upper-cased
    // as in checkRolePassword, so "op" and "OP" share one row.
    backend.execNative(
        QStringLiteral("INSERT INTO korva.pesagem_role (name, salt, hash) VALUES ($1, $2, $3) "
                       "ON CONFLICT (name) DO UPDATE SET salt = EXCLUDED.salt, hash = "
                       "EXCLUDED.hash"),
        {Value(role.toUpper()), Value(stored.salt), Value(stored.hash)});
}

void checkRolePassword(Backend& backend, const QString& role, const QString& password) {
    const QString name = role.toUpper();
    ResultSet rs;
    // Without the table rs stays empty, and checkRolePasswordRow then finds no stored row for the
    // name.
    if (hasRoleTable(backend))
        rs = backend.execNative(
            QStringLiteral("SELECT salt, hash FROM korva.pesagem_role WHERE name = $1"),
            {Value(name)});
    checkRolePasswordRow(name, rs, password);
}

void setClockOffset(Backend& backend, qint64 seconds) {
    const QString value = QString::number(seconds);
    // With false as its last argument, set_config keeps the value for the rest of the session, not
    // only for the current transaction.
    backend.execNative(QStringLiteral("SELECT set_config('pesagem.clock_offset', $1, false)"),
                       {Value(value)});
    // Later sessions read it from the database's own settings.
    backend.execNative(
        QStringLiteral(
            "DO $$BEGIN EXECUTE format('ALTER DATABASE %I SET pesagem.clock_offset = %L', "
            "current_database(), '%1'); END$$")
            .arg(value),
        {});
}

}  // namespace db::pg
