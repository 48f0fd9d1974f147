// The EcoTrace backlog and its sender against a plant database on each engine and the loopback
// stand-in: order per half, exactly once, the service's refusals set aside, claims between
// stations, and a sender stopped while the service hangs.
#include "traceability/outbox.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QThread>
#include <algorithm>

#include "app.h"
#include "plantdb/fixture.h"
#include "platform/db/database.h"
#include "platform/db/database_errors.h"
#include "support/backend_db.h"
#include "support/wait.h"
#include "tools/sim/ecotrace_sim.h"
#include "traceability/fmx_eco_trace.h"

namespace {

using ecotrace::Outbox;
using ecotrace::OutboxEntry;
using ecotrace::OutboxSender;
using Kind = EcoTraceSim::Kind;

#ifndef PESAGEM_WITH_PG_SERVER
// Built without libpq: the PostgreSQL cases skip before they would use one.
struct PgPausingProxy {
    void pause() {}
    void resume() {}
};
#endif

const QString kPeso = QStringLiteral("/Ecotrace/AtualizaPeso");
const QString kCancela = QStringLiteral("/Ecotrace/CancelaPeso");

class OutboxTest : public ::testing::TestWithParam<TestBackend> {
  protected:
    void SetUp() override {
        ensureApp();
        BACKEND_DB_OR_SKIP(plant, GetParam());
        ASSERT_NE(sim.start(), 0);
        plantdb::Fixture f(*plant.db);
        f.ecotrace(sim.baseUrl(), QStringLiteral("balanca@frigorifico.com"));
    }

    qint64 peso(qint64 seq, int half, double kg) {
        return put(OutboxEntry::Kind::Weight, seq, half, kg);
    }
    qint64 cancela(qint64 seq, int half) { return put(OutboxEntry::Kind::Cancel, seq, half, 0); }
    qint64 put(OutboxEntry::Kind kind, qint64 seq, int half, double kg) {
        OutboxEntry e;
        e.kind = kind;
        e.company = 1;
        e.slaughterDate = QDate(2024, 3, 14);
        e.sequence = seq;
        e.half = half;
        e.lot = QStringLiteral("4711-3");
        e.weight = kg;
        e.station = QStringLiteral("BALANCA01");
        return Outbox::enqueue(*plant.db, e);
    }

    std::unique_ptr<OutboxSender> sender(int firstPauseMs = 50, const QStringList& params = {}) {
        OutboxSender::Options o;
        o.params = params.isEmpty() ? plant.params : params;
        o.company = 1;
        o.station = QStringLiteral("BALANCA01");
        o.firstPauseMs = firstPauseMs;
        o.longestPauseMs = std::max(400, firstPauseMs);
        o.idleCheckMs = 100;
        o.http.connectTimeoutMs = 300;
        o.http.readTimeoutMs = 3000;
        return std::make_unique<OutboxSender>(o);
    }

    // What the service took, in order: "P seq/half kg" or "C seq/half".
    QStringList taken() {
        QStringList out;
        for (const auto& r : sim.accepted(QString())) {
            if (r.path != kPeso && r.path != kCancela) continue;
            const QJsonObject o = QJsonDocument::fromJson(r.body).object();
            QString t = QStringLiteral("%1 %2/%3")
                            .arg(r.path == kPeso ? QStringLiteral("P") : QStringLiteral("C"))
                            .arg(o.value(QStringLiteral("in_nr_sequencial")).toInt())
                            .arg(o.value(QStringLiteral("in_nr_banda")).toInt());
            if (r.path == kPeso) t += u' ' + o.value(QStringLiteral("in_peso")).toString();
            out << t;
        }
        return out;
    }
    QStringList ofHalf(const QStringList& list, const QString& half) {
        QStringList out;
        for (const QString& s : list)
            if (s.section(u' ', 1, 1) == half) out << s;
        return out;
    }
    qint64 count(const QString& sql) {
        return db::valueToInt(plant.db->execute(sql).rows.value(0).value(0));
    }
    bool drained() {
        return Outbox::counts(*plant.db).weights + Outbox::counts(*plant.db).cancellations == 0;
    }
    // A new sender started until the backlog is empty, then stopped: whether it emptied.
    bool sendAll() {
        auto s = sender();
        s->start();
        const bool ok = runEventsUntil([&] { return drained(); }, 10000);
        s->stop();
        return ok;
    }

