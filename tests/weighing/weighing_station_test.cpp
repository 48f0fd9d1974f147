// The weighing cycle without a window: frames in, states, recorded halves and scale-log rows out.
#include "weighing/weighing_station.h"

#include <QTemporaryDir>

#include "audit/journal_verifier.h"
#include "audit/software_id.h"
#include "audit/station_key.h"
#include "audit/weighing_journal.h"
#include "platform/devices/fake_byte_stream.h"
#include "weighing/day_lists.h"
#include "weighing/fator_pesagem.h"
#include "weighing/half_capture.h"
#include "weighing/station_status.h"
#include "weighing/weighing_fixture.h"

using plantdb::AnimalSpec;
using plantdb::LotSpec;
using plantdb::StationSpec;
namespace ref = plantdb::ref;
using Estado = WeighingStation::Estado;

namespace {

class StationTest : public WeighingTest {
  protected:
    void TearDown() override {
        station.reset();
        balanca.reset();
        WeighingTest::TearDown();
    }

    // The station of kEstacao on today's queue, started, reading the in-process stream.
    WeighingStation& iniciar() {
        TParametrizacaoPeriferico p;
        CarregarParametrizacaoPeriferico(*database, 1, kEstacao, p);
        layout = ScaleFrameLayout::fromParametros(p);
        station = std::make_unique<WeighingStation>();
        station->setSessao(*database);
        WeighingStation::Config c;
        c.dataAbate = fixture->day();
        c.codigoEmpresa = 1;
        c.nomeTerminal = kEstacao;
        c.parametros = p;
        c.taraPadrao = 3;  // TARA_PESAGEM_CARCACA: species without a group tare
        station->configurar(c);
        station->vigiarBanco(nullptr);
        QObject::connect(station.get(), &WeighingStation::estadoMudou,
                         [this](Estado e) { estados << e; });
        station->openWeighed();
        balanca = std::make_unique<devices::FakeByteStream>(QStringLiteral("balanca"));
        station->link()->setRetryMs(20, 40);
        station->link()->start(balanca.get());
        station->iniciar();
        EXPECT_TRUE(aguardar([&] { return balanca->isOpen(); }, 5000));
        return *station;
    }
    // Frames written as "0s 131.5u 131.5s*6": weight, s(table) or u(nstable), repeats; a
    // leading '/' sends each frame in two pieces, "~" is line noise.
    void tocar(const QString& roteiro) {
        for (const QString& passo : roteiro.split(u' ', Qt::SkipEmptyParts)) {
            // A TCP scale is reopened after each recording: the frames wait for it.
            EXPECT_TRUE(aguardar([&] { return balanca->isOpen(); }, 5000));
            if (passo == QLatin1String("~")) {
                balanca->feed("\r\n#?x\r\n");
                QCoreApplication::processEvents();
                continue;
            }
            const bool partido = passo.startsWith(u'/');
            const QStringList partes = passo.mid(partido ? 1 : 0).split(u'*');
            const QString q = partes[0];
            const bool estavel = q.endsWith(u's');
            const double kg = q.chopped(1).toDouble();
            const int vezes = partes.size() > 1 ? partes[1].toInt() : 1;
            for (int i = 0; i < vezes; ++i) {
                const QByteArray quadro = layout.frame(kg, estavel);
                if (partido) {
                    balanca->feed(quadro.left(quadro.size() / 2));
                    QCoreApplication::processEvents();
                    balanca->feed(quadro.mid(quadro.size() / 2));
                } else {
                    balanca->feed(quadro);
                }
                QCoreApplication::processEvents();
            }
        }
    }
    // Another station records half A of an animal: 120.5 kg.
    static void pesarAEmOutraEstacao(db::Database& outra, qint64 lote, qint64 registro) {
        outra.execute(
            QStringLiteral("BEGIN INSERT INTO KORVA_PEC.CARCACA_PESAGEM (ID_CARCACA_PESAGEM, "
                           "ID_LOTE_ABATE, PESO1, CARCACA1, NOME_TERMINAL) VALUES "
                           "(KORVA_PEC.SQ_CARCACA_PESAGEM.NEXTVAL, :L, 120.5, 1, 'OUTRA'); UPDATE "
                           "KORVA_PEC.REGISTRO_ABATE SET DATA_PESAGEM_BANDA_A = SYSDATE, "
                           "ID_CARCACA_PESAGEM = KORVA_PEC.SQ_CARCACA_PESAGEM.CURRVAL WHERE "
                           "ID_REGISTRO_ABATE = :R; COMMIT; END;"),
            {{QStringLiteral("L"), lote}, {QStringLiteral("R"), registro}});
    }
    QList<double> pesosGravados() {
        QList<double> pesos;
        const db::ResultSet r = database->execute(QStringLiteral(
            "SELECT R.DATA_PESAGEM_BANDA_A, C.PESO1, R.DATA_PESAGEM_BANDA_B, C.PESO2 FROM "
            "KORVA_PEC.REGISTRO_ABATE R, KORVA_PEC.CARCACA_PESAGEM C WHERE C.ID_CARCACA_PESAGEM "
            "= R.ID_CARCACA_PESAGEM ORDER BY R.SEQUENCIA_ABATE"));
        for (const auto& row : r.rows) {
            if (!row[0].isNull()) pesos << db::valueToDouble(row[1]);
            if (!row[2].isNull()) pesos << db::valueToDouble(row[3]);
        }
        return pesos;
    }

