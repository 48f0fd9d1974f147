/*
 * Tests the reversal of the day's newest weighed half as the station runs it. The checks cover the
 * rows it changes or deletes, the re-queueing of the half, the product account entries, the
 * traceability cancellation and its backlog, a failing transaction and the weighing journal. The
 * fixture's estornar() finds the newest half, reverses it for company 1 with the optional
 * traceability and journal objects, and then reopens the queue query for the day so naFila() sees
 * the result. The killed-station test runs this same executable again, filtered to ReversalChild,
 * and passes the connection and lot through an environment variable.
 */
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>

#include "audit/journal_verifier.h"
#include "audit/station_key.h"
#include "audit/weighing_journal.h"
#include "hooks_fixture.h"
#include "plantdb/queue_sql.h"
#include "platform/db/query.h"
#include "platform/errors.h"
#include "support/wait.h"
#include "weighing/estorno_pesagem.h"
#include "weighing/rastreabilidade_pesagem.h"

namespace {

// The reversal as the station drives it, on a plant database; the queue is read again by the
// test, as the station's closing step does.
class ReversalHooks : public HooksTest {
  protected:
    void SetUp() override {
        HooksTest::SetUp();
        // Stops when the base SetUp skipped or failed, leaving no database.
        if (IsSkipped() || HasFatalFailure()) return;
        lote = plant->lot();
        fila.setDatabase(*temp.db);
        fila.setSql(queueSql());
    }
    // The newest half of the day reversed; Cancelada when there was none.
    TEstornoPesagem::Resultado estornar(audit::StationJournal* diario = nullptr) {
        TEstornoPesagem e(*temp.db);
        TEstornoPesagem::Resultado r;
        // The default result, kept when ultima() finds nothing to reverse.
        r.tipo = TEstornoPesagem::Resultado::Tipo::Cancelada;
        if (const auto alvo = e.ultima(plant->day())) {
            TEstornoPesagem::Contexto ctx;
            ctx.dataAbate = plant->day();
            ctx.codigoEmpresa = 1;
            // Null unless comRastreabilidade() ran, in which case the reversal runs without
            // traceability.
            ctx.rastreabilidade = rastro.get();
            ctx.diario = diario;
            r = e.estornar(*alvo, ctx);
        }
        // Reopened after the reversal with the day at midnight and company 1, so the queue
        // reflects what was committed. This happens even when nothing was reversed.
        fila.close();
        fila.paramByName(QStringLiteral("data_abate"))
            .setAsDateTime(QDateTime(plant->day(), QTime(0, 0)));
        fila.paramByName(QStringLiteral("codigo_empresa")).setAsInteger(1);
        fila.open();
        return r;
    }
    bool naFila(int sequencia, const QString& banda) {
        // Scans the open queue from its first row and returns true only when one row matches both
        // the sequence and the half letter.
        for (fila.first(); !fila.eof(); fila.next())
            if (fila.fieldByName(QStringLiteral("SEQUENCIA_ABATE")).asInteger() == sequencia &&
                fila.fieldByName(QStringLiteral("BANDA")).asString() == banda)
                return true;
        return false;
    }
    struct Linha {
        db::Value peso1, peso2, classe, conta1, conta2;
    };
    // Gives an empty optional when the weighing row no longer exists, as after reversing its only
    // weighed half.
    std::optional<Linha> carcaca(qint64 id) {
        const auto rs =
            exec(QStringLiteral("SELECT PESO1, PESO2, ID_CLASSIFICACAO_PESAGEM, "
                                "SEQUENCIAL_CONTA_CORRENTE1, "
                                "SEQUENCIAL_CONTA_CORRENTE2 FROM "
                                "KORVA_PEC.CARCACA_PESAGEM WHERE ID_CARCACA_PESAGEM = :I"),
                 {{"I", id}});
        if (rs.rows.isEmpty()) return std::nullopt;
        const auto& r = rs.rows.first();
        return Linha{r[0], r[1], r[2], r[3], r[4]};
    }
    // banda is spliced into the column name, so only "A" or "B" name a real column.
    db::Value pesadaEm(qint64 registro, const char* banda) {
        return scalar(QStringLiteral("SELECT DATA_PESAGEM_BANDA_%1 FROM KORVA_PEC.REGISTRO_ABATE "
                                     "WHERE ID_REGISTRO_ABATE = :R")
                          .arg(QLatin1String(banda)),
                      {{"R", registro}});
    }
    // Creates a product account entry and links it to the carcass through
    // SEQUENCIAL_CONTA_CORRENTE1 or SEQUENCIAL_CONTA_CORRENTE2, chosen by banda.
    void conta(qint64 sequencial, qint64 carcass, int banda) {
        exec(
            QStringLiteral("INSERT INTO KORVA_VEN.CONTA_CORRENTE_PRODUTO "
                           "(SEQUENCIAL_CONTA_CORRENTE, ID_CARCACA_PESAGEM, CODIGO_EMPRESA) VALUES "
                           "(:S, :C, 1)"),
            {{"S", sequencial}, {"C", carcass}});
        exec(QStringLiteral("UPDATE KORVA_PEC.CARCACA_PESAGEM SET SEQUENCIAL_CONTA_CORRENTE%1 = :S "
                            "WHERE ID_CARCACA_PESAGEM = :C")
                 .arg(banda),
             {{"S", sequencial}, {"C", carcass}});
    }
    QList<qint64> contas() {
        QList<qint64> out;
        for (const auto& r : exec(QStringLiteral("SELECT SEQUENCIAL_CONTA_CORRENTE FROM "
                                                 "KORVA_VEN.CONTA_CORRENTE_PRODUTO ORDER BY 1"))
                                 .rows)
            out << db::valueToInt(r.value(0));
        return out;
    }
    // Counts backlog rows not yet accepted by the service; zero means everything was sent.
    qint64 pendentes() {
        return db::valueToInt(scalar(QStringLiteral(
            "SELECT COUNT(*) FROM KORVA_MAT.ECOTRACE_PENDENTE WHERE SITUACAO <> 'ACEITO'")));
    }
    // Registers the service, builds the traceability object for company 1 and starts it. Its
    // callbacks read the fixture's lot and day when called, not when set.
    void comRastreabilidade() {
        withEcotrace();
        rastro = std::make_unique<TRastreabilidadePesagem>(*temp.db, 1);
        rastro->LoteAtual = [this] { return TLoteRastreabilidade{lote.order, lote.sequence}; };
        rastro->DataAbate = [this] { return plant->day(); };
        rastro->IniciarRastreabilidade();
    }

