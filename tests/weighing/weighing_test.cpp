/*
 * Tests the carcass-half weighing: the factor deduction and weight rounding helpers on their own,
 * then the weighing window run against each backend in TEST_BACKENDS. Each WeighingTest case seeds
 * a station, lots and animals, opens the window with abrir, and feeds scale frames with enviar or
 * pesar. It then checks the KORVA_PEC rows, the station's state, the labels and the dialogs
 * recorded. The conflict tests use a second database session, hooked to the station's
 * listasMudaram signal, to write the same animal after this station has read its queue and before
 * it writes the half.
 */
#include <QLabel>
#include <QListWidget>
#include <QToolButton>
#include <cmath>
#include <utility>

#include "platform/ui/data_set_model.h"
#include "weighing/fator_pesagem.h"
#include "weighing/weighing_fixture.h"
#include "weighing/window_access.h"

using plantdb::AnimalSpec;
using plantdb::LotSpec;
using plantdb::StationSpec;
namespace ref = plantdb::ref;

namespace {

// Start of the error dialog text after a failed recording. Tests read it with fromUtf8 because it
// holds accented letters, and either compare it plus the error message or check the dialog text
// starts with it.
const char* const kErroGravar = "Atenção! Problemas ao registrar peso desta carcaça!\r";

// Every TEST_P below runs once for each backend in TEST_BACKENDS, each against its own database.
INSTANTIATE_TEST_SUITE_P(Backends, WeighingTest, TEST_BACKENDS);

// Table-driven check of the deduction per factor type. For K, the factor comes off only above
// three times the factor: with factor 2, 6.1 exceeds 6 and becomes 4.1, while 5.9 stays. For A,
// the sex's percentage is taken and rounded to cents: 2% of 150.25 is 3.005, which gives 3.00 off.
TEST(AplicarFator, DeductionRules) {
    // One row of the table: the FatorPesagem settings, the carcass sex and weight, and the
    // expected net weight and reported factor.
    struct Caso {
        const char* tipo;
        int fator;
        double k, macho, femea;
        const char* sexo;
        double peso, esperado, fatorGravado;
    };
    // A fatorGravado of -1 means the reported factor must still be the -1 it starts at. These are
    // the cases where no deduction applies, including the unknown type X.
    const Caso casos[] = {
        {"K", 2, 0, 0, 0, "M", 5.9, 5.9, -1},  // not above 3 x factor
        {"K", 2, 0, 0, 0, "M", 6.1, 4.1, 2},
        {"K", 50, 0, 0, 0, "M", 150, 150, -1},  // 50 kg only above 150 kg
        {"K", 50, 0, 0, 0, "M", 151, 101, 50},
        {"P", 10, 1, 0, 0, "M", 200, 180, 10},
        {"P", 10, 0.5, 0, 0, "M", 200, 190, 10},
        {"P", 34, 1, 0, 0, "M", 200, 200, -1},         // above 33 never applies
        {"A", 10, 0, 2, 3, "M", 150.25, 147.25, 2},    // 3.005 -> 3.00
        {"A", 10, 0, 2, 1.5, "F", 100.5, 98.99, 1.5},  // 1.5075 -> 1.51
        {"X", 10, 1, 2, 3, "M", 120, 120, -1},
    };
    // Each case builds a fresh FatorPesagem, so no setting carries over from the row before.
    for (const Caso& c : casos) {
        FatorPesagem f;
        f.tipo_fator = QString::fromLatin1(c.tipo);
        f.fator = c.fator;
        f.k = c.k;
        f.fator_macho = c.macho;
        f.fator_femea = c.femea;
        // Starts at -1 so a case with no deduction can be told apart from one that reports a
        // factor.
        double gravado = -1;
        EXPECT_NEAR(f.AplicarFator(c.peso, QString::fromLatin1(c.sexo), &gravado), c.esperado, 1e-9)
            << c.tipo << " " << c.peso;
        EXPECT_DOUBLE_EQ(gravado, c.fatorGravado) << c.tipo << " " << c.peso;
    }
}

// Every weight the scale can send, up to 99999.9, must come back within 1e-9. More digits than
// that are rounded to four decimals: 131.123456 becomes 131.1235.
TEST(PesoParaGravar, RoundTripsEveryWeightTheScaleSends) {
    for (double kg : {10.05, 131.5, 999.95, 1000.0, 1234.5, 12345.6789, 99999.9})
        EXPECT_NEAR(PesoParaGravar(kg), kg, 1e-9) << kg;
    EXPECT_DOUBLE_EQ(PesoParaGravar(131.123456), 131.1235);
}

TEST_P(WeighingTest, IntervalRoundingIsTheDatabasesArithmetic) {
    struct Caso {
        int decimais, intervalo;
        double peso, esperado;
    };
    const Caso casos[] = {
        {1, 2, 100.3, 100.4},         {1, 2, 100.4, 100.4},
        {1, 5, 100.5, 100.5},         {1, 5, 100.3, 100},
        {1, 5, 100.7, 101},           {1, 1, 100.34, 100.3},
        {1, 1, 100.35, 100.4},        {2, 5, 100.27, 100.3},
        {4, 5, 100.12345, 100.12345},  // interval 5 with four decimals: unchanged
        {1, 3, 100.33, 100.33},        // not an interval the scales use
    };
    for (const Caso& c : casos)
        EXPECT_NEAR(ArredondarPesoIntervalo(*database, c.decimais, c.intervalo, c.peso), c.esperado,
                    1e-9)
            << c.decimais << "/" << c.intervalo << " " << c.peso;
}

// Walks one carcass through arming, swinging, settling and recording, and then leaves it hanging.
TEST_P(WeighingTest, HalfIsTakenOnlyAfterTheHookEmptiesAndTheWeightSettles) {
    fixture->station(StationSpec::tcp(kEstacao, 1));
    const auto lot = fixture->lot(LotSpec().withPens({4}));
    const auto animal = fixture->animal(lot);
    TF_PesagemAbateNovo& w = abrir();
    // The single animal puts two rows in the queue: its half A and its half B.
    ASSERT_EQ(ver(w).Q_ProxRegistroAbate->recordCount(), 2);

    // A new window is not armed: a carcass already hanging is not taken.
    enviar(131.5, true, 8);
    // Stable frames on a freshly opened window record nothing until the hook has read empty.
    EXPECT_EQ(contar(QStringLiteral("SELECT COUNT(*) FROM KORVA_PEC.CARCACA_PESAGEM")), 0);
    // Swinging after the hook emptied: still nothing.
    enviar(0, true);
    // A zero frame arms the station. It now waits for a half, but only settled frames count.
    EXPECT_EQ(ver(w).estacao->estado(), WeighingStation::Estado::AguardandoMetade);
    EXPECT_EQ(ver(w).lblMensagem->text(), QStringLiteral("Aguardando Pesagem.."));
    // Unsettled frames show the stabilizing message and still write no carcass row.
    enviar(131.5, false, 3);
    EXPECT_EQ(ver(w).lblMensagem->text(), QStringLiteral("Estabilizando Peso.."));
    EXPECT_EQ(contar(QStringLiteral("SELECT COUNT(*) FROM KORVA_PEC.CARCACA_PESAGEM")), 0);
    // Settled frames after arming record the half.
    enviar(131.5, true, 6);

    // Tare 2.5 of the species group.
    const db::ResultSet r = database->execute(
        QStringLiteral("SELECT C.PESO1, C.PESO2, C.CARCACA1, C.TARA, R.ID_CARCACA_PESAGEM, "
                       "R.DATA_PESAGEM_BANDA_A, R.DATA_PESAGEM_BANDA_B, C.ID_CLASSIFICACAO_PESAGEM "
                       "FROM KORVA_PEC.CARCACA_PESAGEM C, KORVA_PEC.REGISTRO_ABATE R "
                       "WHERE R.ID_REGISTRO_ABATE = :ID"),
        {{QStringLiteral("ID"), animal.record}});
    // Net 129.0 is 131.5 minus the 2.5 tare. PESO2 stays 0, this is carcass 1, and only the half A
    // date is stamped. The weight class is looked up for 129.0 kg of kBoi.
    ASSERT_EQ(r.rows.size(), 1);
    EXPECT_DOUBLE_EQ(db::valueToDouble(r.rows[0][0]), 129.0);
    EXPECT_DOUBLE_EQ(db::valueToDouble(r.rows[0][1]), 0);
    EXPECT_EQ(db::valueToInt(r.rows[0][2]), 1);
    EXPECT_DOUBLE_EQ(db::valueToDouble(r.rows[0][3]), 2.5);
    EXPECT_FALSE(r.rows[0][4].isNull());
    EXPECT_FALSE(r.rows[0][5].isNull());
    EXPECT_TRUE(r.rows[0][6].isNull());
    EXPECT_EQ(db::valueToInt(r.rows[0][7]), fixture->weightClass(ref::kBoi, 129.0));
    // After recording, the station is in Gravada, the queue loses the weighed half, and the
    // weighed grid gains it.
    EXPECT_TRUE(ver(w).estacao->acabouDeGravar());
    EXPECT_EQ(ver(w).estacao->estado(), WeighingStation::Estado::Gravada);
    EXPECT_EQ(ver(w).lblSituacaoPeso->text(), QStringLiteral("GRAVADO"));
    EXPECT_EQ(ver(w).Q_ProxRegistroAbate->recordCount(), 1);
    EXPECT_EQ(ver(w).Q_GridPrincipal->recordCount(), 1);
    EXPECT_TRUE(dialogs->entries().isEmpty()) << textos().join(u'|').toStdString();

    // The half is left hanging: however long it stays, it is not weighed again.
    enviar(131.5, true, 10);
    // Ten more settled frames of the same half leave PESO2 at 0. The raw log still has only the
    // one row from the single recording.
    EXPECT_DOUBLE_EQ(
        db::valueToDouble(scalar(QStringLiteral("SELECT PESO2 FROM KORVA_PEC.CARCACA_PESAGEM"))),
        0);
    EXPECT_EQ(contar(QStringLiteral("SELECT COUNT(*) FROM KORVA_PEC.CARCACA_PESAGEM_LOG_BALANCA")),
              1);
}

// The first animal already holds carcasses 1 and 2 of the lot, so this animal's halves become 3
// and 4. The class must come from the summed 97.5 + 90.0.
TEST_P(WeighingTest, SecondHalfUpdatesTheRowAndClassifiesTheSum) {
    fixture->station(StationSpec::tcp(kEstacao, 1));
    const auto lot = fixture->lot(LotSpec().withPens({4}));
    fixture->animal(lot, AnimalSpec().weighA(120).weighB(118));  // 2 halves already in the lot
    const auto animal = fixture->animal(lot);
    abrir();
    // pesar sends one settled half. The 2.5 tare comes off each weight.
    pesar(100.0);  // net 97.5
    pesar(92.5);   // net 90.0
    const db::ResultSet r = database->execute(
        QStringLiteral("SELECT PESO1, PESO2, CARCACA1, CARCACA2, ID_CLASSIFICACAO_PESAGEM, "
                       "ID_TIPIFICACAO_GADO_B, ID_QUALIDADE_CARCACA_B "
                       "FROM KORVA_PEC.CARCACA_PESAGEM C, KORVA_PEC.REGISTRO_ABATE R "
                       "WHERE R.ID_REGISTRO_ABATE = :ID AND C.ID_CARCACA_PESAGEM = "
                       "R.ID_CARCACA_PESAGEM"),
        {{QStringLiteral("ID"), animal.record}});
    ASSERT_EQ(r.rows.size(), 1);
    EXPECT_DOUBLE_EQ(db::valueToDouble(r.rows[0][0]), 97.5);
    EXPECT_DOUBLE_EQ(db::valueToDouble(r.rows[0][1]), 90.0);
    // Carcass numbers count halves across the lot, not within the animal.
    EXPECT_EQ(db::valueToInt(r.rows[0][2]), 3);  // halves numbered in the lot
    EXPECT_EQ(db::valueToInt(r.rows[0][3]), 4);
    // 187.5 in total: a heavier class than either half alone.
    EXPECT_EQ(db::valueToInt(r.rows[0][4]), fixture->weightClass(ref::kBoi, 187.5));
    // Guards the test itself: if 187.5 and 97.5 fell in the same class, the sum check above would
    // prove nothing.
    EXPECT_NE(fixture->weightClass(ref::kBoi, 187.5), fixture->weightClass(ref::kBoi, 97.5));
    // Recording half B also fills the half B typification and quality columns with the expected
    // reference values.
    EXPECT_EQ(db::valueToInt(r.rows[0][5]), ref::kTipNormal);
    EXPECT_EQ(db::valueToInt(r.rows[0][6]), ref::kQualidadeUniforme);
    // Both animals now have a half B date: the seeded one and the one just weighed.
    EXPECT_EQ(contar(QStringLiteral("SELECT COUNT(*) FROM KORVA_PEC.REGISTRO_ABATE WHERE "
                                    "DATA_PESAGEM_BANDA_B IS NOT NULL")),
              2);
    // One raw log row per weighing, newest frame first.
    const db::ResultSet log = database->execute(
        QStringLiteral("SELECT BANDA, STRING_BALANCA FROM KORVA_PEC.CARCACA_PESAGEM_LOG_BALANCA "
                       "ORDER BY ID_CARCACA_PESAGEM_LOG_BALANCA"));
    // Ordered by log id, the first row is the half A recording and the second the half B one.
    ASSERT_EQ(log.rows.size(), 2);
    EXPECT_EQ(db::valueToInt(log.rows[0][0]), 1);  // the half recorded: A is 1, B is 2
    EXPECT_EQ(db::valueToInt(log.rows[1][0]), 2);
    // The frames stored for a recording are split on CRLF. The first line must be the settled 92.5
    // frame that triggered the write.
    const QStringList linhas =
        db::valueToString(log.rows[1][1]).split(QStringLiteral("\r\n"), Qt::SkipEmptyParts);
    EXPECT_EQ(linhas.first(), quadro(92.5, true));
    // Both halves are weighed, so nothing is left in the queue.
    EXPECT_TRUE(ver(*janela).Q_ProxRegistroAbate->isEmpty());
}

// Another station writes the same animal while this one is between reading its queue and
// writing the half: the other weighing stays, this recording leaves nothing, the operator sees
// one state and the half in the list to weigh again (no dialog), and weighing goes on.
TEST_P(WeighingTest, AnotherStationsWeighingMeanwhileIsNeverOverwritten) {
    fixture->station(StationSpec::tcp(kEstacao, 1));
    const auto lot = fixture->lot();
    const auto animal = fixture->animal(lot);
    // A separate session, so its commit is visible to this station as another terminal's write.
    const std::unique_ptr<db::Database> outra = backendDb.session(QStringLiteral("OUTRA_ESTACAO"));
    abrir();
    // Makes the interfering write happen only once, on the first queue reload.
    bool primeiraVez = true;
    // The queue has just been read for the half being taken.
    QObject::connect(ver(*janela).estacao, &WeighingStation::listasMudaram, [&](bool resumos) {
        if (resumos || !std::exchange(primeiraVez, false)) return;
        // The other station inserts its own carcass row with half A at 120.5 and links it to the
        // same record, all in one committed block.
        outra->execute(
            QStringLiteral(
                "BEGIN INSERT INTO KORVA_PEC.CARCACA_PESAGEM (ID_CARCACA_PESAGEM, ID_LOTE_ABATE, "
                "PESO1, CARCACA1, NOME_TERMINAL) VALUES (KORVA_PEC.SQ_CARCACA_PESAGEM.NEXTVAL, "
                ":L, 120.5, 1, 'OUTRA'); UPDATE KORVA_PEC.REGISTRO_ABATE SET "
                "DATA_PESAGEM_BANDA_A = SYSDATE, ID_CARCACA_PESAGEM = "
                "KORVA_PEC.SQ_CARCACA_PESAGEM.CURRVAL WHERE ID_REGISTRO_ABATE = :R; COMMIT; END;"),
            {{QStringLiteral("L"), lot.lot}, {QStringLiteral("R"), animal.record}});
    });
    // Reads the carcass through the record's link, so it follows whichever row the record now
    // points to.
    const QString linha = QStringLiteral(
        "SELECT C.PESO1, C.PESO2, C.NOME_TERMINAL, R.DATA_PESAGEM_BANDA_B FROM "
        "KORVA_PEC.CARCACA_PESAGEM C, KORVA_PEC.REGISTRO_ABATE R WHERE R.ID_REGISTRO_ABATE = :R "
        "AND C.ID_CARCACA_PESAGEM = R.ID_CARCACA_PESAGEM");
    const db::NamedValues registro{{QStringLiteral("R"), animal.record}};

    // This half was meant for half A, but by write time half A belongs to the other station.
    pesar(100.0);  // net 97.5, meant for half A
    // Confirms the hook actually fired during this weighing, or the checks below would test
    // nothing.
    ASSERT_FALSE(primeiraVez);
    EXPECT_TRUE(dialogs->entries().isEmpty()) << textos().join(u'|').toStdString();
    // The conflict shows only as the Conflito state and a list entry with the decimal comma, "97,5
    // kg", not as a dialog.
    EXPECT_EQ(ver(*janela).estacao->estado(), WeighingStation::Estado::Conflito);
    EXPECT_EQ(ver(*janela).lstNaoGravadas->count(), 1);
    EXPECT_TRUE(ver(*janela).lstNaoGravadas->item(0)->text().contains(u"97,5 kg"));
    // Still only the other station's row: this recording inserted nothing and left PESO2 and the
    // half B date empty.
    EXPECT_EQ(contar(QStringLiteral("SELECT COUNT(*) FROM KORVA_PEC.CARCACA_PESAGEM")), 1);
    db::ResultSet r = database->execute(linha, registro);
    ASSERT_EQ(r.rows.size(), 1);
    EXPECT_DOUBLE_EQ(db::valueToDouble(r.rows[0][0]), 120.5);
    EXPECT_DOUBLE_EQ(db::valueToDouble(r.rows[0][1]), 0.0);
    EXPECT_TRUE(r.rows[0][3].isNull());

    // Weighing went on: the next settled half goes to half B of the fresh row.
    pesar(100.0);
    EXPECT_TRUE(dialogs->entries().isEmpty()) << textos().join(u'|').toStdString();
    r = database->execute(linha, registro);
    ASSERT_EQ(r.rows.size(), 1);
    EXPECT_DOUBLE_EQ(db::valueToDouble(r.rows[0][0]), 120.5);
    EXPECT_DOUBLE_EQ(db::valueToDouble(r.rows[0][1]), 97.5);
    EXPECT_FALSE(r.rows[0][3].isNull());
}

// The animal arrives with half A already at 120, so the next weighing targets half B.
TEST_P(WeighingTest, SecondHalfRecordedElsewhereMeanwhileIsNotOverwritten) {
    fixture->station(StationSpec::tcp(kEstacao, 1));
    const auto animal = fixture->animal(fixture->lot(), AnimalSpec().weighA(120));
    const std::unique_ptr<db::Database> outra = backendDb.session(QStringLiteral("OUTRA_ESTACAO"));
    abrir();
    // Unlike the test above, this hook has no once-guard. It sets PESO2 to 118 on every
    // non-summary reload, and repeating the same values changes nothing.
    QObject::connect(ver(*janela).estacao, &WeighingStation::listasMudaram, [&](bool resumos) {
        if (resumos) return;
        outra->execute(
            QStringLiteral("BEGIN UPDATE KORVA_PEC.CARCACA_PESAGEM SET PESO2 = 118, CARCACA2 = 2 "
                           "WHERE ID_CARCACA_PESAGEM = :C; UPDATE KORVA_PEC.REGISTRO_ABATE SET "
                           "DATA_PESAGEM_BANDA_B = SYSDATE WHERE ID_REGISTRO_ABATE = :R; COMMIT; "
                           "END;"),
            {{QStringLiteral("C"), animal.carcass}, {QStringLiteral("R"), animal.record}});
    });
    // Net 97.5 would go to half B, but another terminal has already filled it.
    pesar(100.0);
    EXPECT_TRUE(dialogs->entries().isEmpty()) << textos().join(u'|').toStdString();
    EXPECT_EQ(ver(*janela).estacao->estado(), WeighingStation::Estado::Conflito);
    const db::ResultSet r =
        database->execute(QStringLiteral("SELECT PESO1, PESO2 FROM KORVA_PEC.CARCACA_PESAGEM"));
    // The other station's 118 survives, and half A keeps its seeded 120.
    ASSERT_EQ(r.rows.size(), 1);
    EXPECT_DOUBLE_EQ(db::valueToDouble(r.rows[0][0]), 120.0);
    EXPECT_DOUBLE_EQ(db::valueToDouble(r.rows[0][1]), 118.0);
}

// A weight of four digits before the decimal point must record in full: 1236.0 minus the 2.5 tare
// is 1233.5.
TEST_P(WeighingTest, HeavyHalfOfAThousandKilogramsIsRecorded) {
    fixture->station(StationSpec::tcp(kEstacao, 1));
    const auto lot = fixture->lot();
    fixture->animal(lot);
    abrir();
    pesar(1236.0);
    EXPECT_TRUE(dialogs->entries().isEmpty()) << textos().join(u'|').toStdString();
    EXPECT_DOUBLE_EQ(
        db::valueToDouble(scalar(QStringLiteral("SELECT PESO1 FROM KORVA_PEC.CARCACA_PESAGEM"))),
        1233.5);
}

// A station marked difTerminal shows its message, writes no row, and leaves the next-sequence
// timer stopped.
TEST_P(WeighingTest, DifTerminalRecordsNothing) {
    fixture->station(StationSpec::tcp(kEstacao, 1).difTerminal());
    fixture->animal(fixture->lot());
    TF_PesagemAbateNovo& w = abrir();
    pesar(131.5);
    EXPECT_EQ(ver(w).lblMensagem->text(), QStringLiteral("Terminal Utilizado para pesagem DIF!"));
    EXPECT_EQ(contar(QStringLiteral("SELECT COUNT(*) FROM KORVA_PEC.CARCACA_PESAGEM")), 0);
    EXPECT_FALSE(ver(w).TimerProximaSequencia->isActive());
}

// With no weight classes, the recording stops at the class lookup. Two dialogs follow: the
// missing-class message, then the recording error with "Operation aborted".
TEST_P(WeighingTest, MissingClassAbandonsTheRecordingAndStopsWeighing) {
    fixture->station(StationSpec::tcp(kEstacao, 1));
    const auto animal = fixture->animal(fixture->lot());
    database->execute(QStringLiteral("DELETE FROM KORVA_PEC.CLASSIFICACAO_PESAGEM"));
    TF_PesagemAbateNovo& w = abrir();
    pesar(131.5);
    ASSERT_EQ(dialogs->entries().size(), 2) << textos().join(u'|').toStdString();
    EXPECT_EQ(dialogs->entries()[0].text,
              QStringLiteral("Classificação Pesagem não cadastrada para a empresa selecionada."));
    EXPECT_EQ(dialogs->entries()[1].text,
              QString::fromUtf8(kErroGravar) + QStringLiteral("Operation aborted"));
    // Weighing is stopped (the start button reads "Iniciar" again), while the next-sequence timer
    // stays active.
    EXPECT_EQ(ver(w).btnIniciarPesagem->text(), QStringLiteral("&Iniciar Pesagem"));
    EXPECT_TRUE(ver(w).TimerProximaSequencia->isActive());
    // Neither a carcass row nor the half A date is left behind.
    EXPECT_EQ(contar(QStringLiteral("SELECT COUNT(*) FROM KORVA_PEC.CARCACA_PESAGEM")), 0);
    EXPECT_TRUE(scalar(QStringLiteral("SELECT DATA_PESAGEM_BANDA_A FROM KORVA_PEC.REGISTRO_ABATE "
                                      "WHERE ID_REGISTRO_ABATE = :ID"),
                       {{QStringLiteral("ID"), animal.record}})
                    .isNull());
}

// Two animals make sure the queue is not empty after the failure.
TEST_P(WeighingTest, DatabaseFailureMidRecordingLeavesNoHalfWrittenWeighing) {
    fixture->station(StationSpec::tcp(kEstacao, 1));
    const auto lot = fixture->lot();
    fixture->animal(lot);
    fixture->animal(lot);
    // The slaughter-record stamp fails after the carcass row has been applied.
    backendDb.failUpdatesOf(*backendDb.session(QStringLiteral("outra_sessao")),
                            QStringLiteral("KORVA_PEC.REGISTRO_ABATE"),
                            QStringLiteral("DATA_PESAGEM_BANDA_A"),
                            QStringLiteral("registro bloqueado"));
    TF_PesagemAbateNovo& w = abrir();
    pesar(131.5);
    // A single dialog, with the recording error prefix and the database's message.
    ASSERT_EQ(dialogs->entries().size(), 1);
    EXPECT_TRUE(dialogs->entries()[0].text.startsWith(QString::fromUtf8(kErroGravar)));
    EXPECT_TRUE(dialogs->entries()[0].text.contains(QStringLiteral("registro bloqueado")));
    // Neither the carcass row nor any link on a slaughter record stays, so the whole recording was
    // undone together.
    EXPECT_EQ(contar(QStringLiteral("SELECT COUNT(*) FROM KORVA_PEC.CARCACA_PESAGEM")), 0);
    EXPECT_EQ(contar(QStringLiteral("SELECT COUNT(*) FROM KORVA_PEC.REGISTRO_ABATE WHERE "
                                    "ID_CARCACA_PESAGEM IS NOT NULL")),
              0);
    EXPECT_EQ(ver(w).btnIniciarPesagem->text(), QStringLiteral("&Iniciar Pesagem"));
    // Frames keep arriving during the error dialog and afterwards: nothing more is written.
    enviar(131.5, true, 3);
    EXPECT_EQ(contar(QStringLiteral("SELECT COUNT(*) FROM KORVA_PEC.CARCACA_PESAGEM")), 0);
}

// While paused, the station ignores frames entirely: not even a last reading is kept.
TEST_P(WeighingTest, FramesWhileReadingIsPausedAreDropped) {
    fixture->station(StationSpec::tcp(kEstacao, 1));
    fixture->animal(fixture->lot());
    TF_PesagemAbateNovo& w = abrir();
    ver(w).estacao->setPausada(true);  // as while the reversal asks the operator
    enviar(0, true);
    enviar(131.5, true, 3);
    EXPECT_FALSE(ver(w).estacao->ultimaLeitura().has_value());
    EXPECT_EQ(contar(QStringLiteral("SELECT COUNT(*) FROM KORVA_PEC.CARCACA_PESAGEM")), 0);
}

// y and z share the same classification time, and x comes a minute later. This checks how the
// queue breaks ties.
TEST_P(WeighingTest, QueueOrderOnEqualClassificationTimes) {
    fixture->station(StationSpec::tcp(kEstacao, 1));
    const auto lot = fixture->lot();
    const QDateTime t(fixture->day(), QTime(8, 0, 0));
    const auto x = fixture->animal(lot, AnimalSpec().classifiedOn(t.addSecs(60)));
    const auto y = fixture->animal(lot, AnimalSpec().classifiedOn(t));
    const auto z = fixture->animal(lot, AnimalSpec().classifiedOn(t));
    TF_PesagemAbateNovo& w = abrir(false);
    db::Query* q = ver(w).Q_ProxRegistroAbate;
    QStringList ordem;
    // Each entry is "LINHA:" followed by the slaughter sequence and the half letter, for example
    // "1:12A".
    for (q->first(); !q->eof(); q->next())
        ordem << q->fieldByName(QStringLiteral("LINHA")).asString() + u':' +
                     q->fieldByName(QStringLiteral("SEQUENCIA_ABATE")).asString() +
                     q->fieldByName(QStringLiteral("BANDA")).asString();
    // Builds the expected sequence-plus-half text for an animal.
    auto s = [](const plantdb::AnimalIds& a, const char* b) {
        return QString::number(a.sequence) + QLatin1String(b);
    };
    const QStringList esperado{QStringLiteral("1:") + s(y, "A"), QStringLiteral("2:") + s(z, "A"),
                               QStringLiteral("3:") + s(y, "B"), QStringLiteral("4:") + s(z, "B"),
                               QStringLiteral("5:") + s(x, "A"), QStringLiteral("6:") + s(x, "B")};
    // Equal times: every half A before the halves B.
    EXPECT_EQ(ordem.mid(0, 2).join(u','), esperado.mid(0, 2).join(u','));
    EXPECT_TRUE(ordem.mid(2, 2).contains(esperado[2]) && ordem.mid(2, 2).contains(esperado[3]));
    EXPECT_EQ(ordem.mid(4).join(u','), esperado.mid(4).join(u','));
    // The green row is the queue's first while nothing has just been recorded.
    EXPECT_EQ(ver(w).DS_ProxRegistroAbate->cellBackground(0, 0), QColor(Qt::green));
    EXPECT_FALSE(ver(w).DS_ProxRegistroAbate->cellBackground(1, 0).isValid());
}

// With per-half declassification on, each half is queued on its own flag, and half B rows carry
// half B's typification.
TEST_P(WeighingTest, PerHalfDeclassificationQueuesHalfBOnItsOwnFlag) {
    fixture->station(StationSpec::tcp(kEstacao, 1));
    fixture->setParameter(QStringLiteral("UTILIZA_DESCLASSIFICACAO_BANDA"), 1);
    const auto lot = fixture->lot();
    const auto a = fixture->animal(lot, AnimalSpec().halfBNotClassified());
    const auto b =
        fixture->animal(lot, AnimalSpec().typified(ref::kTipNormal, ref::kTipExportacao));
    TF_PesagemAbateNovo& w = abrir(false);
    db::Query* q = ver(w).Q_ProxRegistroAbate;
    QStringList filas;
    for (q->first(); !q->eof(); q->next()) {
        filas << q->fieldByName(QStringLiteral("SEQUENCIA_ABATE")).asString() +
                     q->fieldByName(QStringLiteral("BANDA")).asString();
        // Every half B in the queue must show kTipExportacao. Only animal b can have one here.
        if (q->fieldByName(QStringLiteral("BANDA")).asString() == QLatin1String("B")) {
            EXPECT_EQ(q->fieldByName(QStringLiteral("ID_TIPIFICACAO_GADO")).asInteger(),
                      ref::kTipExportacao);
        }
    }
    // Animal a's declassified half B is left out, while its half A is still queued.
    EXPECT_FALSE(filas.contains(QString::number(a.sequence) + u'B'));
    EXPECT_TRUE(filas.contains(QString::number(a.sequence) + u'A'));
    EXPECT_TRUE(filas.contains(QString::number(b.sequence) + u'B'));
}

// The only animal is fully weighed, so the queue is empty. The station still keeps a minimum
// weight above zero.
TEST_P(WeighingTest, EmptyQueueKeepsTheNewestWeighingsMinimum) {
    fixture->station(StationSpec::tcp(kEstacao, 1));
    fixture->animal(fixture->lot(), AnimalSpec().weighA(120).weighB(118));
    TF_PesagemAbateNovo& w = abrir(false);
    EXPECT_EQ(ver(w).lblMensagem->text(), QStringLiteral("Classificação não encontrada!"));
    EXPECT_GT(ver(w).estacao->pesoMinimo(), 0);
    // A click in the weighed grid shows that row's lot while the queue is empty.
    EXPECT_TRUE(ver(w).txtLote->text().isEmpty());
    // Clicking the first row of the weighed grid fills in the lot, and the header shows "1 / 10".
    ver(w).grdPrincipalDBTableView1CellClick(0);
    EXPECT_FALSE(ver(w).txtLote->text().isEmpty());
    EXPECT_EQ(ver(w).txtPesagem->text(), QStringLiteral("1 / 10"));
}

// Halves count as half an animal. One fully weighed animal gives 1.0, one rendering half gives
// 0.5, and 4 - 1 - 0.5 leaves 2.5 remaining. The total weight is 130 + 128 + 100 = 358.
TEST_P(WeighingTest, LotSummariesCountRenderingApart) {
    fixture->station(StationSpec::tcp(kEstacao, 1));
    const auto lot = fixture->lot(LotSpec().withPens({3, 1}));
    fixture->animal(lot, AnimalSpec().weighA(130).weighB(128));
    fixture->animal(lot, AnimalSpec().typified(ref::kTipGraxaria).weighA(100));
    fixture->animal(lot);
    TF_PesagemAbateNovo& w = abrir(false);
    db::Query* t = ver(w).Q_TotalLote;
    ASSERT_FALSE(t->isEmpty());
    EXPECT_DOUBLE_EQ(t->fieldByName(QStringLiteral("QUANTIDADE_LOTE")).asFloat(), 4);
    EXPECT_DOUBLE_EQ(t->fieldByName(QStringLiteral("Pesadas")).asFloat(), 1.0);
    EXPECT_DOUBLE_EQ(t->fieldByName(QStringLiteral("Graxaria")).asFloat(), 0.5);
    EXPECT_DOUBLE_EQ(t->fieldByName(QStringLiteral("Restantes")).asFloat(), 2.5);
    EXPECT_DOUBLE_EQ(t->fieldByName(QStringLiteral("Total Peso")).asFloat(), 358);
    EXPECT_EQ(ver(w).lblResumo->text(),
              QStringLiteral("Resumo do Lote ") + QString::number(lot.number) +
                  QStringLiteral(" - ") + t->fieldByName(QStringLiteral("PECUARISTA")).asString());
    // The day totals count the same halves the same way: 4 head, 1.0 weighed, 0.5 rendering.
    db::Query* d = ver(w).Q_TotalDia;
    ASSERT_FALSE(d->isEmpty());
    EXPECT_DOUBLE_EQ(d->fieldByName(QStringLiteral("CABECAS")).asFloat(), 4);
    EXPECT_DOUBLE_EQ(d->fieldByName(QStringLiteral("PESADAS")).asFloat(), 1.0);
    EXPECT_DOUBLE_EQ(d->fieldByName(QStringLiteral("GRAXARIA")).asFloat(), 0.5);
    // The grids show the lot totals with one decimal.
    auto* modelo = w.findChild<ui::DataSetModel*>(QStringLiteral("pnlResumoDados"));
    ASSERT_NE(modelo, nullptr);
    // The remaining 2.5 is shown in the summary grid as "2.5".
    EXPECT_EQ(modelo->displayText(0, 3), QStringLiteral("2.5"));
    // Header: the animal on the scale over the lot's animals. The half on the scale is the
    // rendering animal's half B: its carcass is already counted.
    EXPECT_EQ(ver(w).txtPesagem->text(), QStringLiteral("2 / 4"));
}

TEST_P(WeighingTest, LotWithoutWeighedHalvesHasNoTotals) {
    fixture->station(StationSpec::tcp(kEstacao, 1));
    fixture->animal(fixture->lot());
    TF_PesagemAbateNovo& w = abrir(false);
    EXPECT_TRUE(ver(w).Q_TotalLote->isEmpty());
    EXPECT_EQ(ver(w).lblResumo->text(), QStringLiteral("Resumo do Lote  - "));
}

// Three animals have the default nomenclature and one is a cow, all fully weighed.
TEST_P(WeighingTest, NomenclatureShares) {
    fixture->station(StationSpec::tcp(kEstacao, 1));
    const auto lot = fixture->lot();
    AnimalSpec x = AnimalSpec().weighA(120).weighB(118);
    for (int i = 0; i < 3; ++i) fixture->animal(lot, x);
    AnimalSpec y = x;
    y.nomenclature = ref::kNomenclaturaVaca;
    fixture->animal(lot, y);
    TF_PesagemAbateNovo& w = abrir(false);
    // The lot id is passed as a double, as AtualizarResumos takes it.
    ver(w).AtualizarResumos(static_cast<double>(lot.lot));
    db::Query* q = ver(w).Q_Nomenclatura;
    QStringList linhas;
    for (q->first(); !q->eof(); q->next())
        linhas << q->fieldByName(QStringLiteral("QUANTIDADE")).asString() + u'/' +
                      q->fieldByName(QStringLiteral("PERCENTUAL")).asString();
    // Shares come out as fractions, 3/4 = 0.75 and 1/4 = 0.25, followed by a total row of 4 at
    // 100.
    EXPECT_EQ(linhas, (QStringList{QStringLiteral("3/0.75"), QStringLiteral("1/0.25"),
                                   QStringLiteral("4/100")}));
}

// Each summary parameter shows its panel, one more panel is always visible, and which panel
// stretches depends on the set switched on.
TEST_P(WeighingTest, SummaryPanelsShownAndStretchedByParameter) {
    fixture->station(StationSpec::tcp(kEstacao, 1));
    struct Caso {
        QList<const char*> ligados;
        const char* esticado;
    };
    const Caso casos[] = {
        {{}, nullptr},
        {{"EXIBIR_RESUMO_ABATE_SEXO"}, "pnlSexo"},
        {{"EXIBIR_RESUMO_ABATE_PESO", "EXIBIR_RESUMO_ABATE_CLASSIF"}, "pnlNomenclatura"},
        {{"EXIBIR_RESUMO_ABATE_PESO", "EXIBIR_RESUMO_ABATE_DESTINO", "EXIBIR_RESUMO_ABATE_ESPECIE",
          "EXIBIR_RESUMO_ABATE_SEXO", "EXIBIR_RESUMO_ABATE_CLASSIF"},
         "pnlSexo"},
    };
    const char* const todos[] = {"EXIBIR_RESUMO_ABATE_DESTINO", "EXIBIR_RESUMO_ABATE_PESO",
                                 "EXIBIR_RESUMO_ABATE_ESPECIE", "EXIBIR_RESUMO_ABATE_SEXO",
                                 "EXIBIR_RESUMO_ABATE_CLASSIF"};
    for (const Caso& c : casos) {
        // All five switches are cleared before each case, so a panel turned on by an earlier case
        // cannot stay visible.
        for (const char* p : todos) fixture->setParameter(QLatin1String(p), 0);
        for (const char* p : c.ligados) fixture->setParameter(QLatin1String(p), 1);
        TF_PesagemAbateNovo& w = abrir(false);
        int visiveis = 0;
        for (QFrame* p : ver(w).paineisResumo()) visiveis += p->isHidden() ? 0 : 1;
        // One visible panel more than the parameters switched on.
        EXPECT_EQ(visiveis, c.ligados.size() + 1);
        EXPECT_FALSE(ver(w).pnlResumo->isHidden());
        // A null stretched panel is compared as an empty name, matching the case with nothing
        // switched on.
        EXPECT_EQ(ver(w).painelEsticado() ? ver(w).painelEsticado()->objectName() : QString(),
                  c.esticado ? QLatin1String(c.esticado) : QString());
    }
}

}  // namespace