    std::unique_ptr<devices::FakeByteStream> balanca;
    std::unique_ptr<WeighingStation> station;
    QList<Estado> estados;
};

INSTANTIATE_TEST_SUITE_P(Backends, StationTest, TEST_BACKENDS);

}  // namespace

// The interval rounding is worked out locally and must equal the database's ROUND and MOD.
TEST_P(StationTest, LocalIntervalRoundingEqualsTheDatabases) {
    int casos = 0;
    for (int decimais : {0, 1, 2, 3})
        for (int intervalo : {1, 2, 5})
            for (double base : {0.0, 10.0, 99.0, 131.0, 999.0, 1234.0})
                for (int i = 0; i < 40; ++i) {
                    const double peso = base + i * 0.025 + (i % 3) * 0.0005;
                    EXPECT_DOUBLE_EQ(ArredondarPesoIntervaloLocal(decimais, intervalo, peso),
                                     ArredondarPesoIntervalo(*database, decimais, intervalo, peso))
                        << decimais << "/" << intervalo << " " << peso;
                    ++casos;
                }
    EXPECT_GT(casos, 2000);
}

TEST_P(StationTest, FrameSequencesGiveStatesRecordedHalvesAndScaleLogRows) {
    struct Caso {
        const char* nome;
        const char* quadros;
        Estado estado;
        QList<double> gravados;  // net, tare 2.5
        int perdidas = 0;        // halves listed as not recorded
    };
    const Caso casos[] = {
        {"a half already hanging when weighing starts is not taken",
         "131.5s*8",
         Estado::AguardandoGanchoVazio,
         {}},
        {"swinging after the hook emptied is not taken", "0s 131.5u*3", Estado::Assentando, {}},
        {"empty hook, swing, settle: recorded once",
         "0s 131.5u*2 131.5s*6",
         Estado::Gravada,
         {129.0}},
        {"left hanging after recording is never taken again",
         "0s 131.5s*12",
         Estado::Gravada,
         {129.0}},
        {"the hook empties after a recording", "0s 131.5s 0s", Estado::AguardandoMetade, {129.0}},
        {"frames split in two and line noise between",
         "~ /0s ~ /131.5u /131.5s*2 ~",
         Estado::Gravada,
         {129.0}},
        {"a half taken off before it settled is listed",
         "0s 131.5u*4 0s 100u 100s",
         Estado::Gravada,
         {97.5},
         1},
        {"two halves, each after an empty hook",
         "0s 100s 0s 92.5u 92.5s",
         Estado::Gravada,
         {97.5, 90.0}},
    };
    fixture->station(StationSpec::tcp(kEstacao, 1));
    const auto lot = fixture->lot(LotSpec().withPens({4}));
    fixture->animal(lot);
    fixture->animal(lot);
    for (const Caso& c : casos) {
        SCOPED_TRACE(c.nome);
        // Every case on the same unweighed day.
        database->execute(QStringLiteral("DELETE FROM KORVA_PEC.CARCACA_PESAGEM_LOG_BALANCA"));
        database->execute(
            QStringLiteral("UPDATE KORVA_PEC.REGISTRO_ABATE SET DATA_PESAGEM_BANDA_A = NULL, "
                           "DATA_PESAGEM_BANDA_B = NULL, ID_CARCACA_PESAGEM = NULL"));
        database->execute(QStringLiteral("DELETE FROM KORVA_PEC.CARCACA_PESAGEM"));
        iniciar();
        tocar(QString::fromLatin1(c.quadros));
        EXPECT_EQ(station->estado(), c.estado)
            << WeighingStation::nome(station->estado()).toStdString();
        EXPECT_EQ(pesosGravados(), c.gravados);
        EXPECT_EQ(
            contar(QStringLiteral("SELECT COUNT(*) FROM KORVA_PEC.CARCACA_PESAGEM_LOG_BALANCA")),
            c.gravados.size());
        EXPECT_EQ(station->perdidas().size(), c.perdidas);
        EXPECT_TRUE(dialogs->entries().isEmpty()) << textos().join(u'|').toStdString();
    }
}

