/*
 * Creates and checks role passwords as salted PBKDF2-SHA256 keys held as hex text.
 * hashRolePassword draws a fresh salt from the system random generator and returns the salt with
 * the key derived under it. checkRolePasswordRow decodes the stored pair from the first result
 * row, derives a key from the offered password with the same salt, and compares the two without
 * stopping at the first difference.
 */
#include "platform/db/role_password.h"

#include <QCryptographicHash>
#include <QPasswordDigestor>
#include <QRandomGenerator>

#include "platform/db/backend.h"
#include "platform/errors.h"

namespace db {

namespace {

// derive must reproduce a stored key exactly, so changing any of these values makes every existing
// hash fail to match.
constexpr int kHashIterations = 20000;
constexpr int kSaltBytes = 16;
constexpr int kKeyBytes = 32;

QByteArray derive(const QString& password, const QByteArray& salt) {
    return QPasswordDigestor::deriveKeyPbkdf2(QCryptographicHash::Sha256, password.toUtf8(), salt,
                                              kHashIterations, kKeyBytes);
}

// Takes as long for a near miss as for a far one.
bool sameBytes(const QByteArray& a, const QByteArray& b) {
    if (a.size() != b.size()) return false;
    unsigned char diff = 0;
    for (qsizetype i = 0; i < a.size(); ++i) diff |= static_cast<unsigned char>(a[i] ^ b[i]);
    return diff == 0;
}

}  // namespace

RolePasswordHash hashRolePassword(const QString& password) {
    QByteArray salt(kSaltBytes, '\0');
    // fillRange writes 16 / 4 = 4 words of 32 bits, which fills the 16-byte salt buffer exactly.
    QRandomGenerator::system()->fillRange(reinterpret_cast<quint32*>(salt.data()),
                                          kSaltBytes / sizeof(quint32));
    return {QString::fromLatin1(salt.toHex()), QString::fromLatin1(derive(password, salt).toHex())};
}

void checkRolePasswordRow(const QString& role, const ResultSet& stored, const QString& password) {
    if (stored.rows.isEmpty())
        throw DatabaseError(QStringLiteral("ORA-01919: role '%1' does not exist").arg(role));
    // The salt is the first column and the hash the second, the order SELECT SALT, HASH yields in
    // the SQLite catalog.
    const QByteArray salt = QByteArray::fromHex(valueToString(stored.rows[0][0]).toLatin1());
    const QByteArray hash = QByteArray::fromHex(valueToString(stored.rows[0][1]).toLatin1());
    if (!sameBytes(derive(password, salt), hash))
        throw DatabaseError(
            QStringLiteral("ORA-01979: missing or invalid password for role '%1'").arg(role));
}

}  // namespace db
