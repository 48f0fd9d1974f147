#pragma once

#include <QDate>
#include <QDateTime>
#include <QObject>
#include <QSet>
#include <QString>
#include <QStringList>
#include <atomic>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <optional>
#include <thread>

#include "platform/devices/http_client.h"
#include "traceability/fmx_eco_trace.h"

namespace db {
class Database;
class MemDataSet;
}  // namespace db

namespace ecotrace {

// One weight update or cancellation handed over for the EcoTrace service, as a row of the
// backlog table KORVA_MAT.ECOTRACE_PENDENTE.
struct OutboxEntry {
    enum class Kind { Weight, Cancel };
    qint64 id = 0;
    Kind kind = Kind::Weight;
    qint64 company = 0;
    qint64 carcassId = 0;  // the carcass weighing row, for people reading the backlog
    QDate slaughterDate;
    qint64 sequence = 0;
    int half = 1;  // 1 for half A, 2 for half B
    QString lot;   // the traceability lot, "4711-3"
    // The lot's number as the operator reads it (NUMERO_LOTE), looked up when the entry is
    // claimed; empty when its slaughter record no longer points at the carcass row.
    QString lotNumber;
    double weight = 0;
    QString station;
    QString state;  // PENDENTE, ACEITO or RECUSADO (set aside: the service refused it)
    int attempts = 0;
    QDateTime created;
    QDateTime accepted;
    QString lastError;

    // "Lote 4711-3 - Banda 2 - Sequência 57": the integration log's identifier.
    QString label() const;
    // "Lote 2, sequência 57, banda B": the half as the station names it everywhere (with the
    // traceability lot, "Lote 4711-3", when the lot's number is not known).
    QString name() const;
};

// Fills an empty dataset with the one record the client reads a weight update or a
// cancellation from, as the window hands it over.
void fillMessageDataSet(db::MemDataSet& ds, const OutboxEntry& e);

// What the operator sees of the backlog.
struct OutboxCounts {
    int weights = 0;        // weight updates not yet accepted
    int cancellations = 0;  // cancellations not yet accepted
    int setAside = 0;       // refused by the service, waiting for a person
    QDateTime lastAccepted;
};

// The durable backlog on one connection. Entries are written inside the caller's transaction
// (the recording's or the reversal's), so exactly what the database keeps is sent. Order is
// kept per carcass half: an entry is claimed only when no older entry of its half is pending.
// A claim is a conditional update, so stations sharing a database never send one entry at
// the same time; a claim left by a station that died expires, or is released when that
// station starts again.
class Outbox {
  public:
    enum class Result { Accepted, Retry, SetAside };

    // worker: who claims, "STATION:pid:n"; claims of "STATION:" from another process are
    // released by releaseStale().
    Outbox(db::Database& db, QString worker);

    static const QString kTable;
    // Creates the table in a plant database made before it existed.
    static void ensureTable(db::Database& db);
    static QStringList createStatements();

    static qint64 enqueue(db::Database& db, const OutboxEntry& entry);
    // Entries not yet accepted (pending and set aside), oldest first.
    static QList<OutboxEntry> open(db::Database& db);
    static OutboxCounts counts(db::Database& db);

    // The oldest entry that may go now, claimed for this worker; entries in skip are passed by.
    std::optional<OutboxEntry> claim(const QSet<qint64>& skip = {});
    // Sends a claimed entry once (the client's attempts) and records the outcome.
    Result send(TFMXEcoTrace& client, OutboxEntry& entry);
    // The two halves of send(): the service's answer taken into the entry, nothing written;
    // then the outcome written (with the integration log rows of the send, when given), the
    // claim let go. record() changes nothing when the claim is no longer this worker's.
    Result deliver(TFMXEcoTrace& client, OutboxEntry& entry);
    void record(const OutboxEntry& entry, const QList<TRegistroLogIntegracao>& log = {});
    // record() and, in the same commit, the claim of the next entry that may go: a sender
    // draining a backlog writes once per entry instead of twice.
    std::optional<OutboxEntry> recordAndClaim(const OutboxEntry& entry,
                                              const QList<TRegistroLogIntegracao>& log);
    void release(const OutboxEntry& entry);
    void releaseStale();
    // Claims of this worker: left by a commit whose answer was lost with its session.
    void releaseOwn();

    // How long a claim holds when its holder vanished without releasing it.
    static constexpr int kClaimSeconds = 600;

  private:
    db::Database& m_db;
    QString m_worker;
};

// The sender's HTTP options unless told otherwise: no one waits on it, so a slow service is
// waited for 15 s (the window's own requests wait 1 s, and a service answering in 1.5 s had one
// weight processed again and again, never taken).
inline HttpClient::Options senderHttpOptions() {
    HttpClient::Options o;
    o.readTimeoutMs = 15000;
    return o;
}

// The sender: drains the backlog on its own thread, with its own database session and HTTP
// client, pausing longer after each failure (first pause, doubled up to the longest) while
// the service is down or answers wrongly. stop() ends it within a second; an entry in flight
// stays in the backlog and goes again later.
class OutboxSender : public QObject {
    Q_OBJECT
  public:
    struct Options {
        QStringList params;  // the host's connection parameters
        qint64 company = 0;
        QString station;
        std::function<void(db::Database&)> prepareSession;  // role, language, company
        int firstPauseMs = 5000;
        int longestPauseMs = 300000;
        int idleCheckMs = 5000;  // looks for entries of other stations this often
        HttpClient::Options http = senderHttpOptions();
    };
    struct Status {
        OutboxCounts counts;
        bool known = false;    // counts were read at least once
        bool failing = false;  // the last try did not get through
        QString lastFailure;   // its text, secrets masked (a database's in the operator's words)
        QDateTime nextTry;     // while paused
    };

    explicit OutboxSender(Options options, QObject* parent = nullptr);
    ~OutboxSender() override;

    void start();
    void stop();
    // Something was handed over: the sender looks now, unless it is pausing after a failure
    // (then the new entry waits for the end of the pause with the others). Whether it woke.
    bool wake();
    // Stops every sender of the process (the library being unloaded).
    static void stopAll();
    bool running() const { return m_thread.joinable(); }
    Status status() const;

  signals:
    // Emitted from the sender's thread; connections to a window are queued.
    void statusChanged();

  private:
    void run();
    void publish(const std::function<void(Status&)>& change);
    // Waits ms or until stopped; woken by wake() only when not `pausing` after a failure.
    void waitFor(int ms, bool pausing = false);

    Options m_options;
    std::thread m_thread;
    std::atomic<bool> m_stop{false};
    std::mutex m_mutex;
    std::condition_variable m_cv;
    bool m_woken = false;
    bool m_pausing = false;
    mutable std::mutex m_statusMutex;
    Status m_status;
};

}  // namespace ecotrace