// Every half is recorded less the tare of its own species group, also when the group changes
// from one half to the next (group 1: 2.5 kg; buffalo, no group tare: the company's 3.0 kg).
TEST_P(StationTest, NetWeightUsesTheTareOfTheHalfBeingRecorded) {
    fixture->station(StationSpec::tcp(kEstacao, 1));
    const auto lot = fixture->lot(LotSpec().withPens({12}));
    for (int i = 0; i < 6; ++i)
        fixture->animal(lot, AnimalSpec().ofSpecies(i % 2 == 0 ? ref::kBoi : ref::kBufalo));
    iniciar();
    for (int i = 0; i < 12; ++i) tocar(QStringLiteral("0s 200u 200s*3"));
    const db::ResultSet r = database->execute(QStringLiteral(
        "SELECT R.ID_ESPECIE_GADO, C.PESO1, C.PESO2, C.TARA FROM KORVA_PEC.REGISTRO_ABATE R, "
        "KORVA_PEC.CARCACA_PESAGEM C WHERE C.ID_CARCACA_PESAGEM = R.ID_CARCACA_PESAGEM "
        "ORDER BY R.SEQUENCIA_ABATE"));
    ASSERT_EQ(r.rows.size(), 6);
    for (const auto& row : r.rows) {
        const double tara = db::valueToInt(row[0]) == ref::kBufalo ? 3.0 : 2.5;
        EXPECT_DOUBLE_EQ(db::valueToDouble(row[1]), 200.0 - tara);
        EXPECT_DOUBLE_EQ(db::valueToDouble(row[2]), 200.0 - tara);
        EXPECT_DOUBLE_EQ(db::valueToDouble(row[3]), tara);
    }
    EXPECT_TRUE(station->perdidas().isEmpty());
}