    BackendDb plant;
    EcoTraceSim sim;
};

INSTANTIATE_TEST_SUITE_P(Backends, OutboxTest, TEST_BACKENDS);

// The service down, then answering a page, cut-off JSON, no "success", a 500, then healthy:
// every entry reaches it exactly once, a half's entries in the order they were recorded, and
// the integration log holds a row for every attempt.
TEST_P(OutboxTest, AfterAnUnhealthyServiceEveryEntryArrivesOnceInOrder) {
    const quint16 porta = sim.port();
    sim.stop();
    peso(57, 1, 124.5);
    peso(58, 2, 130);
    cancela(57, 1);
    peso(57, 1, 128.5);
    cancela(58, 2);
    auto s = sender();
    s->start();
    ASSERT_TRUE(runEventsUntil([&] { return s->status().failing; }, 10000));
    EXPECT_EQ(s->status().counts.weights, 3);
    EXPECT_EQ(s->status().counts.cancellations, 2);
    EXPECT_TRUE(s->status().lastFailure.contains(QStringLiteral("Socket Error")))
        << s->status().lastFailure.toStdString();

    ASSERT_EQ(sim.start(porta), porta);
    sim.script(QStringLiteral("*"), {{Kind::Html, {}, 0, {}, 0},
                                     {Kind::Custom, {}, 200, R"({"success": tru)", 0},
                                     {Kind::NoSuccess, QStringLiteral("ok"), 0, {}, 0},
                                     {Kind::Error500, QStringLiteral("fora"), 0, {}, 0}});
    ASSERT_TRUE(runEventsUntil([&] { return drained(); }, 30000));
    s->stop();

    const QStringList t = taken();
    EXPECT_EQ(t.size(), 5) << t.join(u'|').toStdString();
    EXPECT_EQ(ofHalf(t, QStringLiteral("57/1")),
              (QStringList{QStringLiteral("P 57/1 124.50"), QStringLiteral("C 57/1"),
                           QStringLiteral("P 57/1 128.50")}));
    EXPECT_EQ(ofHalf(t, QStringLiteral("58/2")),
              (QStringList{QStringLiteral("P 58/2 130.00"), QStringLiteral("C 58/2")}));
    // One log row per request that reached a route, and the failures while it was down.
    const qint64 ops = sim.received(kPeso).size() + sim.received(kCancela).size();
    EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM KORVA_MAT.INTEGRACAO_LOG WHERE "
                                   "SITUACAO = 'Executada'")),
              5);
    EXPECT_GE(count(QStringLiteral("SELECT COUNT(*) FROM KORVA_MAT.INTEGRACAO_LOG")), ops + 3);
    EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM KORVA_MAT.ECOTRACE_PENDENTE WHERE "
                                   "SITUACAO = 'ACEITO' AND RESERVADO_POR IS NULL")),
              5);
    EXPECT_TRUE(s->status().counts.lastAccepted.isValid());
    EXPECT_FALSE(s->status().failing);
}

TEST_P(OutboxTest, AnEntryTheServiceRefusesIsSetAsideAndTheRestGoesOn) {
    peso(57, 1, 124.5);
    peso(58, 1, 130);
    const EcoTraceSim::Reply recusa{Kind::Error400, QStringLiteral("lote inexistente"), 0, {}, 0};
    sim.script(kPeso, {recusa, recusa, recusa});
    auto s = sender();
    s->start();
    ASSERT_TRUE(runEventsUntil([&] { return drained(); }, 20000));
    s->stop();

    EXPECT_EQ(taken(), QStringList{QStringLiteral("P 58/1 130.00")});
    const QList<OutboxEntry> open = Outbox::open(*plant.db);
    ASSERT_EQ(open.size(), 1);
    EXPECT_EQ(open[0].sequence, 57);
    EXPECT_EQ(open[0].state, QStringLiteral("RECUSADO"));
    EXPECT_EQ(open[0].lastError, QStringLiteral("lote inexistente"));
    EXPECT_EQ(Outbox::counts(*plant.db).setAside, 1);
    EXPECT_EQ(sim.received(kPeso).size(), 4);  // three tries, then the next entry
}

