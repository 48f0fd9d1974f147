#pragma once

#include <QString>
#include <QStringList>

namespace db {

class Database;

// Creates a table the station adds beside a plant's own (with its indexes and sequence) in a
// plant database made before it existed: nothing when `table` answers, else `statements` in one
// transaction. A database that cannot be reached is an error, not a missing table.
void ensureAdditionTable(Database& database, const QString& table, const QStringList& statements);

}  // namespace db
