// A whole station at work (`pesagem station --operate`, its window offscreen, a loopback scale
// the test moves as the line does, the EcoTrace stand-in) while its plant database stops
// answering: a PostgreSQL server whose traffic is held for longer than the station's deadline
// while a recording sits in its commit, and a plant file deleted or moved away and back. Each
// time the station goes on showing and logging (the database lost, the halves that passed
// meanwhile listed as not recorded), the recording in flight lands once or not at all and the
// station says which, it records again by itself, nothing committed is lost or doubled, and the
// service holds exactly the database's weights.
#include <gtest/gtest.h>
#include <unistd.h>

#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <algorithm>
#include <tuple>
#include <vector>

#include "pg_station_harness.h"
#include "tools/sim/ecotrace_sim.h"

namespace {

using namespace stations;

const QString kServicePassword = QStringLiteral("STALL-ecotrace-service-secret");
const QString kDialog = QStringLiteral("dialog: ");
// A stable weight seen while the database could not take it.
const QString kNotRecorded = QStringLiteral("stable weight NOT recorded");
const QString kUnreachable = QStringLiteral("database unreachable; weighing waits for it:");
const QString kBack = QStringLiteral("database back after");
// What the window shows on the weight panel while the database cannot take a half.
const QString kShown = QStringLiteral("message: Banco de dados indisponível: peso não gravado");
const QString kRecorded = QStringLiteral("recorded: Lote ");
const QString kReadBackIn = QStringLiteral("is in the database: recorded");
const QString kReadBackOut = QStringLiteral("is NOT in the database: not recorded");

// The line: halves hung every 2.5 s until the database holds one more.
bool weighOne(Plant& plant, HookScale& scale, double kg) {
    QElapsedTimer t;
    t.start();
    const qint64 before = plant.weighedHalves(1);
    while (t.elapsed() < kLongMs) {
        if (!scale.empty()) return false;
        scale.hang(kg);
        if (runEventsUntil([&] { return plant.weighedHalves(1) > before; }, 2500, 100)) return true;
    }
    return false;
}

// A half hung while the database cannot take it: true once the station has logged it as not
// recorded.
bool passUnrecorded(const Station& station, HookScale& scale, double kg) {
    const int before = station.count(kNotRecorded);
    if (!scale.empty()) return false;
    scale.hang(kg);
    return runEventsUntil([&] { return station.count(kNotRecorded) > before; }, 20000, 100);
}

// (half, slaughter sequence, weight) of each weight, in order.
using Weight = std::tuple<int, qint64, QString>;

std::vector<Weight> databaseWeights(Plant& plant) {
    std::vector<Weight> out;
    const db::ResultSet r = plant.rows(QStringLiteral(
        "SELECT 1, R.SEQUENCIA_ABATE, C.PESO1 FROM KORVA_PEC.REGISTRO_ABATE R, "
        "KORVA_PEC.CARCACA_PESAGEM C WHERE C.ID_CARCACA_PESAGEM = R.ID_CARCACA_PESAGEM AND "
        "R.DATA_PESAGEM_BANDA_A IS NOT NULL UNION ALL SELECT 2, R.SEQUENCIA_ABATE, C.PESO2 FROM "
        "KORVA_PEC.REGISTRO_ABATE R, KORVA_PEC.CARCACA_PESAGEM C WHERE C.ID_CARCACA_PESAGEM = "
        "R.ID_CARCACA_PESAGEM AND R.DATA_PESAGEM_BANDA_B IS NOT NULL"));
    for (const auto& row : r.rows)
        out.emplace_back(static_cast<int>(db::valueToInt(row.value(0))),
                         db::valueToInt(row.value(1)),
                         QString::number(db::valueToDouble(row.value(2)), 'f', 2));
    std::sort(out.begin(), out.end());
    return out;
}

// What the service accepted, each message once as it came (a weight sent twice is there twice).
std::vector<Weight> serviceWeights(const EcoTraceSim& service) {
    std::vector<Weight> out;
    for (const EcoTraceSim::Request& r :
         service.accepted(QStringLiteral("/Ecotrace/AtualizaPeso"))) {
        const QJsonObject o = QJsonDocument::fromJson(r.body).object();
        out.emplace_back(
            o.value(QStringLiteral("in_nr_banda")).toInt(),
            o.value(QStringLiteral("in_nr_sequencial")).toInteger(),
            QString::number(o.value(QStringLiteral("in_peso")).toString().toDouble(), 'f', 2));
    }
    std::sort(out.begin(), out.end());
    return out;
}

std::string show(const std::vector<Weight>& w) {
    std::string s;
    for (const auto& [half, seq, kg] : w)
        s += std::to_string(seq) + (half == 1 ? "A " : "B ") + kg.toStdString() + "; ";
    return s;
}

// The plant of one test: a station with a TCP scale, the EcoTrace integration at the stand-in,
// six animals in one lot.
void furnish(Plant& plant, const QString& terminal, const EcoTraceSim& service) {
    plantdb::Fixture f(*plant.db);
    f.station(plantdb::StationSpec::tcp(terminal));
    f.ecotrace(service.baseUrl(), QStringLiteral("balanca@frigorifico.example"));
    const auto lot = f.lot(plantdb::LotSpec().withPens({6}));
    for (int i = 0; i < 6; ++i) f.animal(lot);
}

// The first commit after the trigger is armed takes holdS seconds in the server and cannot be
// cancelled meanwhile (as a commit waiting for a synchronous standby, already committed locally),
// only ended with its session. A sequence arms it, not a row: a commit rolled back does not arm
// it again.
void slowFirstCommit(PgServer& server, const QString& database, int holdS) {
    server.query(database, QStringLiteral("CREATE SEQUENCE korva_pec.slow_once"));
    server.query(database,
                 QStringLiteral("CREATE FUNCTION korva_pec.slow() RETURNS trigger LANGUAGE plpgsql "
                                "AS $$ DECLARE t timestamptz := clock_timestamp() + interval "
                                "'%1 s'; BEGIN IF nextval('korva_pec.slow_once') = 1 THEN LOOP "
                                "EXIT WHEN clock_timestamp() >= t; BEGIN PERFORM pg_sleep(0.1); "
                                "EXCEPTION WHEN query_canceled THEN NULL; END; END LOOP; END IF; "
                                "RETURN NEW; END $$")
                     .arg(holdS));
    server.query(database,
                 QStringLiteral("CREATE CONSTRAINT TRIGGER slow_commit AFTER UPDATE ON "
                                "korva_pec.registro_abate DEFERRABLE INITIALLY DEFERRED FOR EACH "
                                "ROW EXECUTE FUNCTION korva_pec.slow()"));
}

// Sessions of the database still at work on a commit.
const QString kCommitting = QStringLiteral("state = 'active' AND query ILIKE 'commit%'");

// The commit in flight held in the server for holdS seconds while its traffic stops for longer
// than the deadline: it lands during the pause (3 s), or the pause ends first (15 s).
class ServerStall : public ::testing::TestWithParam<int> {};

TEST_P(ServerStall, StationShowsTheLossListsTheHalvesAndTheCommitInFlightLandsOnceOrNot) {
    const int holdS = GetParam();
    QString why;
    std::unique_ptr<PgServer> server = PgServer::startPrivate(&why);
    if (!server) GTEST_SKIP() << "PostgreSQL server unavailable: " << why.toStdString();
    PgPausingProxy proxy(*server);
    ASSERT_TRUE(proxy.listening());
    EcoTraceSim service;
    service.setCredentials(QString(), QString(), kServicePassword);
    ASSERT_NE(service.start(), 0);
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    Plant plant(*server);
    const QString name = databaseOf(plant.conninfo);
    const QString terminal = QStringLiteral("STATION01");
    furnish(plant, terminal, service);
    HookScale scale(plant.layout(1, terminal));
    ASSERT_TRUE(scale.listen());
    plant.pointScaleAt(1, terminal, scale.port());
    Station station(terminal, 1, {QStringLiteral("--pg"), proxy.conninfo(name)},
                    dir.filePath(terminal),
                    {QStringLiteral("PESAGEM_DB_DEADLINE_MS=1500"),
                     QStringLiteral("PESAGEM_ECOTRACE_PASSWORD=") + kServicePassword});
    ASSERT_TRUE(runEventsUntil([&] { return station.starts() >= 1; }, kLongMs)) << station.log();
    ASSERT_TRUE(weighOne(plant, scale, 131.5)) << station.log();
    const int startsBefore = station.starts();

    // A recording reaches its commit, and the server's traffic stops there.
    slowFirstCommit(*server, name, holdS);
    bool held = false;
    for (int i = 0; i < 24 && !held; ++i) {
        ASSERT_TRUE(scale.empty());
        scale.hang(141.0);
        held = runEventsUntil([&] { return sessions(*server, name, kSleeping) > 0; }, 2500, 50);
    }
    ASSERT_TRUE(held) << station.log();
    proxy.pause();
    // While nothing passes, the station says the database is lost and lists the halves that go
    // by: its window is not waiting on the server.
    EXPECT_TRUE(runEventsUntil([&] { return station.count(kUnreachable) > 0; }, 20000))
        << station.log();
    EXPECT_TRUE(passUnrecorded(station, scale, 150.0)) << station.log();
    EXPECT_TRUE(passUnrecorded(station, scale, 151.0)) << station.log();
    const QString duringPause = station.output();
    proxy.resume();

    // Back by itself: the next halves are recorded without anyone touching the station.
    ASSERT_TRUE(weighOne(plant, scale, 160.0)) << station.log();
    ASSERT_TRUE(weighOne(plant, scale, 161.0)) << station.log();
    // The commit in flight read back, once, either way.
    ASSERT_TRUE(runEventsUntil(
        [&] { return station.count(kReadBackIn) + station.count(kReadBackOut) > 0; }, kLongMs))
        << station.log();
    // Whatever the server does with the held commit is done before the database is read.
    EXPECT_TRUE(runEventsUntil([&] { return sessions(*server, name, kCommitting) == 0; }, kLongMs));
    const std::vector<Weight> inDatabase = databaseWeights(plant);
    EXPECT_TRUE(runEventsUntil([&] { return serviceWeights(service) == inDatabase; }, kLongMs));
    // Every recording the database holds has reached the station's log.
    runEventsUntil(
        [&] {
            return station.count(kRecorded) + station.count(kReadBackIn) >= plant.weighedHalves(1);
        },
        10000);

    EXPECT_TRUE(duringPause.contains(QStringLiteral("gave no answer within 1500 ms")))
        << station.log();
    EXPECT_GE(duringPause.count(kNotRecorded), 2) << station.log();
    EXPECT_TRUE(duringPause.contains(kShown)) << station.log();
    EXPECT_EQ(station.count(kReadBackIn) + station.count(kReadBackOut), 1) << station.log();
    const qint64 held141 =
        plant.number(QStringLiteral("SELECT COUNT(*) FROM KORVA_PEC.CARCACA_PESAGEM WHERE PESO1 "
                                    "= 138.5 OR PESO2 = 138.5"));
    // The database holds the held half exactly when the station said so.
    EXPECT_EQ(held141, station.count(kReadBackIn)) << station.log();
    EXPECT_EQ(plant.weighedHalves(1), station.count(kRecorded) + station.count(kReadBackIn))
        << station.log();
    EXPECT_EQ(halfWritten(plant), 0);
    EXPECT_EQ(databaseWeights(plant), inDatabase);
    EXPECT_EQ(serviceWeights(service), inDatabase)
        << "service: " << show(serviceWeights(service)) << "\ndatabase: " << show(inDatabase);
    // The cause once; weighing never stopped; the operator told once when it was back.
    EXPECT_EQ(station.count(kUnreachable), 1) << station.log();
    EXPECT_EQ(station.count(kBack), 1) << station.log();
    EXPECT_EQ(station.starts(), startsBefore) << station.log();
    EXPECT_EQ(station.count(kDialog), 1) << station.log();
    EXPECT_TRUE(station.running()) << station.log();
}

INSTANTIATE_TEST_SUITE_P(Hold, ServerStall, ::testing::Values(3, 15),
                         [](const ::testing::TestParamInfo<int>& i) {
                             return "commit_held_" + std::to_string(i.param) + "s";
                         });

// The plant file deleted (while a link elsewhere keeps it, as a technician's copy back does) or
// moved away, and back.
class PlantFileGone : public ::testing::TestWithParam<bool> {};

TEST_P(PlantFileGone, NothingCommittedLostNoEmptyFileAndRecordingResumes) {
    const bool deleted = GetParam();
    EcoTraceSim service;
    service.setCredentials(QString(), QString(), kServicePassword);
    ASSERT_NE(service.start(), 0);
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString file = dir.filePath(QStringLiteral("plant.db"));
    const QString away = dir.filePath(QStringLiteral("kept.db"));
    auto relocate = [deleted](const QString& from, const QString& to) {
        if (!deleted) return QFile::rename(from, to);
        return ::link(QFile::encodeName(from).constData(), QFile::encodeName(to).constData()) ==
                   0 &&
               QFile::remove(from);
    };
    Plant plant(file);
    const QString terminal = QStringLiteral("STATION01");
    furnish(plant, terminal, service);
    HookScale scale(plant.layout(1, terminal));
    ASSERT_TRUE(scale.listen());
    plant.pointScaleAt(1, terminal, scale.port());
    Station station(terminal, 1, {QStringLiteral("--db"), file}, dir.filePath(terminal),
                    {QStringLiteral("PESAGEM_ECOTRACE_PASSWORD=") + kServicePassword});
    ASSERT_TRUE(runEventsUntil([&] { return station.starts() >= 1; }, kLongMs)) << station.log();
    ASSERT_TRUE(weighOne(plant, scale, 131.5)) << station.log();
    ASSERT_TRUE(weighOne(plant, scale, 132.5)) << station.log();
    const std::vector<Weight> committed = databaseWeights(plant);
    const int startsBefore = station.starts();

    // The test's own session goes first: the file is the station's alone while it is away.
    plant.db->close();
    ASSERT_TRUE(relocate(file, away));
    const qsizetype goneAt = station.output().size();
    EXPECT_TRUE(passUnrecorded(station, scale, 150.0)) << station.log();
    EXPECT_TRUE(passUnrecorded(station, scale, 151.0)) << station.log();
    // A while longer away: the station keeps trying, the log does not fill up.
    runEventsUntil([] { return false; }, 5000);
    const QString whileGone = station.output().mid(goneAt);
    EXPECT_FALSE(QFile::exists(file)) << "a new plant file was made\n" << station.log();
    EXPECT_TRUE(QFile::exists(away + QStringLiteral("-wal")) ||
                QFile::exists(file + QStringLiteral("-wal")))
        << station.log();
    ASSERT_TRUE(relocate(away, file));
    plant.db->open();

    ASSERT_TRUE(weighOne(plant, scale, 160.0)) << station.log();
    ASSERT_TRUE(weighOne(plant, scale, 161.0)) << station.log();
    const std::vector<Weight> inDatabase = databaseWeights(plant);
    EXPECT_TRUE(runEventsUntil([&] { return serviceWeights(service) == inDatabase; }, kLongMs));
    runEventsUntil([&] { return station.count(kRecorded) >= plant.weighedHalves(1); }, 10000);

    // Everything committed before is still there, with the two halves recorded after.
    ASSERT_EQ(inDatabase.size(), committed.size() + 2) << station.log();
    for (const Weight& w : committed)
        EXPECT_NE(std::find(inDatabase.begin(), inDatabase.end(), w), inDatabase.end());
    EXPECT_EQ(plant.weighedHalves(1), station.count(kRecorded)) << station.log();
    EXPECT_EQ(halfWritten(plant), 0);
    EXPECT_EQ(serviceWeights(service), inDatabase)
        << "service: " << show(serviceWeights(service)) << "\ndatabase: " << show(inDatabase);
    EXPECT_GE(whileGone.count(kNotRecorded), 2) << station.log();
    EXPECT_TRUE(whileGone.contains(kShown)) << station.log();
    EXPECT_TRUE(whileGone.contains(QStringLiteral("Database lost: ") + file)) << station.log();
    // Told once, logged once each way, and the tries folded rather than a line each.
    EXPECT_EQ(station.count(kUnreachable), 1) << station.log();
    EXPECT_EQ(station.count(kBack), 1) << station.log();
    EXPECT_LT(whileGone.count(u'\n'), 40) << station.log();
    EXPECT_EQ(station.count(kDialog), 1) << station.log();
    EXPECT_EQ(station.starts(), startsBefore) << station.log();
    EXPECT_TRUE(station.running()) << station.log();
}

INSTANTIATE_TEST_SUITE_P(How, PlantFileGone, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& i) {
                             return i.param ? "deleted_and_linked_back" : "moved_away_and_back";
                         });

}  // namespace
