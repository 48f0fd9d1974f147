// Several weighing stations on one plant database of the private PostgreSQL server: each station
// is a `pesagem station --pg … --operate` process with its own terminal name and its own scale on
// loopback TCP, which the test moves as the slaughter line does (hook empty, half hung). What
// the stations recorded is read back from the database.
#include <gtest/gtest.h>
#include <libpq-fe.h>

#include <QTemporaryDir>
#include <algorithm>
#include <functional>
#include <memory>

#include "pg_station_harness.h"
#include "support/child_process.h"

namespace {

using namespace stations;

// Weights as the database holds them, sorted: what was hung less the tare.
QList<double> stored(QList<double> hung) {
    for (double& w : hung) w -= kTare;
    std::sort(hung.begin(), hung.end());
    return hung;
}

// Two companies of one plant weigh their own day at once, each at its station: the queue of a
// station holds only its company's halves, so the stations never meet on an animal, but they
// share the database, its sequences and its tables.
TEST(StationsOnPostgres, TwoStationsRecordDifferentAnimalsAtOnce) {
    PG_SERVER_OR_SKIP(server);
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    Plant plant(*server);
    const QList<double> weightsA{120.5, 125.0, 131.5, 140.0};
    const QList<double> weightsB{118.0, 122.5, 133.0, 145.5};
    const int halves = static_cast<int>(weightsA.size());
    struct Side {
        int company;
        QString terminal;
        QList<double> weights;
    };
    const QList<Side> sides{{1, QStringLiteral("STATION01"), weightsA},
                            {2, QStringLiteral("STATION02"), weightsB}};
    // Each company's fixture in turn: a fixture numbers new rows after those already stored.
    for (const Side& s : sides) {
        plantdb::Fixture f(*plant.db, s.company);
        f.station(plantdb::StationSpec::tcp(s.terminal));
        const auto lot = f.lot(plantdb::LotSpec().withPens({halves / 2}));
        for (int i = 0; i < halves / 2; ++i) f.animal(lot);
    }
    std::vector<std::unique_ptr<HookScale>> scales;
    std::vector<std::unique_ptr<Station>> stations;
    for (const Side& s : sides) {
        scales.push_back(std::make_unique<HookScale>(plant.layout(s.company, s.terminal)));
        ASSERT_TRUE(scales.back()->listen());
        plant.pointScaleAt(s.company, s.terminal, scales.back()->port());
    }
    for (const Side& s : sides)
        stations.push_back(std::make_unique<Station>(s.terminal, s.company, plant.conninfo,
                                                     dir.filePath(s.terminal)));
    ASSERT_TRUE(runEventsUntil(
        [&] {
            return std::all_of(stations.begin(), stations.end(),
                               [](const auto& st) { return st->starts() >= 1; });
        },
        kLongMs))
        << stations[0]->log() << stations[1]->log();

    // Half after half, hung on both scales at the same moment.
    for (int i = 0; i < halves; ++i) {
        for (auto& scale : scales) ASSERT_TRUE(scale->empty());
        for (size_t k = 0; k < scales.size(); ++k) scales[k]->hang(sides[k].weights[i]);
        ASSERT_TRUE(runEventsUntil(
            [&] { return plant.weighedHalves(1) == i + 1 && plant.weighedHalves(2) == i + 1; },
            kLongMs))
            << "half " << i + 1 << "\n"
            << stations[0]->log() << stations[1]->log();
    }

    for (size_t k = 0; k < stations.size(); ++k) {
        const Side& s = sides[k];
        SCOPED_TRACE(s.terminal.toStdString());
        // Each library took over its own host's hand-over rows, not the other station's.
        EXPECT_EQ(stations[k]->count(kOwnHandOver), 1) << stations[k]->log();
        EXPECT_EQ(stations[k]->count(kFailure), 0) << stations[k]->log();
        EXPECT_TRUE(stations[k]->running()) << stations[k]->log();
        // Every weight the scale sent is stored once, on the company's own carcass rows.
        QList<double> got;
        const db::ResultSet weights =
            plant.rows(QStringLiteral("SELECT C.PESO1, C.PESO2, C.NOME_TERMINAL FROM "
                                      "KORVA_PEC.CARCACA_PESAGEM C, KORVA_PEC.LOTE_ABATE L, "
                                      "KORVA_PEC.ORDEM_COMPRA_GADO O WHERE L.ID_LOTE_ABATE = "
                                      "C.ID_LOTE_ABATE AND O.ID_ORDEM_COMPRA_GADO = "
                                      "L.ID_ORDEM_COMPRA_GADO AND O.CODIGO_EMPRESA = :E"),
                       {{QStringLiteral("E"), qint64(s.company)}});
        for (const QList<db::Value>& r : weights.rows) {
            got << db::valueToDouble(r.value(0)) << db::valueToDouble(r.value(1));
            EXPECT_EQ(db::valueToString(r.value(2)), s.terminal);
        }
        std::sort(got.begin(), got.end());
        EXPECT_EQ(got, stored(s.weights));
        // Each half stamped once, each record linked to a carcass row holding its weights.
        EXPECT_EQ(
            plant.number(QStringLiteral("SELECT COUNT(*) FROM KORVA_PEC.REGISTRO_ABATE R, "
                                        "KORVA_PEC.CARCACA_PESAGEM C WHERE R.CODIGO_EMPRESA = :E "
                                        "AND C.ID_CARCACA_PESAGEM = R.ID_CARCACA_PESAGEM AND "
                                        "R.DATA_PESAGEM_BANDA_A IS NOT NULL AND "
                                        "R.DATA_PESAGEM_BANDA_B IS NOT NULL AND C.PESO1 > 0 AND "
                                        "C.PESO2 > 0"),
                         {{QStringLiteral("E"), qint64(s.company)}}),
            halves / 2);
    }
    // The shared sequence handed out distinct identifiers: one row per animal, no more.
    EXPECT_EQ(plant.number(QStringLiteral("SELECT COUNT(*) FROM KORVA_PEC.CARCACA_PESAGEM")),
              halves);
    EXPECT_EQ(plant.number(QStringLiteral(
                  "SELECT COUNT(DISTINCT ID_CARCACA_PESAGEM) FROM KORVA_PEC.CARCACA_PESAGEM")),
              halves);
    EXPECT_EQ(plant.number(QStringLiteral("SELECT COUNT(DISTINCT ID_CARCACA_PESAGEM) FROM "
                                          "KORVA_PEC.REGISTRO_ABATE")),
              halves);
}

// A host's session to the plant database, for statements of its own.
class Session {
  public:
    explicit Session(const QString& conninfo)
        : m_conn(PQconnectdb(conninfo.toUtf8().constData())) {}
    ~Session() { PQfinish(m_conn); }
    // The first value of the statement's result, or the server's error.
    std::string value(const char* sql) {
        PGresult* r = PQexec(m_conn, sql);
        const ExecStatusType st = PQresultStatus(r);
        QString out = st == PGRES_TUPLES_OK    ? QString::fromUtf8(PQgetvalue(r, 0, 0))
                      : st == PGRES_COMMAND_OK ? QString::fromLatin1(PQcmdTuples(r))
                                               : QString::fromUtf8(PQresultErrorMessage(r));
        PQclear(r);
        return out.toStdString();
    }

