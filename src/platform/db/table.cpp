#include "platform/db/table.h"

#include <algorithm>
#include <array>
#include <bit>
#include <bitset>
#include <cstring>
#include <string>

namespace db {

namespace {

enum Kind : quint8 { Null, Integer, Real, DateTime, Text };

constexpr qint64 kMsPerDay = 86400000;

// Rows added one at a time repeat texts down a column (a lot's rancher, a species): a text met
// again among the last few of its column takes the pooled string already made from it. A column
// whose texts do not repeat stops looking. (Results read from an engine have their own,
// Builder::Repeats, which compares the engine's bytes.)
struct RepeatedTexts {
    static constexpr int kSize = 8;
    static constexpr int kTrial = 64;
    std::array<quint64, kSize> entries{};  // indexes into the chunk's texts
    int count = 0;
    int next = 0;
    int hits = 0;
    int misses = 0;
    bool on = true;

    const quint64* find(const std::vector<QString>& pool, const QString& text) {
        if (!on) return nullptr;
        for (int i = 0; i < count; ++i) {
            const quint64& e = entries[static_cast<size_t>(i)];
            if (pool[static_cast<size_t>(e)] == text) {
                ++hits;
                return &e;
            }
        }
        return nullptr;
    }
    void add(quint64 index) {
        if (!on) return;
        if (++misses == kTrial && hits < kTrial / 4) {
            on = false;  // mostly distinct texts: looking costs more than it saves
            count = 0;
            return;
        }
        entries[static_cast<size_t>(next)] = index;
        next = (next + 1) % kSize;
        count = std::min(count + 1, kSize);
    }
    // A new chunk has its own pool: what was seen refers to the last one.
    void restart() {
        count = 0;
        next = 0;
    }
    // Texts from `size` on were taken off the pool.
    void forgetFrom(size_t size) {
        int kept = 0;
        for (int i = 0; i < count; ++i)
            if (entries[static_cast<size_t>(i)] < size)
                entries[static_cast<size_t>(kept++)] = entries[static_cast<size_t>(i)];
        count = kept;
        next = kept % kSize;
    }
};

}  // namespace

// Rows are kept in chunks of kChunkRows, each with its own cells and texts: a table grows
// without copying what it holds, copies share the chunks (a copy written to copies one chunk),
// and a chunk whose rows are all dropped is given back.
struct Table::Chunk {
    std::vector<quint64> bits;  // row-major
    std::vector<quint8> kinds;
    std::vector<QString> texts;
};

struct Table::Data {
    int columns = 0;                               // stored columns
    qsizetype cells = 0;                           // cells added
    std::vector<std::shared_ptr<Chunk>> chunks;    // null once all its rows are dropped
    std::vector<std::bitset<kChunkRows>> dropped;  // rows dropped, by chunk
    std::vector<RepeatedTexts> repeated;           // while building, by stored column
    qsizetype lastRowTexts = -1;    // texts in the last chunk before the last row was added
    int numbered = -1;              // the column that reads as the row number
    bool numberedInserted = false;  // ... inserted there, not stored

