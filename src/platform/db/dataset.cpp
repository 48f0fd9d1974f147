/*
 * Implements a cursor over a list of row slots. Each slot either refers to a row in one of two
 * column tables (rows read in, or rows put later, whose indices start at m_putFrom) or owns a Row
 * copy. Navigation counts only visible rows, skipping those marked Deleted under cached updates.
 * Edits go through a buffer: edit() or insert() fill it, Field::setValue writes to it, and post()
 * either writes the row at once or keeps it as pending, then replaces the slot with an owned copy.
 * MemDataSet declares its fields, then builds an empty active set from them.
 */
#include "platform/db/dataset.h"

#include <cmath>

#include "platform/errors.h"

namespace db {

// Field ------------------------------------------------------------------------------------

Value Field::value() const {
    // Fields hold only an owner and an index, so one Field object reads whichever row is current
    // after every move.
    return m_owner->currentValue(m_index);
}
Value Field::oldValue() const {
    return m_owner->currentOldValue(m_index);
}
bool Field::isNull() const {
    return value().isNull();
}
QString Field::asString() const {
    return valueToString(value());
}
double Field::asFloat() const {
    return valueToDouble(value());
}
qint64 Field::asInteger() const {
    return valueToInt(value());
}
QDateTime Field::asDateTime() const {
    return valueToDateTime(value());
}
void Field::setValue(const Value& v) {
    m_owner->setCurrentValue(m_index, v);
}

// DataSet ----------------------------------------------------------------------------------

namespace {

bool sameValue(const Value& a, const Value& b, bool caseInsensitive) {
    // Nulls match only nulls. When either side is numeric, both are read as doubles and must be
    // within 1e-9, so Integer 5 matches any text that valueToDouble reads as 5, and text it cannot
    // read never matches. Otherwise DateTime comparison wins over string comparison.
    if (a.isNull() || b.isNull()) return a.isNull() && b.isNull();
    const FieldType ta = typeOf(a), tb = typeOf(b);
    const bool na = ta == FieldType::Integer || ta == FieldType::Float;
    const bool nb = tb == FieldType::Integer || tb == FieldType::Float;
    if (na || nb) {
        bool okA = false, okB = false;
        const double da = valueToDouble(a, &okA), db = valueToDouble(b, &okB);
        return okA && okB && std::fabs(da - db) < 1e-9;
    }
    if (ta == FieldType::DateTime || tb == FieldType::DateTime)
        return valueToDateTime(a) == valueToDateTime(b);
    return valueToString(a).compare(valueToString(b),
                                    caseInsensitive ? Qt::CaseInsensitive : Qt::CaseSensitive) == 0;
}

}  // namespace

DataSet::DataSet(QObject* parent) : QObject(parent) {}
DataSet::~DataSet() = default;

void DataSet::checkActive() const {
    if (m_state == State::Inactive) throw DatabaseError(QStringLiteral("Dataset is not open"));
}

void DataSet::checkCurrent() const {
    checkActive();
    if (m_cur < 0) throw DatabaseError(QStringLiteral("Dataset is empty: no current record"));
}

// Lists of thousands of rows are painted cell by cell; until a cached deletion hides a row,
// every row is visible and no scan is needed.
int DataSet::visibleCount() const {
    // m_mayHideRows is set only when a cached delete hides a row, and cleared by setRows; while it
    // is false, slot index and visible index are the same.
    if (!m_mayHideRows) return static_cast<int>(m_rows.size());
    int n = 0;
    for (const Slot& r : m_rows)
        if (statusOf(r) != RowStatus::Deleted) ++n;
    return n;
}

int DataSet::visibleIndex(int rowIndex) const {
    if (rowIndex < 0) return -1;
    if (!m_mayHideRows) return rowIndex;
    int n = 0;
    // With slots [A, B deleted, C], visibleIndex(2) counts only A and returns 1.
    for (int i = 0; i < rowIndex; ++i)
        if (statusOf(m_rows[static_cast<size_t>(i)]) != RowStatus::Deleted) ++n;
    return n;
}

int DataSet::rowForVisible(int visible) const {
    if (!m_mayHideRows)
        return visible >= 0 && visible < static_cast<int>(m_rows.size()) ? visible : -1;
    int n = 0;
    // Inverse of visibleIndex: with the same slots, rowForVisible(1) returns 2, and any position
    // past the visible rows returns -1.
    for (size_t i = 0; i < m_rows.size(); ++i) {
        if (statusOf(m_rows[i]) == RowStatus::Deleted) continue;
        if (n == visible) return static_cast<int>(i);
        ++n;
    }
    return -1;
}

void DataSet::setCursor(int rowIndex) {
    // Every cursor move goes through here, so afterScroll and dataChanged fire on each move.
    m_cur = rowIndex;
    if (afterScroll) afterScroll(*this);
    emit dataChanged();
}

int DataSet::recNo() const {
    // 1-based position among visible rows, and 0 when there is no current row.
    return m_cur < 0 ? 0 : visibleIndex(m_cur) + 1;
}

void DataSet::first() {
    checkActive();
    // A pending edit is posted first; if the post throws, the cursor does not move. On an empty
    // set both bof and eof end up true and the cursor is -1.
    if (m_state != State::Browse) post();
    m_bof = true;
    m_eof = visibleCount() == 0;
    setCursor(rowForVisible(0));
}

void DataSet::last() {
    checkActive();
    if (m_state != State::Browse) post();
    const int n = visibleCount();
    m_eof = true;
    m_bof = n == 0;
    setCursor(rowForVisible(n - 1));
}

void DataSet::next() {
    checkActive();
    if (m_state != State::Browse) post();
    const int v = visibleIndex(m_cur);
    // At the last visible row only eof is set; the cursor stays and afterScroll does not fire.
    if (m_cur < 0 || v + 1 >= visibleCount()) {
        m_eof = true;
        return;
    }
    m_bof = false;
    setCursor(rowForVisible(v + 1));
}

void DataSet::prior() {
    checkActive();
    if (m_state != State::Browse) post();
    const int v = visibleIndex(m_cur);
    // At the first visible row only bof is set, with no cursor move and no afterScroll.
    if (m_cur < 0 || v == 0) {
        m_bof = true;
        return;
    }
    m_eof = false;
    setCursor(rowForVisible(v - 1));
}

bool DataSet::moveTo(int recNo) {
    checkActive();
    // recNo is a 1-based visible position; 0 or a value past the count returns false and leaves
    // the cursor and flags unchanged.
    const int r = rowForVisible(recNo - 1);
    if (r < 0) return false;
    m_bof = recNo == 1;
    m_eof = false;
    setCursor(r);
    return true;
}

bool DataSet::locate(const QStringList& fieldNames, const QList<Value>& values,
                     bool caseInsensitive) {
    checkActive();
    QList<int> idx;
    // Names are resolved before scanning, so an unknown field throws before any row is looked at.
    for (const QString& n : fieldNames) idx.append(fieldByName(n).index());
    for (size_t r = 0; r < m_rows.size(); ++r) {
        const Slot& row = m_rows[r];
        if (statusOf(row) == RowStatus::Deleted) continue;
        bool match = true;
        for (int k = 0; k < idx.size() && match; ++k)
            match = sameValue(storedValue(row, idx[k]), k < values.size() ? values[k] : Value(),
                              caseInsensitive);
        if (match) {
            m_eof = m_bof = false;
            setCursor(static_cast<int>(r));
            return true;
        }
    }
    return false;
}

Field* DataSet::findField(const QString& name) {
    for (auto& f : m_fields)
        if (f->fieldName().compare(name, Qt::CaseInsensitive) == 0) return f.get();
    return nullptr;
}

Field& DataSet::fieldByName(const QString& name) {
    if (Field* f = findField(name)) return *f;
    throw DatabaseError(QStringLiteral("Field '%1' not found").arg(name));
}

QStringList DataSet::fieldNames() const {
    QStringList out;
    for (const auto& f : m_fields) out.append(f->fieldName());
    return out;
}

Value DataSet::valueAt(int row, int field) const {
    const int r = rowForVisible(row);
    if (r < 0 || field < 0 || field >= fieldCount()) return Value();
    // The position field is computed from the visible index rather than stored. The buffer is
    // shown only in Edit state, because a row being inserted is not in m_rows yet.
    if (field == m_positionField) return Value(qint64(row + 1));
    if (r == m_cur && (m_state == State::Edit)) return m_buffer.values[field];
    return storedValue(m_rows[static_cast<size_t>(r)], field);
}

Value DataSet::currentValue(int field) const {
    // In Edit or Insert the buffer answers, and value() yields null for a field index outside it.
    if (m_state == State::Edit || m_state == State::Insert) return m_buffer.values.value(field);
    if (m_cur < 0) return Value();
    if (field == m_positionField) return Value(qint64(visibleIndex(m_cur) + 1));
    return storedValue(m_rows[static_cast<size_t>(m_cur)], field);
}

Value DataSet::currentOldValue(int field) const {
    if (m_state == State::Insert || m_cur < 0) return Value();
    return storedOriginal(m_rows[static_cast<size_t>(m_cur)], field);
}

void DataSet::setCurrentValue(int field, const Value& v) {
    if (m_state != State::Edit && m_state != State::Insert)
        throw DatabaseError(QStringLiteral("Dataset not in edit or insert mode"));
    m_buffer.values[field] = normalise(v);
}

void DataSet::edit() {
    checkCurrent();
    if (m_state == State::Edit || m_state == State::Insert) return;
    // The current row is copied into the buffer; a second edit() keeps the buffer as it is.
    m_buffer = rowOf(m_rows[static_cast<size_t>(m_cur)]);
    m_state = State::Edit;
}

void DataSet::insert() {
    checkActive();
    if (m_state != State::Browse) post();
    // The new row goes before the current one, or at 0 when there is none; append() then moves the
    // position to the end, after afterInsert has already run.
    m_insertAt = m_cur < 0 ? 0 : m_cur;
    m_buffer = Row{};
    for (int i = 0; i < fieldCount(); ++i) m_buffer.values.append(Value());
    m_buffer.status = RowStatus::Inserted;
    m_state = State::Insert;
    if (afterInsert) afterInsert(*this);
}

void DataSet::append() {
    insert();
    m_insertAt = static_cast<int>(m_rows.size());
}

void DataSet::post() {
    if (m_state == State::Browse || m_state == State::Inactive) return;
    if (beforePost) beforePost(*this);
    Row row = m_buffer;
    const bool isNew = m_state == State::Insert;
    // Without cached updates the row is written first; if writeRow throws, state and buffer are
    // left unchanged. With cached updates an edited Unmodified row becomes Modified, and Inserted
    // or Modified rows keep their status.
    if (!m_cachedUpdates) {
        writeRow(row, isNew);  // throws and keeps the edit when the write fails
        row.original = row.values;
        row.status = RowStatus::Unmodified;
    } else if (!isNew && row.status == RowStatus::Unmodified) {
        row.status = RowStatus::Modified;
    }
    Slot slot{-1, std::make_shared<Row>(std::move(row))};
    if (isNew) {
        // Clamped into 0..size, so the insert position always lands inside the list.
        const int at = std::clamp(m_insertAt, 0, static_cast<int>(m_rows.size()));
        m_rows.insert(m_rows.begin() + at, std::move(slot));
        m_cur = at;
    } else {
        // The table row the slot referred to is dropped, because the owned copy now holds the row.
        release(m_rows[static_cast<size_t>(m_cur)]);
        m_rows[static_cast<size_t>(m_cur)] = std::move(slot);
    }
    m_state = State::Browse;
    m_eof = m_bof = false;
    emit dataChanged();
    if (afterPost) afterPost(*this);
}

void DataSet::cancel() {
    if (m_state == State::Edit || m_state == State::Insert) m_state = State::Browse;
    m_buffer = Row{};
    emit dataChanged();
}

void DataSet::deleteRecord() {
    checkCurrent();
    if (m_state != State::Browse) cancel();
    Slot& slot = m_rows[static_cast<size_t>(m_cur)];
    // Without cached updates removeRow runs first, so a failure keeps the row. A cached row that
    // was inserted and never written is simply erased. A cached stored row gets its original
    // values back, is marked Deleted and stays hidden until commitUpdates.
    if (!m_cachedUpdates) {
        removeRow(rowOf(slot));
        release(slot);
        m_rows.erase(m_rows.begin() + m_cur);
    } else if (statusOf(slot) == RowStatus::Inserted) {
        m_rows.erase(m_rows.begin() + m_cur);
    } else {
        Row row = rowOf(slot);
        row.values = row.original;
        row.status = RowStatus::Deleted;
        release(slot);
        slot = Slot{-1, std::make_shared<Row>(std::move(row))};
        m_mayHideRows = true;
    }
    // The cursor stays at the same visible position, or moves to the new last one: deleting the
    // third of three visible rows gives min(2, 1) = 1, the second row.
    const int v = std::min(visibleIndex(m_cur), visibleCount() - 1);
    m_eof = visibleCount() == 0;
    setCursor(v < 0 ? -1 : rowForVisible(v));
}

bool DataSet::updatesPending() const {
    if (m_state == State::Edit || m_state == State::Insert) return true;
    for (const Slot& r : m_rows)
        if (statusOf(r) != RowStatus::Unmodified) return true;
    return false;
}

void DataSet::cancelUpdates() {
    if (m_state == State::Edit || m_state == State::Insert) cancel();
    std::vector<Slot> kept;
    for (Slot& r : m_rows) {
        // Inserted rows are dropped and owned rows return to their original values as Unmodified,
        // which also brings cached-deleted rows back into view.
        if (statusOf(r) == RowStatus::Inserted) continue;
        if (r.own) {
            r.own->values = r.own->original;
            r.own->status = RowStatus::Unmodified;
        }
        kept.push_back(std::move(r));
    }
    m_rows = std::move(kept);
    m_cur = m_rows.empty() ? -1 : std::min(std::max(m_cur, 0), static_cast<int>(m_rows.size()) - 1);
    m_eof = m_rows.empty();
    emit dataChanged();
}

void DataSet::commitUpdates() {
    std::vector<Slot> kept;
    int cur = -1;
    for (size_t i = 0; i < m_rows.size(); ++i) {
        Slot& r = m_rows[i];
        if (statusOf(r) == RowStatus::Deleted) continue;
        // Records the new index of the current slot, so the cursor stays on the same row after
        // Deleted slots are removed. Nothing is written to the database here.
        if (static_cast<int>(i) == m_cur) cur = static_cast<int>(kept.size());
        if (r.own) {
            r.own->original = r.own->values;
            r.own->status = RowStatus::Unmodified;
        }
        kept.push_back(std::move(r));
    }
    m_rows = std::move(kept);
    m_cur = cur >= 0 ? cur : (m_rows.empty() ? -1 : 0);
}

void DataSet::setFields(const QList<QPair<QString, FieldType>>& fields, const QList<int>& sizes) {
    m_fields.clear();
    QStringList used;
    for (int i = 0; i < fields.size(); ++i) {
        QString name = fields[i].first;
        // Repeated column names are told apart as NAME_1, NAME_2 ...
        if (used.contains(name, Qt::CaseInsensitive)) {
            int k = 1;
            while (used.contains(QStringLiteral("%1_%2").arg(name).arg(k), Qt::CaseInsensitive))
                ++k;
            name = QStringLiteral("%1_%2").arg(name).arg(k);
        }
        used.append(name);
        m_fields.push_back(
            std::make_unique<Field>(this, i, name, fields[i].second, sizes.value(i)));
    }
}

void DataSet::clearFields() {
    m_fields.clear();
}

void DataSet::setRows(Table rows) {
    m_table = std::move(rows);
    m_put = Table();
    // Rows put later get indices from the read table's size upward, so one index space covers both
    // tables.
    m_putFrom = m_table.size();
    m_mayHideRows = false;
    m_rows.assign(static_cast<size_t>(m_table.size()), Slot{});
    for (size_t i = 0; i < m_rows.size(); ++i) m_rows[i].row = static_cast<qsizetype>(i);
}

Value DataSet::tableValue(qsizetype row, int field) const {
    // With 100 read rows, slot index 103 refers to row 3 of m_put.
    return row < m_putFrom ? m_table.cell(row, field) : m_put.cell(row - m_putFrom, field);
}

Value DataSet::storedValue(const Slot& s, int field) const {
    return s.own ? s.own->values.value(field) : tableValue(s.row, field);
}

Value DataSet::storedOriginal(const Slot& s, int field) const {
    return s.own ? s.own->original.value(field) : tableValue(s.row, field);
}

void DataSet::release(const Slot& s) {
    // Owned slots and slots with no row have nothing in a table to drop.
    if (s.own || s.row < 0) return;
    const bool read = s.row < m_putFrom;
    Table& table = read ? m_table : m_put;
    const qsizetype row = read ? s.row : s.row - m_putFrom;
    table.dropRow(row);
    // Rows taken out here and there (a half weighed out of turn) would keep whole chunks.
    if (table.droppedNear(row) >= Table::kChunkRows / 2) moveOut(read, row / Table::kChunkRows);
}

void DataSet::moveOut(bool read, qsizetype chunk) {
    const Table& from = read ? m_table : m_put;
    const qsizetype first = chunk * Table::kChunkRows;
    const qsizetype last = first + Table::kChunkRows;
    for (Slot& s : m_rows) {
        // Each live slot in the chunk gets its cells appended to m_put, is pointed at the copy,
        // and has its old row dropped.
        if (s.own || s.row < 0 || (s.row < m_putFrom) != read) continue;
        const qsizetype row = read ? s.row : s.row - m_putFrom;
        if (row < first || row >= last || from.isDropped(row)) continue;
        if (m_put.isEmpty()) m_put.setColumnCount(fieldCount());
        for (int c = 0; c < fieldCount(); ++c) m_put.add(from.cell(row, c));
        s.row = m_putFrom + m_put.size() - 1;
        (read ? m_table : m_put).dropRow(row);
    }
}

DataSet::Row DataSet::rowOf(const Slot& s) const {
    if (s.own) return *s.own;
    Row r;
    r.values = s.row < m_putFrom ? m_table.rowValues(s.row) : m_put.rowValues(s.row - m_putFrom);
    // Rows of a table read by another statement are as wide as their fields say.
    while (r.values.size() < fieldCount()) r.values.append(Value());
    r.original = r.values;
    return r;
}

DataSet::RowStatus DataSet::storedStatus(int index) const {
    return statusOf(m_rows[static_cast<size_t>(index)]);
}

DataSet::Row DataSet::storedRow(int index) const {
    return rowOf(m_rows[static_cast<size_t>(index)]);
}

void DataSet::takeStoredRow(int index) {
    release(m_rows[static_cast<size_t>(index)]);
    m_rows.erase(m_rows.begin() + index);
    // A list emptied over a day gives back the room its rows took.
    if (m_rows.capacity() > 2 * m_rows.size() + 1024) m_rows.shrink_to_fit();
}

void DataSet::putStoredRow(int index, const QList<Value>& values) {
    if (m_put.isEmpty()) m_put.setColumnCount(fieldCount());
    // Cells come from values in field order, with missing ones null; the new slot refers to the
    // appended m_put row, and the cursor is not adjusted.
    for (int c = 0; c < fieldCount(); ++c) m_put.add(values.value(c));
    m_rows.insert(m_rows.begin() + index, Slot{m_putFrom + m_put.size() - 1, nullptr});
}

void DataSet::setInactive() {
    // Rows, both tables and the buffer are cleared while the fields are kept, and both bof and eof
    // become true.
    m_state = State::Inactive;
    m_rows.clear();
    m_table = Table();
    m_put = Table();
    m_putFrom = 0;
    m_buffer = Row{};
    m_cur = -1;
    m_eof = m_bof = true;
    emit dataChanged();
    if (afterClose) afterClose(*this);
}

void DataSet::becomeActive() {
    m_state = State::Browse;
    // The cursor goes to the first slot; after setRows every slot is visible.
    m_cur = m_rows.empty() ? -1 : 0;
    m_bof = true;
    m_eof = m_rows.empty();
    emit dataChanged();
    if (afterOpen) afterOpen(*this);
}

// MemDataSet -------------------------------------------------------------------------------

void MemDataSet::addField(const QString& name, FieldType type, int size) {
    m_decl.append({name, type});
    m_sizes.append(size);
}

void MemDataSet::createDataSet() {
    // Fields are rebuilt from the declarations each time, and any existing rows are discarded.
    setFields(m_decl, m_sizes);
    setRows(Table());
    becomeActive();
}

void MemDataSet::emptyDataSet() {
    // An inactive set is created instead; an active one drops any edit and its rows but keeps its
    // fields.
    if (!active()) return createDataSet();
    cancel();
    setRows(Table());
    becomeActive();
}

void MemDataSet::close() {
    if (active()) setInactive();
}

}  // namespace db
