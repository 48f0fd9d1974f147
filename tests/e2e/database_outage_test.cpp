// A station at work while its plant database goes away: the server restarted, stopped for 20 s,
// the library's own session or the host's session ended, and a restart while a recording is
// held in its commit. Each time the station says so on its own (at most one dialog), takes no
// weight it cannot record, and records again by itself once the server is back; the database
// never holds a half-written weighing.
#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <functional>
#include <memory>

#include "pg_station_harness.h"

namespace {

using namespace stations;

const QString kDialog = QStringLiteral("dialog: ");
const QString kNotRecorded = QStringLiteral("stable weight NOT recorded");
const QString kCutOffLost = QStringLiteral("is NOT in the database: not recorded");
// The time from the server's return to the next half recorded, at most.
constexpr int kResumeMs = 10000;

struct Fault {
    const char* name;
    // Breaks the database; returns when the server takes sessions again. May hang halves on the
    // scale meanwhile (returns how many it hung while nothing could record them).
    std::function<int(PgServer&, Plant&, HookScale&)> inject;
    int notRecorded;  // stable weights the station must count as not recorded, at least
    QString logged;   // what the station's log must show of the way it came back
};

// The slaughter line: a half hung every 2.5 s until the station records one, as the line goes
// on whether the station records or not.
class Line {
  public:
    Line(Plant& plant, HookScale& scale) : m_plant(plant), m_scale(scale) {}
    // Hangs halves until the database holds one more; false when none was recorded in time.
    bool weigh(int withinMs = kLongMs) {
        QElapsedTimer t;
        t.start();
        const qint64 before = m_plant.weighedHalves(1);
        while (t.elapsed() < withinMs) {
            if (!m_scale.empty()) return false;
            m_scale.hang(120.0 + 1.5 * ++m_hung);
            if (runEventsUntil([&] { return m_plant.weighedHalves(1) > before; }, 2500, 100))
                return true;
        }
        return false;
    }

