// The weighing window with its hooks switched on: the EcoTrace stand-in registered as the
// plant's ECOTRACE integration, the slaughter label written to a file, and the reversal button.
#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QListWidget>
#include <QMap>
#include <QToolButton>

#include "plantdb/role.h"
#include "platform/log.h"
#include "tools/sim/ecotrace_sim.h"
#include "weighing/database_watch.h"
#include "weighing/rastreabilidade_pesagem.h"
#include "weighing/station_status.h"
#include "weighing/weighing_fixture.h"
#include "weighing/weight_display.h"
#include "weighing/window_access.h"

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
        // The sender tries again soon after a failure, so a test does not wait minutes.
        qputenv("PESAGEM_ECOTRACE_RETRY_MS", "100");
        qputenv("PESAGEM_ECOTRACE_RETRY_MAX_MS", "800");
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
        qunsetenv("PESAGEM_ECOTRACE_RETRY_MS");
        qunsetenv("PESAGEM_ECOTRACE_RETRY_MAX_MS");
    }
    // Every weight and cancellation handed over has been accepted by the service.
    bool enviado() {
        return contar(QStringLiteral("SELECT COUNT(*) FROM KORVA_MAT.ECOTRACE_PENDENTE WHERE "
                                     "SITUACAO <> 'ACEITO'")) == 0;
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

    // The service's view, replaying what it took, equals the database's weighed halves: a
    // weight sets a half, a cancellation clears it; a weight taken twice without a cancellation
    // between is a repeat, a cancellation of a half it does not hold is false.
    void servicoIgualAoBanco() {
        QMap<QString, QString> servico;
        QStringList problemas;
        for (const auto& r : sim.accepted()) {
            const QJsonObject o = QJsonDocument::fromJson(r.body).object();
            const QString meia = QStringLiteral("%1/%2")
                                     .arg(o.value(QStringLiteral("in_nr_sequencial")).toInt())
                                     .arg(o.value(QStringLiteral("in_nr_banda")).toInt());
            if (r.path.endsWith(QLatin1String("/AtualizaPeso"))) {
                if (servico.contains(meia)) problemas << QStringLiteral("repeat ") + meia;
                servico[meia] = o.value(QStringLiteral("in_peso")).toString();
            } else if (r.path.endsWith(QLatin1String("/CancelaPeso"))) {
                if (!servico.remove(meia)) problemas << QStringLiteral("cancel of nothing ") + meia;
            }
        }
        QMap<QString, QString> banco;
        for (const auto& r :
             database
                 ->execute(QStringLiteral(
                     "SELECT R.SEQUENCIA_ABATE, C.PESO1, C.PESO2, R.DATA_PESAGEM_BANDA_A, "
                     "R.DATA_PESAGEM_BANDA_B FROM KORVA_PEC.REGISTRO_ABATE R JOIN "
                     "KORVA_PEC.CARCACA_PESAGEM C ON C.ID_CARCACA_PESAGEM = "
                     "R.ID_CARCACA_PESAGEM"))
                 .rows) {
            for (int meia : {1, 2})
                if (!r.value(2 + meia).isNull())
                    banco[QStringLiteral("%1/%2").arg(db::valueToInt(r.value(0))).arg(meia)] =
                        QString::number(db::valueToDouble(r.value(meia)), 'f', 2);
        }
        EXPECT_TRUE(problemas.isEmpty()) << problemas.join(u',').toStdString();
        EXPECT_EQ(servico, banco);
    }
    qint64 pesadas() {
        return contar(QStringLiteral("SELECT COUNT(*) FROM KORVA_PEC.REGISTRO_ABATE WHERE "
                                     "DATA_PESAGEM_BANDA_A IS NOT NULL")) +
               contar(QStringLiteral("SELECT COUNT(*) FROM KORVA_PEC.REGISTRO_ABATE WHERE "
                                     "DATA_PESAGEM_BANDA_B IS NOT NULL"));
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
    ASSERT_TRUE(ver(w).estacao->rastreabilidade()->DBEcotrace);

    pesar(131.5);  // net 129.0

    EXPECT_EQ(contar(QStringLiteral("SELECT COUNT(*) FROM KORVA_PEC.CARCACA_PESAGEM")), 1);
    ASSERT_TRUE(aguardar([&] { return enviado(); }));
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
    EXPECT_TRUE(ver(w).estacao->pesando());
}

TEST_P(WindowHooks, ReversalButtonCancelsAtTheServiceAndQueuesTheHalfAgain) {
    const auto lot = fixture->lot(LotSpec().withPens({2}));
    const auto animal = fixture->animal(lot, AnimalSpec().weighA(120).weighB(131));
    TF_PesagemAbateNovo& w = abrir();
    ASSERT_EQ(ver(w).Q_ProxRegistroAbate->recordCount(), 0);
    dialogs->answer(ui::Dialogs::Button::Yes);

    ver(w).btnEstornar->click();

    ASSERT_TRUE(aguardar([&] { return enviado(); }));
    ASSERT_EQ(sim.received(QStringLiteral("/Ecotrace/CancelaPeso")).size(), 1);
    EXPECT_EQ(logIdentifiers(), QStringList{QStringLiteral("Lote %1-%2 - Banda 2 - Sequência %3")
                                                .arg(lot.order)
                                                .arg(lot.sequence)
                                                .arg(animal.sequence)});
    EXPECT_DOUBLE_EQ(
        db::valueToDouble(scalar(QStringLiteral("SELECT PESO2 FROM KORVA_PEC.CARCACA_PESAGEM"))),
        0);
    // The closing step ran on the window's own datasets and flags.
    EXPECT_EQ(ver(w).Q_ProxRegistroAbate->recordCount(), 1);
    EXPECT_EQ(ver(w).Q_GridPrincipal->recordCount(), 1);
    EXPECT_FALSE(ver(w).estacao->acabouDeGravar());
    EXPECT_EQ(ver(w).lblSituacaoPeso->text(), QStringLiteral("ESTORNADO"));
    EXPECT_EQ(ver(w).btnIniciarPesagem->text(), QStringLiteral("&Iniciar Pesagem"));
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
    ASSERT_EQ(ver(w).lblMensagem->text(), QStringLiteral("Peso Confirmado!"));
    // The station's scale (port 1) never answers.
    ASSERT_TRUE(aguardar([&] {
        return ver(w).pnlStatus->level(StationStatus::Part::Scale) == StationStatus::Level::Error;
    }));
    // Why the scale is away, in Portuguese on the strip; the system's English in the log.
    EXPECT_TRUE(ver(w)
                    .pnlStatus->text(StationStatus::Part::Scale)
                    .contains(QStringLiteral("sem conexão com 127.0.0.1:1 (conexão recusada)")))
        << ver(w).pnlStatus->text(StationStatus::Part::Scale).toStdString();
    // A peer that echoes the credentials must not get them into the log either.
    qCWarning(lcService).noquote() << R"(login refused: {"email":"x","password":"segredo"})";

    dialogs->answer(ui::Dialogs::Button::Yes);
    ver(w).btnEstornar->click();

    ASSERT_GE(dialogs->entries().size(), 1) << textos().join(u'|').toStdString();
    EXPECT_EQ(dialogs->entries()[0].text, QStringLiteral("Deseja estornar a ultima pesagem?"));
    // One name for the half on screen, in the log and in the backlog's lines.
    const QString metade =
        QStringLiteral("Lote %1, sequência %2, banda A").arg(lot.number).arg(animal.sequence);
    const QString comPeso = metade + QStringLiteral(": 129,0 kg");
    EXPECT_EQ(dialogs->entries()[0].detail, comPeso);
    EXPECT_EQ(ver(w).lblMensagem->text(), QStringLiteral("Pesagem estornada: ") + comPeso);
    EXPECT_EQ(ver(w).lblSituacaoPeso->text(), QStringLiteral("ESTORNADO"));
    EXPECT_FALSE(ver(w).lblPesoLiquido->styleSheet().contains(QStringLiteral("#4CE06A")));
    // The service's label keeps its own form, with the traceability lot.
    ASSERT_TRUE(aguardar([&] { return enviado(); }));
    const QString rotulo = QStringLiteral("Lote %1-%2 - Banda 1 - Sequência %3")
                               .arg(lot.order)
                               .arg(lot.sequence)
                               .arg(animal.sequence);
    EXPECT_EQ(logIdentifiers(), (QStringList{rotulo, rotulo}));

    QFile f(QDir(pasta).filePath(QStringLiteral("pesagem.log")));
    auto lerLog = [&] {
        f.close();
        return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
    };
    const QString aceito = QStringLiteral("pesagem.service: EcoTrace accepted ") + metade;
    // The weight and its cancellation, once the sender has written what it sent.
    ASSERT_TRUE(aguardar([&] { return lerLog().count(aceito) == 2; })) << lerLog().toStdString();
    const QString log = lerLog();
    for (const QString& evento :
         {QStringLiteral("pesagem.weighing: recorded: ") + comPeso,
          QStringLiteral("pesagem.labels: label job done: ") + metade,
          QStringLiteral("pesagem.weighing: reversed: ") + comPeso,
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

// Faults at the line, one at a time, each over a few recordings and a reversal through the
// window: the database keeps only whole weighings, the operator is told, and once the fault is
// gone the service holds exactly what the database holds, each message taken once, in order.
TEST_P(WindowHooks, FaultTableLeavesTheServiceEqualToTheDatabase) {
    enum class Falha { Carimbo, Carcaca, Html, JsonCortado, SemSuccess, Erro500, ForaDoAr };
    struct Caso {
        const char* nome;
        Falha falha;
    };
    const Caso casos[] = {
        {"failing stamp", Falha::Carimbo},
        {"failing carcass write", Falha::Carcaca},
        {"html", Falha::Html},
        {"truncated json", Falha::JsonCortado},
        {"no success", Falha::SemSuccess},
        {"500", Falha::Erro500},
        {"service down", Falha::ForaDoAr},
    };
    const quint16 porta = sim.port();
    for (const Caso& c : casos) {
        SCOPED_TRACE(c.nome);
        const auto lot = fixture->lot(LotSpec().withPens({2}));
        fixture->animal(lot);
        fixture->animal(lot);
        dialogs->clear();
        TF_PesagemAbateNovo& w = abrir();
        const qint64 antes = pesadas();
        const bool doBanco = c.falha == Falha::Carimbo || c.falha == Falha::Carcaca;
        const QString tabela = c.falha == Falha::Carimbo
                                   ? QStringLiteral("KORVA_PEC.REGISTRO_ABATE")
                                   : QStringLiteral("KORVA_PEC.CARCACA_PESAGEM");
        EcoTraceSim::Reply ruim;
        switch (c.falha) {
            case Falha::Carimbo:
                backendDb.failUpdatesOf(*database, tabela, QStringLiteral("DATA_PESAGEM_BANDA_B"),
                                        QStringLiteral("falha no carimbo"));
                break;
            case Falha::Carcaca:
                backendDb.failUpdatesOf(*database, tabela, QStringLiteral("PESO2"),
                                        QStringLiteral("falha na carcaça"));
                break;
            case Falha::Html:
                ruim = {EcoTraceSim::Kind::Html, {}, 0, {}, 0};
                break;
            case Falha::JsonCortado:
                ruim = {EcoTraceSim::Kind::Custom, {}, 200, R"({"success": tru)", 0};
                break;
            case Falha::SemSuccess:
                ruim = {EcoTraceSim::Kind::NoSuccess, QStringLiteral("ok"), 0, {}, 0};
                break;
            case Falha::Erro500:
                ruim = {EcoTraceSim::Kind::Error500, QStringLiteral("fora"), 0, {}, 0};
                break;
            case Falha::ForaDoAr:
                sim.stop();
                break;
        }
        if (!doBanco && c.falha != Falha::ForaDoAr)
            sim.script(QStringLiteral("*"), QList<EcoTraceSim::Reply>(300, ruim));

        // Half A of the first animal, its half B (the database faults hit it), and the
        // reversal.
        for (double kg : {126.5, 130.5, 128.5}) {
            if (!ver(w).pesando()) ver(w).btnIniciarPesagemClick();
            pesar(kg);
        }
        dialogs->answer(ui::Dialogs::Button::Yes);
        ver(w).btnEstornar->click();

        if (doBanco) {
            EXPECT_TRUE(textos().join(u'|').contains(
                QStringLiteral("Atenção! Problemas ao registrar peso desta carcaça!")))
                << textos().join(u'|').toStdString();
            EXPECT_EQ(pesadas(), antes);  // half A recorded, then reversed; half B never
            backendDb.dropFailure(*database, tabela);
        } else {
            // Recording went on; the strip, not a dialog, says the service is failing.
            EXPECT_EQ(pesadas(), antes + 2);  // three recorded, one reversed
            EXPECT_TRUE(aguardar([&] {
                return ver(w).pnlStatus->level(StationStatus::Part::Service) ==
                       StationStatus::Level::Error;
            })) << ver(w).pnlStatus->text(StationStatus::Part::Service).toStdString();
            EXPECT_EQ(textos(), QStringList{QStringLiteral("Deseja estornar a ultima pesagem?")});
            if (c.falha == Falha::ForaDoAr) {
                ASSERT_EQ(sim.start(porta), porta);
            }
            sim.clearScripts();
        }
        ASSERT_TRUE(aguardar([&] { return enviado(); }, 60000));
        EXPECT_TRUE(aguardar([&] {
            return ver(w)
                .pnlStatus->text(StationStatus::Part::Service)
                .startsWith(QStringLiteral("EcoTrace: nada pendente"));
        })) << ver(w).pnlStatus->text(StationStatus::Part::Service).toStdString();
        janela.reset();

        servicoIgualAoBanco();
        // Nothing half-written: every carcass row belongs to a stamped slaughter record.
        EXPECT_EQ(contar(QStringLiteral(
                      "SELECT COUNT(*) FROM KORVA_PEC.CARCACA_PESAGEM C WHERE NOT EXISTS (SELECT "
                      "1 FROM KORVA_PEC.REGISTRO_ABATE R WHERE R.ID_CARCACA_PESAGEM = "
                      "C.ID_CARCACA_PESAGEM AND (R.DATA_PESAGEM_BANDA_A IS NOT NULL OR "
                      "R.DATA_PESAGEM_BANDA_B IS NOT NULL))")),
                  0);
    }
}

// Reversals under faults, one at a time: another program holds the database while the reversal
// writes, the database goes away while the operator answers, the service is down. The weight
// stays or goes as a whole with its cancellation, the operator is told which (never a reversal
// shown that did not happen), and once the fault is gone, the reversal done again where it was
// not, the service holds exactly what the database holds: one cancellation, nothing doubled.
TEST_P(WindowHooks, ReversalFaultTableLeavesTheServiceEqualToTheDatabase) {
    enum class Falha { Bloqueio, Queda, ForaDoAr };
    struct Caso {
        const char* nome;
        Falha falha;
    };
    const Caso casos[] = {{"lock held by another connection", Falha::Bloqueio},
                          {"database lost while the operator answers", Falha::Queda},
                          {"service down", Falha::ForaDoAr}};
    const quint16 porta = sim.port();
    const QString pergunta = QStringLiteral("Deseja estornar a ultima pesagem?");
    const QString arquivo =
        backendDb.params.filter(QStringLiteral("DATABASE NAME=")).value(0).section(u'=', 1);
    for (const Caso& c : casos) {
        SCOPED_TRACE(c.nome);
        const auto lot = fixture->lot(LotSpec().withPens({2}));
        fixture->animal(lot);  // a reversed half returns to the queue: weighed again here
        dialogs->clear();
        if (!janela) abrir();
        TF_PesagemAbateNovo& w = *janela;
        if (!ver(w).pesando()) ver(w).btnIniciarPesagemClick();
        const qint64 antes = pesadas();
        pesar(126.5);
        ASSERT_EQ(pesadas(), antes + 1);
        ASSERT_TRUE(aguardar([&] { return enviado(); }));

        std::unique_ptr<db::Database> outro;
        bool caiu = false;
        switch (c.falha) {
            case Falha::Bloqueio:
                outro = backendDb.session(QStringLiteral("OUTRO_PROGRAMA"));
                outro->backend().execNative(backendDb.isPostgres()
                                                ? QStringLiteral("BEGIN")
                                                : QStringLiteral("BEGIN IMMEDIATE"),
                                            {});
                if (backendDb.isPostgres())
                    outro->backend().execNative(
                        QStringLiteral("LOCK TABLE korva_pec.registro_abate IN EXCLUSIVE MODE"),
                        {});
                break;
            case Falha::Queda:
                // The half is read and named; the database goes while the operator answers.
                dialogs->onShow = [&](const ui::DialogRecorder::Entry& e) {
                    if (e.text != pergunta || caiu) return;
                    caiu = true;
#ifdef PESAGEM_WITH_PG_SERVER
                    if (backendDb.isPostgres()) {
                        EXPECT_TRUE(PgServer::instance()->stop());
                        return;
                    }
#endif
                    EXPECT_TRUE(QFile::rename(arquivo, arquivo + QStringLiteral(".away")));
                };
                break;
            case Falha::ForaDoAr:
                sim.stop();
                break;
        }
        dialogs->answer(ui::Dialogs::Button::Yes);
        ver(w).btnEstornar->click();
        dialogs->onShow = nullptr;
        if (caiu && !backendDb.isPostgres()) {
            ASSERT_TRUE(QFile::rename(arquivo + QStringLiteral(".away"), arquivo));
        }
#ifdef PESAGEM_WITH_PG_SERVER
        if (caiu && backendDb.isPostgres()) {
            ASSERT_TRUE(PgServer::instance()->start());
        }
#endif
        if (outro) outro->backend().execNative(QStringLiteral("ROLLBACK"), {});
        ASSERT_TRUE(aguardar([&] { return !ver(w).databaseWatch->unavailable(); }));

        const bool estornada = pesadas() == antes;
        // What the operator was told matches the database.
        const QString mostrado = ver(w).lblSituacaoPeso->text();
        if (estornada) {
            EXPECT_EQ(mostrado, QStringLiteral("ESTORNADO"));
            EXPECT_EQ(textos(), QStringList{pergunta});
        } else {
            EXPECT_NE(mostrado, QStringLiteral("ESTORNADO"));
            EXPECT_FALSE(ver(w).lblMensagem->text().startsWith(QStringLiteral("Pesagem estornada")))
                << ver(w).lblMensagem->text().toStdString();
            EXPECT_EQ(textos().size(), 2) << textos().join(u'|').toStdString();
            EXPECT_TRUE(textos().value(1).contains(QStringLiteral("nada foi estornado")) &&
                        textos().value(1).endsWith(QStringLiteral("banda A: 124,0 kg")))
                << textos().join(u'|').toStdString();
            // Nothing for the service either; the operator reverses again.
            EXPECT_EQ(
                contar(QStringLiteral("SELECT COUNT(*) FROM KORVA_MAT.ECOTRACE_PENDENTE "
                                      "WHERE OPERACAO = 'CancelaPeso' AND SITUACAO <> 'ACEITO'")),
                0);
            dialogs->clear();
            dialogs->answer(ui::Dialogs::Button::Yes);
            ver(w).btnEstornar->click();
            EXPECT_EQ(textos(), QStringList{pergunta});
            EXPECT_EQ(ver(w).lblSituacaoPeso->text(), QStringLiteral("ESTORNADO"));
        }
        EXPECT_EQ(c.falha != Falha::ForaDoAr, !estornada);
        EXPECT_EQ(pesadas(), antes);
        if (c.falha == Falha::ForaDoAr) {
            ASSERT_EQ(sim.start(porta), porta);
        }
        ASSERT_TRUE(aguardar([&] { return enviado(); }, 60000));
        servicoIgualAoBanco();
    }
}

}  // namespace

// Each state of the station as the window shows it: one word and one colour, the weight in
// dashes while the scale says nothing. With PESAGEM_STATE_PICTURES set to a folder the window is
// also saved there at 1366 x 768, one picture per state (the README's pictures).
TEST_P(WindowHooks, EachStateHasItsOwnWordAndColour) {
    const auto lot = fixture->lot(LotSpec().withPens({4}));
    fixture->animal(lot);
    fixture->animal(lot);
    TF_PesagemAbateNovo& w = abrir(false);
    w.setWindowState(Qt::WindowNoState);
    w.resize(1366, 768);
    const QString pasta = qEnvironmentVariable("PESAGEM_STATE_PICTURES");
    QSet<QString> palavras;
    QSet<QRgb> cores;
    auto olhar = [&](const char* palavra, const char* arquivo) {
        QCoreApplication::processEvents();
        EXPECT_EQ(ver(w).lblSituacaoPeso->text(), QString::fromUtf8(palavra));
        palavras.insert(ver(w).lblSituacaoPeso->text());
        cores.insert(ver(w).pnlPeso->palette().color(QPalette::Window).rgb());
        if (!pasta.isEmpty())
            w.grab().save(QDir(pasta).filePath(QLatin1String(arquivo) + QStringLiteral(".png")));
    };
    olhar("PESAGEM PARADA", "estado-parada");
    ver(w).btnIniciarPesagemClick();
    ver(w).scaleLink->stop();  // nothing listens on the station's port: frames come from here
    enviar(131.5, true);
    olhar("AGUARDANDO GANCHO VAZIO", "estado-gancho");
    enviar(0, true);
    olhar("AGUARDANDO CARCAÇA", "estado-aguardando");
    enviar(131.5, false);
    olhar("INSTÁVEL", "estado-instavel");
    bool gravando = false;
    const QMetaObject::Connection c =
        QObject::connect(ver(w).estacao, &WeighingStation::listasMudaram, [&](bool resumos) {
            if (resumos || gravando) return;
            gravando = true;
            olhar("GRAVANDO", "estado-gravando");
        });
    enviar(131.5, true);
    QObject::disconnect(c);
    EXPECT_TRUE(gravando);
    olhar("GRAVADO", "estado-gravado");

    // Another program holds the database: the next half is not recorded.
    const std::unique_ptr<db::Database> outro = backendDb.session(QStringLiteral("OUTRO_PROGRAMA"));
    const bool pg = backendDb.isPostgres();
    outro->backend().execNative(pg ? QStringLiteral("BEGIN") : QStringLiteral("BEGIN IMMEDIATE"),
                                {});
    if (pg)
        outro->backend().execNative(
            QStringLiteral("LOCK TABLE korva_pec.carcaca_pesagem IN EXCLUSIVE MODE"), {});
    pesar(120.0);
    olhar("BANCO BLOQUEADO", "estado-bloqueado");
    EXPECT_EQ(ver(w).lstNaoGravadas->count(), 1);
    outro->backend().execNative(QStringLiteral("ROLLBACK"), {});

    // The database is gone.
    emit database->connectionLost(QStringLiteral("teste"));
    olhar("BANCO INDISPONÍVEL — PESO NÃO GRAVADO", "estado-banco-indisponivel");
    ASSERT_TRUE(aguardar([&] { return !ver(w).databaseWatch->unavailable(); }));

    // The reversal of the last weighing.
    dialogs->answer(ui::Dialogs::Button::Yes);
    ver(w).btnEstornar->click();
    olhar("ESTORNADO", "estado-estornado");

    // The scale (nothing listens on the station's port) says nothing.
    ver(w).btnIniciarPesagemClick();
    ver(w).scaleLink->setRetryMs(100, 400);
    ASSERT_TRUE(aguardar([&] { return ver(w).display->noReading(); }));
    olhar("BALANÇA SEM COMUNICAÇÃO", "estado-sem-comunicacao");
    EXPECT_EQ(ver(w).lblPesoLiquido->text(), QStringLiteral("----.-"));
    EXPECT_EQ(cores.size(), palavras.size() - 1);  // the two amber states differ by their word
}