    plantdb::LotIds lote;
    db::Query fila;
    std::unique_ptr<TRastreabilidadePesagem> rastro;
};

INSTANTIATE_TEST_SUITE_P(Backends, ReversalHooks, TEST_BACKENDS);

using Tipo = TEstornoPesagem::Resultado::Tipo;

TEST_P(ReversalHooks, HalfBOfAFullCarcassIsReclassifiedOnHalfAAndQueuedAgain) {
    plant->animal(lote, plantdb::AnimalSpec().weighA(100).weighB(100));  // older carcass
    const auto animal = plant->animal(lote, plantdb::AnimalSpec().weighA(120).weighB(131));
    conta(500, animal.carcass, 1);
    conta(501, animal.carcass, 2);

    // The newest half is B of the second animal, weighing 131.
    const TEstornoPesagem::Resultado r = estornar();

    EXPECT_EQ(r.tipo, Tipo::Estornada);
    // The weight is written with a comma as the decimal sign and one decimal place.
    EXPECT_EQ(r.metade.texto(), QStringLiteral("Lote %1, sequência %2, banda B: 131,0 kg")
                                    .arg(lote.number)
                                    .arg(animal.sequence));
    const auto linha = carcaca(animal.carcass);
    ASSERT_TRUE(linha);
    EXPECT_EQ(db::valueToDouble(linha->peso1), 120);
    EXPECT_EQ(db::valueToDouble(linha->peso2), 0);
    // The class is recomputed from the remaining half A weight of 120.
    EXPECT_EQ(db::valueToInt(linha->classe), plant->weightClass(plantdb::ref::kBoi, 120));
    EXPECT_EQ(db::valueToInt(linha->conta1), 500);
    EXPECT_TRUE(linha->conta2.isNull());
    EXPECT_FALSE(pesadaEm(animal.record, "A").isNull());
    EXPECT_TRUE(pesadaEm(animal.record, "B").isNull());
    // Half B goes back to the queue to be weighed again; half A stays weighed.
    EXPECT_TRUE(naFila(animal.sequence, QStringLiteral("B")));
    EXPECT_FALSE(naFila(animal.sequence, QStringLiteral("A")));
    EXPECT_EQ(contas(), (QList<qint64>{500}));  // only the reversed half's entry goes
    EXPECT_TRUE(dialogs.entries().isEmpty());
}

TEST_P(ReversalHooks, TheOnlyWeighedHalfDeletesTheWeighingRowAndItsAccountEntry) {
    const auto animal = plant->animal(lote, plantdb::AnimalSpec().weighA(120));
    conta(600, animal.carcass, 1);

    EXPECT_EQ(estornar().tipo, Tipo::Estornada);

    EXPECT_FALSE(carcaca(animal.carcass));
    EXPECT_TRUE(pesadaEm(animal.record, "A").isNull());
    // With the row deleted, half A is waiting in the queue again.
    EXPECT_TRUE(naFila(animal.sequence, QStringLiteral("A")));
    EXPECT_TRUE(contas().isEmpty());
}

TEST_P(ReversalHooks, NoWeighingThatDayHasNothingToReverse) {
    EXPECT_FALSE(TEstornoPesagem(*temp.db).ultima(plant->day()));
}

TEST_P(ReversalHooks, AFailingBlockChangesNothingAndTheScreenShowsTheDatabase) {
    comRastreabilidade();
    const auto animal = plant->animal(lote, plantdb::AnimalSpec().weighA(120).weighB(131));
    // The second statement of the block fails after the first has run.
    temp.failUpdatesOf(*temp.db, QStringLiteral("KORVA_PEC.REGISTRO_ABATE"),
                       QStringLiteral("DATA_PESAGEM_BANDA_B"), QStringLiteral("falha de teste"));

    const TEstornoPesagem::Resultado r = estornar();

    // The failing update makes the result Falhou and carries the database's error text.
    EXPECT_EQ(r.tipo, Tipo::Falhou);
    EXPECT_TRUE(r.erro.contains(QStringLiteral("falha de teste"))) << r.erro.toStdString();
    // Half B still weighs 131, so the first statement's change was rolled back with the rest.
    EXPECT_EQ(db::valueToDouble(carcaca(animal.carcass)->peso2), 131);
    EXPECT_FALSE(pesadaEm(animal.record, "B").isNull());
    EXPECT_FALSE(naFila(animal.sequence, QStringLiteral("B")));
    // Nor is the service to be told of it.
    EXPECT_EQ(
        db::valueToInt(scalar(QStringLiteral("SELECT COUNT(*) FROM KORVA_MAT.ECOTRACE_PENDENTE"))),
        0);
}

TEST_P(ReversalHooks, MissingClassAbandonsSilentlyBeforeTheServiceIsTold) {
    comRastreabilidade();
    const auto animal = plant->animal(lote, plantdb::AnimalSpec().weighA(120).weighB(131));
    // Deactivating every weight class leaves no class for the remaining half's 120.
    exec(QStringLiteral("UPDATE KORVA_PEC.CLASSIFICACAO_PESAGEM SET ATIVO = 0"));

    // SemClassificacao ends the reversal before the row changes or anything is queued for the
    // service.
    EXPECT_EQ(estornar().tipo, Tipo::SemClassificacao);

    EXPECT_EQ(db::valueToDouble(carcaca(animal.carcass)->peso2), 131);
    EXPECT_TRUE(sim.received(QStringLiteral("/Ecotrace/CancelaPeso")).isEmpty());
    EXPECT_EQ(pendentes(), 0);
}

// The cancellation is written with the reversal, in its transaction, and sent from the backlog
// after it commits; a service that is down stops nothing and shows no dialog.
TEST_P(ReversalHooks, TheCancellationGoesWithTheReversalAndTheBacklogSendsIt) {
    comRastreabilidade();
    const auto first = plant->animal(lote, plantdb::AnimalSpec().weighA(120).weighB(131));
    ASSERT_EQ(estornar().tipo, Tipo::Estornada);
    // Waits up to 20 s for the backlog to empty and for the simulator to accept a request.
    ASSERT_TRUE(
        runEventsUntil([&] { return pendentes() == 0 && !sim.accepted().isEmpty(); }, 20000));
    const auto sent = sim.received(QStringLiteral("/Ecotrace/CancelaPeso"));
    ASSERT_EQ(sent.size(), 1);
    const QString body = QString::fromUtf8(sent[0].body);
    // Half B is sent as band 2, and the lot is sent as order-sequence.
    EXPECT_TRUE(body.contains(QStringLiteral("\"in_nr_banda\":2"))) << body.toStdString();
    EXPECT_TRUE(body.contains(QStringLiteral("\"in_nr_sequencial\":%1").arg(first.sequence)));
    EXPECT_TRUE(body.contains(
        QStringLiteral("\"in_nr_lote_abate\":\"%1-%2\"").arg(lote.order).arg(lote.sequence)))
        << body.toStdString();

    // With the service stopped, the next reversal still succeeds and its cancellation stays
    // pending.
    sim.stop();
    EXPECT_EQ(estornar().tipo, Tipo::Estornada);  // now half A, the only one left
    EXPECT_FALSE(carcaca(first.carcass));
    EXPECT_TRUE(dialogs.entries().isEmpty());
    EXPECT_EQ(pendentes(), 1);
    // The pending cancellation is for band 1, the remaining half A.
    EXPECT_EQ(db::valueToInt(scalar(QStringLiteral(
                  "SELECT BANDA FROM KORVA_MAT.ECOTRACE_PENDENTE WHERE SITUACAO = 'PENDENTE' "
                  "AND OPERACAO = 'CancelaPeso'"))),
              1);
}

// The station killed between the reversal's commit and its send to the service (which is down
// meanwhile): started again, the backlog sends the cancellation once, after the weight it
// cancels; nothing doubled, nothing false at the service, and the database without the half.
TEST_P(ReversalHooks, AStationKilledAfterTheReversalsCommitSendsTheCancellationOnceOnRestart) {
    comRastreabilidade();
    const auto animal = plant->animal(lote, plantdb::AnimalSpec().weighA(120));
    {
        // Records the weight of half A in its own transaction and sends it, so the service holds
        // the weight that the child's reversal will cancel.
        db::Database::Transaction t(*temp.db);
        rastro->RegistrarAtualizacaoPeso(*temp.db, 1, animal.carcass, animal.sequence, 120);
        t.commit();
    }
    rastro->AvisarEnvio();
    ASSERT_TRUE(runEventsUntil([&] { return pendentes() == 0; }, 20000));
    // The fixture's traceability object is dropped so only the child acts. The port is kept so the
    // simulator can restart at the address registered by withEcotrace().
    rastro.reset();
    const quint16 porta = sim.port();
    sim.stop();

    QProcess estacao;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // Tab-joined connection parameters, then the day, the lot order and the lot sequence, joined
    // by newlines; the child splits them back in the same order.
    env.insert(QStringLiteral("PESAGEM_REVERSAL_CHILD"),
               QStringList{temp.params.join(u'\t'), plant->day().toString(Qt::ISODate),
                           QString::number(lote.order), QString::number(lote.sequence)}
                   .join(u'\n'));
    estacao.setProcessEnvironment(env);
    estacao.setProcessChannelMode(QProcess::ForwardedChannels);
    // Runs this same test binary, filtered to the child test below.
    estacao.start(QCoreApplication::applicationFilePath(),
                  {QStringLiteral("--gtest_filter=ReversalChild.ReversesAndWaitsToBeKilled")});
    ASSERT_TRUE(estacao.waitForStarted(10000));
    // Killed once the reversal and its cancellation are committed.
    const bool comitado = runEventsUntil([&] { return pendentes() == 1; }, 30000);
    // The child is killed before the wait's result is asserted, so it never outlives a failed
    // wait.
    estacao.kill();
    ASSERT_TRUE(estacao.waitForFinished(10000));
    ASSERT_TRUE(comitado);
    EXPECT_FALSE(carcaca(animal.carcass));
    EXPECT_TRUE(pesadaEm(animal.record, "A").isNull());
    EXPECT_TRUE(sim.received(QStringLiteral("/Ecotrace/CancelaPeso")).isEmpty());

    // The station started again, the service back.
    ASSERT_EQ(sim.start(porta), porta);
    comRastreabilidade();
    rastro->AvisarEnvio();
    ASSERT_TRUE(runEventsUntil([&] { return pendentes() == 0; }, 30000));
    // Collects the service operation names in arrival order, leaving out authentication.
    // section(u'/', 2) turns "/Ecotrace/CancelaPeso" into "CancelaPeso".
    QStringList tomadas;
    for (const auto& r : sim.received())
        if (r.path.startsWith(QLatin1String("/Ecotrace/")) &&
            !r.path.contains(QLatin1String("Autenticacao")))
            tomadas << r.path.section(u'/', 2);
    // Exactly one weight update followed by one cancellation: the weight comes before the
    // cancellation of it, and nothing is doubled.
    EXPECT_EQ(tomadas,
              (QStringList{QStringLiteral("AtualizaPeso"), QStringLiteral("CancelaPeso")}));
    EXPECT_EQ(sim.accepted(QStringLiteral("/Ecotrace/CancelaPeso")).size(), 1);
}

// The killed station of the test above: a reversal in a process of its own, run only when that
// test starts it.
TEST(ReversalChild, ReversesAndWaitsToBeKilled) {
    const QStringList arg = qEnvironmentVariable("PESAGEM_REVERSAL_CHILD").split(u'\n');
    // Without the parent's four values the test skips, so a plain run of the suite passes over it.
    if (arg.size() != 4)
        GTEST_SKIP() << "run by AStationKilledAfterTheReversalsCommitSendsTheCancellationOnce";
    ensureHooksApp();
    // A connection of the child's own, built from the parent's parameters.
    db::Database base(QStringLiteral("Data_Base"));
    base.setParams(arg[0].split(u'\t'));
    base.open();
    // Selects the same company that the fixture's session uses.
    base.execute(QStringLiteral("BEGIN KORVA.PKG_KORVA.SET_EMPRESA(:E); END;"), {{"E", 1}});
    const QDate dia = QDate::fromString(arg[1], Qt::ISODate);
    TRastreabilidadePesagem rastro(base, 1);
    rastro.LoteAtual = [&] {
        return TLoteRastreabilidade{arg[2].toLongLong(), arg[3].toLongLong()};
    };
    rastro.DataAbate = [dia] { return dia; };
    rastro.IniciarRastreabilidade();
    TEstornoPesagem estorno(base);
    const auto alvo = estorno.ultima(dia);
    ASSERT_TRUE(alvo);
    TEstornoPesagem::Contexto ctx;
    ctx.dataAbate = dia;
    ctx.codigoEmpresa = 1;
    ctx.rastreabilidade = &rastro;
    ASSERT_EQ(estorno.estornar(*alvo, ctx).tipo, TEstornoPesagem::Resultado::Tipo::Estornada);
    // Keeps processing events until the parent kills it; the service is stopped meanwhile, so
    // nothing reaches it from here.
    for (;;) {
        QCoreApplication::processEvents();
        QThread::msleep(50);
    }
}

}  // namespace

