/*
 * Tests TBalanca, a serial scale decoder that works in two stages. geraStringLeitura collects
 * serial pieces and drops whatever comes before the start character. Once the configured size has
 * arrived it hands on one frame per call and keeps the rest buffered within a limit.
 * processarString reads the weight from fixed positions, from after a sequence indicator, or from
 * a bracketed answer under protocol 2, and judges stability by a character at a position or by
 * repeated equal readings. After each frame Peso, PesoEstavel and StringProcessada report the
 * result, and a frame that cannot be read keeps the previous reading.
 */
#include "scale/balanca.h"

#include <gtest/gtest.h>

#include <QRandomGenerator>

#include "platform/format_settings.h"
#include "scale/rotinas.h"

namespace {

// Start character 0x02, matching setCaracterInicioString(2).
const QChar STX(0x02);

// The window reads numbers with '.' as the decimal separator before every frame.
class Decimal : public ::testing::Test {
  protected:
    // The separator setting is shared by the whole process, so it is saved here and put back in
    // TearDown for other tests.
    void SetUp() override {
        m_saved = FormatSettings::decimalSeparator();
        FormatSettings::setDecimalSeparator(u'.');
    }
    void TearDown() override { FormatSettings::setDecimalSeparator(m_saved); }
    QChar m_saved;
};

// A positional decoder: weight at 2..7 with one decimal, stability character 'E' at 1.
TBalanca positional(int tamanhoBuffer = 0) {
    TBalanca b;
    b.setCaracterInicioString(2);
    // A size of 0 stands for 25 characters, as the assembly table shows.
    b.setTamanhoBuffer(tamanhoBuffer);
    // Positions count from 1: in "E012345" the field 2..7 is "012345", which one decimal makes
    // 1234.5.
    b.setPosicaoInicioPeso(2);
    b.setTamanhoPeso(6);
    b.setCasasDecimaisPeso(1);
    b.setPosicaoCaracterEstabilizacao(1);
    b.setCaracterPesoEstavel(QStringLiteral("E"));
    b.setUtilizaEstabilizacaoBalanca(1);
    return b;
}

TEST(ApenasDigitos, KeepsOnlyDigitsInOrder) {
    // Only ASCII digits stay; the Arabic-Indic three before the 5 goes along with letters, spaces,
    // signs and line ends.
    EXPECT_EQ(ApenasDigitos(QStringLiteral("a1 2.3-4\r\n٣5")), QStringLiteral("12345"));
    EXPECT_EQ(ApenasDigitos(QString()), QString());
}

TEST(FormatSettingsNumber, ReadsOnlyCleanNumbers) {
    struct Case {
        const char* text;
        QChar sep;
        bool ok;
        double value;
    } cases[] = {
        {"  12.5 ", u'.', true, 12.5}, {"-3", u'.', true, -3},    {"+7.", u'.', true, 7},
        {".5", u'.', true, 0.5},       {"1e3", u'.', true, 1000}, {"1.5E-1", u'.', true, 0.15},
        {"12,5", u',', true, 12.5},    {"12.5", u',', false, 0},  {"1 2", u'.', false, 0},
        {"", u'.', false, 0},          {".", u'.', false, 0},     {"1.2.3", u'.', false, 0},
        {"1e", u'.', false, 0},        {"\t1", u'.', false, 0},   {"0x10", u'.', false, 0},
    };
    for (const Case& c : cases) {
        double v = -1;
        // Spaces around the number are accepted but a tab is not; a separator other than the one
        // given, a second separator, a bare exponent or a hex prefix makes it fail.
        EXPECT_EQ(FormatSettings::toDouble(QString::fromUtf8(c.text), c.sep, &v), c.ok) << c.text;
        if (c.ok) {
            EXPECT_DOUBLE_EQ(v, c.value) << c.text;
        }
    }
}

// Frame assembly: what each call returns and what stays buffered.
TEST(GeraStringLeitura, AssemblyTable) {
    struct Case {
        const char* name;
        int size;
        QStringList pieces;
        QStringList frames;  // result of each call
        int remaining;
    };
    // Seven characters plus 18 spaces make the default 25.
    const QString f25 = QStringLiteral("E012345") + QString(18, u' ');
    // Frames come back without the start character, and remaining counts what stays buffered after
    // the last piece. With small pieces the six characters after STX are complete only with the
    // third piece, which returns E01234. Near the end, abcdef is dropped and STX plus E0 (three
    // characters) waits.
    const Case cases[] = {
        {"size 0 means 25", 0, {STX + f25}, {f25}, 0},
        {"small pieces wait for a whole frame",
         6,
         {STX + QStringLiteral("E01"), QStringLiteral("23"), QStringLiteral("4")},
         {"", "", "E01234"},
         0},
        {"two frames in one piece: one per call",
         6,
         {STX + QStringLiteral("E00001") + STX + QStringLiteral("E00002"), QString()},
         {"E00001", "E00002"},
         0},
        {"garbage before the start character is dropped",
         6,
         {QStringLiteral("xx\r\n") + STX + QStringLiteral("E00003")},
         {"E00003"},
         0},
        {"a start character near the end stays, the garbage before it goes",
         6,
         {QStringLiteral("abcdef") + STX + QStringLiteral("E0")},
         {""},
         3},
        {"no start character: everything waits", 6, {QStringLiteral("abcdefgh")}, {""}, 8},
        {"250 characters without a start character are cut to 200",
         6,
         {QString(250, u'x')},
         {""},
         200},
        {"a start character inside the weight cuts at the first one",
         6,
         {STX + QStringLiteral("E0") + STX + QStringLiteral("2345")},
         {QStringLiteral("E0") + STX + QStringLiteral("234")},
         1},
        {"negative size never yields a frame", -3, {STX + QStringLiteral("E00001")}, {""}, 7},
    };
    for (const Case& c : cases) {
        TBalanca b;
        b.setCaracterInicioString(2);
        b.setTamanhoBuffer(c.size);
        QStringList got;
        // Each call gives one result, which is empty while no whole frame is ready.
        for (const QString& p : c.pieces) got << b.geraStringLeitura(p);
        EXPECT_EQ(got, c.frames) << c.name;
        EXPECT_EQ(b.tamanhoStringSerial(), c.remaining) << c.name;
    }
}

TEST(GeraStringLeitura, BufferStaysBoundedOnNoise) {
    TBalanca b = positional(25);
    // The fixed seed gives the same noise on every run; codes 0 to 255 include the start
    // character.
    QRandomGenerator rnd(7);
    for (int i = 0; i < 5000; ++i) {
        QString s;
        const int n = static_cast<int>(rnd.bounded(0, 90));
        for (int k = 0; k < n; ++k) s.append(QChar(static_cast<char16_t>(rnd.bounded(0, 256))));
        const QString frame = b.geraStringLeitura(s);
        // 25 is the buffer size given to positional.
        EXPECT_TRUE(frame.isEmpty() || frame.size() == 25);
        // ASSERT stops at the first overflow instead of repeating the failure thousands of times.
        ASSERT_LE(b.tamanhoStringSerial(), TBalanca::kLimiteBuffer);
    }
}

// The frame given to processarString, followed by the weight, stability and processed flag
// expected afterwards.
struct Step {
    QString frame;
    double peso;
    bool estavel;
    bool processada;
};

void play(TBalanca& b, const QList<Step>& steps, const char* name) {
    int i = 0;
    for (const Step& s : steps) {
        b.processarString(s.frame);
        // The step index in the messages locates the failing frame.
        EXPECT_DOUBLE_EQ(b.Peso(), s.peso) << name << " step " << i;
        EXPECT_EQ(b.PesoEstavel(), s.estavel) << name << " step " << i;
        EXPECT_EQ(b.StringProcessada(), s.processada) << name << " step " << i;
        ++i;
    }
}

using ProcessarString = Decimal;

// M001000 reads 100, unstable because the stability character is E; a rejected frame leaves Peso
// at 100 and sets StringProcessada false.
TEST_F(ProcessarString, PositionalWeightField) {
    struct Case {
        const char* name;
        QList<Step> steps;
    } cases[] = {
        {"plain weight with implied decimal", {{"E012345", 1234.5, true, true}}},
        {"stability character differs", {{"M012345", 1234.5, false, true}}},
        {"CR and LF are removed before the positions count", {{"\r\nE012345", 1234.5, true, true}}},
        {"a minus sign is not a reading",
         {{"M001000", 100, false, true}, {"E-00123", 100, false, false}}},
        {"an inner space is not a reading",
         {{"M001000", 100, false, true}, {"E001 23", 100, false, false}}},
        {"a letter is not a reading",
         {{"M001000", 100, false, true}, {"E00A123", 100, false, false}}},
        {"leading spaces read", {{"E  0123", 12.3, true, true}}},
        {"one comma and one dot are separators", {{"E1,2.34", 123.4, true, true}}},
        {"a second dot is read as the decimal point", {{"E1.2.34", 1.234, true, true}}},
        {"a third dot is not a reading",
         {{"M001000", 100, false, true}, {"E1.2.3.", 100, false, false}}},
        {"an empty weight field is not a reading",
         {{"M001000", 100, false, true}, {"E", 100, false, false}}},
    };
    for (const Case& c : cases) {
        TBalanca b = positional();
        play(b, c.steps, c.name);
    }
}

TEST_F(ProcessarString, ZeroDecimalsAndLeadingSpaces) {
    TBalanca b = positional();
    // The weight is read from position 1 with no decimals, so "  0123" reads 123 with its leading
    // spaces accepted.
    b.setCasasDecimaisPeso(0);
    b.setPosicaoInicioPeso(1);
    b.setUtilizaEstabilizacaoBalanca(0);
    // With one check, the second identical reading is stable.
    b.setQuantidadeVerificacoesPeso(1);
    play(b, {{"  0123", 123, false, true}, {"  0123", 123, true, true}}, "0 decimals");
}

TEST_F(ProcessarString, FrameShorterThanBufferKeepsPreviousReading) {
    TBalanca b = positional(8);
    // With a buffer of 8, a 6-character frame is rejected and 1234.5 is kept; a longer frame is
    // cut to M0009990, whose field 000999 reads 99.9.
    play(b,
         {{"E012345 ", 1234.5, true, true},
          {"M00999", 1234.5, true, false},        // short: not processed, previous kept
          {"M0009990extra", 99.9, false, true}},  // long: cut to 8
         "length check");
}

TEST_F(ProcessarString, StabilityByRepeats) {
    TBalanca b = positional();
    b.setUtilizaEstabilizacaoBalanca(0);
    b.setQuantidadeVerificacoesPeso(3);
    // Counter 0, 1, 2, 3: stable from the fourth identical reading; a change starts over.
    play(b,
         {{"M000500", 50, false, true},
          {"M000500", 50, false, true},
          {"M000500", 50, false, true},
          {"M000500", 50, true, true},
          {"M000500", 50, true, true},
          {"M000510", 51, false, true}},
         "repeats");
}

TEST_F(ProcessarString, NoRepeatsConfiguredIsNeverStableUnlessPrt1) {
    TBalanca b = positional();
    b.setUtilizaEstabilizacaoBalanca(0);
    b.setQuantidadeVerificacoesPeso(0);
    // Mode 1 reads an indicator at position 1 and the weight after the space: "00500" with one
    // decimal gives 50.
    b.setFormaEnvioPeso(1);
    b.setPosicaoInicioIndicadorPesagem(1);
    // The first frame of a new indicator reports a stable zero; the next reports 50, unstable with
    // no repeats configured.
    play(b, {{"7 00500", 0, true, true}, {"7 00500", 50, false, true}}, "never stable");
    // Under the Prt1 protocol the same reading counts as stable.
    b.setUtilizaProtocoloPrt1(true);
    play(b, {{"7 00500", 50, true, true}}, "prt1");
}

TEST_F(ProcessarString, EmptyStableCharacterMatchesOnlyBeyondTheFrame) {
    TBalanca b = positional();
    // An empty stability character never matches a character inside the frame.
    b.setCaracterPesoEstavel(QString());
    play(b, {{"E012345", 1234.5, false, true}}, "inside");
    // Position 30 lies beyond the 7-character frame, where the empty character counts as a match.
    b.setPosicaoCaracterEstabilizacao(30);
    play(b, {{"E012345", 1234.5, true, true}}, "beyond");
    b.setUtilizaEstabilizacaoBalanca(7);  // neither 0 nor 1: never stable
    play(b, {{"E012345", 1234.5, false, true}}, "other mode");
}

TEST_F(ProcessarString, SequenceIndicatorSeparatesWeighings) {
    TBalanca b;
    b.setFormaEnvioPeso(1);
    b.setPosicaoInicioIndicadorPesagem(1);
    b.setTamanhoPeso(6);
    b.setCasasDecimaisPeso(1);
    b.setUtilizaEstabilizacaoBalanca(0);
    b.setQuantidadeVerificacoesPeso(2);
    play(b,
         {{"12 001250", 0, true, true},    // new indicator: one stable zero
          {"12 001250", 125, true, true},  // same indicator: the weight after it, stable
          {"12 001260", 126, true, true},
          {"13 001300", 0, true, true},  // next weighing
          {"13 001300", 130, true, true},
          {"x3 001310", 130, true, false},  // unreadable indicator: not a reading
          {"13001320", 130, true, false},   // no space: no indicator, not a reading
          {"13 001320", 132, true, true}},
         "sequence");
    // Only readable indicators are remembered, so the last one is 13.
    EXPECT_EQ(b.vSeqPesagemAnterior, 13);
}

// A frame whose weight field cannot be read -- here a scale restarting mid-frame sends a start
// character inside the weight -- is not a reading: it must not record the previous, swinging
// weight as stable, nor count as a repeat of it.
TEST_F(ProcessarString, UnreadableWeightFieldIsNotAReading) {
    // Start 2, buffer 12, weight at 3 for 7 with 1 decimal, stability 'E' at 2.
    auto station = [](int modo, int verificacoes) {
        TBalanca b;
        b.setCaracterInicioString(2);
        b.setTamanhoBuffer(12);
        b.setPosicaoInicioPeso(3);
        b.setTamanhoPeso(7);
        b.setCasasDecimaisPeso(1);
        b.setPosicaoCaracterEstabilizacao(2);
        b.setCaracterPesoEstavel(QStringLiteral("E"));
        b.setUtilizaEstabilizacaoBalanca(modo);
        b.setQuantidadeVerificacoesPeso(verificacoes);
        return b;
    };
    // After STX come 12 characters: position 2 is M and positions 3..9 hold 0001269, which reads
    // 126.9.
    const QString swinging = STX + QStringLiteral(" M0001269  \r");
    // The scale restarts mid-frame: a second start character falls inside the first frame's weight
    // field, so that frame reaches processarString with STX inside it.
    const QString restarted = STX + QStringLiteral(" E000") + STX + QStringLiteral("270  \r");
    const QString settled = STX + QStringLiteral(" E0001285  \r");
    // Feeds the stream four characters at a time, then drains frames still buffered by passing
    // empty pieces.
    auto frames = [](TBalanca& b, const QString& stream) {
        QStringList out;
        for (qsizetype i = 0; i < stream.size(); i += 4)
            if (const QString f = b.geraStringLeitura(stream.mid(i, 4)); !f.isEmpty()) out << f;
        for (QString f = b.geraStringLeitura({}); !f.isEmpty(); f = b.geraStringLeitura({}))
            out << f;
        return out;
    };

    TBalanca b = station(1, 3);
    const QStringList got = frames(b, swinging + restarted + settled);
    // The swinging, restarted and settled frames each give one frame.
    ASSERT_EQ(got.size(), 3);
    // The restarted frame keeps 126.9 unstable despite its E; the settled frame then reads 128.5
    // as stable.
    play(b,
         {{got[0], 126.9, false, true}, {got[1], 126.9, false, false}, {got[2], 128.5, true, true}},
         "stability by character");

    // By repeats, unreadable frames between equal readings do not advance the count.
    TBalanca r = station(0, 2);
    const QString unstable = QStringLiteral(" M0001269  \r");
    // Two unreadable frames, one with an inner STX and one with a letter, sit between equal
    // readings; stability comes only with the third readable 126.9.
    play(r,
         {{unstable, 126.9, false, true},
          {QStringLiteral(" E000") + STX + QStringLiteral("270  \r"), 126.9, false, false},
          {QStringLiteral(" E000A270  \r"), 126.9, false, false},
          {unstable, 126.9, false, true},
          {unstable, 126.9, true, true}},
         "stability by repeats");
    // The counter reached 2 from the readable frames alone.
    EXPECT_EQ(r.QuantidadeVezesPesoVerificado, 2);
}

// Under protocol 2 a bracketed answer is reported on the third equal frame, and until then Peso
// stays 0 and StringProcessada false. A U or a leading space marks the answer unsettled. In mode
// 0, three repeats hold back stability even for a settled answer.
TEST_F(ProcessarString, TruTestAnswers) {
    struct Case {
        const char* name;
        int utiliza;
        int repeats;
        QList<Step> steps;
    } cases[] = {
        {"settled answer reported on the third equal frame",
         1,
         0,
         {{"[102.5]", 0, true, false},
          {"[102.5]", 0, true, false},
          {"[102.5]", 102.5, true, true}}},
        {"unsettled answer",
         1,
         0,
         {{"[U102.5]", 0, false, false},
          {"[U102.5]", 0, false, false},
          {"[U102.5]", 102.5, false, true}}},
        {"unsettled with a space",
         1,
         0,
         {{"[U 12.5]", 0, false, false},
          {"[U 12.5]", 0, false, false},
          {"[U 12.5]", 12.5, false, true}}},
        {"leading space is unsettled",
         1,
         0,
         {{"[ 12.5]", 0, false, false},
          {"[ 12.5]", 0, false, false},
          {"[ 12.5]", 12.5, false, true}}},
        {"negative settles",
         1,
         0,
         {{"[-1.5]", 0, true, false}, {"[-1.5]", 0, true, false}, {"[-1.5]", -1.5, true, true}}},
        {"rejected frames keep the previous reading",
         1,
         0,
         {{"[[12.5]", 0, false, false},
          {"[12.5.5]", 0, false, false},
          {"AU12", 0, false, false},
          {"[12U]", 0, false, false},
          {"UU12", 0, false, false}}},
        {"an empty answer passes validation and restores", 1, 0, {{"[]", 0, false, true}}},
        {"a non-number is not a reading and does not count as a repeat",
         1,
         0,
         {{"[12.5]", 0, true, false},
          {"[abc]", 0, true, false},
          {"[12.5]", 0, true, false},
          {"[abc]", 0, true, false},
          {"[12.5]", 12.5, true, true}}},
        {"stability by repeats holds back a settled answer",
         0,
         3,
         {{"[10.0]", 0, false, false}, {"[10.0]", 0, false, false}, {"[10.0]", 10, false, true}}},
    };
    for (const Case& c : cases) {
        TBalanca b;
        // Protocol 2 selects the bracketed answers.
        b.setProtocoloCapturaPeso(2);
        b.setUtilizaEstabilizacaoBalanca(c.utiliza);
        b.setQuantidadeVerificacoesPeso(c.repeats);
        play(b, c.steps, c.name);
    }
}

TEST_F(ProcessarString, TruTestUsesTheLibraryDecimalSeparator) {
    FormatSettings::setDecimalSeparator(u',');
    TBalanca b;
    b.setProtocoloCapturaPeso(2);
    b.setUtilizaEstabilizacaoBalanca(1);
    // Three equal frames are needed before the answer is reported.
    for (int i = 0; i < 3; ++i) b.processarString(QStringLiteral("[12.5]"));
    EXPECT_DOUBLE_EQ(b.Peso(), 12.5);
    // Positional fields are read with the same setting: "12.34" is no number under ','.
    TBalanca p = positional();
    p.processarString(QStringLiteral("E1.2.34"));
    // No earlier reading exists, so Peso stays at 0.
    EXPECT_DOUBLE_EQ(p.Peso(), 0);
}

// A Mettler Toledo continuous-output frame: STX, three status bytes, six weight digits, six
// tare digits and CR; weight at 4-9 of what assembly hands on, stability by repeats.
TEST_F(ProcessarString, MettlerToledoContinuousOutputThroughAssembly) {
    TBalanca b;
    b.setCaracterInicioString(2);
    // STX, three status bytes, twelve digits and CR make 17 characters; assembly hands on 16
    // without the STX.
    b.setTamanhoBuffer(16);
    // Positions 1..3 hold the status "4p " and a space, so 002150 at positions 4..9 reads 215.0.
    b.setPosicaoInicioPeso(4);
    b.setTamanhoPeso(6);
    b.setCasasDecimaisPeso(1);
    b.setUtilizaEstabilizacaoBalanca(0);
    b.setQuantidadeVerificacoesPeso(2);
    auto toledo = [](const char* weight) {
        return STX + QStringLiteral("4p ") + QLatin1String(weight) + QStringLiteral("000000\r");
    };
    // The noise before the fifth frame has no start character, so assembly drops it.
    const QString stream = toledo("002150") + toledo("002480") + toledo("002480") +
                           toledo("002480") + QStringLiteral("\x11noise") + toledo("002480");
    QList<double> weights;
    QList<bool> stable;
    for (qsizetype i = 0; i < stream.size(); i += 5) {  // delivered five characters at a time
        const QString frame = b.geraStringLeitura(stream.mid(i, 5));
        if (frame.isEmpty()) continue;
        b.processarString(frame);
        ASSERT_TRUE(b.StringProcessada());
        weights << b.Peso();
        stable << b.PesoEstavel();
    }
    // Each call returns at most one frame, so frames still buffered after the last piece are
    // drained with empty pieces.
    for (QString f = b.geraStringLeitura(QString()); !f.isEmpty(); f = b.geraStringLeitura({})) {
        b.processarString(f);
        weights << b.Peso();
        stable << b.PesoEstavel();
    }
    EXPECT_EQ(weights, (QList<double>{215, 248, 248, 248, 248}));
    // With two checks the third equal 248 is the first stable reading, and the frame after the
    // noise stays stable.
    EXPECT_EQ(stable, (QList<bool>{false, false, false, true, true}));
}

TEST_F(ProcessarString, NeverThrowsOnArbitraryText) {
    QRandomGenerator rnd(11);
    // Protocol 0 runs with the indicator mode, then protocol 2 runs with the bracketed answers.
    for (int proto : {0, 2}) {
        TBalanca b = positional(10);
        b.setProtocoloCapturaPeso(proto);
        b.setFormaEnvioPeso(proto == 0 ? 1 : 0);
        for (int i = 0; i < 3000; ++i) {
            QString s;
            const int n = static_cast<int>(rnd.bounded(0, 20));
            for (int k = 0; k < n; ++k)
                s.append(
                    QChar(static_cast<char16_t>(u"0123456789.,[]U- \r\nE"[rnd.bounded(0, 20)])));
            EXPECT_NO_THROW(b.processarString(s));
        }
    }
}

}  // namespace
