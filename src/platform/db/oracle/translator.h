#pragma once

#include <QString>

#include "platform/db/oracle/program.h"

namespace db::oracle {

// The six schemas of the plant database (upper case).
bool isPlantSchema(const QString& upperName);

// An SQL text literal for a value ('' inside doubled).
QString sqlLiteral(const QString& text);

// translate() is declared in program.h; this file holds the SQLite rules. A second dialect adds
// its own rule set beside them.

}  // namespace db::oracle