  private:
    PGconn* m_conn;
};

// Hosts write their hand-over rows before they load the library, which reads and deletes every
// hand-over row it sees: on a shared server each session must see only its own.
TEST(StationsOnPostgres, EachSessionSeesOnlyItsOwnHandOverRows) {
    PG_SERVER_OR_SKIP(server);
    Plant plant(*server);
    Session first(plant.conninfo);
    Session second(plant.conninfo);
    const char* insert =
        "INSERT INTO korva.korva_session (name, c_value, n_value) VALUES "
        "('*BDE*DRIVER', 'POSTGRES', 1), ('*BDE*DEFAULT COMPANY', '%1', 2)";
    EXPECT_EQ(first.value(QString::fromLatin1(insert).arg(1).toUtf8().constData()), "2");
    EXPECT_EQ(second.value(QString::fromLatin1(insert).arg(2).toUtf8().constData()), "2");
    EXPECT_EQ(second.value("SELECT string_agg(c_value, ',' ORDER BY n_value) FROM "
                           "korva.korva_session WHERE name LIKE '*BDE*%'"),
              "POSTGRES,2");
    EXPECT_EQ(second.value("DELETE FROM korva.korva_session WHERE name LIKE '*BDE*%'"), "2");
    EXPECT_EQ(first.value("SELECT string_agg(c_value, ',' ORDER BY n_value) FROM "
                          "korva.korva_session WHERE name LIKE '*BDE*%'"),
              "POSTGRES,1");
}

// A library that cannot be loaded leaves none of its host's hand-over rows on the server.
TEST(StationsOnPostgres, AFailedLibraryLoadLeavesNoHandOverRows) {
    PG_SERVER_OR_SKIP(server);
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    Plant plant(*server);
    const QString bad = dir.filePath(QStringLiteral("bad.so"));
    QFile f(bad);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("not a library\n");
    f.close();
    QProcessEnvironment env;
    env.insert(QStringLiteral("PESAGEM_ROLE_PASSWORD"), kRolePassword);
    const ChildRun r = runChild(QStringLiteral(PESAGEM_EXECUTABLE),
                                {QStringLiteral("station"), QStringLiteral("--pg"), plant.conninfo,
                                 QStringLiteral("--lib"), bad},
                                env, kLongMs, dir.path());
    EXPECT_EQ(r.exitCode, 1) << r.output.toStdString();
    EXPECT_TRUE(r.output.contains(QStringLiteral("cannot load"))) << r.output.toStdString();
    EXPECT_EQ(plant.number(QStringLiteral("SELECT COUNT(*) FROM korva.korva_session_rows")), 0);
}

// A session of the test that holds a slaughter record locked, so that two stations reach its
// stamp together: both have read the queue and written their carcass rows when it lets go.
class RecordLock {
  public:
    RecordLock(const QString& conninfo, qint64 record) {
        m_conn = PQconnectdb(conninfo.toUtf8().constData());
        run("BEGIN");
        run(QStringLiteral("SELECT 1 FROM korva_pec.registro_abate WHERE id_registro_abate = %1 "
                           "FOR UPDATE")
                .arg(record)
                .toUtf8());
    }
    ~RecordLock() { PQfinish(m_conn); }
    bool ok() const { return m_ok; }
    void release() { run("COMMIT"); }
    // Sessions of the database that wait for a lock.
    int waiting() {
        PGresult* r = PQexec(m_conn,
                             "SELECT count(*) FROM pg_stat_activity WHERE datname = "
                             "current_database() AND wait_event_type = 'Lock'");
        const int n = PQresultStatus(r) == PGRES_TUPLES_OK ? atoi(PQgetvalue(r, 0, 0)) : -1;
        PQclear(r);
        return n;
    }

