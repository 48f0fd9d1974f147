#pragma once

#include <QByteArray>
#include <QDate>
#include <QList>
#include <QString>
#include <QStringList>

namespace db {
class Database;
}

namespace audit {

// What an inspector asks of a slaughter day: every chain of the weighing journal whole, every
// seal signed by a trusted station key over the chain as it stands, every entry made by an
// approved build, and the plant's carcass rows still holding what the journal recorded.
struct VerifyOptions {
    QDate day;
    QString station;                // empty: every station
    QList<QByteArray> trustedKeys;  // Ed25519 public keys (32 bytes)
    QStringList approvedSoftware;   // SoftwareId::stored() forms; empty: any
};

struct Finding {
    bool fault = true;  // false: a notice, which does not fail the verification
    QString text;
};

struct VerifyReport {
    QList<Finding> findings;
    qint64 entries = 0;
    qint64 seals = 0;
    int streams = 0;
    bool clean() const;
    qint64 faults() const;
};

VerifyReport verifyJournal(db::Database& db, const VerifyOptions& options);

}  // namespace audit
