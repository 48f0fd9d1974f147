#pragma once

#include <QString>

namespace db {
class Database;
}

namespace plantdb {

// The role the library enables after connecting.
inline constexpr const char* kRoleName = "KORVA_USER";

// Stores the password of KORVA_USER as the database's setting (a salted hash; the password
// itself is never stored), checked by SET ROLE KORVA_USER IDENTIFIED BY ...
void setRolePassword(db::Database& db, const QString& password);

// Runs SYSDATE of this database at an offset from the machine's clock (seconds, may be negative).
void setClockOffset(db::Database& db, qint64 seconds);

}  // namespace plantdb