// A half that another station weighed meanwhile, and a database held by another program: one
// state each, the half listed, no dialog, and weighing goes on with the next half.
TEST_P(StationTest, ConflictAndLockAreOneStateEachAndWeighingGoesOn) {
    fixture->station(StationSpec::tcp(kEstacao, 1));
    const auto lot = fixture->lot(LotSpec().withPens({4}));
    const auto a = fixture->animal(lot);
    fixture->animal(lot);
    iniciar();
    const std::unique_ptr<db::Database> outra = backendDb.session(QStringLiteral("OUTRA_ESTACAO"));
    // The other station takes half A of the first animal after this one read its queue.
    pesarAEmOutraEstacao(*outra, lot.lot, a.record);
    tocar(QStringLiteral("0s 100u 100s*3"));
    // The queue read at the take is fresh: the half went to A's other half, nothing lost.
    EXPECT_EQ(station->estado(), Estado::Gravada);

    // Now a lock held by another program.
    const bool pg = backendDb.isPostgres();
    if (pg) {
        outra->backend().execNative(QStringLiteral("BEGIN"), {});
        outra->backend().execNative(
            QStringLiteral("LOCK TABLE korva_pec.carcaca_pesagem IN EXCLUSIVE MODE"), {});
    } else {
        outra->backend().execNative(QStringLiteral("BEGIN IMMEDIATE"), {});
    }
    tocar(QStringLiteral("0s 110u 110s*3"));
    EXPECT_EQ(station->estado(), Estado::BancoBloqueado);
    ASSERT_EQ(station->perdidas().size(), 1);
    EXPECT_DOUBLE_EQ(station->perdidas()[0].peso, 107.5);
    EXPECT_EQ(station->perdidas()[0].banda, QStringLiteral("A"));
    // Frames go on under the lock: the state stays, no second half is listed per frame.
    tocar(QStringLiteral("110s*5"));
    EXPECT_EQ(station->perdidas().size(), 1);
    outra->backend().execNative(QStringLiteral("ROLLBACK"), {});
    EXPECT_TRUE(dialogs->entries().isEmpty()) << textos().join(u'|').toStdString();

    // The lock is gone: the next half is recorded.
    tocar(QStringLiteral("0s 120u 120s*3"));
    EXPECT_EQ(station->estado(), Estado::Gravada);
    EXPECT_EQ(pesosGravados().size(), 3);
    EXPECT_TRUE(pesosGravados().contains(117.5));
    EXPECT_TRUE(estados.contains(Estado::Gravando));
}

// The recording's own refusals keep the operator's dialogs and stop weighing.
TEST_P(StationTest, MissingClassIsTheRecordingsDialogAndStopsWeighing) {
    fixture->station(StationSpec::tcp(kEstacao, 1));
    fixture->animal(fixture->lot());
    database->execute(QStringLiteral("DELETE FROM KORVA_PEC.CLASSIFICACAO_PESAGEM"));
    iniciar();
    tocar(QStringLiteral("0s 131.5s"));
    ASSERT_EQ(dialogs->entries().size(), 2) << textos().join(u'|').toStdString();
    EXPECT_EQ(dialogs->entries()[1].text,
              QStringLiteral("Atenção! Problemas ao registrar peso desta carcaça!\rOperation "
                             "aborted"));
    EXPECT_EQ(station->estado(), Estado::Parada);
    EXPECT_EQ(contar(QStringLiteral("SELECT COUNT(*) FROM KORVA_PEC.CARCACA_PESAGEM")), 0);
}

// Another station weighs the half between the queue's reading and the recording: the recorder
// leaves nothing of its own (no carcass row, no stamp, no scale log) and says so.
TEST_P(StationTest, RecorderLeavesNothingWhenAnotherStationWeighedTheHalfMeanwhile) {
    fixture->station(StationSpec::tcp(kEstacao, 1));
    const auto lot = fixture->lot();
    const auto a = fixture->animal(lot);
    iniciar();
    station->fila()->first();
    const MetadeDaFila metade = MetadeDaFila::de(*station->fila());
    ASSERT_EQ(metade.banda, QStringLiteral("A"));
    const std::unique_ptr<db::Database> outra = backendDb.session(QStringLiteral("OUTRA_ESTACAO"));
    pesarAEmOutraEstacao(*outra, lot.lot, a.record);
    HalfCapture::MetadeEstavel peso;
    peso.peso = 97.5;
    peso.tara = 2.5;
    peso.linhasLog = {QStringLiteral("quadro")};
    HalfRecorder::Contexto ctx;
    ctx.dataAbate = fixture->day();
    ctx.codigoEmpresa = 1;
    ctx.nomeTerminal = kEstacao;
    const HalfRecorder::Resultado r = HalfRecorder(*database).record(metade, peso, ctx);
    EXPECT_EQ(r.tipo, HalfRecorder::Resultado::Tipo::OutraEstacao) << r.erro.toStdString();
    EXPECT_EQ(contar(QStringLiteral("SELECT COUNT(*) FROM KORVA_PEC.CARCACA_PESAGEM")), 1);
    EXPECT_EQ(contar(QStringLiteral("SELECT COUNT(*) FROM KORVA_PEC.CARCACA_PESAGEM_LOG_BALANCA")),
              0);
    EXPECT_EQ(pesosGravados(), QList<double>{120.5});
}

