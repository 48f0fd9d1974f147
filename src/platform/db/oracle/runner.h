#pragma once

#include "platform/db/backend.h"
#include "platform/db/oracle/program.h"

namespace db::oracle {

// Runs a translated program. A single statement runs as it is (committing on its own unless the
// caller holds a transaction); a block runs its steps in one transaction that commits as a whole
// or rolls back and rethrows. A COMMIT written in the block commits the whole session there, as
// Oracle's does, the caller's open transaction included. Every parameter a statement names must be
// in `values`.
ResultSet runProgram(Backend& backend, const Program& program, const NamedValues& values);

}  // namespace db::oracle
