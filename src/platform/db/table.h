#pragma once

#include <QDate>
#include <QList>
#include <QString>
#include <QTime>
#include <iterator>
#include <memory>
#include <vector>

#include "platform/db/value.h"

namespace db {

// The rows of a result, compact: nine bytes a cell (the value's bits and its kind), texts held
// once in a pool (a text repeated down a column is one string), dates as a day and a time of
// day. Values are made when asked for, so reading a result allocates nothing per cell and a
// date costs no time-zone lookup until it is shown. Copies share the rows (a list kept for
// reuse and the dataset reading it hold one table).
//
// Read as a list of rows: rows[i][j], rows.value(i).value(j), for (const auto& row : rows).
// Built a row at a time, cells left to right (add...). A list that takes rows out drops them
// (dropRow): the memory of a chunk of rows is given back once all its rows are dropped, and
// the row added last is taken off at once.
class Table {
  public:
    class Row;
    class const_iterator;
    class Builder;
    static constexpr qsizetype kChunkRows = 256;

    Table() = default;

    int columnCount() const;
    qsizetype size() const;
    qsizetype count() const { return size(); }
    bool isEmpty() const { return size() == 0; }

    Value cell(qsizetype row, int column) const;
    QList<Value> rowValues(qsizetype row) const;

    Row operator[](qsizetype row) const;
    Row at(qsizetype row) const;
    Row value(qsizetype row) const;  // an empty row when out of range
    Row first() const;
    Row last() const;
    const_iterator begin() const;
    const_iterator end() const;

    bool operator==(const Table& other) const;

    // Building (a result read from an engine is built through a Builder). The number of
    // columns is set while the table is empty.
    void setColumnCount(int columns);
    void reserve(qsizetype rows);
    void addNull();
    void addInteger(qint64 v);
    void addReal(double v);
    void addDateTime(QDate date, QTime time);
    void addText(const QString& text);
    void add(const Value& v);
    void append(const QList<Value>& row);  // sets the column count on the first row
    // Column `column` reads as the row's number from 1: a column inserted there, or the one
    // there replaced.
    void numberRows(int column, bool insert);

    // A row no longer read: its place stays (the rows keep their numbers), its memory goes
    // with its chunk's. A dropped row is not read again.
    void dropRow(qsizetype row);
    bool isDropped(qsizetype row) const;
    // Rows dropped in the chunk that holds `row` while some are not; 0 for the last chunk,
    // still being added to. A list moves what is left out of a chunk mostly dropped.
    qsizetype droppedNear(qsizetype row) const;

  private:
    struct Chunk;
    struct Data;
    Data& data();  // detached, made when missing
    static Chunk& chunkForAdding(Data& t);
    void addCell(Chunk& chunk, quint64 bits, quint8 kind);
    std::shared_ptr<Data> d;
};

// Fills an empty table with an engine's result, a cell at a time, left to right and row after
// row, at the least cost a cell: the chunk a row goes to is found once a row, not for each
// cell, and a text met again among the last few of its column takes the string already made
// from it. The table is not read or copied until the builder is done (finish(), or its end).
class Table::Builder {
  public:
    // `rows`: the number of rows expected, where known (room is made for them at once).
    Builder(Table& table, int columns, qsizetype rows = 0);
    ~Builder();
    Builder(const Builder&) = delete;
    Builder& operator=(const Builder&) = delete;

    void addNull();
    void addInteger(qint64 v);
    void addReal(double v);
    void addDateTime(QDate date, QTime time);
    void addText(const char* utf8, qsizetype size);
    // Gives back the room made for rows that did not come.
    void finish();

  private:
    struct Repeats;
    Chunk& chunk();  // of the next cell
    void add(quint64 bits, quint8 kind);
    Data* m_data;
    Chunk* m_chunk = nullptr;        // of the row being added
    int m_column = 0;                // of the next cell
    std::vector<Repeats> m_repeats;  // by column
};

// One row of a table: values by column, made when asked for.
class Table::Row {
  public:
    Row() = default;
    Row(const Table& t, qsizetype row) : m_table(t), m_row(row) {}
    int size() const { return m_row < 0 ? 0 : m_table.columnCount(); }
    int count() const { return size(); }
    bool isEmpty() const { return size() == 0; }
    Value value(int column) const;  // null out of range
    Value at(int column) const { return value(column); }
    Value operator[](int column) const { return value(column); }
    Value first() const { return value(0); }
    Value last() const { return value(size() - 1); }
    QList<Value> toList() const;
    operator QList<Value>() const { return toList(); }  // NOLINT: reads as the row list it was
    friend bool operator==(const Row& a, const QList<Value>& b) { return a.toList() == b; }

  private:
    Table m_table;
    qsizetype m_row = -1;
};

class Table::const_iterator {
  public:
    using iterator_category = std::forward_iterator_tag;
    using value_type = Row;
    using difference_type = qsizetype;
    using pointer = void;
    using reference = Row;
    const_iterator(const Table* t, qsizetype row) : m_table(t), m_row(row) {}
    Row operator*() const { return Row(*m_table, m_row); }
    const_iterator& operator++() {
        ++m_row;
        return *this;
    }
    bool operator==(const const_iterator& o) const { return m_row == o.m_row; }
    bool operator!=(const const_iterator& o) const { return m_row != o.m_row; }

  private:
    const Table* m_table;
    qsizetype m_row;
};

inline Table::const_iterator Table::begin() const {
    return const_iterator(this, 0);
}
inline Table::const_iterator Table::end() const {
    return const_iterator(this, size());
}

}  // namespace db
