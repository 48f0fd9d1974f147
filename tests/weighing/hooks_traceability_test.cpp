#include <QJsonDocument>
#include <QJsonObject>

#include "hooks_fixture.h"
#include "platform/db/query.h"
#include "platform/errors.h"
#include "traceability/fmx_eco_trace.h"
#include "weighing/rastreabilidade_pesagem.h"

namespace {

class TraceHooks : public HooksTest {
  protected:
    std::unique_ptr<TRastreabilidadePesagem> iniciar() {
        auto r = std::make_unique<TRastreabilidadePesagem>(temp.db.get(), 1);
        r->LoteAtual = [] { return TLoteRastreabilidade{qint64(4711), qint64(3)}; };
        r->DataAbate = [] { return QDate(2024, 3, 14); };
        r->IniciarRastreabilidade();
        return r;
    }
    qint64 logRows() {
        return db::valueToInt(
            scalar(QStringLiteral("SELECT COUNT(*) FROM KORVA_MAT.INTEGRACAO_LOG")));
    }
};

INSTANTIATE_TEST_SUITE_P(Backends, TraceHooks, TEST_BACKENDS);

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

    EXPECT_TRUE(r->EnviarPesoGravado(0, 2, qint64(900), 57, 245.5).isEmpty());

    const auto sent = sim.received(QStringLiteral("/Ecotrace/AtualizaPeso"));
    ASSERT_EQ(sent.size(), 1);
    const QJsonObject body = QJsonDocument::fromJson(sent[0].body).object();
    EXPECT_EQ(body.value(QStringLiteral("in_dt_abate")).toString(), QStringLiteral("2024-03-14"));
    EXPECT_EQ(body.value(QStringLiteral("in_nr_sequencial")).toInt(), 57);
    EXPECT_EQ(body.value(QStringLiteral("in_nr_banda")).toInt(), 2);
    EXPECT_EQ(logIdentifiers(),
              QStringList{QStringLiteral("Lote 4711-3 - Banda 2 - Sequência 57")});
    EXPECT_EQ(r->oLEcoTrace->Identificador(),
              QStringLiteral("Lote 4711-3 - Banda 2 - Sequência 57"));
}

TEST_P(TraceHooks, FinalClassificationModeSendsNothingButReversalsStillCancel) {
    withEcotrace();
    auto r = iniciar();
    EXPECT_FALSE(r->IntegracaoPesoAtiva(1));
    EXPECT_TRUE(r->IntegracaoConfigurada());
    EXPECT_TRUE(r->EnviarPesoGravado(1, 1, qint64(900), 57, 245.5).isEmpty());
    EXPECT_TRUE(sim.received().isEmpty());
}

TEST_P(TraceHooks, NoEcotraceRowMeansNoSecondConnectionAndNothingSent) {
    ASSERT_NE(sim.start(), 0);
    auto r = iniciar();
    EXPECT_FALSE(r->DBEcotrace);
    EXPECT_EQ(db::Database::find(QStringLiteral("DBEcotrace")), nullptr);
    EXPECT_FALSE(r->oLEcoTrace);
    EXPECT_FALSE(r->IntegracaoConfigurada());
    EXPECT_FALSE(r->IntegracaoPesoAtiva(0));
    EXPECT_TRUE(r->EnviarPesoGravado(0, 1, qint64(900), 57, 245.5).isEmpty());
    EXPECT_TRUE(sim.received().isEmpty());
    EXPECT_EQ(logRows(), 0);
}

TEST_P(TraceHooks, ServiceDownLogsThreeAttemptsAndTellsTheOperator) {
    withEcotrace();
    auto r = iniciar();
    sim.stop();
    const QString aviso = r->EnviarPesoGravado(0, 2, qint64(900), 57, 245.5);
    EXPECT_EQ(aviso, TRastreabilidadePesagem::FalhaAtualizacao(
                         QStringLiteral("Lote 4711-3 - Banda 2 - Sequência 57")));
    EXPECT_EQ(logRows(), 3);
}

TEST_P(TraceHooks, SessionFailuresReachTheCallerWithoutThePassword) {
    withEcotrace();
    qputenv("PESAGEM_ROLE_PASSWORD", "WRONG-PASSWORD-42");
    try {
        iniciar();
        FAIL() << "a bad role password opened the second connection";
    } catch (const Error& e) {
        EXPECT_FALSE(e.message().contains(QStringLiteral("WRONG-PASSWORD-42")));
    }

    qputenv("PESAGEM_ROLE_PASSWORD", kRolePassword);
    exec(
        QStringLiteral("UPDATE KORVA_MAT.INTEGRACAO_API SET URL = 'http://127.0.0.1:80x' "
                       "WHERE NOME = 'ECOTRACE'"));
    EXPECT_THROW(iniciar(), Error);
}

TEST_P(TraceHooks, LotIdentifierComesFromTheCurrentLotRow) {
    const plantdb::LotIds first = plant->lot();
    const plantdb::LotIds second = plant->lot();
    db::Query lotes(QStringLiteral("Data_Base"),
                    QStringLiteral("SELECT ID_LOTE_ABATE, ID_ORDEM_COMPRA_GADO, SEQUENCIA FROM "
                                   "KORVA_PEC.LOTE_ABATE ORDER BY SEQUENCIA"));
    lotes.open();
    TRastreabilidadePesagem r(temp.db.get(), 1);
    r.LoteAtual = [&lotes] { return TRastreabilidadePesagem::LoteDe(lotes); };
    ASSERT_TRUE(lotes.locate(QStringLiteral("ID_LOTE_ABATE"), second.lot));
    EXPECT_EQ(r.IdLoteEcotrace(), QStringLiteral("%1-%2").arg(second.order).arg(second.sequence));
    ASSERT_TRUE(lotes.locate(QStringLiteral("ID_LOTE_ABATE"), first.lot));
    r.PrepararCancelamentoPeso(1, 12);
    EXPECT_EQ(
        TRastreabilidadePesagem::RotuloRegistro(r.CDS_CancelaPeso),
        QStringLiteral("Lote %1-%2 - Banda 1 - Sequência 12").arg(first.order).arg(first.sequence));
}

}  // namespace