// Only a single "success" holding JSON true is the service taking a weight; any other answer
// to the sender is no verdict: the entry stays pending and goes again, and the integration log
// does not call it done. A single JSON false is the refusal.
TEST_P(OutboxTest, OnlyJsonTrueInSuccessIsAccepted) {
    struct Case {
        const char* body;
        const char* state;  // the entry's state after one send
    };
    const QList<Case> cases{
        {R"({"success": true, "msg": "ok"})", "ACEITO"},
        {R"({"msg": "ok", "success" : true})", "ACEITO"},
        {R"({"success": false, "msg": "lote inexistente"})", "RECUSADO"},
        {R"({"success": null})", "PENDENTE"},
        {R"({"success": "no"})", "PENDENTE"},
        {R"({"success": "False"})", "PENDENTE"},
        {R"({"success": "true"})", "PENDENTE"},
        {R"({"success": []})", "PENDENTE"},
        {R"({"success": {}})", "PENDENTE"},
        {R"({"success": 1})", "PENDENTE"},
        {R"({"success": false, "success": true})", "PENDENTE"},
        {R"({"success": true, "succ\u0065ss": true})", "PENDENTE"},
        {R"({"data": {"success": true}})", "PENDENTE"},
        {R"([{"success": true}])", "PENDENTE"},
    };
    Outbox box(*plant.db, QStringLiteral("BALANCA01:1:1"));
    TFMXEcoTrace client(QString(), 0);
    client.setSQLConexao(plant.db.get());
    qint64 seq = 100;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.body);
        peso(++seq, 1, 100);
        const EcoTraceSim::Reply answer{Kind::Custom, {}, 200, QByteArray(c.body), 0};
        sim.script(kPeso, {answer, answer, answer});
        std::optional<OutboxEntry> e = box.claim();
        ASSERT_TRUE(e);
        box.send(client, *e);
        sim.clearScripts();
        EXPECT_EQ(
            db::valueToString(plant.db
                                  ->execute(QStringLiteral("SELECT SITUACAO FROM "
                                                           "KORVA_MAT.ECOTRACE_PENDENTE WHERE "
                                                           "ID_ECOTRACE_PENDENTE = :ID"),
                                            {{QStringLiteral("ID"), e->id}})
                                  .rows.value(0)
                                  .value(0)),
            QString::fromLatin1(c.state));
        if (QByteArray(c.state) == "PENDENTE") {
            // Tried three times in the one send, then sent again later, and taken then.
            EXPECT_EQ(sim.received(kPeso).size(), 3);
            EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM KORVA_MAT.INTEGRACAO_LOG WHERE "
                                           "SITUACAO = 'Executada'")),
                      0);
            const std::optional<OutboxEntry> again = box.claim();
            ASSERT_TRUE(again);
            EXPECT_EQ(again->id, e->id);
            OutboxEntry retry = *again;
            EXPECT_EQ(box.send(client, retry), Outbox::Result::Accepted);
        }
        plant.db->execute(QStringLiteral("DELETE FROM KORVA_MAT.INTEGRACAO_LOG"));
        sim.clearReceived();
    }
}

// An error text longer than the log's column (a service answering a 5,000-character error) is
// written cut to fit, with a mark, instead of losing the row.
TEST_P(OutboxTest, AnOverlongLogTextIsCutToFitWithAMark) {
    peso(57, 1, 124.5);
    const EcoTraceSim::Reply longo{Kind::Error500, QString(5000, u'ç'), 0, {}, 0};
    sim.script(kPeso, {longo, longo, longo});
    Outbox box(*plant.db, QStringLiteral("BALANCA01:1:1"));
    TFMXEcoTrace client(QString(), 0);
    client.setSQLConexao(plant.db.get());
    std::optional<OutboxEntry> e = box.claim();
    ASSERT_TRUE(e);
    EXPECT_EQ(box.send(client, *e), Outbox::Result::Retry);
    const db::ResultSet rs = plant.db->execute(
        QStringLiteral("SELECT MENSAGEM_RETORNO FROM KORVA_MAT.INTEGRACAO_LOG ORDER BY 1"));
    ASSERT_EQ(rs.rows.size(), 3);
    for (const auto& row : rs.rows) {
        const QString text = db::valueToString(row.value(0));
        EXPECT_LE(text.toUtf8().size(), 4000);
        EXPECT_TRUE(text.startsWith(u'{') || text.contains(u'ç')) << text.left(80).toStdString();
        EXPECT_TRUE(text.endsWith(QStringLiteral("caracteres]"))) << text.right(80).toStdString();
    }
    const QString erro = Outbox::open(*plant.db).value(0).lastError;
    EXPECT_LE(erro.toUtf8().size(), 4000);
    EXPECT_TRUE(erro.endsWith(QStringLiteral("caracteres]")));
}

