#pragma once

#include <QTableView>

namespace ui {

// A data grid in the sense of the base window's Enter key: Enter moves its selected column to
// the right, wrapping to the first. Other grids (plain QTableView) lose the focus on Enter.
class DbGrid : public QTableView {
    Q_OBJECT
  public:
    explicit DbGrid(QWidget* parent = nullptr);

    int selectedColumn() const;
    void setSelectedColumn(int column);
    // Moves the selected column one to the right; from the last column back to the first.
    void nextColumn();
};

}  // namespace ui
