#pragma once

#include <QDate>
#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>
#include <optional>

#include "audit/station_key.h"
#include "platform/db/backend.h"

namespace db {
class Database;
}

namespace audit {

// One entry of the weighing journal (KORVA_PEC.DIARIO_PESAGEM): a recorded half, a reversal or
// a change of a legally relevant parameter, chained to the previous entry of its stream by a
// SHA-256 hash. A stream is a station's name (one chain per station, so stations never wait on
// each other) or "parameters".
struct JournalEntry {
    enum class Kind { Recording, Reversal, Parameter };
    Kind kind = Kind::Recording;
    QString stream;  // the station (or kParameters)
    QString terminal;
    QDateTime time;  // whole seconds
    QDate slaughterDay;
    qint64 lotId = 0;
    qint64 lotNumber = 0;
    qint64 sequence = 0;
    int half = 0;  // 1 = A, 2 = B
    qint64 carcassId = 0;
    double gross = 0;  // the scale's weight
    double tare = 0;
    double net = 0;  // the weight recorded (or reversed)
    double factor = 0;
    QStringList frames;  // the scale text of the stable reading; an event's text
    qint64 eventId = 0;  // a parameter event's KORVA_PEC.EVENTO_PARAMETRO row
    QString software;    // SoftwareId::stored(); the running code's when empty
    // Set by append().
    qint64 number = 0;
    QString previousHash;
    QString hash;

    static QString kindCode(Kind k);  // "P", "E", "M"
    // The hash of this entry's content after previous (64 hex digits).
    QString computeHash(const QString& previous) const;
};

// A seal: a stream's head signed with a station's Ed25519 key.
struct JournalSeal {
    QString stream;
    qint64 number = 0;  // the head entry sealed
    QString hash;
    QDateTime time;
    QByteArray publicKey;
    QByteArray signature;
    QString software;
    QByteArray message() const;  // what is signed
};

// A change of a legally relevant parameter, as the triggers logged it.
struct ParameterEvent {
    qint64 id = 0;
    QString table, key, column, oldValue, newValue, user, terminal;
    QDateTime time;
    bool sealed = false;  // linked into the journal's "parameters" stream
    // "2026-03-02 10:15:00 KORVA_PEC.TARA_GRUPO_ESPECIE 1 TARA: "12.5" -> "14" by U at T"
    QString text() const;
    // As its journal entry keeps it.
    QString journalText() const;
};

class WeighingJournal {
  public:
    static const QString kParameters;  // the parameter changes' stream
    static const QString kGenesis;     // what a chain's first entry follows
    static const QString kTable, kSealTable, kEventTable;

    // Creates the journal, its seals and the parameter event log with its triggers in a plant
    // database made before them (one transaction); nothing when they exist.
    static void ensureTables(db::Database& db);

    // Adds the entry at the head of its stream. Meant to run inside the transaction of the
    // recording or reversal it describes: they land together or not at all. Fills number,
    // previousHash, hash (and software when empty).
    static void append(db::Database& db, JournalEntry& entry);
    // Seals the stream's head with key (nothing when the head is sealed already or the stream is
    // empty). True when a seal was written.
    static bool seal(db::Database& db, const QString& stream, const StationKey& key);
    // Links the parameter events not yet in the journal into the "parameters" stream and seals
    // it, in a transaction of its own; another station doing the same at once is no error.
    // Returns the number of events linked.
    static int chainParameterEvents(db::Database& db, const StationKey& key);
    // The number of parameter events recorded (the station's event counter).
    static qint64 eventCount(db::Database& db);
    // Parameter events in the order they happened: those of `day` and those after event
    // `after`; every event when day is null and after is negative.
    static QList<ParameterEvent> events(db::Database& db, const QDate& day = QDate(),
                                        qint64 after = -1);
    // The entries WHERE condition (with its values) holds, in no set order; one by position.
    static QList<JournalEntry> entries(db::Database& db, const QString& condition,
                                       const db::NamedValues& values);
    static std::optional<JournalEntry> read(db::Database& db, const QString& stream, qint64 number);
    // Whether the journal's tables are in the database.
    static bool exists(db::Database& db);
};

// What a station does with the journal: each recording and reversal appended, a seal every
// `sealEvery` entries and at the end of each weighing run. The key is read (or created) once;
// without one the journal is still written and its seals are left out.
class StationJournal {
  public:
    StationJournal(QString station, QString terminal, int sealEvery);

    const QString& station() const { return m_station; }
    const QString& terminal() const { return m_terminal; }
    bool sealing() const { return m_key.valid(); }

    // Inside the caller's transaction; fills station and terminal when empty.
    void record(db::Database& db, JournalEntry& entry);
    // The parameter events no station linked yet, linked and sealed (at the station's start).
    void linkParameterEvents(db::Database& db);
    // The end of a weighing run: parameter events linked, the head sealed.
    void endRun(db::Database& db);
    // Entries written since the last seal.
    bool unsealed() const { return m_unsealed > 0; }

    // audit/seal_every (PESAGEM_SEAL_EVERY): entries between seals, 100 by default.
    static int sealEverySetting();

  private:
    QString m_station;
    QString m_terminal;
    int m_sealEvery;
    int m_unsealed = 0;
    StationKey m_key;
};

}  // namespace audit
