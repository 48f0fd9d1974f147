#pragma once

#include <QString>

#include "platform/db/oracle/program.h"

namespace db::oracle {

// The six schemas of the plant database (upper case).
bool isPlantSchema(const QString& upperName);

// An SQL text literal for a value ('' inside doubled).
QString sqlLiteral(const QString& text);

// translate() is declared in program.h; translator.cpp holds its one rule set, written for
// SQLite. PostgreSQL is not a rule set of its own: it is the same walk over the tokens with a
// Dialect::Postgres flag, tested at each place where the output differs (placeholders $n for ?n,
// quoted and plant-schema names, SYSDATE and USER, ROWID, date literals, column types and
// sequences in DDL) and where a SQLite step is not needed (LIKE and comparison case folding,
// the order of nulls). A change to a rule is checked on both engines.

}  // namespace db::oracle
