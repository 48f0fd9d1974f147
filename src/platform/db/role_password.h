#pragma once

#include <QString>

namespace db {

struct ResultSet;

// A role's password as both engines keep it: a random salt and a PBKDF2-SHA256 key derived from
// the password with it, both as hex text; the password itself is never kept.
struct RolePasswordHash {
    QString salt;
    QString hash;
};

// A new salt and the password's key under it.
RolePasswordHash hashRolePassword(const QString& password);

// Checks a password against a role's stored row (SALT, HASH in `stored`'s first row, no row when
// the role is unknown), comparing in constant time. Throws DatabaseError with Oracle's own
// errors: ORA-01919 for an unknown role, ORA-01979 for a wrong password.
void checkRolePasswordRow(const QString& role, const ResultSet& stored, const QString& password);

}  // namespace db
