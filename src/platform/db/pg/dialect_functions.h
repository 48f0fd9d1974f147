#pragma once

namespace db {
class Backend;
}

namespace db::pg {

// Creates (or replaces) the few SQL functions and operators in schema public that translated
// Oracle statements call on PostgreSQL: ora_to_char, ora_trunc, ora_round, ora_substr and
// timestamp +/- days. The plant database installs them when it is created.
void installDialectFunctions(Backend& backend);

}  // namespace db::pg