// The station's settling time is a timer: stable frames are shown at once, the half is taken
// when the weight has stayed stable that long, with no further frame and no wait in between.
TEST_P(StationTest, SettlingTimeIsATimerGateNotAWait) {
    fixture->station(StationSpec::tcp(kEstacao, 1));
    fixture->animal(fixture->lot());
    for (const char* tabela : {"KORVA_PCP.PARAMETRO_BALANCA", "KORVA_PCP.PARAMETRO_BALANCA_ITEM"})
        database->execute(QStringLiteral("UPDATE %1 SET SLEEP = 300").arg(QLatin1String(tabela)));
    iniciar();
    tocar(QStringLiteral("0s 131.5u 131.5s*3"));
    ASSERT_TRUE(station->ultimaLeitura().has_value());
    EXPECT_EQ(station->ultimaLeitura()->situacao, HalfCapture::Situacao::Estavel);
    EXPECT_EQ(station->estado(), Estado::Assentando);
    EXPECT_TRUE(pesosGravados().isEmpty());
    ASSERT_TRUE(aguardar([&] { return station->estado() == Estado::Gravada; }, 10000));
    EXPECT_EQ(pesosGravados(), QList<double>{129.0});
    // A swing in the meantime starts the settling time again.
    tocar(QStringLiteral("0s 100s 100u 100s"));
    EXPECT_EQ(station->estado(), Estado::Assentando);
}

// The scale's line drops while a half swings: the station says so; once frames come again the
// hook must be seen empty before the next half is taken.
TEST_P(StationTest, ALostScaleIsAStateAndTheHookMustEmptyAgain) {
    fixture->station(StationSpec::tcp(kEstacao, 1));
    fixture->animal(fixture->lot());
    iniciar();
    tocar(QStringLiteral("0s 131.5u"));
    EXPECT_EQ(station->estado(), Estado::Assentando);
    balanca->drop();
    ASSERT_TRUE(aguardar([&] { return station->estado() == Estado::BalancaSemComunicacao; }));
    ASSERT_TRUE(aguardar([&] { return balanca->isOpen(); }));
    tocar(QStringLiteral("131.5s*4"));
    EXPECT_EQ(station->estado(), Estado::AguardandoGanchoVazio);
    EXPECT_TRUE(pesosGravados().isEmpty());
    tocar(QStringLiteral("0s 131.5s"));
    EXPECT_EQ(station->estado(), Estado::Gravada);
    EXPECT_EQ(pesosGravados(), QList<double>{129.0});
}

// Two stations started with one terminal name read the same scale: the second refuses to weigh
// and says so, naming the first; when the first stops, the second weighs.
TEST_P(StationTest, ASecondStationWithTheSameTerminalNameRefusesToWeigh) {
    fixture->station(StationSpec::tcp(kEstacao, 1));
    fixture->animal(fixture->lot());
    iniciar();
    ASSERT_TRUE(station->pesando());
    const std::unique_ptr<db::Database> outra = backendDb.session(QStringLiteral("OUTRA"));
    WeighingStation segunda;
    segunda.setSessao(*outra);
    WeighingStation::Config c;
    c.dataAbate = fixture->day();
    c.codigoEmpresa = 1;
    c.nomeTerminal = kEstacao;
    segunda.configurar(c);
    segunda.vigiarBanco(nullptr);
    QList<Estado> avisos;
    QObject::connect(&segunda, &WeighingStation::estadoMudou, [&](Estado e) { avisos << e; });
    segunda.iniciar();
    EXPECT_FALSE(segunda.pesando());
    EXPECT_EQ(avisos, QList<Estado>{Estado::Parada});  // the window's start is undone
    ASSERT_EQ(dialogs->entries().size(), 1);
    EXPECT_TRUE(dialogs->entries()[0].text.startsWith(
        QStringLiteral("O terminal %1 já está em uso por outra estação de pesagem ativa")
            .arg(kEstacao)))
        << textos().join(u'|').toStdString();
    station->parar();
    segunda.iniciar();
    EXPECT_TRUE(segunda.pesando());
    segunda.parar();
}

