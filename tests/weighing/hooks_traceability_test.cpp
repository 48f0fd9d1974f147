/*
 * Tests how the weighing traceability object hands weights to the traceability service. The
 * fixture builds one object with a fixed lot and slaughter date. Each test then checks one thing:
 * the second database session, the backlog and what the simulated service receives, the gating
 * rules, behaviour when the integration is not configured, session errors, or the lot label. When
 * sending is enabled, the order is always: record inside the caller's transaction, commit, then
 * call AvisarEnvio.
 */
#include <QJsonDocument>
#include <QJsonObject>

#include "hooks_fixture.h"
#include "platform/db/query.h"
#include "platform/errors.h"
#include "support/wait.h"
#include "traceability/outbox.h"
#include "weighing/rastreabilidade_pesagem.h"

namespace {

// The tests use members of HooksTest that are not defined here: temp.db, sim, withEcotrace,
// scalar, exec, logIdentifiers and plant.
class TraceHooks : public HooksTest {
  protected:
    // IniciarRastreabilidade runs only after LoteAtual and DataAbate are set. It throws Error when
    // the session cannot open, and the failure tests rely on that.
    std::unique_ptr<TRastreabilidadePesagem> iniciar() {
        auto r = std::make_unique<TRastreabilidadePesagem>(*temp.db, 1);
        // Lot 4711 with sequence 3 becomes the "4711-3" part of every label the tests expect.
        r->LoteAtual = [] { return TLoteRastreabilidade{qint64(4711), qint64(3)}; };
        r->DataAbate = [] { return QDate(2024, 3, 14); };
        r->IniciarRastreabilidade();
        return r;
    }
    // Counts rows in the integration log. This stays zero when nothing is ever sent.
    qint64 logRows() {
        return db::valueToInt(
            scalar(QStringLiteral("SELECT COUNT(*) FROM KORVA_MAT.INTEGRACAO_LOG")));
    }
};

INSTANTIATE_TEST_SUITE_P(Backends, TraceHooks, TEST_BACKENDS);

// A weight handed to the backlog in the recording's transaction reaches the service once its
// transaction commits, under the record's label, through the session prepared for the company.
TEST_P(TraceHooks, RecordedHalfSendsOneWeightUpdateUnderTheRecordLabel) {
    withEcotrace();
    auto r = iniciar();
    ASSERT_TRUE(r->DBEcotrace);
    EXPECT_TRUE(r->DBEcotrace->connected());
    EXPECT_EQ(db::Database::find(QStringLiteral("dbecotrace")), r->DBEcotrace.get());
    // The second session was prepared for the window's company.
    EXPECT_EQ(db::valueToInt(r->DBEcotrace
                                 ->execute(QStringLiteral("SELECT KORVA.PKG_KORVA.GET_EMPRESA FROM "
                                                          "DUAL"))
                                 .rows.value(0)
                                 .value(0)),
              1);
    // Envio is true only when IniciarRastreabilidade found the integration row, so the sender
    // exists.
    ASSERT_TRUE(r->Envio());

    {
        // The weight is recorded in the caller's transaction, so it reaches the backlog only once
        // commit runs.
        db::Database::Transaction t(*temp.db);
        r->RegistrarAtualizacaoPeso(*temp.db, 2, qint64(900), 57, 245.5);
        t.commit();
    }
    // AvisarEnvio runs after the commit, so the sender can see the committed row. The ACEITO row
    // is then polled with a 20 s limit because sending is asynchronous.
    r->AvisarEnvio();
    // Accepted in the backlog: the outcome and its log rows are written in one commit.
    ASSERT_TRUE(runEventsUntil(
        [&] {
            return db::valueToInt(scalar(QStringLiteral(
                       "SELECT COUNT(*) FROM KORVA_MAT.ECOTRACE_PENDENTE WHERE SITUACAO = "
                       "'ACEITO'"))) == 1;
        },
        20000));

    const auto sent = sim.received(QStringLiteral("/Ecotrace/AtualizaPeso"));
    ASSERT_EQ(sent.size(), 1);
    const QJsonObject body = QJsonDocument::fromJson(sent[0].body).object();
    EXPECT_EQ(body.value(QStringLiteral("in_dt_abate")).toString(), QStringLiteral("2024-03-14"));
    EXPECT_EQ(body.value(QStringLiteral("in_nr_sequencial")).toInt(), 57);
    EXPECT_EQ(body.value(QStringLiteral("in_nr_banda")).toInt(), 2);
    // Label built from lot 4711-3, band 2 and sequence 57 in the call above.
    EXPECT_EQ(logIdentifiers(),
              QStringList{QStringLiteral("Lote 4711-3 - Banda 2 - Sequência 57")});
}

// The station hands weights over only while the plant classifies before slaughter (its
// recording gate); a reversal's cancellation needs only the integration.
TEST_P(TraceHooks, FinalClassificationModeGatesTheWeightButNotTheCancellation) {
    withEcotrace();
    auto r = iniciar();
    // The same integration gives different answers for argument 0 and argument 1. Cancellation
    // depends only on IntegracaoConfigurada.
    EXPECT_TRUE(r->IntegracaoPesoAtiva(0));
    EXPECT_FALSE(r->IntegracaoPesoAtiva(1));
    EXPECT_TRUE(r->IntegracaoConfigurada());
}

TEST_P(TraceHooks, NoEcotraceRowMeansNoSecondConnectionAndNoSender) {
    // The simulator runs but withEcotrace is not called. If a request reached the service,
    // received() would show it, so the empty list proves nothing was sent.
    ASSERT_NE(sim.start(), 0);
    auto r = iniciar();
    EXPECT_FALSE(r->DBEcotrace);
    EXPECT_EQ(db::Database::find(QStringLiteral("DBEcotrace")), nullptr);
    EXPECT_FALSE(r->Envio());
    EXPECT_FALSE(r->IntegracaoConfigurada());
    EXPECT_FALSE(r->IntegracaoPesoAtiva(0));
    r->AvisarEnvio();
    EXPECT_TRUE(sim.received().isEmpty());
    EXPECT_EQ(logRows(), 0);
}

TEST_P(TraceHooks, SessionFailuresReachTheCallerWithoutThePassword) {
    withEcotrace();
    // A marker password makes it possible to check that the error message does not repeat it.
    qputenv("PESAGEM_ROLE_PASSWORD", "WRONG-PASSWORD-42");
    try {
        iniciar();
        FAIL() << "a bad role password opened the second connection";
    } catch (const Error& e) {
        EXPECT_FALSE(e.message().contains(QStringLiteral("WRONG-PASSWORD-42")));
    }

    qputenv("PESAGEM_ROLE_PASSWORD", kRolePassword);
    // The password is good again, but the URL has a port that is not a number. Opening the session
    // still has to throw.
    exec(
        QStringLiteral("UPDATE KORVA_MAT.INTEGRACAO_API SET URL = 'http://127.0.0.1:80x' "
                       "WHERE NOME = 'ECOTRACE'"));
    EXPECT_THROW(iniciar(), Error);
}

TEST_P(TraceHooks, LotIdentifierComesFromTheCurrentLotRow) {
    const plantdb::LotIds first = plant->lot();
    const plantdb::LotIds second = plant->lot();
    db::Query lotes(*temp.db,
                    QStringLiteral("SELECT ID_LOTE_ABATE, ID_ORDEM_COMPRA_GADO, SEQUENCIA FROM "
                                   "KORVA_PEC.LOTE_ABATE ORDER BY SEQUENCIA"));
    lotes.open();
    TRastreabilidadePesagem r(*temp.db, 1);
    // LoteDe reads whichever row the query cursor is on. Moving the cursor with locate therefore
    // changes the current lot without rebuilding the object.
    r.LoteAtual = [&lotes] { return TRastreabilidadePesagem::LoteDe(lotes); };
    ASSERT_TRUE(lotes.locate(QStringLiteral("ID_LOTE_ABATE"), second.lot));
    EXPECT_EQ(r.IdLoteEcotrace(), QStringLiteral("%1-%2").arg(second.order).arg(second.sequence));
    ASSERT_TRUE(lotes.locate(QStringLiteral("ID_LOTE_ABATE"), first.lot));
    // The backlog entry takes the lot current when it is written.
    ecotrace::Outbox::ensureTable(*temp.db);
    r.DataAbate = [] { return QDate(2024, 3, 14); };
    // The cursor now sits on the first lot, so the label uses the first lot's order and sequence,
    // not the second lot's.
    r.RegistrarCancelamentoPeso(*temp.db, 1, qint64(900), 12);
    const auto pendentes = ecotrace::Outbox::open(*temp.db);
    ASSERT_EQ(pendentes.size(), 1);
    EXPECT_EQ(
        pendentes[0].label(),
        QStringLiteral("Lote %1-%2 - Banda 1 - Sequência 12").arg(first.order).arg(first.sequence));
}

}  // namespace
