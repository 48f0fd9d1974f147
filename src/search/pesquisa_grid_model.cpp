/*
 * Adds to the dataset model a check-box column stored as 1 or 0 in a field, and a per-row text
 * colour callback. data and flags present that column as checkable, and setData turns a toggled
 * box into setChecked, which writes and posts the field on the dataset's current record.
 */
#include "search/pesquisa_grid_model.h"

#include "platform/db/dataset.h"

// Only a trimmed display text of exactly "1" counts as checked; "0", empty or any other value
// reads as unchecked.
bool PesquisaGridModel::isChecked(int row) const {
    return displayText(row, m_checkColumn).trimmed() == u"1";
}

void PesquisaGridModel::setChecked(int row, bool on) {
    db::DataSet* ds = dataSet();
    if (!ds || m_checkColumn < 0 || m_checkColumn >= columns().size()) return;
    db::Field* f = ds->findField(columns()[m_checkColumn].field);
    if (!f) return;
    // Model row 0 is passed as record 1; the record must be current before edit, setValue and
    // post.
    ds->moveTo(row + 1);
    ds->edit();
    f->setValue(on ? db::Value(qint64(1)) : db::Value(qint64(0)));
    ds->post();
}

QVariant PesquisaGridModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid()) return {};
    if (index.column() == m_checkColumn) {
        if (role == Qt::CheckStateRole) return isChecked(index.row()) ? Qt::Checked : Qt::Unchecked;
        // The 1/0 text is hidden, so only the box is drawn.
        if (role == Qt::DisplayRole) return {};
    }
    if (role == Qt::ForegroundRole && textColor) {
        const QColor c = textColor(index.row());
        if (c.isValid()) return c;
        return {};
    }
    return ui::DataSetModel::data(index, role);
}

bool PesquisaGridModel::setData(const QModelIndex& index, const QVariant& value, int role) {
    if (!index.isValid() || index.column() != m_checkColumn || role != Qt::CheckStateRole)
        return false;
    setChecked(index.row(), value.toInt() == Qt::Checked);
    return true;
}

Qt::ItemFlags PesquisaGridModel::flags(const QModelIndex& index) const {
    Qt::ItemFlags f = ui::DataSetModel::flags(index);
    if (index.isValid() && index.column() == m_checkColumn) f |= Qt::ItemIsUserCheckable;
    return f;
}
