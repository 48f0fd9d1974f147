#pragma once

#include <memory>

#include "platform/db/oracle/program.h"

namespace db {
class Backend;
}

namespace db::sqlite {

// The routine catalog of a SQLite plant database file (stored procedures and functions),
// read through the given backend. The backend owns the returned object.
std::unique_ptr<oracle::RoutineCatalog> makeRoutineCatalog(Backend& backend);

}  // namespace db::sqlite
