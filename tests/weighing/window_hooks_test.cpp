// The weighing window with its hooks switched on: the EcoTrace stand-in registered as the
// plant's ECOTRACE integration, the slaughter label written to a file, and the reversal button.
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QToolButton>

#include "plantdb/role.h"
#include "platform/log.h"
#include "tools/sim/ecotrace_sim.h"
#include "weighing/rastreabilidade_pesagem.h"
#include "weighing/station_status.h"
#include "weighing/weighing_fixture.h"
#include "weighing/weight_display.h"

using plantdb::AnimalSpec;
using plantdb::LotSpec;
using plantdb::StationSpec;

namespace {

class WindowHooks : public WeighingTest {
  protected:
    void SetUp() override {
        WeighingTest::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        m_oldRole = qgetenv("PESAGEM_ROLE_PASSWORD");
        m_oldTmp = qgetenv("TMPDIR");
        qputenv("PESAGEM_ROLE_PASSWORD", "WINDOWHOOKSROLE42");
        plantdb::setRolePassword(*database, QStringLiteral("WINDOWHOOKSROLE42"));
        const QString tmp = dir.filePath(QStringLiteral("tmp"));
        QDir().mkpath(tmp);
        qputenv("TMPDIR", QFile::encodeName(tmp));
        ASSERT_NE(sim.start(), 0);
        fixture->ecotrace(sim.baseUrl(), QStringLiteral("balanca@frigorifico.com"));
        database->execute(QStringLiteral(
            "UPDATE KORVA_MAT.INTEGRACAO_API SET SENHA = 'segredo' WHERE NOME = 'ECOTRACE'"));
        fixture->labelLayouts(etiqueta);
        fixture->station(StationSpec::tcp(kEstacao, 1));
    }
    void TearDown() override {
        WeighingTest::TearDown();
        qputenv("PESAGEM_ROLE_PASSWORD", m_oldRole);
        qputenv("TMPDIR", m_oldTmp);
    }
    QStringList logIdentifiers() {
        QStringList out;
        for (const auto& r :
             database
                 ->execute(QStringLiteral("SELECT IDENTIFICADOR FROM KORVA_MAT.INTEGRACAO_LOG "
                                          "ORDER BY ID_INTEGRACAO_LOG"))
                 .rows)
            out << db::valueToString(r.value(0));
        return out;
    }

    EcoTraceSim sim;
    QString etiqueta = dir.filePath(QStringLiteral("abate.zpl"));

