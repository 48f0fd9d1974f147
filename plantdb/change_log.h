#pragma once

namespace db {
class Database;
}

namespace plantdb {

// The day's change log: KORVA_PEC.MUDANCA_DIA gets a row naming the slaughter record whenever a
// slaughter record or a carcass weighing row linked to one changes, and a row without a record
// (everything may have changed) when a table the weighing lists or the day's totals join
// changes, and a row naming only the lot (ID_LOTE_ABATE) whenever a carcass weighing row changes,
// for the day's totals. Weighing stations read it to bring their lists and totals up to date
// without reading the whole day again. SQLite rows are
// numbered in commit order (writers are serialized); PostgreSQL rows carry the writing
// transaction, read against the reader's last snapshot. Installed by createSchema; an existing
// plant database gets it by calling this once.
void installChangeLog(db::Database& db);

}  // namespace plantdb
