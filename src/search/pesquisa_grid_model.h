#pragma once

#include <QColor>
#include <functional>

#include "platform/ui/data_set_model.h"

// Grid model of the search dialogs: the generic dataset model plus an optional check-box column
// that shows and stores "1"/"0" in the client's copy of its field, and a text colour per row.
class PesquisaGridModel : public ui::DataSetModel {
    Q_OBJECT
  public:
    using ui::DataSetModel::DataSetModel;

    // Column shown as a check box; -1 for none.
    void setCheckColumn(int column) { m_checkColumn = column; }
    int checkColumn() const { return m_checkColumn; }

    // Text colour of a row; an invalid colour keeps the view's.
    std::function<QColor(int row)> textColor;

    // Sets the check column's field of a row to 1 or 0 (posted to the client's copy only).
    void setChecked(int row, bool on);
    bool isChecked(int row) const;

    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    bool setData(const QModelIndex& index, const QVariant& value, int role = Qt::EditRole) override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;

  private:
    int m_checkColumn = -1;
};
