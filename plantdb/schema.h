#pragma once

#include <QString>
#include <QStringList>

namespace db {
class Database;
}

namespace plantdb {

// What a database file holds, as far as creating a plant database in it is concerned.
enum class FileState {
    Empty,    // missing, or no tables of its own
    Plant,    // a plant database made by createSchema
    Foreign,  // tables of something else
};

// Looks at a SQLite file read-only (never creates or changes it). foreignTables receives the
// names of the tables that make it Foreign.
FileState inspectSqliteFile(const QString& path, QStringList* foreignTables = nullptr);

// The state of an open connection's database.
FileState inspect(db::Database& db, QStringList* foreignTables = nullptr);

// Creates the plant tables, sequences, indexes, stored routines and base rows (error texts,
// configuration row) as one transaction. Refuses with an Error, changing nothing, when the
// database already holds a plant database or tables of something else.
void createSchema(db::Database& db);

// Statements of a script: ';' ends a statement; a stored routine (CREATE ... PROCEDURE or
// FUNCTION) runs to a line holding only '/'. Comments and blank statements are dropped.
QStringList splitScript(const QString& script);

// The text of one of the embedded scripts (":/plantdb/schema.sql" ...).
QString scriptText(const QString& resourcePath);

}  // namespace plantdb
