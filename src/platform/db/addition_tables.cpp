/*
 * Probes a table with a query that returns no rows but fails when the table is absent. A lost
 * session is rethrown, any other error counts as absent, and the creation statements then run in
 * one transaction.
 */
#include "platform/db/addition_tables.h"

#include "platform/db/database.h"
#include "platform/errors.h"
#include "platform/log.h"

namespace db {

void ensureAdditionTable(Database& database, const QString& table, const QStringList& statements) {
    try {
        database.execute(QStringLiteral("SELECT COUNT(*) FROM %1 WHERE 1 = 0").arg(table));
        return;
    } catch (const Error& e) {
        if (isSessionLost(e)) throw;
        // Not there yet.
    }
    Database::Transaction tx(database);
    for (const QString& s : statements) database.execute(s);
    // The commit is reached only when every statement ran without raising.
    tx.commit();
    qCInfo(lcDatabase).noquote() << "Created the table" << table;
}

}  // namespace db
