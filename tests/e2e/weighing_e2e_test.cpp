// The weighing window end to end: the built library loaded with dlopen on a seeded plant file,
// weighing started from its button, a simulated scale recording halves over loopback TCP and
// then over a pseudo-terminal; the rows and the raw scale log are read back from the file. The
// plant has the EcoTrace integration at a loopback stand-in and its slaughter label port is a
// file, so every half is also sent to the service and labelled; the operator then reverses the
// newest half from the window.
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <QAbstractButton>
#include <QApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QTemporaryDir>
#include <QTimer>
#include <QToolButton>
#include <functional>
#include <string>
#include <tuple>
#include <vector>

#include "plantdb/fixture.h"
#include "plantdb/role.h"
#include "plantdb/schema.h"
#include "plantdb/terminal_name.h"
#include "platform/db/backend.h"
#include "platform/db/database.h"
#include "scale/parametrizacao_periferico.h"
#include "support/wait.h"
#include "tools/sim/ecotrace_sim.h"
#include "tools/sim/scale_pty_server.h"
#include "tools/sim/scale_tcp_server.h"

namespace {

const QString kEstacao = QStringLiteral("E2EBALANCA");
const QString kSenha = QStringLiteral("E2EWEIGHINGROLEPASSWORD0123456");
const QByteArray kSenhaEcotrace = "E2E-ecotrace-service-secret";

QWidget* janelaPesagem() {
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w->objectName() == QLatin1String("F_PesagemAbateNovo") && w->isVisible()) return w;
    return nullptr;
}

// What the stand-in received on one operation route: (half, slaughter sequence, weight) from
// each JSON body, in order; the weight as the service reads it, absent from a cancellation.
using Envio = std::tuple<int, qint64, std::string>;
std::vector<Envio> envios(const EcoTraceSim& sim, const QString& operacao) {
    std::vector<Envio> out;
    for (const EcoTraceSim::Request& r : sim.received(QStringLiteral("/Ecotrace/") + operacao)) {
        const QJsonObject o = QJsonDocument::fromJson(r.body).object();
        out.emplace_back(o.value(QStringLiteral("in_nr_banda")).toInt(),
                         o.value(QStringLiteral("in_nr_sequencial")).toInteger(),
                         o.value(QStringLiteral("in_peso")).toString().toStdString());
    }
    return out;
}

// The label port is a file that every print rewrites; each new content seen while the
// window works is one printed label. Halves come hundreds of milliseconds of scale frames
// apart, so sampling on every pass of the event loop sees each one.
class PortaEtiqueta {
  public:
    explicit PortaEtiqueta(QString arquivo) : m_arquivo(std::move(arquivo)) {}
    const QString& arquivo() const { return m_arquivo; }
    void amostrar() {
        QFile f(m_arquivo);
        if (!f.open(QIODevice::ReadOnly)) return;
        const QByteArray agora = f.readAll();
        if (!agora.isEmpty() && (etiquetas.isEmpty() || etiquetas.last() != agora))
            etiquetas.append(agora);
    }
    QList<QByteArray> etiquetas;

  private:
    QString m_arquivo;
};

