/*
 * Host tests of the shared database routines against the plant fixture's database: company name,
 * sequences, current company and server clock, single-value lookups, configuration values and
 * layout use stamps. The last three tests cover routines that need no database: terminal name, hex
 * decoding and toolbar layout. Each TEST_F gets its own prepared database through PlantTest, so
 * changes made here (company name, configuration rows, layout dates) stay within one test. The
 * plain TEST cases build what they need themselves.
 */
#include "common/rotinas_banco.h"

#include <QToolButton>
#include <QWidget>

#include "host_fixture.h"
#include "platform/db/database_errors.h"
#include "platform/errors.h"
#include "platform/ui/global_form5.h"
#include "support/temp_db.h"

using RotinasBanco = PlantTest;

// The name is expected upper-cased with its accents kept. A code of 0 or below stands for every
// company and reads as "<Todas>", while a code with no row gives a null QString.
TEST_F(RotinasBanco, NomeEmpresaReadsTheCorporateNameInUpperCase) {
    database->execute(QStringLiteral("UPDATE KORVA_FIS.EMPRESA SET RAZAO_SOCIAL = :n WHERE "
                                     "CODIGO_EMPRESA = 1"),
                      {{QStringLiteral("N"), QStringLiteral("Frigorífico São João Ltda")}});
    EXPECT_EQ(NomeEmpresa(*database, 1), QStringLiteral("FRIGORÍFICO SÃO JOÃO LTDA"));
    EXPECT_EQ(NomeEmpresa(*database, 0), QStringLiteral("<Todas>"));
    EXPECT_EQ(NomeEmpresa(*database, -1), QStringLiteral("<Todas>"));
    EXPECT_EQ(NomeEmpresa(*database, 999), QString());
}

// The name is trimmed before use, so the padded and the plain spelling reach the same sequence: if
// the first call returns a, the next returns a + 1. An unknown sequence raises Error, and its text
// carries the trimmed name.
TEST_F(RotinasBanco, ProximoSequencialTrimsAndReplacesEveryFailure) {
    const double a =
        ProximoSequencial(*database, QStringLiteral("  KORVA_PEC.SQ_CARCACA_PESAGEM  "));
    EXPECT_EQ(ProximoSequencial(*database, QStringLiteral("KORVA_PEC.SQ_CARCACA_PESAGEM")), a + 1);
    try {
        ProximoSequencial(*database, QStringLiteral(" KORVA_PEC.SQ_CARCACA_PESAGENS "));
        FAIL() << "no error";
    } catch (const Error& e) {
        EXPECT_EQ(e.message(),
                  QStringLiteral("Sequence KORVA_PEC.SQ_CARCACA_PESAGENS não existe!"));
    }
}

// Only a missing sequence is named as missing: a lock held by another program keeps its own
// text (the locked database, named), and the sequence works again once the lock is gone.
TEST_F(RotinasBanco, ProximoSequencialPassesOtherFailuresOnWithTheirOwnText) {
    const double a = ProximoSequencial(*database, QStringLiteral("KORVA_PEC.SQ_CARCACA_PESAGEM"));
    db::Database outro(QStringLiteral("OUTRO_PROGRAMA"));
    outro.setParams({QStringLiteral("DATABASE NAME=") + path});
    outro.open();
    // BEGIN IMMEDIATE on the second connection takes the database's write lock at once and holds
    // it until the ROLLBACK below, so the next sequence call must fail with DatabaseLockedError.
    outro.backend().execNative(QStringLiteral("BEGIN IMMEDIATE"), {});
    try {
        ProximoSequencial(*database, QStringLiteral("KORVA_PEC.SQ_CARCACA_PESAGEM"));
        FAIL() << "no error";
    } catch (const DatabaseLockedError& e) {
        EXPECT_TRUE(e.message().contains(path)) << e.message().toStdString();
        EXPECT_FALSE(e.message().contains(QStringLiteral("não existe")));
    }
    // Once the lock is released the value is a + 1, so the failed call took no number from the
    // sequence.
    outro.backend().execNative(QStringLiteral("ROLLBACK"), {});
    EXPECT_EQ(ProximoSequencial(*database, QStringLiteral("KORVA_PEC.SQ_CARCACA_PESAGEM")), a + 1);
}