  private:
    QByteArray m_oldRole;
    QByteArray m_oldTmp;
};

INSTANTIATE_TEST_SUITE_P(Backends, WindowHooks, TEST_BACKENDS);

TEST_P(WindowHooks, RecordedHalfReachesTheServiceAndPrintsItsLabel) {
    const auto lot = fixture->lot(LotSpec().withPens({2}));
    const auto animal = fixture->animal(lot);
    TF_PesagemAbateNovo& w = abrir();
    ASSERT_TRUE(w.oRastreabilidade->DBEcotrace);

    pesar(131.5);  // net 129.0

    EXPECT_EQ(contar(QStringLiteral("SELECT COUNT(*) FROM KORVA_PEC.CARCACA_PESAGEM")), 1);
    ASSERT_EQ(sim.received(QStringLiteral("/Ecotrace/AtualizaPeso")).size(), 1);
    const QString rotulo = QStringLiteral("Lote %1-%2 - Banda 1 - Sequência %3")
                               .arg(lot.order)
                               .arg(lot.sequence)
                               .arg(animal.sequence);
    EXPECT_EQ(logIdentifiers(), QStringList{rotulo});
    QFile f(etiqueta);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QByteArray zpl = f.readAll();
    EXPECT_TRUE(zpl.contains("^XA")) << zpl.toStdString();
    EXPECT_TRUE(zpl.contains("129")) << zpl.toStdString();
    EXPECT_TRUE(dialogs->entries().isEmpty()) << textos().join(u'|').toStdString();
    EXPECT_FALSE(w.pausa_leitura);
}

TEST_P(WindowHooks, ReversalButtonCancelsAtTheServiceAndQueuesTheHalfAgain) {
    const auto lot = fixture->lot(LotSpec().withPens({2}));
    const auto animal = fixture->animal(lot, AnimalSpec().weighA(120).weighB(131));
    TF_PesagemAbateNovo& w = abrir();
    ASSERT_EQ(w.Q_ProxRegistroAbate->recordCount(), 0);
    dialogs->answer(ui::Dialogs::Button::Yes);

    w.btnEstornar->click();

    ASSERT_EQ(sim.received(QStringLiteral("/Ecotrace/CancelaPeso")).size(), 1);
    EXPECT_EQ(logIdentifiers(), QStringList{QStringLiteral("Lote %1-%2 - Banda 2 - Sequência %3")
                                                .arg(lot.order)
                                                .arg(lot.sequence)
                                                .arg(animal.sequence)});
    EXPECT_DOUBLE_EQ(
        db::valueToDouble(scalar(QStringLiteral("SELECT PESO2 FROM KORVA_PEC.CARCACA_PESAGEM"))),
        0);
    // The closing step ran on the window's own datasets and flags.
    EXPECT_EQ(w.Q_ProxRegistroAbate->recordCount(), 1);
    EXPECT_EQ(w.Q_GridPrincipal->recordCount(), 1);
    EXPECT_FALSE(w.pausa_leitura);
    EXPECT_FALSE(w.vConfirmouPesagem);
    EXPECT_EQ(w.btnIniciarPesagem->text(), QStringLiteral("&Iniciar Pesagem"));
    ASSERT_EQ(dialogs->entries().size(), 1) << textos().join(u'|').toStdString();
    EXPECT_EQ(dialogs->entries()[0].text, QStringLiteral("Deseja estornar a ultima pesagem?"));
}

// A half recorded and then reversed: the screen names the reversed half and no longer shows it
// as confirmed, the question carries the half as its detail, and the technician's log has both
// events and the label job, with neither the role's nor the service's password.
TEST_P(WindowHooks, ReversedHalfIsNamedOnScreenAndBothEventsAreLoggedWithoutSecrets) {
    const QString pasta = dir.filePath(QStringLiteral("log"));
    stationlog::install(pasta);
    struct Desinstalar {
        ~Desinstalar() { stationlog::uninstall(); }
    } desinstalar;
    const auto lot = fixture->lot(LotSpec().withPens({2}));
    const auto animal = fixture->animal(lot);
    TF_PesagemAbateNovo& w = abrir();
    pesar(131.5);  // net 129.0
    ASSERT_EQ(w.lblMensagem->text(), QStringLiteral("Peso Confirmado!"));
    // The station's scale (port 1) never answers.
    ASSERT_TRUE(aguardar([&] {
        return w.pnlStatus->level(StationStatus::Part::Scale) == StationStatus::Level::Error;
    }));
    // A peer that echoes the credentials must not get them into the log either.
    qCWarning(lcService).noquote() << R"(login refused: {"email":"x","password":"segredo"})";

    dialogs->answer(ui::Dialogs::Button::Yes);
    w.btnEstornar->click();

    ASSERT_GE(dialogs->entries().size(), 1) << textos().join(u'|').toStdString();
    EXPECT_EQ(dialogs->entries()[0].text, QStringLiteral("Deseja estornar a ultima pesagem?"));
    const QString metade = QStringLiteral("Lote %1, sequência %2, banda A: 129.0 kg")
                               .arg(lot.number)
                               .arg(animal.sequence);
    EXPECT_EQ(dialogs->entries()[0].detail, metade);
    EXPECT_EQ(w.lblMensagem->text(), QStringLiteral("Pesagem estornada: ") + metade);
    EXPECT_EQ(w.lblSituacaoPeso->text(), QStringLiteral("ESTORNADO"));
    EXPECT_FALSE(w.lblPesoLiquido->styleSheet().contains(QStringLiteral("#4CE06A")));

    QFile f(QDir(pasta).filePath(QStringLiteral("pesagem.log")));
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QString log = QString::fromUtf8(f.readAll());
    for (const QString& evento :
         {QStringLiteral("pesagem.weighing: recorded: lot %1 sequence %2 half A weight 129 kg")
              .arg(lot.number)
              .arg(animal.sequence),
          QStringLiteral("pesagem.labels: label job done"),
          QStringLiteral("pesagem.weighing: reversed: lot %1 sequence %2 half A weight 129")
              .arg(lot.number)
              .arg(animal.sequence),
          QStringLiteral("pesagem.scale: scale cannot be opened 127.0.0.1:1 - Connection refused")})
        EXPECT_TRUE(log.contains(evento)) << evento.toStdString() << "\n" << log.toStdString();
    EXPECT_FALSE(log.contains(QStringLiteral("segredo"))) << log.toStdString();
    EXPECT_FALSE(log.contains(QStringLiteral("WINDOWHOOKSROLE42"))) << log.toStdString();
    // Every line starts with its date and time.
    for (const QString& linha : log.split(u'\n', Qt::SkipEmptyParts))
        EXPECT_TRUE(QDateTime::fromString(linha.left(23), QStringLiteral("yyyy-MM-dd hh:mm:ss.zzz"))
                        .isValid())
            << linha.toStdString();
}

}  // namespace