  private:
    void run(const QByteArray& sql) {
        PGresult* r = PQexec(m_conn, sql.constData());
        const ExecStatusType st = PQresultStatus(r);
        m_ok = m_ok && (st == PGRES_COMMAND_OK || st == PGRES_TUPLES_OK);
        PQclear(r);
    }
    PGconn* m_conn = nullptr;
    bool m_ok = true;
};

// Both stations hang a half of the same animal at the same moment. Both queues show half A;
// one station records it, the other's recording fails whole and its half is listed as not
// recorded; weighing goes on there and the next half is recorded as half B on the first's row.
TEST(StationsOnPostgres, TwoHalvesOfOneAnimalAtOnceBothStoredNoneOverwritten) {
    PG_SERVER_OR_SKIP(server);
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    Plant plant(*server);
    const QStringList terminals{QStringLiteral("STATION01"), QStringLiteral("STATION02")};
    const QList<double> first{131.5, 127.0};  // hung at once on station 1 and station 2
    const double retry = 129.5;               // hung again on the station that lost
    plantdb::AnimalIds animal;
    {
        plantdb::Fixture f(*plant.db);
        for (const QString& t : terminals) f.station(plantdb::StationSpec::tcp(t));
        animal = f.animal(f.lot(plantdb::LotSpec().withPens({1})));
    }
    std::vector<std::unique_ptr<HookScale>> scales;
    std::vector<std::unique_ptr<Station>> stations;
    for (const QString& t : terminals) {
        scales.push_back(std::make_unique<HookScale>(plant.layout(1, t)));
        ASSERT_TRUE(scales.back()->listen());
        plant.pointScaleAt(1, t, scales.back()->port());
    }
    for (const QString& t : terminals)
        stations.push_back(std::make_unique<Station>(t, 1, plant.conninfo, dir.filePath(t)));
    ASSERT_TRUE(runEventsUntil(
        [&] { return stations[0]->starts() >= 1 && stations[1]->starts() >= 1; }, kLongMs))
        << stations[0]->log() << stations[1]->log();
    for (auto& scale : scales) ASSERT_TRUE(scale->empty());

    RecordLock lock(plant.conninfo, animal.record);
    ASSERT_TRUE(lock.ok());
    for (int k = 0; k < 2; ++k) scales[k]->hang(first[k]);
    ASSERT_TRUE(runEventsUntil([&] { return lock.waiting() >= 2; }, kLongMs))
        << "both stations should wait on the slaughter record\n"
        << stations[0]->log() << stations[1]->log();
    lock.release();
    ASSERT_TRUE(lock.ok());

    // One recorded half A; the other lists its half as not recorded, names the cause and goes
    // on weighing (a conflict is a state, not a dialog that stops the station).
    ASSERT_TRUE(runEventsUntil(
        [&] {
            return plant.weighedHalves(1) == 1 &&
                   (stations[0]->count(kNotRecorded) + stations[1]->count(kNotRecorded)) == 1;
        },
        kLongMs))
        << stations[0]->log() << stations[1]->log();
    const QString winnerName = db::valueToString(
        plant.rows(QStringLiteral("SELECT NOME_TERMINAL FROM KORVA_PEC.CARCACA_PESAGEM"))
            .rows.value(0)
            .value(0));
    const int winner = static_cast<int>(terminals.indexOf(winnerName));
    ASSERT_GE(winner, 0) << winnerName.toStdString();
    const int loser = 1 - winner;
    EXPECT_EQ(stations[winner]->count(kNotRecorded), 0) << stations[winner]->log();
    EXPECT_EQ(stations[loser]->count(kNotRecorded), 1) << stations[loser]->log();
    EXPECT_GE(stations[loser]->count(kTakenElsewhere), 1) << stations[loser]->log();
    EXPECT_EQ(stations[0]->count(kFailure) + stations[1]->count(kFailure), 0)
        << stations[0]->log() << stations[1]->log();
    EXPECT_EQ(plant.number(QStringLiteral("SELECT COUNT(*) FROM KORVA_PEC.CARCACA_PESAGEM")), 1)
        << "the failed recording left a carcass row behind";
    EXPECT_EQ(stations[loser]->starts(), 1) << "weighing went on without a new start";

    // The retry: the hook of the station that lost empties and a half hangs again.
    ASSERT_TRUE(scales[loser]->empty());
    scales[loser]->hang(retry);
    ASSERT_TRUE(runEventsUntil([&] { return plant.weighedHalves(1) == 2; }, kLongMs))
        << stations[0]->log() << stations[1]->log();

    const db::ResultSet row = plant.rows(
        QStringLiteral("SELECT C.ID_CARCACA_PESAGEM, C.PESO1, C.PESO2, R.ID_CARCACA_PESAGEM "
                       "FROM KORVA_PEC.CARCACA_PESAGEM C, KORVA_PEC.REGISTRO_ABATE R WHERE "
                       "R.ID_REGISTRO_ABATE = :R"),
        {{QStringLiteral("R"), animal.record}});
    ASSERT_EQ(row.rows.size(), 1);
    EXPECT_DOUBLE_EQ(db::valueToDouble(row.rows[0].value(1)), first[winner] - kTare);
    EXPECT_DOUBLE_EQ(db::valueToDouble(row.rows[0].value(2)), retry - kTare);
    EXPECT_EQ(db::valueToInt(row.rows[0].value(3)), db::valueToInt(row.rows[0].value(0)));
    // The raw scale text was logged for the two recordings only, on that row.
    EXPECT_EQ(plant.number(QStringLiteral("SELECT COUNT(DISTINCT ID_CARCACA_PESAGEM) FROM "
                                          "KORVA_PEC.CARCACA_PESAGEM_LOG_BALANCA")),
              1);
    EXPECT_EQ(stations[winner]->count(kNotRecorded), 0) << stations[winner]->log();
    EXPECT_EQ(stations[loser]->count(kNotRecorded), 1) << stations[loser]->log();
}

}  // namespace
