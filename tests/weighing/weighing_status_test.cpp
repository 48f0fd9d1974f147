// What the operator is told of the scale and how the window fits its screen: the scale falls
// silent, is lost and comes back over loopback TCP and a pseudo-terminal, and the window records
// again by itself; the summaries at 1366 x 768; long messages.
#include <QHeaderView>
#include <QLabel>
#include <QTableView>

#include "platform/ui/message_label.h"
#include "scale/parametrizacao_periferico.h"
#include "scale/scale_link.h"
#include "tools/sim/scale_pty_server.h"
#include "tools/sim/scale_tcp_server.h"
#include "weighing/estorno_pesagem.h"
#include "weighing/half_recorder.h"
#include "weighing/station_sounds.h"
#include "weighing/station_status.h"
#include "weighing/weighing_fixture.h"
#include "weighing/weight_display.h"
#include "weighing/window_access.h"

using plantdb::AnimalSpec;
using plantdb::LotSpec;
using plantdb::StationSpec;
using Level = StationStatus::Level;
using Part = StationStatus::Part;

namespace {

// Helpers on the open window (janela) that poll the status strip's scale part, drive a simulated
// scale into silence, and check the screen while the scale is silent, lost and back.
class ScaleStatusTest : public WeighingTest {
  protected:
    // A scale that weighs halves of 140 kg and can be told to fall silent.
    std::unique_ptr<ScaleSimulator> balanca() {
        auto sim = std::make_unique<ScaleSimulator>(
            layoutDaEstacao(), ScaleScript::halves({140.0, 138.0}), ScaleSimulator::Silence, 5);
        // A period of 1 << 30 ticks keeps the scale talking for the whole test until calar()
        // changes it.
        sim->silenceEvery = 1 << 30;
        return sim;
    }
    // Silence starting on the next tick and lasting 1 << 30 ticks: the scale stops sending but its
    // connection stays up.
    static void calar(ScaleSimulator& sim) {
        sim.silenceEvery = 1;
        sim.silenceTicks = 1 << 30;
    }
    qint64 metadesPesadas() {
        return contar(
            QStringLiteral("SELECT COUNT(DATA_PESAGEM_BANDA_A) + COUNT(DATA_PESAGEM_BANDA_B) "
                           "FROM KORVA_PEC.REGISTRO_ABATE"));
    }
    // True only when both the level and a fragment of the scale text match, so it serves as an
    // aguardar predicate for one specific status.
    bool balancaEm(Level nivel, const char* trecho) {
        return ver(*janela).pnlStatus->level(Part::Scale) == nivel &&
               ver(*janela).pnlStatus->text(Part::Scale).contains(QString::fromUtf8(trecho));
    }
    // Failure message: the scale's status text followed by every dialog text, joined by '|'.
    std::string estado() const {
        return (ver(*janela).pnlStatus->text(Part::Scale) + u'|' + textos().join(u'|'))
            .toStdString();
    }
    // Shortens the silence threshold to 400 ms and the retry timings to 100 and 400 ms, so
    // silence, loss and reconnection show up well inside the waits below.
    void acelerar() {
        ver(*janela).scaleLink->setSilenceMs(400);
        ver(*janela).scaleLink->setRetryMs(100, 400);
    }
    // Silent, then stale on screen: nothing may look confirmed.
    void esperarSilencioEVencido() {
        ASSERT_TRUE(aguardar([&] { return balancaEm(Level::Warning, "sem leitura"); }, 10000))
            << estado();
        // Once the reading is stale the display holds no reading and the net weight is dashed out,
        // so no old weight looks confirmed.
        EXPECT_TRUE(ver(*janela).display->noReading());
        EXPECT_EQ(ver(*janela).lblSituacaoPeso->text(), QStringLiteral("BALANÇA SEM COMUNICAÇÃO"));
        EXPECT_EQ(ver(*janela).lblPesoLiquido->text(), QStringLiteral("----.-"));
    }
    // Back: frames again, a fresh half recorded without any button pressed.
    void esperarVoltaEGravacao(qint64 antes) {
        // antes is the count taken while the scale was down; any increase means a half was
        // recorded after it came back.
        ASSERT_TRUE(aguardar([&] { return metadesPesadas() > antes; }, 30000)) << estado();
        // The link must report exactly one reconnection at this point.
        EXPECT_EQ(ver(*janela).scaleLink->reconnections(), 1);
        EXPECT_TRUE(aguardar([&] { return balancaEm(Level::Ok, "recebendo"); }, 10000)) << estado();
        EXPECT_FALSE(ver(*janela).display->noReading());
        EXPECT_TRUE(dialogs->entries().isEmpty()) << estado();
    }
};

// Only the SQLite backend, with test names from backendName.
INSTANTIATE_TEST_SUITE_P(Sqlite, ScaleStatusTest, ::testing::Values(TestBackend::Sqlite),
                         &backendName);

// TCP scale: records, falls silent, is switched off, refuses connections, then comes back on the
// same port and records again without any button.
TEST_P(ScaleStatusTest, TcpScaleSilentLostAndBackRecordsWithoutAButton) {
    fixture->station(StationSpec::tcp(kEstacao, 1));
    const auto lot = fixture->lot(LotSpec().withPens({4}));
    fixture->animal(lot);
    fixture->animal(lot);
    auto servidor = std::make_unique<ScaleTcpServer>(balanca(), 20);
    ASSERT_TRUE(servidor->listen());
    // Kept so the replacement server can listen on the port the database already names.
    const quint16 porta = servidor->port();
    database->execute(QStringLiteral("UPDATE KORVA_PCP.PARAMETRO_BALANCA_ITEM SET IP_PORTA = :P"),
                      {{QStringLiteral("P"), qint64(porta)}});
    abrir();
    acelerar();
    ASSERT_TRUE(aguardar([&] { return metadesPesadas() == 1; }, 30000)) << estado();
    EXPECT_EQ(ver(*janela).sounds->last(), QStringLiteral("gravado"));
    // A TCP scale is reconnected after every recording; frames come again.
    ASSERT_TRUE(aguardar([&] { return balancaEm(Level::Ok, "recebendo"); }, 10000)) << estado();

    // Silences the simulator inside the running server; the connection itself is not closed.
    calar(servidor->simulator());
    esperarSilencioEVencido();

    // Destroying the server drops the connection, which the strip shows as an error.
    servidor.reset();  // the scale is switched off
    ASSERT_TRUE(aguardar([&] { return balancaEm(Level::Error, "sem conexão"); }, 10000))
        << estado();
    EXPECT_TRUE(ver(*janela).display->noReading());
    // It stays down for a while; the station keeps trying and says so.
    ASSERT_TRUE(aguardar([&] { return balancaEm(Level::Error, "(conexão recusada)"); }, 5000))
        << estado();
    const qint64 antes = metadesPesadas();

    servidor = std::make_unique<ScaleTcpServer>(balanca(), 20);
    // Same port as before, so the window's stored parameters still reach it.
    ASSERT_TRUE(servidor->listen(porta));
    esperarVoltaEGravacao(antes);
}

// Serial scale over a pseudo-terminal at a link in the test directory, with parity and flow
// control off; the same silent, lost and back cycle.
TEST_P(ScaleStatusTest, SerialScaleSilentLostAndBackRecordsWithoutAButton) {
    const QString link = dir.filePath(QStringLiteral("ttyBALANCA"));
    fixture->station(StationSpec::serial(kEstacao, link));
    database->execute(QStringLiteral(
        "UPDATE KORVA_PCP.PARAMETRO_BALANCA SET PARIDADE = 'Nenhum', CONTROLE_FLUXO = 'Nenhum'"));
    const auto lot = fixture->lot(LotSpec().withPens({4}));
    fixture->animal(lot);
    fixture->animal(lot);
    auto servidor = std::make_unique<ScalePtyServer>(balanca(), 20);
    ASSERT_TRUE(servidor->start(link));
    abrir();
    acelerar();
    ASSERT_TRUE(aguardar([&] { return metadesPesadas() == 1; }, 30000)) << estado();

    calar(servidor->simulator());
    esperarSilencioEVencido();

    // Destroying the pty server removes the device, so retries find no port.
    servidor.reset();  // unplugged: the device goes away
    ASSERT_TRUE(aguardar([&] { return balancaEm(Level::Error, "sem conexão"); }, 10000))
        << estado();
    ASSERT_TRUE(aguardar([&] { return balancaEm(Level::Error, "(porta não encontrada)"); }, 5000))
        << estado();
    const qint64 antes = metadesPesadas();

    servidor = std::make_unique<ScalePtyServer>(balanca(), 20);
    // The new server recreates the link at the same path the station is configured for.
    ASSERT_TRUE(servidor->start(link));
    esperarVoltaEGravacao(antes);
}

TEST_P(ScaleStatusTest, UnreachableScaleIsShownFromTheStart) {
    // Port 1 refuses connections, so the error shows without ever having had a reading.
    fixture->station(StationSpec::tcp(kEstacao, 1));  // nothing listens on port 1
    abrir();
    acelerar();
    ASSERT_TRUE(aguardar([&] { return balancaEm(Level::Error, "(conexão recusada)"); }, 10000))
        << estado();
    EXPECT_TRUE(
        ver(*janela).pnlStatus->text(Part::Scale).contains(QStringLiteral("nova tentativa")));
    // Pressing the toggle stops weighing: the scale part goes neutral and the link stops retrying.
    ver(*janela).btnIniciarPesagemClick();  // stopped: no more attempts, and it says so
    EXPECT_EQ(ver(*janela).pnlStatus->level(Part::Scale), Level::Neutral);
    EXPECT_EQ(ver(*janela).scaleLink->state(), ScaleLink::State::Stopped);
}

// At 1366 x 768, every visible summary grid shows whole column titles and values, and a
// 300-character message neither widens the window nor is lost.
TEST_P(ScaleStatusTest, At1366x768SummariesAreWholeAndALongMessageKeepsTheWidth) {
    fixture->station(StationSpec::tcp(kEstacao, 1));
    const auto lot = fixture->lot(LotSpec().withPens({6}));
    fixture->animal(lot, AnimalSpec().weighA(120.5).weighB(131.0));
    fixture->animal(lot, AnimalSpec().weighA(1234.5).weighB(1230.0));
    fixture->animal(lot);
    TF_PesagemAbateNovo& w = abrir(false);
    // Opens maximised by default; it is restored and resized to the target screen.
    EXPECT_TRUE(w.windowState() & Qt::WindowMaximized);
    w.setWindowState(Qt::WindowNoState);
    w.resize(1366, 768);
    // The predicate is never true, so this only pumps events for 300 ms to let the layout settle.
    aguardar([] { return false; }, 300);

    // The summary panels plus the day panel; hidden ones are skipped and exactly 7 must be
    // visible.
    QList<QFrame*> paineis = ver(w).paineisResumo();
    paineis << ver(w).pnlResumoDia;
    int vistos = 0;
    for (QFrame* p : paineis) {
        if (p->isHidden()) continue;
        ++vistos;
        // Each panel's grid is found by the panel's object name with "Grid" appended.
        auto* g = p->findChild<QTableView*>(p->objectName() + QStringLiteral("Grid"));
        ASSERT_TRUE(g);
        QHeaderView* h = g->horizontalHeader();
        // Header margin on both sides of the title.
        const int margem = 2 * h->style()->pixelMetric(QStyle::PM_HeaderMargin, nullptr, h);
        for (int c = 0; c < h->count(); ++c) {
            const QString titulo = g->model()->headerData(c, Qt::Horizontal).toString();
            // Each column is at least as wide as its title plus margins.
            EXPECT_GE(h->sectionSize(c), h->fontMetrics().horizontalAdvance(titulo) + margem)
                << p->objectName().toStdString() << " " << titulo.toStdString();
            for (int r = 0; r < g->model()->rowCount(); ++r) {
                const QString valor = g->model()->index(r, c).data().toString();
                // And at least as wide as each cell's text in the grid font.
                EXPECT_GE(h->sectionSize(c), g->fontMetrics().horizontalAdvance(valor))
                    << p->objectName().toStdString() << " " << valor.toStdString();
            }
        }
        // All columns together fit inside the viewport.
        EXPECT_LE(h->length(), g->viewport()->width()) << p->objectName().toStdString();
        // The panel's right edge, in window coordinates, stays within the window.
        EXPECT_LE(p->mapTo(&w, QPoint(p->width(), 0)).x(), w.width())
            << p->objectName().toStdString();
    }
    EXPECT_EQ(vistos, 7);
    // The by-sex averages hold rows, so that panel's cells were measured with data.
    EXPECT_GT(ver(w).Q_MediaSexo->recordCount(), 0);

    // The phrase repeated 11 times and cut to 300 characters.
    const QString longa = QStringLiteral("Falha no envio ao EcoTrace: ").repeated(11).left(300);
    ver(w).ExibirMensagem(true, longa);
    QCoreApplication::processEvents();
    // The window keeps its size; the label keeps the full text and tooltip while the shown text is
    // elided with an ellipsis.
    EXPECT_EQ(w.size(), QSize(1366, 768));
    EXPECT_EQ(ver(w).lblMensagem->text(), longa);
    EXPECT_EQ(ver(w).lblMensagem->toolTip(), longa);
    EXPECT_TRUE(static_cast<ui::MessageLabel*>(ver(w).lblMensagem)->shownText().endsWith(u'…'));
}

// The longest messages the band above the weight shows, a half with a long name in them, are
// read whole at both screen sizes: wrapped inside the band, never cut, and the weight and the
// lists stay where they were.
TEST_P(ScaleStatusTest, TheLongestMessagesAreReadWholeAboveTheWeight) {
    fixture->station(StationSpec::tcp(kEstacao, 1));
    const auto lot = fixture->lot(LotSpec().withPens({2}));
    fixture->animal(lot, AnimalSpec().weighA(131.0).weighB(1234.5));
    // A five-digit lot and a three-digit sequence lengthen the half's name used in the messages.
    database->execute(QStringLiteral("UPDATE KORVA_PEC.LOTE_ABATE SET NUMERO_LOTE = 12345"));
    database->execute(QStringLiteral("UPDATE KORVA_PEC.REGISTRO_ABATE SET SEQUENCIA_ABATE = 999"));
    TF_PesagemAbateNovo& w = abrir(false);
    w.setWindowState(Qt::WindowNoState);
    w.resize(1366, 768);
    // The confirmation is answered Yes, so the click reverses the last recorded half: B, 1234.5
    // kg.
    dialogs->answer(ui::Dialogs::Button::Yes);
    ver(w).btnEstornar->click();
    const QString nome = QStringLiteral("Lote 12345, sequência 999, banda B: 1234,5 kg");
    ASSERT_EQ(ver(w).lblMensagem->text(), QStringLiteral("Pesagem estornada: ") + nome);

    TEstornoPesagem::Resultado r;
    // Lot, sequence, band and weight of the half the reversal results describe.
    r.metade = {QStringLiteral("12345"), 999, QStringLiteral("B"), 1234.5};
    // Sets the result's type and returns the text TEstornoPesagem gives for it, reusing the same
    // half.
    auto estorno = [&](TEstornoPesagem::Resultado::Tipo tipo) {
        r.tipo = tipo;
        return TEstornoPesagem::descrever(r);
    };
    using T = TEstornoPesagem::Resultado::Tipo;
    // The reversed half's name is read at least as large as the lists; the longer texts may
    // step down further.
    const struct {
        QString texto;
        // True where the shown font must not be smaller than the weighed list's font.
        bool comoAsListas;
    } longas[] = {
        {ver(w).lblMensagem->text(), true},
        {QStringLiteral("Pesagem estornada (confirmado após a reconexão): ") + nome, false},
        {QStringLiteral("Estorno não gravado; estorne novamente: ") + nome, false},
        {QStringLiteral("Gravado, confirmado após a reconexão: ") + nome, false},
        {estorno(T::Bloqueada), false},
        {estorno(T::BancoPerdido), false},
        {estorno(T::EmDuvida), false},
        {HalfRecorder::descrever(HalfRecorder::Resultado::Tipo::OutraEstacao), false},
    };
    auto* band = static_cast<ui::MessageLabel*>(ver(w).lblMensagem);
    auto* pesadas = w.findChild<QTableView*>(QStringLiteral("grdPrincipal"));
    // The same texts at both screen sizes.
    for (const QSize tela : {QSize(1366, 768), QSize(1920, 1080)}) {
        SCOPED_TRACE(tela.width());
        w.resize(tela);
        ver(w).ExibirMensagem(false, QStringLiteral("Aguardando Pesagem.."));
        QCoreApplication::processEvents();
        // A short text keeps the band's own size.
        EXPECT_EQ(band->shownFont().pointSizeF(), band->font().pointSizeF());
        // Geometry before any long message, to prove the band grows inside its own space.
        const QRect peso = ver(w).pnlPeso->geometry();
        const QRect lista = pesadas->geometry();
        for (const auto& [texto, comoAsListas] : longas) {
            SCOPED_TRACE(texto.toStdString());
            ver(w).ExibirMensagem(true, texto);
            QCoreApplication::processEvents();
            // With line breaks turned back into spaces the shown text equals the full text: it was
            // wrapped, nothing cut.
            EXPECT_EQ(band->shownText().replace(u'\n', u' '), texto);
            const QRect sala = band->contentsRect();
            // Wrapped at the shown font within the band's width; the 100000 height leaves only the
            // width as a bound, so the height check measures real fit.
            const QRect ocupa = QFontMetrics(band->shownFont())
                                    .boundingRect(QRect(0, 0, sala.width(), 100000),
                                                  Qt::TextWordWrap | Qt::AlignCenter, texto);
            EXPECT_LE(ocupa.width(), sala.width());
            EXPECT_LE(ocupa.height(), sala.height());
            if (comoAsListas) {
                // The half's name is read at least as large as the lists.
                EXPECT_GE(band->shownFont().pointSizeF(), pesadas->font().pointSizeF());
            }
            // The weight panel and the weighed list have not moved or resized.
            EXPECT_EQ(ver(w).pnlPeso->geometry(), peso);
            EXPECT_EQ(pesadas->geometry(), lista);
        }
    }
}

TEST_P(ScaleStatusTest, TheWindowOpensUnmaximisedWhenTheSettingSaysSo) {
    // Unset right after opening so later tests open with the default.
    qputenv("PESAGEM_MAXIMIZED", "0");
    fixture->station(StationSpec::tcp(kEstacao, 1));
    abrir(false);
    qunsetenv("PESAGEM_MAXIMIZED");
    EXPECT_FALSE(janela->windowState() & Qt::WindowMaximized);
}

// The lot counter counts carcasses: the half B on the scale of an animal whose half A is
// recorded is not one more; and the weighed list holds only the session's company's halves.
TEST_P(ScaleStatusTest, CounterNeverPassesTheLotAndOtherCompaniesHalvesStayOut) {
    fixture->station(StationSpec::tcp(kEstacao, 1));
    const auto lot = fixture->lot(LotSpec().withPens({2}));
    fixture->animal(lot, AnimalSpec().weighA(120.5).weighB(131.0));
    fixture->animal(lot, AnimalSpec().weighA(125.0));
    // A second company (code 2) with one fully weighed animal; its halves must stay out of this
    // session.
    plantdb::Fixture outra(*database, 2);
    outra.animal(outra.lot(LotSpec().withPens({1})), AnimalSpec().weighA(99.5).weighB(98.0));

    TF_PesagemAbateNovo& w = abrir(false);
    // Only half B of the second animal is left in the queue.
    ASSERT_EQ(ver(w).Q_ProxRegistroAbate->recordCount(), 1);  // half B of the second animal
    // Two carcasses in a lot of 2: the second animal counts once even with its half B on the
    // scale.
    EXPECT_EQ(ver(w).txtPesagem->text(), QStringLiteral("2 / 2"));
    // Three halves of company 1 (two plus one); the other company's two are excluded.
    EXPECT_EQ(ver(w).Q_GridPrincipal->recordCount(), 3);
    // Rows are visited from 1 to 3, and each must belong to this company's lot.
    for (int r = 1; r <= 3; ++r) {
        ver(w).Q_GridPrincipal->moveTo(r);
        EXPECT_EQ(ver(w).Q_GridPrincipal->fieldByName(QStringLiteral("ID_LOTE_ABATE")).asInteger(),
                  lot.lot);
    }
}

}  // namespace