TEST(WeighingEndToEnd, HalvesAreRecordedSentToEcoTraceLabelledAndTheNewestIsReversed) {
    static int argc = 1;
    static char name[] = "weighing_e2e_test";
    static char* argv[] = {name, nullptr};
    if (!QCoreApplication::instance()) new QApplication(argc, argv);
    QTemporaryDir dir;
    const QString tmp = dir.filePath(QStringLiteral("tmp"));
    QDir().mkpath(tmp);
    // The library's settings, as a plant deploys them; its print files stay in our folder.
    qputenv("ClientName", kEstacao.toUtf8());
    qputenv("PESAGEM_ROLE_PASSWORD", kSenha.toUtf8());
    qputenv("PESAGEM_ECOTRACE_PASSWORD", kSenhaEcotrace);
    qputenv("TMPDIR", QFile::encodeName(tmp));
    const QString path = dir.filePath(QStringLiteral("plant.db"));
    const QString link = dir.filePath(QStringLiteral("ttyBALANCA"));

    // The EcoTrace stand-in accepts only the service password of the setting.
    EcoTraceSim servico;
    servico.setCredentials(QString(), QString(), QString::fromLatin1(kSenhaEcotrace));
    ASSERT_NE(servico.start(), 0);

    // The plant: this station with a TCP scale, one lot, two animals to weigh, the ECOTRACE
    // integration at the stand-in (no password in its row) and the slaughter label to a file.
    db::Database plant(QStringLiteral("Data_Base"));
    plant.setParams({QStringLiteral("DATABASE NAME=") + path});
    plant.openCreating();
    plantdb::createSchema(plant);
    plantdb::setRolePassword(plant, kSenha);
    plantdb::Fixture f(plant);
    const QString estacao = plantdb::terminalName();
    f.station(plantdb::StationSpec::tcp(estacao, 1));
    f.ecotrace(servico.baseUrl(), QStringLiteral("balanca@frigorifico.example"));
    PortaEtiqueta porta(dir.filePath(QStringLiteral("etiqueta_abate.zpl")));
    f.labelLayouts(porta.arquivo());
    const auto lote = f.lot(plantdb::LotSpec().withPens({2}));
    const auto primeiro = f.animal(lote);
    const auto segundo = f.animal(lote);
    TParametrizacaoPeriferico p;
    CarregarParametrizacaoPeriferico(plant, 1, estacao, p);
    const ScaleFrameLayout layout = ScaleFrameLayout::fromParametros(p);
    ScaleTcpServer tcp(std::make_unique<ScaleSimulator>(layout, ScaleScript::halves({131.5, 131.5}),
                                                        ScaleSimulator::SplitFrames),
                       20);
    ASSERT_TRUE(tcp.listen());
    plant.execute(QStringLiteral("UPDATE KORVA_PCP.PARAMETRO_BALANCA_ITEM SET IP_PORTA = :P"),
                  {{QStringLiteral("P"), qint64(tcp.port())}});
    auto metades = [&] {
        return db::valueToInt(plant
                                  .execute(QStringLiteral("SELECT COUNT(DATA_PESAGEM_BANDA_A) + "
                                                          "COUNT(DATA_PESAGEM_BANDA_B) FROM "
                                                          "KORVA_PEC.REGISTRO_ABATE"))
                                  .rows.value(0)
                                  .value(0));
    };

    // The host: its hand-over rows (enough for the library to log in a second session of its
    // own), its own session, the library and its exports.
    const QList<QPair<QString, QString>> entrega{
        {QStringLiteral("DRIVER"), QStringLiteral("SQLITE")},
        {QStringLiteral("DATABASE NAME"), path},
        {QStringLiteral("LANGUAGE"), QStringLiteral("1")},
        {QStringLiteral("DEFAULT COMPANY"), QStringLiteral("1")}};
    int ordem = 0;
    for (const auto& [nome, valor] : entrega)
        plant.execute(QStringLiteral("INSERT INTO KORVA.KORVA_SESSION (NAME, C_VALUE, N_VALUE) "
                                     "VALUES (:N, :V, :O)"),
                      {{QStringLiteral("N"), QStringLiteral("*BDE*") + nome},
                       {QStringLiteral("V"), valor},
                       {QStringLiteral("O"), qint64(++ordem)}});
    sqlite3* sessao = nullptr;
    ASSERT_EQ(sqlite3_open_v2(path.toUtf8().constData(), &sessao, SQLITE_OPEN_READWRITE, nullptr),
              SQLITE_OK);
    sqlite3_busy_timeout(sessao, 5000);
    void* lib = dlopen(PESAGEMABATE_PATH, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(lib, nullptr) << dlerror();
    auto dbSync = reinterpret_cast<void (*)(void*, void*, void*)>(dlsym(lib, "DBSync"));
    auto exF = reinterpret_cast<void (*)(void*, bool)>(dlsym(lib, "Ex_F_PesagemAbateNovo"));
    auto libExit = reinterpret_cast<void (*)()>(dlsym(lib, "LibExit"));
    ASSERT_TRUE(dbSync && exF && libExit);
    db::NativeHandle h;
    h.kind = db::NativeHandle::Sqlite;
    h.session = sessao;
    dbSync(nullptr, &h, nullptr);
    // The enterprise system makes its company current in its own session when it logs in; on
    // SQLite that state lives in functions the library registered on the session in DBSync.
    ASSERT_EQ(
        sqlite3_exec(sessao, "SELECT ora_session_set('EMPRESA', 1)", nullptr, nullptr, nullptr),
        SQLITE_OK)
        << sqlite3_errmsg(sessao);

    // Any message box or error window is noted and answered as an operator would: Yes to a
    // confirmation, OK to anything else.
    QStringList mensagens;
    QTimer operador;
    QObject::connect(&operador, &QTimer::timeout, [&] {
        QWidget* modal = QApplication::activeModalWidget();
        // The library's error window, by name (the plug-in has its own copy of the class).
        if (modal && modal->objectName() == QLatin1String("F_Erro")) {
            if (auto* memo = modal->findChild<QPlainTextEdit*>(QStringLiteral("Memo1")))
                mensagens << memo->toPlainText();
            if (auto* ok = modal->findChild<QAbstractButton*>(QStringLiteral("SpeedButton1")))
                ok->click();
        } else if (auto* box = qobject_cast<QMessageBox*>(modal)) {
            mensagens << box->text();
            if (QAbstractButton* sim = box->button(QMessageBox::Yes))
                sim->click();
            else
                box->done(QMessageBox::Ok);
        }
    });
    operador.start(100);

    auto iniciar = [&] {
        exF(nullptr, false);
        QWidget* w = janelaPesagem();
        EXPECT_NE(w, nullptr);
        auto* botao = w ? w->findChild<QToolButton*>(QStringLiteral("btnIniciarPesagem")) : nullptr;
        EXPECT_NE(botao, nullptr);
        if (botao) botao->click();
        return w;
    };
    auto pesadas = [&](int n) {
        return runEventsUntil(
            [&] {
                porta.amostrar();
                return metades() == n && porta.etiquetas.size() == n;
            },
            40000);
    };

    QWidget* w = iniciar();
    ASSERT_TRUE(pesadas(3)) << mensagens.join(u'|').toStdString();
    w->findChild<QToolButton*>(QStringLiteral("btnIniciarPesagem"))->click();
    w->close();
    QCoreApplication::processEvents();

    // The reversal takes the newest weighing by its time, kept in whole seconds: the next half
    // must fall in a later second than this one.
    const QDateTime terceira =
        db::valueToDateTime(plant
                                .execute(QStringLiteral("SELECT MAX(DATA_PESAGEM_BANDA_A) FROM "
                                                        "KORVA_PEC.REGISTRO_ABATE"))
                                .rows.value(0)
                                .value(0));
    ASSERT_TRUE(terceira.isValid());
    ASSERT_TRUE(
        runEventsUntil([&] { return QDateTime::currentDateTime() >= terceira.addSecs(1); }, 5000));

    // The station moves to a serial scale on a pseudo-terminal; a new window takes it up.
    plant.execute(QStringLiteral("UPDATE KORVA_PCP.PARAMETRO_BALANCA_ITEM SET COMUNICACAO = 'S', "
                                 "PORTA = :L"),
                  {{QStringLiteral("L"), link}});
    plant.execute(QStringLiteral("UPDATE KORVA_PCP.PARAMETRO_BALANCA SET PORTA = :L, PARIDADE = "
                                 "'Nenhum', CONTROLE_FLUXO = 'Nenhum'"),
                  {{QStringLiteral("L"), link}});
    ScalePtyServer pty(std::make_unique<ScaleSimulator>(layout, ScaleScript::halves({140.0})), 20);
    ASSERT_TRUE(pty.start(link));
    w = iniciar();
    ASSERT_TRUE(pesadas(4)) << mensagens.join(u'|').toStdString();
    EXPECT_TRUE(mensagens.isEmpty()) << mensagens.join(u'|').toStdString();

    const db::ResultSet r = plant.execute(
        QStringLiteral("SELECT R.ID_REGISTRO_ABATE, C.PESO1, C.PESO2, C.ID_CARCACA_PESAGEM "
                       "FROM KORVA_PEC.REGISTRO_ABATE R, KORVA_PEC.CARCACA_PESAGEM C "
                       "WHERE C.ID_CARCACA_PESAGEM = R.ID_CARCACA_PESAGEM "
                       "ORDER BY R.SEQUENCIA_ABATE"));
    ASSERT_EQ(r.rows.size(), 2);
    EXPECT_EQ(db::valueToInt(r.rows[0][0]), primeiro.record);
    EXPECT_DOUBLE_EQ(db::valueToDouble(r.rows[0][1]), 129.0);  // tare 2.5
    EXPECT_DOUBLE_EQ(db::valueToDouble(r.rows[0][2]), 129.0);
    EXPECT_EQ(db::valueToInt(r.rows[1][0]), segundo.record);
    EXPECT_DOUBLE_EQ(db::valueToDouble(r.rows[1][1]), 129.0);
    EXPECT_DOUBLE_EQ(db::valueToDouble(r.rows[1][2]), 137.5);  // over the pty
    // One raw log row per weighing, holding the scale's frames.
    const db::ResultSet log = plant.execute(QStringLiteral(
        "SELECT ID_CARCACA_PESAGEM, BANDA, STRING_BALANCA FROM "
        "KORVA_PEC.CARCACA_PESAGEM_LOG_BALANCA ORDER BY ID_CARCACA_PESAGEM_LOG_BALANCA"));
    ASSERT_EQ(log.rows.size(), 4);
    const QString quadroPty = QString::fromLatin1(layout.frame(140.0, true).mid(1));
    EXPECT_TRUE(db::valueToString(log.rows[3][2]).contains(quadroPty));
    // Halves A, B, A, B: each row carries the half recorded (A is 1, B is 2).
    for (qsizetype i = 0; i < log.rows.size(); ++i) {
        EXPECT_EQ(db::valueToInt(log.rows[i][1]), i % 2 == 0 ? 1 : 2) << "log row " << i;
        EXPECT_FALSE(db::valueToString(log.rows[i][2]).isEmpty());
    }
    EXPECT_EQ(db::valueToInt(log.rows[3][0]), db::valueToInt(r.rows[1][3]));

    // Each half went to the service once, with its weight, and printed its own label.
    const std::vector<Envio> pesos{{1, primeiro.sequence, "129.00"},
                                   {2, primeiro.sequence, "129.00"},
                                   {1, segundo.sequence, "129.00"},
                                   {2, segundo.sequence, "137.50"}};
    // The window sends in the background.
    EXPECT_TRUE(runEventsUntil(
        [&] { return servico.accepted(QStringLiteral("/Ecotrace/AtualizaPeso")).size() >= 4; },
        20000));
    EXPECT_EQ(envios(servico, QStringLiteral("AtualizaPeso")), pesos);
    ASSERT_EQ(porta.etiquetas.size(), 4);
    for (int i = 0; i < 4; ++i) {
        const auto& [banda, sequencia, peso] = pesos[i];
        const QByteArray& zpl = porta.etiquetas[i];
        const QByteArray letra = banda == 1 ? "A" : "B";
        EXPECT_TRUE(zpl.startsWith("^XA")) << zpl.toStdString();
        EXPECT_TRUE(zpl.contains("Sequencia " + QByteArray::number(sequencia) + "  Banda " + letra))
            << zpl.toStdString();
        EXPECT_TRUE(zpl.contains("^FD" + QByteArray::fromStdString(peso).chopped(1) + " kg^FS"))
            << zpl.toStdString();
        EXPECT_TRUE(zpl.contains("^FD" + QByteArray::number(lote.number) + '-' +
                                 QByteArray::number(sequencia) + '-' + QByteArray::number(banda) +
                                 "^FS"))
            << zpl.toStdString();
    }

    // The operator reverses the newest weighing, half B of the second animal, and confirms.
    // The click goes through the event loop so the operator can answer the dialog it opens.
    auto* estornar = w->findChild<QAbstractButton*>(QStringLiteral("btnEstornar"));
    ASSERT_NE(estornar, nullptr);
    QTimer::singleShot(0, estornar, &QAbstractButton::click);
    ASSERT_TRUE(runEventsUntil(
        [&] {
            return metades() == 3 &&
                   !servico.accepted(QStringLiteral("/Ecotrace/CancelaPeso")).isEmpty() &&
                   db::valueToInt(plant
                                      .execute(QStringLiteral("SELECT COUNT(*) FROM "
                                                              "KORVA_MAT.ECOTRACE_PENDENTE WHERE "
                                                              "SITUACAO <> 'ACEITO'"))
                                      .rows.value(0)
                                      .value(0)) == 0;
        },
        20000))
        << mensagens.join(u'|').toStdString();
    QCoreApplication::processEvents();
    EXPECT_EQ(mensagens, QStringList{QStringLiteral("Deseja estornar a ultima pesagem?")});

    const db::ResultSet depois = plant.execute(
        QStringLiteral("SELECT R.DATA_PESAGEM_BANDA_A, R.DATA_PESAGEM_BANDA_B, C.PESO1, C.PESO2, "
                       "C.ID_CLASSIFICACAO_PESAGEM FROM KORVA_PEC.REGISTRO_ABATE R, "
                       "KORVA_PEC.CARCACA_PESAGEM C WHERE C.ID_CARCACA_PESAGEM = "
                       "R.ID_CARCACA_PESAGEM AND R.ID_REGISTRO_ABATE = :R"),
        {{QStringLiteral("R"), segundo.record}});
    ASSERT_EQ(depois.rows.size(), 1);
    EXPECT_FALSE(depois.rows[0][0].isNull());
    EXPECT_TRUE(depois.rows[0][1].isNull());  // half B is back in the queue
    EXPECT_DOUBLE_EQ(db::valueToDouble(depois.rows[0][2]), 129.0);
    EXPECT_DOUBLE_EQ(db::valueToDouble(depois.rows[0][3]), 0.0);
    EXPECT_EQ(db::valueToInt(depois.rows[0][4]), f.weightClass(plantdb::ref::kBoi, 129.0));
    const std::vector<Envio> cancelamento{{2, segundo.sequence, ""}};
    EXPECT_EQ(envios(servico, QStringLiteral("CancelaPeso")), cancelamento);
    // The client logged every call under its record label, through its own session.
    QStringList rotulos;
    for (const auto& row : plant
                               .execute(QStringLiteral("SELECT IDENTIFICADOR FROM "
                                                       "KORVA_MAT.INTEGRACAO_LOG ORDER BY "
                                                       "ID_INTEGRACAO_LOG"))
                               .rows)
        rotulos << db::valueToString(row.value(0));
    auto rotulo = [&](int banda, int sequencia) {
        return QStringLiteral("Lote %1-%2 - Banda %3 - Sequência %4")
            .arg(lote.order)
            .arg(lote.sequence)
            .arg(banda)
            .arg(sequencia);
    };
    EXPECT_EQ(rotulos, (QStringList{rotulo(1, primeiro.sequence), rotulo(2, primeiro.sequence),
                                    rotulo(1, segundo.sequence), rotulo(2, segundo.sequence),
                                    rotulo(2, segundo.sequence)}));

    w->close();
    operador.stop();
    libExit();
    dlclose(lib);
    sqlite3_close_v2(sessao);
}

}  // namespace