  private:
    Plant& m_plant;
    HookScale& m_scale;
    int m_hung = 0;
};

const QList<Fault>& faults() {
    static const QList<Fault> list{
        {"server restarted", [](PgServer& s, Plant&, HookScale&) { return s.restart() ? 0 : -1; },
         0, QStringLiteral("reconnected (reset in place)")},
        {"server stopped for 20 s",
         [](PgServer& s, Plant&, HookScale& scale) {
             if (!s.stop()) return -1;
             // A half hangs while nothing can record it, and goes on down the line.
             scale.hang(133.0);
             runEventsUntil([] { return false; }, 4000);
             scale.empty();
             runEventsUntil([] { return false; }, 14000);
             return s.start() ? 1 : -1;
         },
         1, QStringLiteral("stable weight NOT recorded")},
        {"library's own session ended",
         [](PgServer& s, Plant& p, HookScale&) {
             return s.terminateSessions(databaseOf(p.conninfo), QStringLiteral("pesagem")) > 0 ? 0
                                                                                               : -1;
         },
         0, QString()},
        {"host's session ended",
         [](PgServer& s, Plant& p, HookScale&) {
             return s.terminateSessions(databaseOf(p.conninfo), QStringLiteral("host")) > 0 ? 0
                                                                                            : -1;
         },
         0, QStringLiteral("reconnected (reset in place)")},
        {"restart while a recording is held in its commit",
         [](PgServer& s, Plant& p, HookScale& scale) {
             const QString name = databaseOf(p.conninfo);
             s.query(name, QStringLiteral("CREATE FUNCTION korva_pec.slow() RETURNS trigger "
                                          "LANGUAGE plpgsql AS $$ BEGIN PERFORM pg_sleep(4); "
                                          "RETURN NEW; END $$"));
             s.query(name, QStringLiteral("CREATE CONSTRAINT TRIGGER slow_commit AFTER UPDATE ON "
                                          "korva_pec.registro_abate DEFERRABLE INITIALLY "
                                          "DEFERRED FOR EACH ROW EXECUTE FUNCTION "
                                          "korva_pec.slow()"));
             // Hung again every 2.5 s, as the line does, until a recording reaches its commit.
             bool held = false;
             for (int i = 0; i < 24 && !held; ++i) {
                 if (!scale.empty()) return -1;
                 scale.hang(141.0);
                 held = runEventsUntil([&] { return sessions(s, name, kSleeping) > 0; }, 2500, 100);
             }
             if (!held) {
                 qWarning() << "no commit held: triggers"
                            << s.query(name, QStringLiteral("SELECT count(*) FROM pg_trigger "
                                                            "WHERE tgname = 'slow_commit'"))
                            << "halves" << p.weighedHalves(1) << "activity"
                            << s.query(QStringLiteral("postgres"),
                                       QStringLiteral("SELECT string_agg(application_name || ':' "
                                                      "|| state || ':' || coalesce(wait_event, "
                                                      "'-'), ' ') FROM pg_stat_activity WHERE "
                                                      "datname = '%1'")
                                           .arg(name));
                 return -1;
             }
             if (!s.restart()) return -1;
             s.query(name, QStringLiteral("DROP TRIGGER slow_commit ON korva_pec.registro_abate"));
             scale.empty();
             return 1;
         },
         1, QStringLiteral("cut off in its commit")},
    };
    return list;
}

class DatabaseOutage : public ::testing::TestWithParam<int> {};

TEST_P(DatabaseOutage, StationRecordsAgainByItselfWithAtMostOneDialog) {
    const Fault& fault = faults()[GetParam()];
    SCOPED_TRACE(fault.name);
    QString why;
    std::unique_ptr<PgServer> server = PgServer::startPrivate(&why);
    if (!server) GTEST_SKIP() << "PostgreSQL server unavailable: " << why.toStdString();
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    Plant plant(*server);
    const QString terminal = QStringLiteral("STATION01");
    {
        plantdb::Fixture f(*plant.db);
        f.station(plantdb::StationSpec::tcp(terminal));
        const auto lot = f.lot(plantdb::LotSpec().withPens({4}));
        for (int i = 0; i < 4; ++i) f.animal(lot);
    }
    HookScale scale(plant.layout(1, terminal));
    ASSERT_TRUE(scale.listen());
    plant.pointScaleAt(1, terminal, scale.port());
    // The host's own session is told apart from the library's by its application name.
    Station station(terminal, 1, plant.conninfo + QStringLiteral(" application_name=host"),
                    dir.filePath(terminal));
    ASSERT_TRUE(runEventsUntil([&] { return station.starts() >= 1; }, kLongMs)) << station.log();
    Line line(plant, scale);
    ASSERT_TRUE(line.weigh()) << station.log();
    ASSERT_TRUE(scale.empty());
    const int dialogsBefore = station.count(kDialog);
    const int startsBefore = station.starts();

    const int hungMeanwhile = fault.inject(*server, plant, scale);
    ASSERT_GE(hungMeanwhile, 0) << "the fault could not be made\n" << station.log();
    QElapsedTimer back;
    back.start();

    // The next half is recorded without anyone touching the station, soon after the server is
    // back; and the one after it too.
    ASSERT_TRUE(line.weigh(kLongMs)) << station.log();
    EXPECT_LE(back.elapsed(), kResumeMs) << station.log();
    const int missedAfterReturn = station.count(kNotRecorded) + station.count(kCutOffLost);
    ASSERT_TRUE(line.weigh()) << station.log();

    EXPECT_TRUE(station.running()) << station.log();
    EXPECT_EQ(station.starts(), startsBefore) << "weighing stopped and had to be started again\n"
                                              << station.log();
    EXPECT_LE(station.count(kDialog) - dialogsBefore, 1) << station.log();
    // What could not be recorded was counted and logged; halves hung after the server was back
    // but before the station noticed may add to it.
    EXPECT_GE(missedAfterReturn, fault.notRecorded) << station.log();
    EXPECT_EQ(station.count(kNotRecorded) + station.count(kCutOffLost), missedAfterReturn)
        << station.log();
    if (!fault.logged.isEmpty()) {
        EXPECT_GE(station.count(fault.logged), 1) << station.log();
    }
    EXPECT_EQ(halfWritten(plant), 0);
    // Three halves recorded by the station, each once; nothing of what was not recorded.
    EXPECT_EQ(plant.weighedHalves(1), 3);
    EXPECT_EQ(plant.number(QStringLiteral("SELECT COUNT(*) FROM KORVA_PEC.CARCACA_PESAGEM C, "
                                          "KORVA_PEC.REGISTRO_ABATE R WHERE "
                                          "R.ID_CARCACA_PESAGEM = C.ID_CARCACA_PESAGEM")),
              2);
}

INSTANTIATE_TEST_SUITE_P(Faults, DatabaseOutage, ::testing::Range(0, 5),
                         [](const ::testing::TestParamInfo<int>& i) {
                             QString n = QString::fromLatin1(faults()[i.param].name);
                             n.replace(QRegularExpression(QStringLiteral("[^A-Za-z0-9]+")),
                                       QStringLiteral("_"));
                             return n.toStdString();
                         });

}  // namespace
