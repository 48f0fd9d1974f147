#pragma once

#include <QAbstractTableModel>
#include <QColor>
#include <QList>
#include <QPointer>
#include <functional>

#include "platform/db/dataset.h"

class QTableView;

namespace ui {

// Read-only table model over one of our datasets (query or memory dataset), for QTableView
// grids. Columns are declared by field name; a field the dataset does not have shows empty.
class DataSetModel : public QAbstractTableModel {
    Q_OBJECT
  public:
    struct Column {
        QString name;     // component name of the column
        QString caption;  // header text
        QString field;    // dataset field
        int width = 0;    // pixels, 0 for the view's default
        bool visible = true;
        Qt::Alignment alignment = Qt::AlignLeft | Qt::AlignVCenter;
        QString format;  // number format ("#,##0.0" style) for float fields; empty for default
    };

    explicit DataSetModel(QObject* parent = nullptr);

    void setDataSet(db::DataSet* dataSet);
    db::DataSet* dataSet() const { return m_dataSet; }
    void setColumns(const QList<Column>& columns);
    void addColumn(const Column& column);
    const QList<Column>& columns() const { return m_columns; }
    int columnIndex(const QString& field) const;  // -1 when not declared

    // Background colour of a cell (row and column of the model); an invalid colour keeps the
    // view's style. Used for owner-drawn rows such as the green next half.
    std::function<QColor(int row, int column)> cellBackground;

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation,
                        int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;

    // Text of a cell as the grid shows it.
    QString displayText(int row, int column) const;

    // Applies widths and hidden columns to a view showing this model.
    void applyLayout(QTableView* view) const;

    // Formats a number with a Delphi-style mask: '0' and '#' digits, ',' grouping, '.' decimals.
    static QString formatNumber(double value, const QString& mask);

  private:
    void reload();

    QPointer<db::DataSet> m_dataSet;
    QList<Column> m_columns;
    QList<int> m_fieldIndex;  // per column, the dataset field index or -1
};

}  // namespace ui
