#pragma once

#include <QList>
#include <QObject>
#include <QString>
#include <functional>
#include <memory>
#include <vector>

#include "platform/db/field.h"
#include "platform/db/table.h"
#include "platform/db/value.h"

namespace db {

// Rows with a cursor, fields found by name without regard to letter case, and an edit buffer
// (edit/insert/append, post, cancel). Queries and memory datasets share this interface, so
// grids and the JSON mapping take either.
class DataSet : public QObject {
    Q_OBJECT
  public:
    enum class State { Inactive, Browse, Edit, Insert };
    enum class RowStatus { Unmodified, Modified, Inserted, Deleted };

    explicit DataSet(QObject* parent = nullptr);
    ~DataSet() override;

    // Navigation.
    bool active() const { return m_state != State::Inactive; }
    State state() const { return m_state; }
    bool isEmpty() const { return visibleCount() == 0; }
    int recordCount() const { return visibleCount(); }
    int recNo() const;  // 1-based position of the current record, 0 when empty
    bool eof() const { return m_eof; }
    bool bof() const { return m_bof; }
    void first();
    void last();
    void next();
    void prior();
    bool moveTo(int recNo);  // 1-based
    // Finds the first row whose fields equal the values (strings compared without case when
    // caseInsensitive); moves there and returns true.
    bool locate(const QStringList& fieldNames, const QList<Value>& values,
                bool caseInsensitive = false);
    bool locate(const QString& fieldName, const Value& value, bool caseInsensitive = false) {
        return locate(QStringList{fieldName}, QList<Value>{value}, caseInsensitive);
    }

    // Fields.
    int fieldCount() const { return static_cast<int>(m_fields.size()); }
    Field& fieldAt(int i) { return *m_fields[static_cast<size_t>(i)]; }
    const Field& fieldAt(int i) const { return *m_fields[static_cast<size_t>(i)]; }
    Field* findField(const QString& name);
    Field& fieldByName(const QString& name);  // throws DatabaseError "Field 'X' not found"
    QStringList fieldNames() const;
    Value valueAt(int row, int field) const;  // row index among visible rows, 0-based

    // Editing the current record.
    void edit();
    void insert();  // new record before the current one
    void append();  // new record at the end
    void post();
    void cancel();
    void deleteRecord();

    // Events (assign a callable).
    std::function<void(DataSet&)> afterOpen;
    std::function<void(DataSet&)> afterClose;
    std::function<void(DataSet&)> afterInsert;
    std::function<void(DataSet&)> afterPost;
    std::function<void(DataSet&)> afterScroll;
    std::function<void(DataSet&)> beforePost;

    // Cached updates: posted changes stay local until applyUpdates().
    bool cachedUpdates() const { return m_cachedUpdates; }
    void setCachedUpdates(bool on) { m_cachedUpdates = on; }
    bool updatesPending() const;
    void cancelUpdates();  // drops every pending change
    void commitUpdates();  // marks pending changes as applied

    // For Field.
    Value currentValue(int field) const;
    Value currentOldValue(int field) const;
    void setCurrentValue(int field, const Value& v);

  signals:
    void dataChanged();  // rows, cursor or values changed (grids refresh)

  protected:
    // A row as edited: its values and the values as loaded or last applied.
    struct Row {
        QList<Value> values;
        QList<Value> original;
        RowStatus status = RowStatus::Unmodified;
    };

    // Used by subclasses to (re)load. The rows are the table's, shared and not copied.
    void setFields(const QList<QPair<QString, FieldType>>& fields, const QList<int>& sizes = {});
    void setRows(Table rows);
    void setInactive();
    void becomeActive();  // state Browse, cursor on the first row, fires afterOpen
    void clearFields();

    // Called by post(): a subclass without cached updates writes through here.
    virtual void writeRow(const Row& row, bool isNew) {}
    virtual void removeRow(const Row& row) {}

    // The stored rows (deleted ones included, by position), for writing back and for lists
    // that take rows out and put them in place.
    int storedCount() const { return static_cast<int>(m_rows.size()); }
    RowStatus storedStatus(int index) const;
    Row storedRow(int index) const;
    void takeStoredRow(int index);
    void putStoredRow(int index, const QList<Value>& values);
    int currentIndex() const { return m_cur; }  // index among the stored rows, -1 when none
    // A field that reads as the row's position from 1 whatever its stored value, for a list
    // that takes rows out and puts them in place (its ROWNUM column then needs no rewriting).
    void setPositionField(int field) { m_positionField = field; }

  private:
    int visibleCount() const;
    int visibleIndex(int rowIndex) const;
    int rowForVisible(int visible) const;
    void checkActive() const;
    void checkCurrent() const;
    void setCursor(int rowIndex);

    // A stored row: the table's row while unchanged (a row read, or one put in place), its own
    // copy once edited, inserted or marked deleted.
    struct Slot {
        qsizetype row = -1;  // below m_putFrom a row read, from there on a row put in place
        std::shared_ptr<Row> own;
    };
    Value storedValue(const Slot& s, int field) const;
    Value storedOriginal(const Slot& s, int field) const;
    static RowStatus statusOf(const Slot& s) {
        return s.own ? s.own->status : RowStatus::Unmodified;
    }
    Row rowOf(const Slot& s) const;
    Value tableValue(qsizetype row, int field) const;
    // The slot no longer reads its table row: the row is dropped, to be given back.
    void release(const Slot& s);
    // The rows still read from a chunk mostly dropped are put at the end, so that its memory
    // goes back.
    void moveOut(bool read, qsizetype chunk);

    std::vector<std::unique_ptr<Field>> m_fields;
    Table m_table;
    Table m_put;  // rows put in place, kept as compact as the rows read
    qsizetype m_putFrom = 0;
    std::vector<Slot> m_rows;
    bool m_mayHideRows = false;  // a row was marked deleted since the rows were loaded
    Row m_buffer;                // edit buffer while Edit/Insert
    int m_cur = -1;
    int m_positionField = -1;
    int m_insertAt = -1;
    State m_state = State::Inactive;
    bool m_eof = true;
    bool m_bof = true;
    bool m_cachedUpdates = false;
};

// In-memory dataset with declared fields.
class MemDataSet : public DataSet {
    Q_OBJECT
  public:
    explicit MemDataSet(QObject* parent = nullptr) : DataSet(parent) {}
    void addField(const QString& name, FieldType type, int size = 0);
    void createDataSet();  // empty, active
    void emptyDataSet();
    void close();

  private:
    QList<QPair<QString, FieldType>> m_decl;
    QList<int> m_sizes;
};

}  // namespace db
