#pragma once

#include <QByteArray>
#include <QSet>

namespace db {
class Backend;
class Database;
}  // namespace db

// One reader's position in the plant database's change log (KORVA_PEC.MUDANCA_DIA) and what
// the log names since then: slaughter records, lots whose carcass rows changed, or a change
// that may touch anything. Each list or total that reads the day keeps its own reader.
class ChangeLogReader {
  public:
    struct Changes {
        QSet<qint64> registros;  // slaughter records
        QSet<qint64> lotes;      // lots whose carcass weighing rows changed
        bool tudo = false;       // a referenced table changed, or too many rows to name
        bool any() const { return tudo || !registros.isEmpty() || !lotes.isEmpty(); }
    };

    explicit ChangeLogReader(db::Database& database) : m_database(database) {}

    // Whether the database keeps the log, and whether its rows name lots (logs made before
    // lots were named leave totals to be read in full).
    bool available();
    bool namesLots();
    // Takes the current end of the log as this reader's position: what changes from here on
    // is named by the next since().
    void mark();
    // What the log names after the position, which moves to the log's end. More than kLinhas
    // rows (a recording writes a few) is reported as tudo.
    static constexpr int kLinhas = 1000;
    Changes since();

  private:
    db::Backend& backend() const;
    void ask();

    db::Database& m_database;
    int m_log = -1;         // -1 not yet asked, 0 no log, 1 log
    bool m_lotes = false;   // the log has the lot column
    qint64 m_ultimo = 0;    // SQLite: the last change read
    QByteArray m_instante;  // PostgreSQL: the snapshot of the last reading
};
