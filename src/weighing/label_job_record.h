#pragma once

#include <QDate>
#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>

namespace db {
class Database;
}

// Each half's slaughter label job, recorded where the station reads it back: an addition table
// beside the plant's. A half whose recording committed while its label never printed (a commit
// read back as landed after its connection broke, a station killed during its commit) is found
// by what this record lacks, so the station can print it at start or after a reconnection, or
// list it for the operator and the log where the port cannot print.
class LabelJobRecord {
  public:
    // A recorded half of this station with no label job since its recording.
    struct Half {
        qint64 carcassId = 0;
        qint64 recordId = 0;
        int half = 1;  // 1 for half A, 2 for half B
        qint64 sequence = 0;
        QString lot;    // NUMERO_LOTE
        QString badge;  // CRACHA, for the badge labels
        double weight = 0;
        QDateTime recorded;
        // "Lote 2, sequência 57, banda A: 124,5 kg": how the operator and the log name it.
        QString label() const;
    };

    static const QString kTable;
    static QStringList createStatements();
    // Creates the table in a plant database made before it existed.
    static void ensureTable(db::Database& database);

    // The label of a half was handed to its port: written on its own, after the print.
    static void printed(db::Database& database, qint64 carcassId, int half, const QString& terminal,
                        const QDate& slaughterDate, const QString& destination);

    // This station's recorded halves of the day and company that have no label job since they
    // were recorded (a half weighed again after a reversal needs a new one), oldest first; only
    // halves recorded from `since` on, so a plant taking the record into use is not asked to
    // print its whole day again.
    static QList<Half> missing(db::Database& database, const QString& terminal, qint64 company,
                               const QDate& slaughterDate, const QDateTime& since = {});
    // When this station's first label job of the day was written (invalid when none was): the
    // halves before it were recorded before the station kept this record.
    static QDateTime firstOfTheDay(db::Database& database, const QString& terminal,
                                   const QDate& slaughterDate);
};
