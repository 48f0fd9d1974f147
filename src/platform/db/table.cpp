#include "platform/db/table.h"

#include <array>
#include <bit>
#include <cstring>
#include <string>

namespace db {

namespace {

enum Kind : quint8 { Null, Integer, Real, DateTime, Text };

constexpr qint64 kMsPerDay = 86400000;

}  // namespace

struct Table::Data {
    int columns = 0;            // stored columns
    qsizetype cells = 0;        // cells added
    std::vector<quint64> bits;  // row-major
    std::vector<quint8> kinds;
    std::vector<QString> texts;
    int numbered = -1;              // the column that reads as the row number
    bool numberedInserted = false;  // ... inserted there, not stored

    qsizetype rows() const { return columns == 0 ? 0 : cells / columns; }
    int logicalColumns() const { return columns + (numbered >= 0 && numberedInserted ? 1 : 0); }
    void add(quint64 cellBits, quint8 kind) {
        bits.push_back(cellBits);
        kinds.push_back(kind);
        ++cells;
    }
    quint64 addText(QString text) {
        texts.push_back(std::move(text));
        return texts.size() - 1;
    }
};

namespace {

quint64 dateTimeBits(QDate date, QTime time) {
    return static_cast<quint64>(date.toJulianDay() * kMsPerDay +
                                (time.isValid() ? time.msecsSinceStartOfDay() : 0));
}

}  // namespace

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
    if (t.cells == 0) t.columns = columns;
}

void Table::reserve(qsizetype rows) {
    Data& t = data();
    t.bits.reserve(static_cast<size_t>(rows * t.columns));
    t.kinds.reserve(static_cast<size_t>(rows * t.columns));
}

void Table::addCell(quint64 bits, quint8 kind) {
    data().add(bits, kind);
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
    addCell(dateTimeBits(date, time), DateTime);
}

void Table::addText(const char* utf8, qsizetype size) {
    addText(QString::fromUtf8(utf8, size));
}

void Table::addText(const QString& text) {
    Data& t = data();
    t.add(t.addText(text), Text);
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

// Texts repeat down a column (a lot's rancher, a species, the half's letter): a text met again
// among the last few of its column takes the pooled string already made from it. Each text is
// known first by a fingerprint (its length, its first, middle and last bytes), so a text not
// among them costs a few comparisons of numbers. A column whose texts do not repeat stops
// looking.
struct Table::Builder::Repeats {
    static constexpr int kSize = 8;
    static constexpr int kTrial = 64;
    std::array<quint64, kSize> keys{};
    std::array<quint64, kSize> index{};
    std::array<std::string, kSize> bytes;  // assigned in place: no allocation once warm
    int count = 0;
    int next = 0;
    int hits = 0;
    int misses = 0;
    bool on = true;

    static quint64 fingerprint(const char* text, qsizetype size) {
        if (size == 0) return 0;
        const auto* u = reinterpret_cast<const unsigned char*>(text);
        return static_cast<quint64>(size) | static_cast<quint64>(u[0]) << 32 |
               static_cast<quint64>(u[size / 2]) << 40 | static_cast<quint64>(u[size - 1]) << 48;
    }
    const quint64* find(quint64 key, const char* text, qsizetype size) {
        for (int i = 0; i < count; ++i) {
            const auto k = static_cast<size_t>(i);
            if (keys[k] == key && bytes[k].size() == static_cast<size_t>(size) &&
                std::memcmp(bytes[k].data(), text, static_cast<size_t>(size)) == 0) {
                ++hits;
                return &index[k];
            }
        }
        return nullptr;
    }
    void add(quint64 key, const char* text, qsizetype size, quint64 at) {
        if (++misses == kTrial && hits < kTrial / 4) {
            on = false;  // mostly distinct texts: looking costs more than it saves
            bytes = {};
            return;
        }
        const auto k = static_cast<size_t>(next);
        keys[k] = key;
        bytes[k].assign(text, static_cast<size_t>(size));
        index[k] = at;
        next = (next + 1) % kSize;
        count = std::min(count + 1, kSize);
    }
};

Table::Builder::Builder(Table& table, int columns, qsizetype rows) {
    table.setColumnCount(columns);
    if (rows > 0) table.reserve(rows);
    m_data = &table.data();
    m_repeats.resize(static_cast<size_t>(m_data->columns));
}

Table::Builder::~Builder() = default;

void Table::Builder::addNull() {
    m_data->add(0, Null);
    if (++m_column >= m_data->columns) m_column = 0;
}

void Table::Builder::addInteger(qint64 v) {
    m_data->add(static_cast<quint64>(v), Integer);
    if (++m_column >= m_data->columns) m_column = 0;
}

void Table::Builder::addReal(double v) {
    m_data->add(std::bit_cast<quint64>(v), Real);
    if (++m_column >= m_data->columns) m_column = 0;
}

void Table::Builder::addDateTime(QDate date, QTime time) {
    if (!date.isValid()) return addNull();
    m_data->add(dateTimeBits(date, time), DateTime);
    if (++m_column >= m_data->columns) m_column = 0;
}

void Table::Builder::addText(const char* utf8, qsizetype size) {
    Data& t = *m_data;
    const auto column = static_cast<size_t>(m_column);
    if (++m_column >= t.columns) m_column = 0;
    Repeats* repeats =
        column < m_repeats.size() && m_repeats[column].on ? &m_repeats[column] : nullptr;
    if (!repeats) return t.add(t.addText(QString::fromUtf8(utf8, size)), Text);
    const quint64 key = Repeats::fingerprint(utf8, size);
    if (const quint64* seen = repeats->find(key, utf8, size)) return t.add(*seen, Text);
    const quint64 at = t.addText(QString::fromUtf8(utf8, size));
    repeats->add(key, utf8, size, at);
    t.add(at, Text);
}

void Table::Builder::finish() {
    Data& t = *m_data;
    // Room for an eighth more than came is kept; more is given back (a copy of the cells).
    if (t.bits.capacity() - t.bits.size() > t.bits.size() / 8) {
        t.bits.shrink_to_fit();
        t.kinds.shrink_to_fit();
    }
    if (t.texts.capacity() - t.texts.size() > t.texts.size() / 8) t.texts.shrink_to_fit();
    m_repeats.clear();
}

}  // namespace db