// The reversal's journal entry lands in the reversal's own transaction, and the day verifies.
TEST_P(ReversalHooks, ReversalAddsItsJournalEntry) {
    QTemporaryDir chave;
    // Points the station settings file into a fresh temporary directory; the variable is unset at
    // the end.
    qputenv("PESAGEM_SETTINGS", chave.filePath(QStringLiteral("station.ini")).toUtf8());
    db::Database& base = *temp.db;
    audit::WeighingJournal::ensureTables(base);
    audit::StationJournal diario(QStringLiteral("FIXTURE"), QStringLiteral("FIXTURE"), 100);
    // Both weighings fall on the plant day, one second after midnight and 20 s later, so the day's
    // verification covers them.
    const QDateTime cedo(plant->day(), QTime(0, 0, 1));
    const auto animal =
        plant->animal(lote, plantdb::AnimalSpec().weighA(120, cedo).weighB(131, cedo.addSecs(20)));
    ASSERT_EQ(estornar(&diario).tipo, Tipo::Estornada);

    const std::optional<audit::JournalEntry> e =
        audit::WeighingJournal::read(base, QStringLiteral("FIXTURE"), 1);
    ASSERT_TRUE(e);
    EXPECT_EQ(e->kind, audit::JournalEntry::Kind::Reversal);
    EXPECT_EQ(e->carcassId, animal.carcass);
    EXPECT_EQ(e->sequence, animal.sequence);
    // Half 2 with net 131 is the reversed half B.
    EXPECT_EQ(e->half, 2);
    EXPECT_EQ(e->net, 131);
    // The run is ended before the day is verified.
    diario.endRun(base);
    audit::VerifyOptions o;
    o.day = plant->day();
    // Only the station's own public key is trusted by the verification.
    o.trustedKeys = {audit::StationKey::load().publicKey()};
    const audit::VerifyReport r = audit::verifyJournal(base, o);
    EXPECT_TRUE(r.clean());
    // Its weight back on the row by hand is named.
    exec(QStringLiteral("UPDATE KORVA_PEC.CARCACA_PESAGEM SET PESO2 = 131"));
    EXPECT_FALSE(audit::verifyJournal(base, o).clean());
    qunsetenv("PESAGEM_SETTINGS");
}