TEST_F(RotinasBanco, EmpresaAtualAndServerClock) {
    // Sets the session's company through the package; EmpresaAtual must read back the same 7 as a
    // 64-bit integer value.
    database->execute(QStringLiteral("BEGIN KORVA.PKG_KORVA.SET_EMPRESA(:e); END;"),
                      {{QStringLiteral("E"), 7}});
    EXPECT_EQ(EmpresaAtual(*database), db::Value(qint64(7)));
    const QDateTime server = DataHoraServidor(*database);
    // The server clock may differ from the local one by at most two seconds, and it carries no
    // milliseconds.
    EXPECT_LE(std::abs(server.secsTo(QDateTime::currentDateTime())), 2);
    EXPECT_EQ(server.time().msec(), 0);
}

// The routines run on the session they are given, even when a connection opened later takes the
// same alias (the one a lookup by name would find): there they would fail, it has no plant.
TEST_F(RotinasBanco, RunOnTheSessionGivenNotOnTheAlias) {
    database->execute(QStringLiteral("BEGIN KORVA.PKG_KORVA.SET_EMPRESA(:e); END;"),
                      {{QStringLiteral("E"), 7}});
    // Opening this database under the same alias makes db::Database::find return it. The assertion
    // checks this before the routines run on *database.
    TempDb later(QStringLiteral("Data_Base"));
    ASSERT_EQ(db::Database::find(QStringLiteral("Data_Base")), later.db.get());
    EXPECT_EQ(EmpresaAtual(*database), db::Value(qint64(7)));
    const double a = ProximoSequencial(*database, QStringLiteral("KORVA_PEC.SQ_CARCACA_PESAGEM"));
    EXPECT_EQ(ProximoSequencial(*database, QStringLiteral("KORVA_PEC.SQ_CARCACA_PESAGEM")), a + 1);
    EXPECT_FALSE(ConsultaValor(*database, QStringLiteral("KORVA_FIS.EMPRESA"),
                               QStringLiteral("RAZAO_SOCIAL"), QStringLiteral("CODIGO_EMPRESA"),
                               QString(), db::Value(1))
                     .isNull());
}

TEST_F(RotinasBanco, ConsultaValorBindsTheKeyAndAddsTheCondition) {
    // The key is always bound as :1. An empty condition adds no line, and a non-empty one becomes
    // a second line wrapped as AND (...).
    EXPECT_EQ(
        ConsultaValorSql(QStringLiteral("T"), QStringLiteral("A"), QStringLiteral("K"), QString()),
        QStringList{QStringLiteral("SELECT A FROM T WHERE K = :1")});
    EXPECT_EQ(ConsultaValorSql(QStringLiteral("T"), QStringLiteral("A"), QStringLiteral("K"),
                               QStringLiteral("B = 1")),
              (QStringList{QStringLiteral("SELECT A FROM T WHERE K = :1"),
                           QStringLiteral("AND (B = 1)")}));

    const QString table = QStringLiteral("KORVA_FIS.EMPRESA");
    const QString name = scalar(QStringLiteral("SELECT RAZAO_SOCIAL FROM KORVA_FIS.EMPRESA WHERE "
                                               "CODIGO_EMPRESA = 1"))
                             .toString();
    EXPECT_EQ(ConsultaValor(*database, table, QStringLiteral("RAZAO_SOCIAL"),
                            QStringLiteral("CODIGO_EMPRESA"), QString(), db::Value(1))
                  .toString(),
              name);
    // A condition that no row meets gives a null value, not an error.
    EXPECT_TRUE(ConsultaValor(*database, table, QStringLiteral("RAZAO_SOCIAL"),
                              QStringLiteral("CODIGO_EMPRESA"), QStringLiteral("1 = 0"),
                              db::Value(1))
                    .isNull());
    // A key that looks like SQL stays a value.
    EXPECT_TRUE(ConsultaValor(*database, table, QStringLiteral("RAZAO_SOCIAL"),
                              QStringLiteral("upper(UF)"), QString(),
                              db::Value(QStringLiteral("x' OR '1'='1")))
                    .isNull());
}

TEST_F(RotinasBanco, ValorConfiguracaoReadsTheFirstRowOrNull) {
    // The column is asked for in lower case and still found; once the table has no rows, the value
    // is null.
    database->execute(QStringLiteral("UPDATE KORVA.CONFIG_KORVA SET ARQUIVO_BALANCA = 'bal.txt'"));
    EXPECT_EQ(ValorConfiguracao(*database, QStringLiteral("arquivo_balanca")).toString(),
              QStringLiteral("bal.txt"));
    database->execute(QStringLiteral("DELETE FROM KORVA.CONFIG_KORVA"));
    EXPECT_TRUE(ValorConfiguracao(*database, QStringLiteral("arquivo_balanca")).isNull());
}