// A sender pausing after a failure is not woken by new entries: the pause holds, and the
// service is not asked again until it ends.
TEST_P(OutboxTest, ARecordingDoesNotCutThePauseAfterAFailureShort) {
    sim.stop();
    peso(57, 1, 124.5);
    auto s = sender(60000);
    s->start();
    ASSERT_TRUE(runEventsUntil([&] { return s->status().failing; }, 10000));
    peso(58, 1, 130);
    EXPECT_FALSE(s->wake());
    EXPECT_FALSE(s->wake());
    s->stop();
    EXPECT_EQ(count(QStringLiteral("SELECT SUM(TENTATIVAS) FROM KORVA_MAT.ECOTRACE_PENDENTE")), 1);
    // Idle, it is woken.
    auto idle = sender();
    ASSERT_NE(sim.start(), 0);
    plant.db->execute(QStringLiteral("DELETE FROM KORVA_MAT.ECOTRACE_PENDENTE"));
    idle->start();
    ASSERT_TRUE(runEventsUntil([&] { return idle->status().known; }, 10000));
    EXPECT_TRUE(idle->wake());
    idle->stop();
}

// The database lost while the service takes a weight (the file moved away, or the server's
// traffic held): the "accepted" write fails, the sender pauses, and once the database is back it
// writes the outcome it already has. The weight was sent once.
TEST_P(OutboxTest, AnOutcomeCutOffIsWrittenWhenTheDatabaseIsBackAndNotSentAgain) {
    peso(57, 1, 124.5);
    peso(58, 1, 130);
    std::unique_ptr<PgPausingProxy> proxy;
    QStringList params = plant.params;
    const QString file = plant.params.value(0).section(u'=', 1);
#ifdef PESAGEM_WITH_PG_SERVER
    if (plant.isPostgres()) {
        proxy = std::make_unique<PgPausingProxy>(*PgServer::instance());
        ASSERT_TRUE(proxy->listening());
        QString name;
        for (const QString& p : plant.params)
            if (p.startsWith(QLatin1String("DATABASE NAME="))) name = p.section(u'=', 1);
        params = proxy->params(name);
        db::setDeadlineMs(500);
    }
#endif
    struct Restore {
        ~Restore() { db::setDeadlineMs(0); }
    } restore;
    auto breakDatabase = [&] {
        if (proxy)
            proxy->pause();
        else
            ASSERT_TRUE(QFile::rename(file, file + QStringLiteral(".away")));
    };
    auto bringBack = [&] {
        if (proxy)
            proxy->resume();
        else
            ASSERT_TRUE(QFile::rename(file + QStringLiteral(".away"), file));
    };
    sim.script(kPeso, {{Kind::Normal, {}, 0, {}, 1500}});
    auto s = sender(50, params);
    s->start();
    ASSERT_TRUE(runEventsUntil([&] { return sim.received(kPeso).size() == 1; }, 10000));
    breakDatabase();
    ASSERT_TRUE(runEventsUntil([&] { return s->status().failing; }, 10000));
    // The strip reads the operator's Portuguese; the database's English is in the log.
    EXPECT_TRUE(s->status().lastFailure.contains(QStringLiteral("banco de dados")))
        << s->status().lastFailure.toStdString();
    if (!proxy) {
        EXPECT_FALSE(QFile::exists(file));  // no empty database made in its place
    }
    bringBack();
    ASSERT_TRUE(runEventsUntil([&] { return drained(); }, 20000));
    s->stop();
    // Each weight reached the service once (the first one's answer was the held one).
    EXPECT_EQ(sim.received(kPeso).size(), 2);
    EXPECT_EQ(count(QStringLiteral("SELECT SUM(TENTATIVAS) FROM KORVA_MAT.ECOTRACE_PENDENTE WHERE "
                                   "SITUACAO = 'ACEITO' AND RESERVADO_POR IS NULL")),
              2);
}

// Two stations on one database: an entry is claimed by one only, and a half's later entry
// waits while its earlier one is held or pending.
TEST_P(OutboxTest, StationsNeverClaimOneEntryTogether) {
    const qint64 w = peso(57, 1, 124.5);
    cancela(57, 1);
    const qint64 other = peso(60, 2, 99);
    auto sessaoB = plant.session(QStringLiteral("EstacaoB"));
    Outbox a(*plant.db, QStringLiteral("BALANCA01:1:1"));
    Outbox b(*sessaoB, QStringLiteral("BALANCA02:2:1"));

    const auto ea = a.claim();
    ASSERT_TRUE(ea);
    EXPECT_EQ(ea->id, w);
    const auto eb = b.claim();
    ASSERT_TRUE(eb);
    EXPECT_EQ(eb->id, other);  // not w (held), not the cancellation (its weight is pending)
    EXPECT_FALSE(b.claim());

    a.release(*ea);
    const auto again = b.claim();
    ASSERT_TRUE(again);
    EXPECT_EQ(again->id, w);
}

