// The terminal name's lease on both engines: one live station per name, a second refused with a
// message naming the holder, the name free again when the holder stops, dies or lets its lease
// run out, and a holder that finds its lease taken told so.
#include "weighing/station_lease.h"

#include <gtest/gtest.h>
#include <signal.h>

#include <QCoreApplication>
#include <QProcess>
#include <QSysInfo>
#include <QThread>

#include "plantdb/fixture.h"
#include "platform/db/database.h"
#include "support/backend_db.h"
#include "support/wait.h"

namespace {

class StationLeaseTest : public ::testing::TestWithParam<TestBackend> {
  protected:
    void SetUp() override {
        BACKEND_DB_OR_SKIP(plant, GetParam());
        plantdb::Fixture f(*plant.db);
        other = plant.session(QStringLiteral("OutraEstacao"));
    }
    // A lease row as another station leaves it.
    void leftBy(const QString& machine, qint64 pid, const QDateTime& validUntil) {
        plant.db->execute(
            QStringLiteral("INSERT INTO KORVA_PEC.PESAGEM_TERMINAL_ATIVO (NOME_TERMINAL, DONO, "
                           "MAQUINA, PROCESSO, DESDE, VALIDO_ATE) VALUES ('BALANCA01', :D, :M, "
                           ":P, :DESDE, :ATE)"),
            {{QStringLiteral("D"), QStringLiteral("%1:%2:feed").arg(machine).arg(pid)},
             {QStringLiteral("M"), machine},
             {QStringLiteral("P"), pid},
             {QStringLiteral("DESDE"), QDateTime::currentDateTime().addSecs(-3600)},
             {QStringLiteral("ATE"), validUntil}});
    }
    BackendDb plant;
    std::unique_ptr<db::Database> other;
};

INSTANTIATE_TEST_SUITE_P(Backends, StationLeaseTest, TEST_BACKENDS);

TEST_P(StationLeaseTest, ASecondStationWithTheNameIsRefusedUntilTheFirstStops) {
    auto first = std::make_unique<StationLease>(*plant.db, QStringLiteral("balanca01"));
    ASSERT_TRUE(first->acquire());
    StationLease second(*other, QStringLiteral("BALANCA01"));
    EXPECT_FALSE(second.acquire());
    EXPECT_FALSE(second.held());
    EXPECT_TRUE(second.refusal().contains(QStringLiteral("O terminal BALANCA01 já está em uso")))
        << second.refusal().toStdString();
    EXPECT_TRUE(second.refusal().contains(QSysInfo::machineHostName()));
    // Another name is another station.
    StationLease third(*other, QStringLiteral("BALANCA02"));
    EXPECT_TRUE(third.acquire());
    // Renewing keeps it; stopping gives it back.
    EXPECT_TRUE(first->renew());
    first.reset();
    EXPECT_TRUE(second.acquire());
    EXPECT_TRUE(second.refusal().isEmpty());
}

// A holder that is gone: a process of this machine that ended is taken over at once; a lease
// of another machine only once it ran out; a live one of another machine is respected.
TEST_P(StationLeaseTest, ALeaseOfAStationThatIsGoneIsTakenOver) {
    struct Case {
        const char* what;
        bool sameMachine;
        bool processAlive;
        int validForSeconds;
        bool taken;
    };
    const QList<Case> cases{
        {"process of this machine ended", true, false, 3600, true},
        {"process of this machine alive", true, true, 3600, false},
        {"other machine, lease ran out", false, true, -5, true},
        {"other machine, lease valid", false, true, 3600, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        plant.db->execute(QStringLiteral("DELETE FROM KORVA_PEC.PESAGEM_TERMINAL_ATIVO"));
        qint64 pid = QCoreApplication::applicationPid();
        QProcess ended;
        if (!c.processAlive) {
            ended.start(QStringLiteral("/bin/true"));
            ASSERT_TRUE(ended.waitForFinished(10000));
            pid = ended.processId() ? ended.processId() : 999999999;
            if (::kill(static_cast<pid_t>(pid), 0) == 0) pid = 999999999;
        }
        leftBy(c.sameMachine ? QSysInfo::machineHostName() : QStringLiteral("outra-maquina"), pid,
               QDateTime::currentDateTime().addSecs(c.validForSeconds));
        StationLease lease(*other, QStringLiteral("BALANCA01"));
        EXPECT_EQ(lease.acquire(), c.taken) << lease.refusal().toStdString();
    }
}

// A holder whose lease ran out (a long outage) and was taken by another station learns it on
// its next renewal.
TEST_P(StationLeaseTest, AHolderWhoseLeaseWasTakenIsToldSo) {
    StationLease first(*plant.db, QStringLiteral("BALANCA01"));
    ASSERT_TRUE(first.acquire());
    plant.db->execute(QStringLiteral("UPDATE KORVA_PEC.PESAGEM_TERMINAL_ATIVO SET VALIDO_ATE = :T"),
                      {{QStringLiteral("T"), QDateTime::currentDateTime().addSecs(-1)}});
    StationLease second(*other, QStringLiteral("BALANCA01"));
    ASSERT_TRUE(second.acquire());
    QString why;
    QObject::connect(&first, &StationLease::lost, [&](const QString& w) { why = w; });
    EXPECT_FALSE(first.renew());
    EXPECT_FALSE(first.held());
    EXPECT_TRUE(why.contains(QStringLiteral("já está em uso"))) << why.toStdString();
    EXPECT_TRUE(second.renew());
}

}  // namespace