TEST_F(RotinasBanco, RegistrarUsoLayoutStampsTheLayout) {
    // Seeds the label layouts, then clears every use date, so the stamp below is the only source
    // of a value in row 1.
    fixture->labelLayouts(dir.filePath(QStringLiteral("etq.txt")));
    database->execute(QStringLiteral("UPDATE KORVA_VEN.LAYOUT_EXP SET DATA_UTILIZACAO = NULL"));
    RegistrarUsoLayout(*database, plantdb::ref::kLayoutAbateZpl);
    EXPECT_FALSE(scalar(QStringLiteral("SELECT DATA_UTILIZACAO FROM KORVA_VEN.LAYOUT_EXP WHERE "
                                       "ID_LAYOUT_EXP = 1"))
                     .isNull());
}

TEST(NomeTerminal, UsesTheClientNameOnlyWhenItIsUsable) {
    const QString host = QSysInfo::machineHostName().toUpper();
    struct Case {
        const char* value;  // nullptr: unset
        QString expected;
    };
    // Only the exact spelling Console is refused; lower-case console is used as it stands,
    // upper-cased.
    const Case cases[] = {
        {nullptr, host},
        {"", host},
        {"   ", host},
        {"Console", host},
        {"MS Sans Serif", host},
        {"abc", host},
        {"ab?cd", host},
        {"pc01abc12", QStringLiteral("PC01ABC12")},
        {" pc01 ", QStringLiteral(" PC01 ")},  // the value as read, untrimmed
        {"console", QStringLiteral("CONSOLE")},
    };
    // The variable's previous value and whether it existed are saved so the loop's changes can be
    // undone; wasSet tells an empty value from an unset one.
    const QByteArray saved = qgetenv("ClientName");
    const bool wasSet = qEnvironmentVariableIsSet("ClientName");
    for (const Case& c : cases) {
        if (c.value)
            qputenv("ClientName", c.value);
        else
            qunsetenv("ClientName");
        EXPECT_EQ(NomeTerminal(), c.expected) << (c.value ? c.value : "(unset)");
    }
    // A value holding a byte that is not valid UTF-8 also falls back to the host name.
    qputenv("ClientName", QByteArray("ab\xFF"
                                     "cd"));
    EXPECT_EQ(NomeTerminal(), host);
    if (wasSet)
        qputenv("ClientName", saved);
    else
        qunsetenv("ClientName");
}

TEST(HexParaTexto, DecodesLittleEndianUnitsAndStopsAtTheFirstBadDigit) {
    // Four hex digits make one 16-bit unit, low byte first: "e900" is 0xE9 0x00, giving U+00E9.
    // Decoding stops at an incomplete unit ("410042" keeps only "A") or at a unit with a non-hex
    // digit ("4100zz00"). An empty input gives a null QString.
    const std::pair<QByteArray, QString> cases[] = {
        {"", QString()},
        {"410042", QStringLiteral("A")},
        {"41004200", QStringLiteral("AB")},
        {"e900", QStringLiteral("é")},
        {"4100zz00", QStringLiteral("A")},
        {"4100420", QStringLiteral("A")},
    };
    for (const auto& [hex, text] : cases) EXPECT_EQ(HexParaTexto(hex), text) << hex.constData();
}

TEST(OrganizarBarraFerramentas, PlacesControlsByTagAndClosesRanks) {
    ensureApp();
    QWidget bar;
    // Adds a 26-pixel-high button of the given width with its tag as the wanted position. The
    // button is parked at x = 500, so any move made by the layout shows.
    auto add = [&](int tag, int width) {
        auto* b = new QToolButton(&bar);
        b->resize(width, 26);
        b->move(500, 0);
        TF_Global_Form5::setTag(b, tag);
        return b;
    };
    QToolButton* t2 = add(2, 10);
    QToolButton* t0 = add(0, 20);
    QToolButton* t1 = add(1, 30);
    QToolButton* t9 = add(9, 5);  // tag not below the count: stays
    // Visible controls whose tags are below the control count (four here) are placed left to right
    // in tag order, each at the sum of the widths before it: t0 at 0, t1 at 0 + 20, t2 at 20 + 30
    // = 50.
    OrganizarBarraFerramentas(&bar);
    EXPECT_EQ(t0->x(), 0);
    EXPECT_EQ(t1->x(), 20);
    EXPECT_EQ(t2->x(), 50);
    EXPECT_EQ(t9->x(), 500);
    t1->hide();
    // With t1 hidden its width no longer counts, so t2 moves up to 20.
    OrganizarBarraFerramentas(&bar);
    EXPECT_EQ(t2->x(), 20);
}
