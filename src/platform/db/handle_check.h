#pragma once

#include <QString>

namespace db {

// Why what a host handed over as its database handle cannot be used; empty when it can. Checked
// before anything is read through it, as far as the process can tell without crashing: the
// handle's own memory, its tag, and that its session is readable and looks like a session of its
// engine (a SQLite connection names a registered file system layer; a PostgreSQL connection has
// a known status). A pointer that passes may still be a stale session: that cannot be told.
QString whyNotAHandle(const void* handle);

}  // namespace db
