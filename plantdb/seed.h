#pragma once

#include <QDate>
#include <QString>

namespace db {
class Database;
}

namespace plantdb {

struct SeedOptions {
    QDate date = QDate::currentDate();
    int animals = 200;
    int company = 1;
    QString station;  // empty: this machine's terminal name
    // Plant parameter UTILIZA_DESCLASSIFICACAO_BANDA: half B is queued on its own flag.
    bool perHalfDeclassification = true;
    QString ecotraceUrl = QStringLiteral("http://127.0.0.1:8089");
    // Where label "printer" files go; empty: "labels" in the user's state folder (made private).
    QString labelFolder;
    // The label ports name folders under labelFolder (made here), which keep every label as its
    // own numbered file, instead of files that hold the last label.
    bool labelPortFolders = false;
};

// What the generator wrote, by the states the weighing queue tells apart.
struct SeedReport {
    int lots = 0;
    int animals = 0;
    int notClassified = 0;
    int bothWeighed = 0;        // both halves weighed
    int onlyAWeighed = 0;       // half A weighed, half B waiting
    int waiting = 0;            // classified, no half weighed
    int halfBDeclassified = 0;  // among the waiting: half B not classified on its own
    int dif = 0;                // classified for DIF inspection (never queued)
    int rendering = 0;          // animals typified for rendering
    int queueA = 0;             // halves A the queue must hold
    int queueB = 0;             // halves B the queue must hold
    int weighedHalves = 0;
    QString station;
};

// Fills the database with a realistic slaughter day of one company: reference rows, parameters,
// station parameters (a TCP scale on 127.0.0.1 for `station`, and serial, Tru-Test and DIF
// stations under other names), label layouts, the ECOTRACE integration, lots with pens and
// slaughter records in every state the queue tells apart. Creates the schema in an empty
// database. Refuses, changing nothing, when the company already has slaughter records that day.
SeedReport seedDay(db::Database& db, const SeedOptions& options = {});

}  // namespace plantdb
