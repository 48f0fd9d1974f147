// The window's watch over the plant database, without a window: a plant database file moved
// away and back under it, and recordings cut off in their commit read back.
#include "weighing/database_watch.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>
#include <vector>

#include "plantdb/fixture.h"
#include "platform/db/database.h"
#include "platform/errors.h"
#include "platform/ui/dialogs.h"
#include "support/wait.h"
#include "weighing/station_status.h"

namespace {

struct WatchedPlant {
    WatchedPlant() {
        path = dir.filePath(QStringLiteral("plant.db"));
        database.setParams({QStringLiteral("DATABASE NAME=") + path});
        database.openCreating();
        DatabaseWatch::Hooks hooks;
        hooks.paused = [this] { ++paused; };
        hooks.resumed = [this] { ++resumed; };
        hooks.settled = [this](const DatabaseWatch::Recording&, bool gravado) {
            settled.append(gravado);
        };
        watch = std::make_unique<DatabaseWatch>(database, &status, hooks);
    }
    QString databaseText() const { return status.text(StationStatus::Part::Database); }

    QTemporaryDir dir;
    QString path;
    db::Database database{QStringLiteral("Data_Base")};
    StationStatus status;
    std::unique_ptr<DatabaseWatch> watch;
    int paused = 0, resumed = 0;
    QList<bool> settled;
    ui::DialogRecorder dialogs;
};

// The file goes away while weighing: one status line, the weights that came meanwhile counted,
// the errors of every later frame swallowed, and the station resumes by itself when the file is
// back, with the one dialog that names the lost weights.
TEST(DatabaseWatch, AnOutageIsToldOnceCountedAndEndsByItself) {
    WatchedPlant p;
    plantdb::Fixture f(p.database);
    ASSERT_TRUE(QFile::rename(p.path, p.path + QStringLiteral(".away")));

    p.watch->weighing(131.5);
    for (int frame = 0; frame < 20; ++frame) {
        try {
            p.database.execute(QStringLiteral("SELECT COUNT(*) FROM KORVA_PEC.REGISTRO_ABATE"));
            FAIL() << "the file is gone";
        } catch (const std::exception& e) {
            EXPECT_TRUE(p.watch->handle(e));
        }
    }
    p.watch->weightNotRecorded(128.0);
    EXPECT_TRUE(p.watch->unavailable());
    EXPECT_EQ(p.paused, 1);
    EXPECT_EQ(p.watch->weightsNotRecorded(), 2);
    EXPECT_TRUE(
        p.databaseText().startsWith(QStringLiteral("banco de dados indisponível — reconectando")));
    EXPECT_TRUE(p.databaseText().contains(QStringLiteral("pesos não gravados: 2")));
    // Other errors are not the watch's.
    EXPECT_FALSE(p.watch->handle(DatabaseError(QStringLiteral("ORA-00001"))));
    // Still away after a few tries: no dialog, no resume.
    runEventsUntil([] { return false; }, 1200);
    EXPECT_TRUE(p.watch->unavailable());
    EXPECT_TRUE(p.dialogs.entries().isEmpty());

    ASSERT_TRUE(QFile::rename(p.path + QStringLiteral(".away"), p.path));
    ASSERT_TRUE(runEventsUntil([&] { return !p.watch->unavailable(); }, 10000));
    EXPECT_EQ(p.resumed, 1);
    ASSERT_EQ(p.dialogs.entries().size(), 1);
    EXPECT_TRUE(p.dialogs.entries()[0].text.contains(QStringLiteral("Pesos não gravados: 2")));
    EXPECT_EQ(p.status.level(StationStatus::Part::Database), StationStatus::Level::Ok);

    // A short outage that lost nothing ends without any dialog.
    p.dialogs.clear();
    EXPECT_TRUE(p.watch->handle(ConnectionError(QStringLiteral("lost"))));
    ASSERT_TRUE(runEventsUntil([&] { return !p.watch->unavailable(); }, 10000));
    EXPECT_TRUE(p.dialogs.entries().isEmpty());
    EXPECT_EQ(p.resumed, 2);
}

// A commit cut off is settled by what the database holds: the stamped half counts as recorded,
// the unstamped one as lost (and is told); a connection error before the commit is a weight not
// recorded, nothing to read back.
TEST(DatabaseWatch, CutOffCommitsAreReadBack) {
    WatchedPlant p;
    plantdb::AnimalIds animal;
    {
        plantdb::Fixture f(p.database);
        animal =
            f.animal(f.lot(plantdb::LotSpec().withPens({1})), plantdb::AnimalSpec().weighA(131.5));
    }
    struct Case {
        bool bandaB;
        bool inDoubt;
        QList<bool> settled;
        int notRecorded;  // also the dialogs at the outage's end: one when anything was lost
    };
    const Case cases[] = {
        {false, true, {true}, 0},  // half A is stamped: it landed
        {true, true, {false}, 1},  // half B is not: it did not
        {true, false, {}, 1},      // broken before the commit: simply not recorded
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.bandaB ? "half B" : "half A");
        p.settled.clear();
        p.dialogs.clear();
        const int before = p.watch->weightsNotRecorded();
        p.watch->weighing(129.0);
        p.watch->recording({db::Value(animal.carcass), db::Value(animal.record), c.bandaB, 129.0,
                            QDateTime::currentDateTime(), QStringLiteral("1"), animal.sequence});
        const bool handled =
            c.inDoubt ? p.watch->handle(InDoubtCommitError(QStringLiteral("lost during COMMIT")))
                      : p.watch->handle(ConnectionError(QStringLiteral("lost")));
        EXPECT_TRUE(handled);
        ASSERT_TRUE(runEventsUntil([&] { return !p.watch->unavailable(); }, 10000));
        // As vectors: Qt's own comparison of two empty lists hands memcmp a null pointer.
        EXPECT_EQ(std::vector<bool>(p.settled.begin(), p.settled.end()),
                  std::vector<bool>(c.settled.begin(), c.settled.end()));
        EXPECT_EQ(p.watch->weightsNotRecorded() - before, c.notRecorded);
        EXPECT_EQ(p.dialogs.entries().size(), c.notRecorded);
    }
    EXPECT_EQ(p.watch->recordingsSettledAsRecorded(), 1);
    EXPECT_EQ(p.watch->recordingsLost(), 1);
}

}  // namespace
