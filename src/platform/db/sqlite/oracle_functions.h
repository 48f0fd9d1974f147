#pragma once

#include <QDateTime>
#include <QHash>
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
// Finalizes the statements the functions keep prepared on a connection: before it closes, as
// SQLite does not close a connection that still has statements.
void releaseFunctionStatements(sqlite3* db);

// The last number each sequence handed out on a connection since the backend last settled
// them. Oracle never gives a sequence number back; SQLite would, when the transaction that drew
// it rolls back, so the backend writes these again after a rollback and forgets them after a
// commit. Owned by the connection's state; null before registerOracleFunctions().
struct DrawnSequences {
    QHash<QString, qint64> values;
};
DrawnSequences* drawnSequences(sqlite3* db);

}  // namespace db::sqlite
