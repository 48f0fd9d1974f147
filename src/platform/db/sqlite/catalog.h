#pragma once

#include <QString>
#include <memory>
#include <optional>

#include "platform/db/oracle/program.h"

namespace db {
class Backend;
}

namespace db::sqlite {

// The routine catalog of a SQLite plant database file (stored procedures and functions),
// read through the given backend. The backend owns the returned object. Entries are cached
// until invalidate(), which the block runner calls after a routine is created or dropped.
std::unique_ptr<oracle::RoutineCatalog> makeRoutineCatalog(Backend& backend);

// Creates the dictionary tables (sequences, routines, settings, roles) when missing.
void ensureCatalog(Backend& backend);

// Settings of the stand-in database (ORA$SETTING).
void setSetting(Backend& backend, const QString& name, const QString& value);
std::optional<QString> setting(Backend& backend, const QString& name);
// Seconds added to the local clock by SYSDATE (tests and demos move the server's clock).
void setClockOffset(Backend& backend, qint64 seconds);

// Stores a role's password as a salted PBKDF2-SHA256 hash; the password itself is never kept.
void setRolePassword(Backend& backend, const QString& role, const QString& password);
// Throws DatabaseError for an unknown role or a wrong password; the message never carries it.
void checkRolePassword(Backend& backend, const QString& role, const QString& password);

}  // namespace db::sqlite
