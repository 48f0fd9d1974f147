#pragma once

#include <QDateTime>
#include <QObject>
#include <QPointer>
#include <QTimer>
#include <exception>
#include <functional>
#include <optional>

#include "platform/db/value.h"

class StationStatus;

namespace db {
class Database;
}

// The weighing window's view of the plant database going away and coming back. While the
// database cannot be reached it says so once, on the status strip, instead of one error dialog
// per scale frame or timer tick; it keeps count of the stable weights that could not be
// recorded (each one logged with its weight and time); it tries to reconnect on the database
// layer's growing pause and, once the database answers, settles a recording whose commit was cut
// off by reading the half back, then lets the window take weights again. At most one dialog per
// outage: at its end, and only when a weight was lost.
class DatabaseWatch : public QObject {
    Q_OBJECT
  public:
    // A recording on its way to the database: what is needed to read it back.
    struct Recording {
        db::Value idCarcaca;
        db::Value idRegistro;
        bool bandaB = false;
        double peso = 0;
        QDateTime quando;
        QString lote;  // NUMERO_LOTE and SEQUENCIA_ABATE: how the half is named
        qint64 sequencia = 0;
        // "Lote 2, sequência 30, banda A: 124,5 kg".
        QString nome() const;
    };

    struct Hooks {
        std::function<void()> paused;   // the database is gone: stop working with it
        std::function<void()> resumed;  // it is back: read the lists again, take weights again
        // A cut-off recording settled: it is in the database (true) or it is not.
        std::function<void(const Recording&, bool gravado)> settled;
    };

    DatabaseWatch(db::Database& database, StationStatus* status, Hooks hooks,
                  QObject* parent = nullptr);

    bool unavailable() const { return m_outage; }

    // An error reached one of the window's handlers. A lost connection is this class's to handle
    // (true): the outage starts, the weight being taken is counted as not recorded, and a
    // recording whose commit was cut off is read back once the database answers. Other errors
    // go their usual way (false).
    bool handle(const std::exception& e);

    // A stable weight is being taken (from the moment it is accepted until the recording ends);
    // the recording's transaction, from just before it until it committed.
    void weighing(double peso);
    void recording(const Recording& r) { m_inFlight = r; }
    void recorded();
    void weighingDone();

    // A stable weight that arrived while the database was unreachable: not recorded.
    void weightNotRecorded(double peso);

    int weightsNotRecorded() const { return m_missed; }
    int recordingsLost() const { return m_lost; }
    int recordingsSettledAsRecorded() const { return m_settledRecorded; }

  private:
    void startOutage(const QString& reason);
    void tryAgain();
    void endOutage();
    void settle();
    void showStatus();

    QPointer<db::Database> m_db;
    QPointer<StationStatus> m_status;
    Hooks m_hooks;
    QTimer m_retry;
    bool m_outage = false;
    QDateTime m_since;
    std::optional<double> m_weight;
    std::optional<Recording> m_inFlight;
    std::optional<Recording> m_inDoubt;
    int m_missed = 0;  // whole life of the window
    int m_lost = 0;    // whole life of the window
    int m_settledRecorded = 0;
    int m_missedNow = 0;  // this outage
    int m_lostNow = 0;    // this outage
};
