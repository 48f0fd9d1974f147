// The weighing window end to end: the built library loaded with dlopen on a seeded plant file,
// weighing started from its button, a simulated scale recording halves over loopback TCP and
// then over a pseudo-terminal; the rows and the raw scale log are read back from the file.
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QMessageBox>
#include <QTemporaryDir>
#include <QTimer>
#include <QToolButton>
#include <algorithm>
#include <functional>

#include "plantdb/fixture.h"
#include "plantdb/role.h"
#include "plantdb/schema.h"
#include "plantdb/terminal_name.h"
#include "platform/db/backend.h"
#include "platform/db/database.h"
#include "scale/parametrizacao_periferico.h"
#include "tools/sim/scale_pty_server.h"
#include "tools/sim/scale_tcp_server.h"

namespace {

const QString kEstacao = QStringLiteral("E2EBALANCA");
const QString kSenha = QStringLiteral("E2EWEIGHINGROLEPASSWORD0123456");

bool aguardar(const std::function<bool()>& cond, int ms) {
    QElapsedTimer t;
    t.start();
    while (!cond()) {
        if (t.elapsed() > ms) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    }
    return true;
}

QWidget* janelaPesagem() {
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w->objectName() == QLatin1String("F_PesagemAbateNovo") && w->isVisible()) return w;
    return nullptr;
}

TEST(WeighingEndToEnd, HalvesOverTcpAndAPtyAreRecordedWithTheirScaleLog) {
    static int argc = 1;
    static char name[] = "weighing_e2e_test";
    static char* argv[] = {name, nullptr};
    if (!QCoreApplication::instance()) new QApplication(argc, argv);
    qputenv("ClientName", kEstacao.toUtf8());
    qputenv("PESAGEM_ROLE_PASSWORD", kSenha.toUtf8());
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("plant.db"));
    const QString link = dir.filePath(QStringLiteral("ttyBALANCA"));

    // The plant: this station with a TCP scale, one lot, two animals to weigh.
    db::Database plant(QStringLiteral("Data_Base"));
    plant.setParams({QStringLiteral("DATABASE NAME=") + path});
    plant.open();
    plantdb::createSchema(plant);
    plantdb::setRolePassword(plant, kSenha);
    plantdb::Fixture f(plant);
    const QString estacao = plantdb::terminalName();
    f.station(plantdb::StationSpec::tcp(estacao, 1));
    const auto lote = f.lot(plantdb::LotSpec().withPens({2}));
    const auto primeiro = f.animal(lote);
    const auto segundo = f.animal(lote);
    TParametrizacaoPeriferico p;
    CarregarParametrizacaoPeriferico(1, estacao, p);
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

    // The host: its hand-over rows, its own session, the library and its exports.
    int ordem = 0;
    for (const char* nome : {"*BDE*LANGUAGE", "*BDE*DEFAULT COMPANY"})
        plant.execute(QStringLiteral("INSERT INTO KORVA.KORVA_SESSION (NAME, C_VALUE, N_VALUE) "
                                     "VALUES (:N, '1', :O)"),
                      {{QStringLiteral("N"), QString::fromLatin1(nome)},
                       {QStringLiteral("O"), qint64(++ordem)}});
    sqlite3* sessao = nullptr;
    ASSERT_EQ(sqlite3_open_v2(path.toUtf8().constData(), &sessao, SQLITE_OPEN_READWRITE, nullptr),
              SQLITE_OK);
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

    // Any message box is noted and closed, as an operator would.
    QStringList mensagens;
    QTimer operador;
    QObject::connect(&operador, &QTimer::timeout, [&] {
        if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
            mensagens << box->text();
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

    QWidget* w = iniciar();
    ASSERT_TRUE(aguardar([&] { return metades() == 3; }, 40000))
        << mensagens.join(u'|').toStdString();
    w->findChild<QToolButton*>(QStringLiteral("btnIniciarPesagem"))->click();
    w->close();
    QCoreApplication::processEvents();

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
    ASSERT_TRUE(aguardar([&] { return metades() == 4; }, 40000))
        << mensagens.join(u'|').toStdString();
    w->close();
    operador.stop();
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
    for (const auto& row : log.rows) {
        EXPECT_EQ(db::valueToInt(row[1]), 1);
        EXPECT_FALSE(db::valueToString(row[2]).isEmpty());
    }
    EXPECT_EQ(db::valueToInt(log.rows[3][0]), db::valueToInt(r.rows[1][3]));

    libExit();
    dlclose(lib);
    sqlite3_close_v2(sessao);
}

}  // namespace
