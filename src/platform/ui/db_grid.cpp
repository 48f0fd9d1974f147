/*
 * A read-only table view that tracks a selected column through the current index; nextColumn moves
 * it right and wraps to column 0.
 */
#include "platform/ui/db_grid.h"

namespace ui {

DbGrid::DbGrid(QWidget* parent) : QTableView(parent) {
    setEditTriggers(QAbstractItemView::NoEditTriggers);
}

int DbGrid::selectedColumn() const {
    const QModelIndex i = currentIndex();
    return i.isValid() ? i.column() : 0;
}

void DbGrid::setSelectedColumn(int column) {
    if (!model()) return;
    // Keeps the current row, or uses row 0 when there is no current cell.
    const int row = currentIndex().isValid() ? currentIndex().row() : 0;
    setCurrentIndex(model()->index(row, column));
}

void DbGrid::nextColumn() {
    if (!model() || model()->columnCount() == 0) return;
    const int last = model()->columnCount() - 1;
    const int col = selectedColumn();
    setSelectedColumn(col >= last ? 0 : col + 1);
}

}  // namespace ui
