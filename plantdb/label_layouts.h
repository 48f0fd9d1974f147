#pragma once

namespace db {
class Database;
}

namespace plantdb {

// The demo label layouts (ids ref::kLayoutAbateZpl, kLayoutClassificacao, kLayoutCampos):
// a ZPL template slaughter label keyed by ID_CARCACA_PESAGEM and BANDA, a ZPL classification
// label whose query returns one row per piece (column ORIGEM 1, 2, 3) for a badge, and a field
// layout of the slaughter label. Written once; an existing layout is left as it is.
void writeLabelLayouts(db::Database& db);

}  // namespace plantdb
