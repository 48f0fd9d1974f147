#include "platform/db/table.h"

#include <array>
#include <bit>
#include <cstring>

namespace db {

namespace {

enum Kind : quint8 { Null, Integer, Real, DateTime, Text };

constexpr qint64 kMsPerDay = 86400000;

// Texts repeat down a column (a lot's rancher, a species, the half's letter): a text met again
// among the last few of its column takes the pooled string already made from it. A column
// whose texts do not repeat stops looking.
struct RepeatedTexts {
    static constexpr int kSize = 8;
    static constexpr int kTrial = 64;
    struct Entry {
        QByteArray bytes;
        quint64 index = 0;
    };
    std::array<Entry, kSize> entries;
    int count = 0;
    int next = 0;
    int hits = 0;
    int misses = 0;
    bool on = true;

    const quint64* find(const char* text, qsizetype size) {
        if (!on) return nullptr;
        for (int i = 0; i < count; ++i) {
            const Entry& e = entries[static_cast<size_t>(i)];
            if (e.bytes.size() == size && std::memcmp(e.bytes.constData(), text, size) == 0) {
                ++hits;
                return &e.index;
            }
        }
        return nullptr;
    }
    void add(const char* text, qsizetype size, quint64 index) {
        if (!on) return;
        if (++misses == kTrial && hits < kTrial / 4) {
            on = false;  // mostly distinct texts: looking costs more than it saves
            entries = {};
            return;
        }
        Entry& e = entries[static_cast<size_t>(next)];
        e.bytes = QByteArray(text, size);
        e.index = index;
        next = (next + 1) % kSize;
        count = std::min(count + 1, kSize);
    }
};

}  // namespace

struct Table::Data {
    int columns = 0;            // stored columns
    qsizetype cells = 0;        // cells added
    std::vector<quint64> bits;  // row-major
    std::vector<quint8> kinds;
    std::vector<QString> texts;
    std::vector<RepeatedTexts> repeated;  // while building, by stored column
    int numbered = -1;                    // the column that reads as the row number
    bool numberedInserted = false;        // ... inserted there, not stored