    qsizetype rows() const { return columns == 0 ? 0 : cells / columns; }
    int logicalColumns() const { return columns + (numbered >= 0 && numberedInserted ? 1 : 0); }
    // The repeated texts of the column the next cell goes to.
    RepeatedTexts* repeatedHere() {
        const size_t column = columns ? static_cast<size_t>(cells % columns) : 0;
        return column < repeated.size() ? &repeated[column] : nullptr;
    }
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
    const Chunk* chunk = d->chunks[static_cast<size_t>(row / kChunkRows)].get();
    if (!chunk) return Value();
    const int stored =
        d->numberedInserted && d->numbered >= 0 && column > d->numbered ? column - 1 : column;
    const size_t at = static_cast<size_t>((row % kChunkRows) * d->columns + stored);
    const quint64 bits = chunk->bits[at];
    switch (chunk->kinds[at]) {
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
            return Value(chunk->texts[static_cast<size_t>(bits)]);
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
    t.chunks.reserve(static_cast<size_t>(rows / kChunkRows + 1));
    if (t.cells == 0 && t.chunks.empty()) {
        Chunk& c = *t.chunks.emplace_back(std::make_shared<Chunk>());
        t.dropped.emplace_back();
        const auto cells = static_cast<size_t>(std::min(rows, kChunkRows) * t.columns);
        c.bits.reserve(cells);
        c.kinds.reserve(cells);
    }
}

// The chunk the next cell goes to, made when the last one is full and copied when shared.
Table::Chunk& Table::chunkForAdding(Data& t) {
    const int columns = std::max(t.columns, 1);
    const size_t at = static_cast<size_t>(t.cells / columns / kChunkRows);
    if (t.cells % columns == 0) t.lastRowTexts = -1;
    if (at == t.chunks.size()) {
        Chunk& c = *t.chunks.emplace_back(std::make_shared<Chunk>());
        t.dropped.emplace_back();
        if (at > 0) {
            c.bits.reserve(static_cast<size_t>(kChunkRows * columns));
            c.kinds.reserve(static_cast<size_t>(kChunkRows * columns));
        }
        for (RepeatedTexts& r : t.repeated) r.restart();  // their indexes are the last chunk's
    } else if (!t.chunks[at]) {
        // Added to after all its rows were dropped: they read as null.
        auto c = std::make_shared<Chunk>();
        const auto cells =
            static_cast<size_t>(t.cells - static_cast<qsizetype>(at) * kChunkRows * columns);
        c->bits.assign(cells, 0);
        c->kinds.assign(cells, Null);
        t.chunks[at] = std::move(c);
        for (RepeatedTexts& r : t.repeated) r.restart();
    } else if (t.chunks[at].use_count() > 1) {
        t.chunks[at] = std::make_shared<Chunk>(*t.chunks[at]);
    }
    Chunk& c = *t.chunks[at];
    if (t.cells % columns == 0) t.lastRowTexts = static_cast<qsizetype>(c.texts.size());
    return c;
}

void Table::addCell(Chunk& c, quint64 bits, quint8 kind) {
    c.bits.push_back(bits);
    c.kinds.push_back(kind);
    ++d->cells;
}

void Table::addNull() {
    Data& t = data();
    addCell(chunkForAdding(t), 0, Null);
}

void Table::addInteger(qint64 v) {
    Data& t = data();
    addCell(chunkForAdding(t), static_cast<quint64>(v), Integer);
}

void Table::addReal(double v) {
    Data& t = data();
    addCell(chunkForAdding(t), std::bit_cast<quint64>(v), Real);
}

void Table::addDateTime(QDate date, QTime time) {
    if (!date.isValid()) return addNull();
    Data& t = data();
    addCell(chunkForAdding(t),
            static_cast<quint64>(date.toJulianDay() * kMsPerDay +
                                 (time.isValid() ? time.msecsSinceStartOfDay() : 0)),
            DateTime);
}

void Table::addText(const QString& text) {
    Data& t = data();
    Chunk& c = chunkForAdding(t);
    RepeatedTexts* repeated = t.repeatedHere();
    if (repeated)
        if (const quint64* seen = repeated->find(c.texts, text)) return addCell(c, *seen, Text);
    const quint64 index = c.texts.size();
    c.texts.push_back(text);
    if (repeated) repeated->add(index);
    addCell(c, index, Text);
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

bool Table::isDropped(qsizetype row) const {
    if (!d || row < 0 || row >= d->rows()) return true;
    const size_t at = static_cast<size_t>(row / kChunkRows);
    return !d->chunks[at] || d->dropped[at].test(static_cast<size_t>(row % kChunkRows));
}

qsizetype Table::droppedNear(qsizetype row) const {
    if (!d || row < 0 || row >= d->rows()) return 0;
    const size_t at = static_cast<size_t>(row / kChunkRows);
    if (at + 1 == d->chunks.size() || !d->chunks[at]) return 0;
    return static_cast<qsizetype>(d->dropped[at].count());
}

void Table::dropRow(qsizetype row) {
    if (isDropped(row)) return;
    Data& t = data();
    const size_t at = static_cast<size_t>(row / kChunkRows);
    if (row == t.rows() - 1 && t.lastRowTexts >= 0 && t.chunks[at].use_count() == 1) {
        // The row added last is taken off, its cells and its own texts with it.
        Chunk& c = *t.chunks[at];
        c.bits.resize(c.bits.size() - static_cast<size_t>(t.columns));
        c.kinds.resize(c.kinds.size() - static_cast<size_t>(t.columns));
        c.texts.resize(static_cast<size_t>(t.lastRowTexts));
        t.cells -= t.columns;
        t.lastRowTexts = -1;
        for (RepeatedTexts& r : t.repeated) r.forgetFrom(c.texts.size());
        if (c.bits.empty()) {
            t.chunks.pop_back();
            t.dropped.pop_back();
        }
        return;
    }
    std::bitset<kChunkRows>& dropped = t.dropped[at];
    dropped.set(static_cast<size_t>(row % kChunkRows));
    if (static_cast<qsizetype>(dropped.count()) ==
        std::min(kChunkRows, t.rows() - static_cast<qsizetype>(at) * kChunkRows))
        t.chunks[at].reset();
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
    // A new chunk has its own pool: what was seen refers to the last one.
    void restart() {
        count = 0;
        next = 0;
    }
};

Table::Builder::Builder(Table& table, int columns, qsizetype rows) {
    table.setColumnCount(columns);
    if (rows > 0) table.reserve(rows);
    m_data = &table.data();
    m_repeats.resize(static_cast<size_t>(m_data->columns));
}

Table::Builder::~Builder() = default;

Table::Chunk& Table::Builder::chunk() {
    if (m_column == 0 || !m_chunk) {
        Chunk* c = &Table::chunkForAdding(*m_data);
        if (c != m_chunk)
            for (Repeats& r : m_repeats) r.restart();
        m_chunk = c;
    }
    return *m_chunk;
}

void Table::Builder::add(quint64 bits, quint8 kind) {
    m_chunk->bits.push_back(bits);
    m_chunk->kinds.push_back(kind);
    ++m_data->cells;
    if (++m_column >= m_data->columns) m_column = 0;
}

void Table::Builder::addNull() {
    chunk();
    add(0, Null);
}

void Table::Builder::addInteger(qint64 v) {
    chunk();
    add(static_cast<quint64>(v), Integer);
}

void Table::Builder::addReal(double v) {
    chunk();
    add(std::bit_cast<quint64>(v), Real);
}

void Table::Builder::addDateTime(QDate date, QTime time) {
    if (!date.isValid()) return addNull();
    chunk();
    add(static_cast<quint64>(date.toJulianDay() * kMsPerDay +
                             (time.isValid() ? time.msecsSinceStartOfDay() : 0)),
        DateTime);
}

void Table::Builder::addText(const char* utf8, qsizetype size) {
    const auto column = static_cast<size_t>(m_column);
    Chunk& c = chunk();
    Repeats* repeats =
        column < m_repeats.size() && m_repeats[column].on ? &m_repeats[column] : nullptr;
    if (!repeats) {
        c.texts.push_back(QString::fromUtf8(utf8, size));
        return add(c.texts.size() - 1, Text);
    }
    const quint64 key = Repeats::fingerprint(utf8, size);
    if (const quint64* seen = repeats->find(key, utf8, size)) return add(*seen, Text);
    const quint64 at = c.texts.size();
    c.texts.push_back(QString::fromUtf8(utf8, size));
    repeats->add(key, utf8, size, at);
    add(at, Text);
}

void Table::Builder::finish() {
    // Room for an eighth more than came is kept in the last chunk; more is given back.
    if (!m_data->chunks.empty() && m_data->chunks.back()) {
        Chunk& c = *m_data->chunks.back();
        if (c.bits.capacity() - c.bits.size() > c.bits.size() / 8) {
            c.bits.shrink_to_fit();
            c.kinds.shrink_to_fit();
        }
        if (c.texts.capacity() - c.texts.size() > c.texts.size() / 8) c.texts.shrink_to_fit();
    }
    m_repeats.clear();
}

}  // namespace db