// Each recorded half has its journal entry in the same commit: a journal that refuses the entry
// takes the weight with it. The end of the run seals the chain and the day verifies clean.
TEST_P(StationTest, JournalEntryCommitsWithItsHalf) {
    QTemporaryDir chave;
    qputenv("PESAGEM_SETTINGS", chave.filePath(QStringLiteral("station.ini")).toUtf8());
    fixture->station(StationSpec::tcp(kEstacao, 1));
    const auto lot = fixture->lot(LotSpec().withPens({3}));
    fixture->animal(lot);
    fixture->animal(lot);
    iniciar();
    ASSERT_NE(station->diario(), nullptr);
    tocar(QStringLiteral("0s 131.5s 0s 100s"));
    ASSERT_EQ(pesosGravados().size(), 2);
    const audit::JournalEntry e = *audit::WeighingJournal::read(*database, kEstacao, 1);
    EXPECT_EQ(e.tare, 2.5);
    EXPECT_EQ(e.gross, 131.5);
    EXPECT_EQ(e.net, 129.0);
    EXPECT_FALSE(e.frames.join(QString()).isEmpty());
    EXPECT_EQ(e.software, audit::SoftwareId::current().stored());

    const bool pg = backendDb.isPostgres();
    database->backend().execNative(
        pg ? QStringLiteral("CREATE FUNCTION public.recusa_diario() RETURNS trigger LANGUAGE "
                            "plpgsql AS $$ BEGIN RAISE EXCEPTION 'diario recusado'; END $$")
           : QStringLiteral("CREATE TRIGGER recusa_diario BEFORE INSERT ON "
                            "\"KORVA_PEC.DIARIO_PESAGEM\" BEGIN SELECT RAISE(ABORT, 'diario "
                            "recusado'); END"),
        {});
    if (pg)
        database->backend().execNative(
            QStringLiteral("CREATE TRIGGER recusa_diario BEFORE INSERT ON korva_pec.diario_pesagem "
                           "FOR EACH ROW EXECUTE FUNCTION public.recusa_diario()"),
            {});
    tocar(QStringLiteral("0s 92.5s"));
    EXPECT_EQ(pesosGravados().size(), 2);
    EXPECT_EQ(contar(QStringLiteral("SELECT COUNT(*) FROM KORVA_PEC.DIARIO_PESAGEM")), 2);
    database->backend().execNative(pg ? QStringLiteral("DROP TRIGGER recusa_diario ON "
                                                       "korva_pec.diario_pesagem")
                                      : QStringLiteral("DROP TRIGGER recusa_diario"),
                                   {});

    // The strip shows the identification and the parameter event counter.
    StationStatus faixa;
    station->vigiarBanco(&faixa);
    const audit::SoftwareId& id = audit::SoftwareId::current();
    EXPECT_EQ(faixa.identification(),
              QStringLiteral("Software %1 · %2 · eventos 0").arg(id.version, id.shortHex()));
    database->execute(QStringLiteral("UPDATE KORVA_PEC.TARA_GRUPO_ESPECIE SET TARA = 9"));
    station->iniciar();
    station->parar();
    EXPECT_TRUE(faixa.identification().endsWith(QStringLiteral(" · eventos 1")))
        << faixa.identification().toStdString();
    audit::VerifyOptions o;
    o.day = fixture->day();
    o.trustedKeys = {audit::StationKey::load().publicKey()};
    o.approvedSoftware = {audit::SoftwareId::current().stored()};
    const audit::VerifyReport r = audit::verifyJournal(*database, o);
    EXPECT_TRUE(r.clean());
    EXPECT_EQ(r.entries, 3);  // the two halves and the tare's change
    EXPECT_EQ(r.seals, 2);
    qunsetenv("PESAGEM_SETTINGS");
}
