#include "platform/db/pg/plant_settings.h"

#include <QCryptographicHash>
#include <QPasswordDigestor>
#include <QRandomGenerator>

#include "platform/db/backend.h"
#include "platform/errors.h"

namespace db::pg {

namespace {

constexpr int kHashIterations = 20000;

QByteArray derive(const QString& password, const QByteArray& salt) {
    return QPasswordDigestor::deriveKeyPbkdf2(QCryptographicHash::Sha256, password.toUtf8(), salt,
                                              kHashIterations, 32);
}

bool sameBytes(const QByteArray& a, const QByteArray& b) {
    if (a.size() != b.size()) return false;
    unsigned char diff = 0;
    for (qsizetype i = 0; i < a.size(); ++i) diff |= static_cast<unsigned char>(a[i] ^ b[i]);
    return diff == 0;
}

bool hasRoleTable(Backend& backend) {
    const ResultSet rs = backend.execNative(
        QStringLiteral("SELECT to_regclass('korva.pesagem_role') IS NOT NULL"), {});
    return !rs.rows.isEmpty() && rs.rows[0][0].toLongLong() != 0;
}

}  // namespace

void setRolePassword(Backend& backend, const QString& role, const QString& password) {
    QByteArray salt(16, Qt::Uninitialized);
    for (char& c : salt) c = static_cast<char>(QRandomGenerator::system()->bounded(256));
    backend.execNative(
        QStringLiteral("CREATE TABLE IF NOT EXISTS korva.pesagem_role (name varchar(128) "
                       "PRIMARY KEY, salt text NOT NULL, hash text NOT NULL)"),
        {});
    backend.execNative(
        QStringLiteral("INSERT INTO korva.pesagem_role (name, salt, hash) VALUES ($1, $2, $3) "
                       "ON CONFLICT (name) DO UPDATE SET salt = EXCLUDED.salt, hash = "
                       "EXCLUDED.hash"),
        {Value(role.toUpper()), Value(QString::fromLatin1(salt.toHex())),
         Value(QString::fromLatin1(derive(password, salt).toHex()))});
}

void checkRolePassword(Backend& backend, const QString& role, const QString& password) {
    const QString name = role.toUpper();
    ResultSet rs;
    if (hasRoleTable(backend))
        rs = backend.execNative(
            QStringLiteral("SELECT salt, hash FROM korva.pesagem_role WHERE name = $1"),
            {Value(name)});
    if (rs.rows.isEmpty())
        throw DatabaseError(QStringLiteral("ORA-01919: role '%1' does not exist").arg(name));
    const QByteArray salt = QByteArray::fromHex(valueToString(rs.rows[0][0]).toLatin1());
    const QByteArray hash = QByteArray::fromHex(valueToString(rs.rows[0][1]).toLatin1());
    if (!sameBytes(derive(password, salt), hash))
        throw DatabaseError(
            QStringLiteral("ORA-01979: missing or invalid password for role '%1'").arg(name));
}

void setClockOffset(Backend& backend, qint64 seconds) {
    const QString value = QString::number(seconds);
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
