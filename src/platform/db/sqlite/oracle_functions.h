#pragma once

#include <QDateTime>
#include <QString>

struct sqlite3;

namespace db::sqlite {

// Registers the ora_* functions that the Oracle translator targets (ora_round, ora_to_char,
// ora_nextval, ora_session_get ...) on a connection, with per-connection session state. Names
// never shadow SQLite built-ins, so a host sharing the connection keeps SQLite's behaviour.
// Calling it again for the same connection keeps the existing state.
void registerOracleFunctions(sqlite3* db);
// Removes them again, with the connection's session state: for a host's connection that
// outlives this code (the plug-in library being unloaded).
void unregisterOracleFunctions(sqlite3* db);

// Oracle's decimal arithmetic on doubles: the value is taken as its shortest decimal form.
double roundDecimal(double x, int digits);
double truncDecimal(double x, int digits);
// Oracle's text form of a number (0.5 -> ".5", 2.0 -> "2").
QString oracleNumberText(double x);

}  // namespace db::sqlite