// A station that died holding a claim: when it starts again its claim is released and sent.
TEST_P(OutboxTest, AClaimLeftByADeadProcessOfTheStationIsReleasedOnStart) {
    peso(57, 1, 124.5);
    Outbox morto(*plant.db, QStringLiteral("BALANCA01:999999:1"));
    ASSERT_TRUE(morto.claim());
    ASSERT_TRUE(sendAll());
    EXPECT_EQ(taken(), QStringList{QStringLiteral("P 57/1 124.50")});
}

// Stopping while the service trickles its answer does not wait for the network; the entry in
// flight stays in the backlog, unclaimed, and goes with the next sender.
TEST_P(OutboxTest, StoppingWhileTheServiceHangsKeepsTheEntry) {
    peso(57, 1, 124.5);
    sim.script(kPeso, {{Kind::Trickle, {}, 0, {}, 200}});
    auto s = sender();
    s->start();
    ASSERT_TRUE(runEventsUntil([&] { return sim.received(kPeso).size() == 1; }, 10000));
    QElapsedTimer t;
    t.start();
    s->stop();
    EXPECT_LT(t.elapsed(), 5000);  // far below one 60 s try: it did not wait for the service
    EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM KORVA_MAT.ECOTRACE_PENDENTE WHERE "
                                   "SITUACAO = 'PENDENTE' AND RESERVADO_POR IS NULL")),
              1);
    EXPECT_EQ(sim.received(kPeso).size(), 1);  // no further tries after the stop

    ASSERT_TRUE(sendAll());
    EXPECT_EQ(taken(), QStringList{QStringLiteral("P 57/1 124.50")});
}

// The station process killed while it holds an entry in flight (the service hangs) and more in
// the backlog: started again, it sends them all, each once.
TEST_P(OutboxTest, AfterTheStationIsKilledTheNextStartSendsTheBacklog) {
    peso(57, 1, 124.5);
    peso(58, 2, 130);
    sim.script(kPeso, {{Kind::Normal, {}, 0, {}, 60000}});
    QProcess estacao;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("PESAGEM_OUTBOX_CHILD_PARAMS"), plant.params.join(u'\n'));
    estacao.setProcessEnvironment(env);
    estacao.setProcessChannelMode(QProcess::ForwardedChannels);
    estacao.start(QCoreApplication::applicationFilePath(),
                  {QStringLiteral("--gtest_filter=OutboxChild.SendsUntilKilled")});
    ASSERT_TRUE(estacao.waitForStarted(10000));
    ASSERT_TRUE(runEventsUntil([&] { return sim.received(kPeso).size() == 1; }, 20000));
    EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM KORVA_MAT.ECOTRACE_PENDENTE WHERE "
                                   "RESERVADO_POR IS NOT NULL")),
              1);
    estacao.kill();
    ASSERT_TRUE(estacao.waitForFinished(10000));
    EXPECT_TRUE(sim.accepted().isEmpty());

    auto s = sender();
    s->start();
    ASSERT_TRUE(runEventsUntil([&] { return drained(); }, 20000));
    s->stop();
    EXPECT_EQ(taken(),
              (QStringList{QStringLiteral("P 57/1 124.50"), QStringLiteral("P 58/2 130.00")}));
}

// The killed station of the test above: a sender in a process of its own, run only when that
// test starts it.
TEST(OutboxChild, SendsUntilKilled) {
    const QString params = qEnvironmentVariable("PESAGEM_OUTBOX_CHILD_PARAMS");
    if (params.isEmpty())
        GTEST_SKIP() << "run by AfterTheStationIsKilledTheNextStartSendsTheBacklog";
    ensureApp();
    OutboxSender::Options o;
    o.params = params.split(u'\n');
    o.company = 1;
    o.station = QStringLiteral("BALANCA01");
    o.http.readTimeoutMs = 120000;  // waits on the hanging service until it is killed
    OutboxSender s(o);
    s.start();
    for (;;) QThread::sleep(1);
}

}  // namespace