    qsizetype rows() const { return columns == 0 ? 0 : cells / columns; }
    int logicalColumns() const { return columns + (numbered >= 0 && numberedInserted ? 1 : 0); }
};

Table::Data& Table::data() {
    if (!d)
        d = std::make_shared<Data>();
    else if (d.use_count() > 1)
        d = std::make_shared<Data>(*d);
    return *d;
}

int Table::columnCount() const {
    return d ? d->logicalColumns() : 0;
}

qsizetype Table::size() const {
    return d ? d->rows() : 0;
}

Value Table::cell(qsizetype row, int column) const {
    if (!d || row < 0 || row >= d->rows() || column < 0 || column >= d->logicalColumns())
        return Value();
    if (column == d->numbered) return Value(static_cast<qint64>(row + 1));
    const int stored =
        d->numberedInserted && d->numbered >= 0 && column > d->numbered ? column - 1 : column;
    const size_t at = static_cast<size_t>(row * d->columns + stored);
    const quint64 bits = d->bits[at];
    switch (d->kinds[at]) {
        case Integer:
            return Value(static_cast<qint64>(bits));
        case Real:
            return Value(std::bit_cast<double>(bits));
        case DateTime: {
            const qint64 v = static_cast<qint64>(bits);
            const qint64 day = v >= 0 ? v / kMsPerDay : -((-v + kMsPerDay - 1) / kMsPerDay);
            return Value(localDateTime(
                QDate::fromJulianDay(day),
                QTime::fromMSecsSinceStartOfDay(static_cast<int>(v - day * kMsPerDay))));
        }
        case Text:
            return Value(d->texts[static_cast<size_t>(bits)]);
        default:
            return Value();
    }
}

QList<Value> Table::rowValues(qsizetype row) const {
    QList<Value> out;
    if (row < 0 || row >= size()) return out;
    const int n = columnCount();
    out.reserve(n);
    for (int c = 0; c < n; ++c) out.append(cell(row, c));
    return out;
}

Table::Row Table::operator[](qsizetype row) const {
    return Row(*this, row);
}
Table::Row Table::at(qsizetype row) const {
    return Row(*this, row);
}
Table::Row Table::value(qsizetype row) const {
    return row >= 0 && row < size() ? Row(*this, row) : Row();
}
Table::Row Table::first() const {
    return Row(*this, 0);
}
Table::Row Table::last() const {
    return Row(*this, size() - 1);
}

bool Table::operator==(const Table& other) const {
    if (size() != other.size() || (size() > 0 && columnCount() != other.columnCount()))
        return false;
    for (qsizetype r = 0; r < size(); ++r)
        if (rowValues(r) != other.rowValues(r)) return false;
    return true;
}

void Table::setColumnCount(int columns) {
    Data& t = data();
    if (t.cells == 0) {
        t.columns = columns;
        t.repeated.assign(static_cast<size_t>(columns), RepeatedTexts{});
    }
}

void Table::reserve(qsizetype rows) {
    Data& t = data();
    t.bits.reserve(static_cast<size_t>(rows * t.columns));
    t.kinds.reserve(static_cast<size_t>(rows * t.columns));
}

void Table::addCell(quint64 bits, quint8 kind) {
    Data& t = data();
    t.bits.push_back(bits);
    t.kinds.push_back(kind);
    ++t.cells;
}

void Table::addNull() {
    addCell(0, Null);
}

void Table::addInteger(qint64 v) {
    addCell(static_cast<quint64>(v), Integer);
}

void Table::addReal(double v) {
    addCell(std::bit_cast<quint64>(v), Real);
}

void Table::addDateTime(QDate date, QTime time) {
    if (!date.isValid()) return addNull();
    addCell(static_cast<quint64>(date.toJulianDay() * kMsPerDay +
                                 (time.isValid() ? time.msecsSinceStartOfDay() : 0)),
            DateTime);
}

void Table::addText(const char* utf8, qsizetype size) {
    Data& t = data();
    const size_t column = t.columns ? static_cast<size_t>(t.cells % t.columns) : 0;
    RepeatedTexts* repeated = column < t.repeated.size() ? &t.repeated[column] : nullptr;
    if (repeated)
        if (const quint64* seen = repeated->find(utf8, size)) return addCell(*seen, Text);
    const quint64 index = t.texts.size();
    t.texts.push_back(QString::fromUtf8(utf8, size));
    if (repeated) repeated->add(utf8, size, index);
    addCell(index, Text);
}

void Table::addText(const QString& text) {
    Data& t = data();
    const quint64 index = t.texts.size();
    t.texts.push_back(text);
    addCell(index, Text);
}

void Table::add(const Value& value) {
    const Value v = normalise(value);
    if (v.isNull()) return addNull();
    switch (typeOf(v)) {
        case FieldType::Integer:
            return addInteger(v.toLongLong());
        case FieldType::Float:
            return addReal(v.toDouble());
        case FieldType::DateTime: {
            const QDateTime dt = v.toDateTime();
            return addDateTime(dt.date(), dt.time());
        }
        default:
            return addText(valueToString(v));
    }
}

void Table::append(const QList<Value>& row) {
    if (!d || d->cells == 0) setColumnCount(static_cast<int>(row.size()));
    for (int c = 0; c < d->columns; ++c) add(row.value(c));
}

void Table::numberRows(int column, bool insert) {
    Data& t = data();
    t.numbered = column;
    t.numberedInserted = insert;
}

Value Table::Row::value(int column) const {
    return m_row < 0 ? Value() : m_table.cell(m_row, column);
}

QList<Value> Table::Row::toList() const {
    return m_row < 0 ? QList<Value>() : m_table.rowValues(m_row);
}

}  // namespace db
