/*
 * Adapts a dataset to Qt's table model interface. Columns are declared by field name, and reload()
 * resolves each one to a dataset field index, resetting the model so views re-read everything.
 * setDataSet hooks reload to the dataset's dataChanged signal, so a change in the data or in the
 * column list rebuilds that cache. data() serves display text, per-column alignment and an
 * optional per-cell background. displayText formats numbers, date-times and other values, and
 * applyLayout copies widths and hidden flags onto a view.
 */
#include "platform/ui/data_set_model.h"

#include <QHeaderView>
#include <QRegularExpression>
#include <QTableView>
#include <cmath>

#include "platform/format_settings.h"

namespace ui {

DataSetModel::DataSetModel(QObject* parent) : QAbstractTableModel(parent) {}

void DataSetModel::setDataSet(db::DataSet* dataSet) {
    // Drops every connection from the previous dataset, so its later changes no longer reset this
    // model.
    if (m_dataSet) disconnect(m_dataSet, nullptr, this, nullptr);
    m_dataSet = dataSet;
    if (m_dataSet) connect(m_dataSet, &db::DataSet::dataChanged, this, &DataSetModel::reload);
    reload();
}

void DataSetModel::setColumns(const QList<Column>& columns) {
    m_columns = columns;
    reload();
}

void DataSetModel::addColumn(const Column& column) {
    m_columns.append(column);
    reload();
}

int DataSetModel::columnIndex(const QString& field) const {
    for (int i = 0; i < m_columns.size(); ++i)
        if (m_columns[i].field.compare(field, Qt::CaseInsensitive) == 0) return i;
    return -1;
}

// Rebuilds m_fieldIndex with one entry per declared column, in column order. An absent or inactive
// dataset, or a field it lacks, gives -1, which displayText shows as an empty cell. The begin/end
// reset pair makes attached views re-query row and column counts and all cells.
void DataSetModel::reload() {
    beginResetModel();
    m_fieldIndex.clear();
    for (const Column& c : m_columns) {
        db::Field* f = (m_dataSet && m_dataSet->active()) ? m_dataSet->findField(c.field) : nullptr;
        m_fieldIndex.append(f ? f->index() : -1);
    }
    endResetModel();
}

int DataSetModel::rowCount(const QModelIndex& parent) const {
    // A table model has no children, so a valid parent gives 0; rows exist only while the dataset
    // is active.
    if (parent.isValid() || !m_dataSet || !m_dataSet->active()) return 0;
    return m_dataSet->recordCount();
}

int DataSetModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : static_cast<int>(m_columns.size());
}

// Only two things are read from the mask: the characters after the '.' set the decimals, and any
// ',' turns on grouping. Example: -1234.5 with "#,##0.00" gives decimals 2 and digits "1234.50",
// so the integer part is "1234" and the fraction "50". With grouping the result is "-1,234.50",
// using the separators from FormatSettings.
QString DataSetModel::formatNumber(double value, const QString& mask) {
    const int dot = static_cast<int>(mask.indexOf(u'.'));
    const int decimals = dot < 0 ? 0 : static_cast<int>(mask.size()) - dot - 1;
    const bool grouping = mask.contains(u',');
    // The absolute value is rounded here and the sign is added at the end, so grouping sees digits
    // only.
    QString digits = QString::number(std::abs(value), 'f', decimals);
    QString intPart = dot < 0 ? digits : digits.section(u'.', 0, 0);
    const QString frac = decimals > 0 ? digits.section(u'.', 1, 1) : QString();
    if (grouping) {
        // Separators go in from the right every three digits, and i > 0 keeps one from leading the
        // number: "123456" gets one at position 3, giving "123,456".
        for (qsizetype i = intPart.size() - 3; i > 0; i -= 3)
            intPart.insert(i, FormatSettings::thousandSeparator());
    }
    QString out = intPart;
    if (decimals > 0) out += FormatSettings::decimalSeparator() + frac;
    // A value that rounds to zero, such as -0.004 with "0.00", stays "0.00" with no minus sign,
    // because removing everything but 1-9 leaves nothing.
    const bool zero = QString(out).remove(QRegularExpression(QStringLiteral("[^1-9]"))).isEmpty();
    if (value < 0 && !zero) out.prepend(u'-');
    return out;
}

QString DataSetModel::displayText(int row, int column) const {
    // An out-of-range column or row, an unresolved field or a null value gives an empty cell.
    if (!m_dataSet || column < 0 || column >= m_fieldIndex.size()) return {};
    const int field = m_fieldIndex[column];
    if (field < 0 || row < 0 || row >= m_dataSet->recordCount()) return {};
    const db::Value v = m_dataSet->valueAt(row, field);
    if (v.isNull()) return {};
    const QString& mask = m_columns[column].format;
    // Integers and floats both use the mask when one is set. Without a mask, floats show 15
    // significant digits with the configured decimal separator and integers print whole.
    switch (db::typeOf(v)) {
        case db::FieldType::Float:
        case db::FieldType::Integer:
            if (!mask.isEmpty()) return formatNumber(db::valueToDouble(v), mask);
            if (db::typeOf(v) == db::FieldType::Float) {
                QString s = QString::number(v.toDouble(), 'g', 15);
                return s.replace(u'.', FormatSettings::decimalSeparator());
            }
            return QString::number(v.toLongLong());
        case db::FieldType::DateTime: {
            const QDateTime dt = v.toDateTime();
            const QString date = dt.toString(FormatSettings::shortDateFormat());
            // A time of exactly midnight shows the date alone; any other time is appended after a
            // space.
            return dt.time() == QTime(0, 0) ? date
                                            : date + dt.toString(QStringLiteral(" hh:mm:ss"));
        }
        default:
            return db::valueToString(v);
    }
}

QVariant DataSetModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid()) return {};
    switch (role) {
        case Qt::DisplayRole:
            return displayText(index.row(), index.column());
        case Qt::TextAlignmentRole:
            return QVariant::fromValue(m_columns[index.column()].alignment);
        case Qt::BackgroundRole:
            // Only a valid colour overrides the cell; an empty variant leaves the view's own
            // style.
            if (cellBackground) {
                const QColor c = cellBackground(index.row(), index.column());
                if (c.isValid()) return c;
            }
            return {};
        default:
            return {};
    }
}

QVariant DataSetModel::headerData(int section, Qt::Orientation orientation, int role) const {
    // Only horizontal headers come from the model; each one shows its column caption, centred.
    if (orientation != Qt::Horizontal || section < 0 || section >= m_columns.size()) return {};
    if (role == Qt::DisplayRole) return m_columns[section].caption;
    if (role == Qt::TextAlignmentRole) return QVariant::fromValue(Qt::Alignment(Qt::AlignCenter));
    return {};
}

Qt::ItemFlags DataSetModel::flags(const QModelIndex& index) const {
    // Cells can be selected but ItemIsEditable is never set, so the grid stays read-only.
    return index.isValid() ? (Qt::ItemIsEnabled | Qt::ItemIsSelectable) : Qt::NoItemFlags;
}

// Column i of the view is taken to be model column i. A width of 0 leaves the view's current
// width.
void DataSetModel::applyLayout(QTableView* view) const {
    for (int i = 0; i < m_columns.size(); ++i) {
        view->setColumnHidden(i, !m_columns[i].visible);
        if (m_columns[i].width > 0) view->setColumnWidth(i, m_columns[i].width);
    }
}

}  // namespace ui
