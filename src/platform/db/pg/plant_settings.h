#pragma once

#include <QString>

namespace db {
class Backend;
}

// Settings that a PostgreSQL plant database keeps for the Oracle dialect: the role password
// (a salted hash in KORVA.PESAGEM_ROLE) and the clock offset of SYSDATE (the database's
// pesagem.clock_offset setting).
namespace db::pg {

void setRolePassword(Backend& backend, const QString& role, const QString& password);
// Throws DatabaseError (ORA-01919 / ORA-01979) unless the password matches the stored hash.
void checkRolePassword(Backend& backend, const QString& role, const QString& password);
// Seconds added to SYSDATE, for this session at once and for every later session.
void setClockOffset(Backend& backend, qint64 seconds);

}  // namespace db::pg
