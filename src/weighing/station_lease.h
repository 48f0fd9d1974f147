#pragma once

#include <QDateTime>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QTimer>

namespace db {
class Database;
}

// One live station per terminal name. Two stations started with one name read the same scale
// and each recorded every half onto a different queue half; the name is therefore leased, in a
// row of an addition table beside the plant's: taken when weighing starts, renewed while the
// station lives, given back when it stops. A station that died leaves a lease that expires, or
// that a station on the same machine takes over at once once the holder's process is gone.
class StationLease : public QObject {
    Q_OBJECT
  public:
    StationLease(db::Database& database, QString terminal, QObject* parent = nullptr);
    ~StationLease() override;  // gives the lease back

    static const QString kTable;
    static QStringList createStatements();
    // Creates the table in a plant database made before it existed.
    static void ensureTable(db::Database& database);

    // Takes the terminal name for this station and keeps it renewed. False when a live station
    // holds it: refusal() then says so, for the operator and the log.
    bool acquire();
    bool held() const { return m_held; }
    QString refusal() const { return m_refusal; }
    void release();
    // Renews the lease now (its timer does so every kRenewSeconds). False when it is no longer
    // this station's: lost() was emitted. A database that cannot be reached changes nothing: the
    // lease is renewed on the next tick.
    bool renew();

    // A lease not renewed for this long belongs to a station that is gone.
    static constexpr int kValidSeconds = 30;
    static constexpr int kRenewSeconds = 10;

  signals:
    // Another station holds the name now (this one's lease ran out, e.g. across a long outage).
    void lost(const QString& why);

  private:
    struct Holder {
        QString owner, machine;
        qint64 process = 0;
        QDateTime since, validUntil;
    };
    bool take(const Holder* current);
    static QString refusalText(const QString& terminal, const Holder& h);

    db::Database& m_db;
    QString m_terminal;
    QString m_owner;  // "machine:pid:nonce"
    QTimer m_renew;
    bool m_held = false;
    QString m_refusal;
};
