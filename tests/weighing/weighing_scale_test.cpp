/*
 * Runs the weighing window against a simulated scale over loopback TCP and over a pseudo-terminal,
 * then checks what was recorded. Each test seeds one station and one animal, wraps a
 * ScaleSimulator in a server, opens the window and polls the database for up to 30 s until both
 * halves carry their stamps. The recorded weights are sorted before comparing because either half
 * may be taken first, and each is the simulated gross less a 2.5 kg tare.
 */
#include <algorithm>

#include "scale/parametrizacao_periferico.h"
#include "tools/sim/scale_pty_server.h"
#include "tools/sim/scale_tcp_server.h"
#include "weighing/weighing_fixture.h"
#include "weighing/window_access.h"

using plantdb::LotSpec;
using plantdb::StationSpec;

namespace {

class WeighingScaleTest : public WeighingTest {
  protected:
    // Two entries per carcass row, PESO1 then PESO2, in insertion order; one row holding both
    // halves of an animal yields both weights.
    QList<double> pesosGravados() {
        QList<double> pesos;
        const db::ResultSet r = database->execute(QStringLiteral(
            "SELECT PESO1, PESO2 FROM KORVA_PEC.CARCACA_PESAGEM ORDER BY ID_CARCACA_PESAGEM"));
        for (const auto& row : r.rows)
            pesos << db::valueToDouble(row.value(0)) << db::valueToDouble(row.value(1));
        return pesos;
    }
    // COUNT(column) skips NULLs, so the sum is the number of stamped halves: one animal with A and
    // B weighed gives 2.
    qint64 metadesPesadas() {
        return contar(
            QStringLiteral("SELECT COUNT(DATA_PESAGEM_BANDA_A) + COUNT(DATA_PESAGEM_BANDA_B) "
                           "FROM KORVA_PEC.REGISTRO_ABATE"));
    }
};

INSTANTIATE_TEST_SUITE_P(Backends, WeighingScaleTest, TEST_BACKENDS);

// Over loopback TCP, through split frames and noise between them.
TEST_P(WeighingScaleTest, TcpScaleRecordsBothHalvesOfAnAnimal) {
    fixture->station(StationSpec::tcp(kEstacao, 1));
    fixture->animal(fixture->lot(LotSpec().withPens({2})));
    auto sim =
        std::make_unique<ScaleSimulator>(layoutDaEstacao(), ScaleScript::halves({131.5, 129.0}),
                                         ScaleSimulator::SplitFrames | ScaleSimulator::Garbage, 7);
    ScaleTcpServer servidor(std::move(sim), 20);
    ASSERT_TRUE(servidor.listen());
    // Every scale item is pointed at the server's ephemeral port before the window opens; the
    // check after abrir() shows the window took that port.
    database->execute(QStringLiteral("UPDATE KORVA_PCP.PARAMETRO_BALANCA_ITEM SET IP_PORTA = :P"),
                      {{QStringLiteral("P"), qint64(servidor.port())}});
    TF_PesagemAbateNovo& w = abrir();
    EXPECT_EQ(ver(w).parametroPeriferico.balancaIpPorta, servidor.port());
    ASSERT_TRUE(aguardar([&] { return metadesPesadas() == 2; }, 30000))
        << textos().join(u'|').toStdString();
    // The scale was already mid-script when weighing started: either half may come first.
    QList<double> pesos = pesosGravados();
    std::sort(pesos.begin(), pesos.end());
    // Gross 131.5 and 129.0 less the 2.5 kg tare give 129.0 and 126.5.
    EXPECT_EQ(pesos, (QList<double>{126.5, 129.0}));
    // One scale-log row per recorded half, each keeping the raw string the scale sent.
    EXPECT_EQ(contar(QStringLiteral("SELECT COUNT(*) FROM KORVA_PEC.CARCACA_PESAGEM_LOG_BALANCA "
                                    "WHERE STRING_BALANCA IS NOT NULL")),
              2);
    EXPECT_TRUE(dialogs->entries().isEmpty()) << textos().join(u'|').toStdString();
}

// Over a pseudo-terminal; the scale falls silent now and then and the window keeps running.
TEST_P(WeighingScaleTest, SerialScaleRecordsAfterSkippingFramesAndSilence) {
    const QString link = dir.filePath(QStringLiteral("ttyBALANCA"));
    fixture->station(StationSpec::serial(kEstacao, link));
    database->execute(QStringLiteral(
        "UPDATE KORVA_PCP.PARAMETRO_BALANCA SET PARIDADE = 'Nenhum', CONTROLE_FLUXO = 'Nenhum'"));
    fixture->animal(fixture->lot(LotSpec().withPens({2})));
    auto sim = std::make_unique<ScaleSimulator>(
        layoutDaEstacao(), ScaleScript::halves({140.0, 138.0}), ScaleSimulator::Silence, 3);
    // The scale goes quiet every 15 ticks, for 5 ticks each time.
    sim->silenceEvery = 15;
    sim->silenceTicks = 5;
    ScalePtyServer servidor(std::move(sim), 20);
    ASSERT_TRUE(servidor.start(link));
    TF_PesagemAbateNovo& w = abrir();
    ASSERT_TRUE(ver(w).ComPort->isOpen()) << textos().join(u'|').toStdString();
    int batidas = 0;
    // Counts 100 ms timeouts while waiting; more than 3 shows the event loop kept turning through
    // silences.
    QTimer relogio;
    QObject::connect(&relogio, &QTimer::timeout, [&] { ++batidas; });
    relogio.start(100);
    ASSERT_TRUE(aguardar([&] { return metadesPesadas() == 2; }, 30000))
        << textos().join(u'|').toStdString();
    EXPECT_GT(batidas, 3);  // the event loop ran while the scale spoke or kept quiet
    QList<double> pesos = pesosGravados();
    std::sort(pesos.begin(), pesos.end());
    // 140.0 and 138.0 less 2.5 kg give 137.5 and 135.5.
    EXPECT_EQ(pesos, (QList<double>{135.5, 137.5}));
    // The start button toggles; pressing it while weighing stops the station and closes the serial
    // port.
    ver(w).btnIniciarPesagemClick();
    EXPECT_FALSE(ver(w).ComPort->isOpen());
    EXPECT_FALSE(ver(w).estacao->pesando());
}

}  // namespace
