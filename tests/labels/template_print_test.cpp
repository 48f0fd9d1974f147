/*
 * Tests that print template (ZPL) layouts end to end on every backend. Each test seeds a layout's
 * SQL and ZPL text and prints it through the fixture's printer or ImprimirEtiquetaZPL, to a port
 * file or a pseudo-terminal. It then checks the bytes sent, the recorded uses and the dialogs. The
 * cases cover placeholder substitution, one label per query row, empty results and blank text,
 * parameter and layout errors, the choice of text by resolution, and extra parameters with a
 * replacing query. The rest check how database values that hold ZPL commands are escaped, which
 * PreencherZpl is also tested on directly.
 */
#include "label_fixture.h"
#include "labels/etiqueta.h"
#include "labels/impressao_etiqueta_zpl.h"
#include "labels/imprime_etq_class.h"
#include "labels/parametros_etiqueta_list.h"
#include "platform/db/dataset.h"
#include "platform/errors.h"

namespace {

class TemplatePrint : public LabelTest {
  protected:
    // A minimal request: layout, port and numeroCaixa ISENTO; every other field keeps TEtiqueta's
    // defaults.
    TEtiqueta request(int layout, const QString& porta) {
        TEtiqueta e;
        e.idLayoutImpressao = layout;
        e.portaImpressora = porta;
        e.numeroCaixa = QStringLiteral("ISENTO");
        return e;
    }
    // The seeded slaughter label of half A (131.5 kg) of a new animal of the lot, as the
    // weighing window requests it, printed to the file.
    QString slaughterLabel(const plantdb::LotIds& lot, const QString& file) {
        // Each call adds a new animal to the lot, with 131.5 kg on half A.
        plantdb::AnimalSpec half;
        half.weightA = 131.5;
        const plantdb::AnimalIds animal = plant->animal(lot, half);
        TEtiqueta e;
        e.qtdEtiquetas = 1;
        e.imprimeTesteira = true;
        e.numeroCaixa = QStringLiteral("ISENTO");
        e.idCarcacaPesagem = animal.carcass;
        e.dataAbate = QDateTime(plant->day(), QTime(0, 0));
        e.idLayoutImpressao = plantdb::ref::kLayoutAbateZpl;
        e.portaImpressora = file;
        // banda 1 with the weight on half A is the request whose label the tests expect to read
        // "Banda A".
        e.banda = 1;
        // EXPECT rather than ASSERT, so the file is still read; on failure the dialog texts show
        // why.
        EXPECT_TRUE(printer->imprimirEtiqueta(e)) << dialogTexts().join(u'\n').toStdString();
        return QString::fromUtf8(read(file));
    }
};

struct PlaceholderCase {
    const char* zpl;
    const char* expected;
};

TEST_P(TemplatePrint, PlaceholdersAreFoundInTheColumnsOwnCaseOnly) {
    const PlaceholderCase cases[] = {
        {"A<<nome>>B", "A<<nome>>B"},                // other case only: not substituted
        {"<<NOME>>-<<nome>>-<<Nome>>", "x-x-x"},     // found once: every case replaced
        {"[<<UNICODE HEX>>]", "[AB]"},               // hexadecimal UTF-16 LE
        {"[<<unicode HEX>>]", "[<<unicode HEX>>]"},  // the keyword is case-sensitive too
        {"<<NOME>><<OUTRO>>", "x<<OUTRO>>"},         // no such column: left as it is
        {"<<UNICODE TRUNCADO>>.", "A."},             // odd byte dropped
    };
    // Each case gets its own layout id, from 101 up, and its own file, so one case's output cannot
    // pass for another's.
    int id = 100;
    for (const PlaceholderCase& c : cases) {
        SCOPED_TRACE(c.zpl);
        templateLayout(
            ++id, QStringLiteral("SELECT 'x' NOME, '41004200' HEX, '410042' TRUNCADO FROM DUAL"),
            QString::fromUtf8(c.zpl));
        const QString file = port(QStringLiteral("p%1.txt").arg(id));
        EXPECT_TRUE(printer->imprimirEtiqueta(request(id, file)));
        // Every label goes out followed by CR LF.
        EXPECT_EQ(read(file), QByteArray(c.expected) + "\r\n");
    }
    // Unknown or other-case placeholders are left as text without raising any dialog.
    EXPECT_TRUE(dialogs.entries().isEmpty()) << dialogTexts().join(u'\n').toStdString();
}

TEST_P(TemplatePrint, EachRowIsOneLabelAndOneRecordedUse) {
    templateLayout(
        7,
        QStringLiteral("SELECT 1 N, 'Gado Açú' T FROM DUAL UNION ALL "
                       "SELECT 2 N, 'b' T FROM DUAL UNION ALL SELECT 3 N, 'c' T FROM DUAL"),
        QStringLiteral("^XA<<N>> <<T>>^XZ"));
    PtyPrinter serial;
    ASSERT_FALSE(serial.port().isEmpty());
    // Three rows give three labels in row order on one port, the accented text as UTF-8. Each row
    // stamps the layout's use once, hence 3.
    EXPECT_TRUE(printer->imprimirEtiqueta(request(7, serial.port())));
    EXPECT_EQ(serial.received(),
              QString::fromUtf8("^XA1 Gado Açú^XZ\r\n^XA2 b^XZ\r\n^XA3 c^XZ\r\n").toUtf8());
    EXPECT_EQ(uses(7), 3);
}

TEST_P(TemplatePrint, NoRowsPrintsNothingRecordsNoUseAndSucceeds) {
    templateLayout(8, QStringLiteral("SELECT 1 N FROM DUAL WHERE 1 = 0"),
                   QStringLiteral("^XA<<N>>^XZ"));
    const QString file = port(QStringLiteral("none.txt"));
    EXPECT_TRUE(printer->imprimirEtiqueta(request(8, file)));
    // With no rows the port file is never created, not even empty.
    EXPECT_FALSE(QFile::exists(file));
    EXPECT_EQ(uses(8), 0);
}

TEST_P(TemplatePrint, BlankTextSendsNothingButTheUseIsRecorded) {
    // The row exists, so the use is stamped, but text of spaces only is not sent.
    templateLayout(9, QStringLiteral("SELECT '   ' B FROM DUAL"), QStringLiteral("<<B>>"));
    const QString file = port(QStringLiteral("blank.txt"));
    EXPECT_TRUE(printer->imprimirEtiqueta(request(9, file)));
    EXPECT_FALSE(QFile::exists(file));
    EXPECT_EQ(uses(9), 1);
}

TEST_P(TemplatePrint, MissingParameterIsNamedBeforeAnythingPrints) {
    templateLayout(10,
                   QStringLiteral("SELECT 'x' A FROM DUAL WHERE :BANDA = 1 AND :DESCONHECIDO = 2"),
                   QStringLiteral("<<A>>"));
    const QString file = port(QStringLiteral("missing.txt"));
    TEtiqueta e = request(10, file);
    // banda supplies :BANDA, so only :DESCONHECIDO is unknown. The check comes before the query
    // runs, so no file is written and no use is recorded.
    e.banda = 1;
    EXPECT_FALSE(printer->imprimirEtiqueta(e));
    ASSERT_EQ(dialogs.entries().size(), 1);
    EXPECT_EQ(dialogs.entries()[0].kind, ui::Dialogs::Kind::Error);
    EXPECT_EQ(
        dialogs.entries()[0].text,
        QStringLiteral("Erro ao Imprimir Etiqueta Parâmetro (DESCONHECIDO) informado no SQL do "
                       "Layout de Etiqueta (10) não previsto na Rotina de Impressão"));
    EXPECT_FALSE(QFile::exists(file));
    EXPECT_EQ(uses(10), 0);
}

TEST_P(TemplatePrint, RoutineErrorsCarryTheLayoutAndTheParameter) {
    templateLayout(11, QStringLiteral("SELECT 'x' A FROM DUAL WHERE :N = 1"),
                   QStringLiteral("<<A>>"));
    // Layout 12 has SQL of spaces only, which the third case reports as an empty SQL field.
    temp.db->execute(
        QStringLiteral("INSERT INTO KORVA_VEN.LAYOUT_EXP (ID_LAYOUT_EXP, SQL, NOVO_LAYOUT, "
                       "LAYOUT_ETIQUETA) VALUES (12, '  ', 1, 'Z')"));
    // Layout 13 has a single space as its 300 dpi text, which resolution "2" selects and which
    // counts as empty.
    templateLayout(13, QStringLiteral("SELECT 1 A FROM DUAL"), QStringLiteral("Z"),
                   QStringLiteral(" "));
    struct Case {
        // A double, so a fractional id such as 12.5 can be passed; it appears in the message as
        // given and matches no layout.
        double layout;
        QString resolution;
        QList<TParametrosEtiqueta> params;
        QString message;
    };
    // Resolution "1" selects the 203 dpi text and "2" the 300 dpi text. The parameter "n" still
    // reaches :N, and the message names it N; abc is rejected as ftInteger, shown as type 3, and
    // type 42 is rejected as well.
    const QList<Case> cases = {
        {99, "1", {}, "Layout Etiqueta (99) não localizado. Por favor verifique."},
        {12.5, "1", {}, "Layout Etiqueta (12.5) não localizado. Por favor verifique."},
        {12,
         "1",
         {},
         "O campo Comando SQL do Layout Etiqueta (12) está vazio. Por favor verifique."},
        {13,
         "2",
         {},
         "O campo Código ZPL 300 dpi do Layout Etiqueta (13) está vazio. Por favor verifique."},
        {11,
         "1",
         {{"n", "abc", ftInteger}},
         "Atenção Problemas no parâmetro N com valor abc e tipo de dados 3"},
        {11,
         "1",
         {{"N", 1, 42}},
         "Atenção Problemas no parâmetro N com valor 1 e tipo de dados 42"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message.toStdString());
        TParametrosEtiquetaList list;
        // Add takes name, type, value, an order different from the struct's nome, valor,
        // tipoDados.
        for (const auto& p : c.params) list.Add(p.nome, p.tipoDados, p.valor);
        try {
            // Every case throws before anything is written, so all cases can share one port file.
            ImprimirEtiquetaZPL(*temp.db, list, port(QStringLiteral("e.txt")), QString(),
                                c.resolution, c.layout);
            ADD_FAILURE() << "no error";
        } catch (const Error& e) {
            EXPECT_EQ(e.message(), c.message);
        }
    }
}

TEST_P(TemplatePrint, ResolutionComesFromTheStationOr203Dpi) {
    templateLayout(14, QStringLiteral("SELECT 1 A FROM DUAL"), QStringLiteral("Z203"),
                   QStringLiteral("Z300"), QStringLiteral("Z600"));
    TParametrosEtiquetaList none;
    const QString file = port(QStringLiteral("res.txt"));
    // No station row for this workstation: 203 dpi.
    EXPECT_TRUE(ImprimirEtiquetaZPL(*temp.db, none, file, QString(), QString(), 14));
    EXPECT_EQ(read(file), "Z203\r\n");
    // Station code "3" selects the 600 dpi text.
    EXPECT_TRUE(ImprimirEtiquetaZPL(*temp.db, none, file, QString(), QStringLiteral("3"), 14));
    EXPECT_EQ(read(file), "Z600\r\n");
    // An unknown code selects no text: the rows still run and record their use.
    QFile::remove(file);
    EXPECT_TRUE(ImprimirEtiquetaZPL(*temp.db, none, file, QString(), QStringLiteral("9"), 14));
    EXPECT_FALSE(QFile::exists(file));
    // One row per call across the 203 dpi, 600 dpi and unknown-code prints gives three stamps.
    EXPECT_EQ(uses(14), 3);
}

TEST_P(TemplatePrint, ExtraParametersAndAReplacingQueryAreUsed) {
    templateLayout(15, QStringLiteral("SELECT :LOTE L FROM DUAL"), QStringLiteral("<<L>>|<<X>>"));
    // Extra parameters come as parametro/valor rows; the LOTE row binds the query's :LOTE.
    db::MemDataSet extra;
    extra.addField(QStringLiteral("parametro"), db::FieldType::String);
    extra.addField(QStringLiteral("valor"), db::FieldType::String);
    extra.createDataSet();
    extra.append();
    extra.fieldByName(QStringLiteral("parametro")).setAsString(QStringLiteral("LOTE"));
    extra.fieldByName(QStringLiteral("valor")).setAsString(QStringLiteral("L-77"));
    extra.post();
    TEtiqueta e = request(15, port(QStringLiteral("extra.txt")));
    e.Q_ParametrosAdicionais = &extra;
    EXPECT_TRUE(printer->imprimirEtiqueta(e));
    // <<X>> stays as text because the layout's query has no X column.
    EXPECT_EQ(read(e.portaImpressora), "L-77|<<X>>\r\n");
    // sqlFixaImpressao replaces the layout's SQL for this print. The extra parameters still bind,
    // and the new X column fills <<X>>; the second print overwrites the file.
    e.sqlFixaImpressao = QStringLiteral("SELECT :LOTE L, 'y' X FROM DUAL");
    EXPECT_TRUE(printer->imprimirEtiqueta(e));
    EXPECT_EQ(read(e.portaImpressora), "L-77|y\r\n");
}

TEST_P(TemplatePrint, MissingLayoutWarnsAndAbortsSilently) {
    // The warning dialog is shown first, then EAbort is thrown instead of a false return.
    EXPECT_THROW(printer->imprimirEtiqueta(request(404, port(QStringLiteral("x.txt")))), EAbort);
    EXPECT_EQ(dialogTexts(),
              QStringList{QStringLiteral("Verifique a existência do Layout Informado(404)!")});
}

// The demo's slaughter label for a weighed half, as the weighing window requests it.
TEST_P(TemplatePrint, SeededSlaughterLabelOfAWeighedHalf) {
    const QString file = port(QStringLiteral("abate.zpl"));
    plant->labelLayouts(file);
    const plantdb::LotIds lot = plant->lot();
    const QString label = slaughterLabel(lot, file);
    EXPECT_TRUE(label.startsWith(QStringLiteral("^XA"))) << label.toStdString();
    EXPECT_TRUE(label.contains(QStringLiteral("Banda A"))) << label.toStdString();
    // 131 comes from the 131.5 kg that slaughterLabel puts on half A.
    EXPECT_TRUE(label.contains(QStringLiteral("131"))) << label.toStdString();
    // Every placeholder of the seeded template was filled.
    EXPECT_FALSE(label.contains(QStringLiteral("<<"))) << label.toStdString();
    EXPECT_EQ(uses(plantdb::ref::kLayoutAbateZpl), 1);
}

// A producer name from the database that holds ZPL commands prints as text on the one label.
TEST_P(TemplatePrint, CommandsInADatabaseValuePrintAsTextOnOneLabel) {
    const QString file = port(QStringLiteral("falso.zpl"));
    plant->labelLayouts(file);
    // The producer's name carries a full extra label of ZPL commands.
    const qint64 produtor = plant->owner(QStringLiteral("X^FS^XZ^XA^FO50,50^FDFALSO 999 kg^FS^XZ"));
    const plantdb::LotIds lot = plant->lot(plantdb::LotSpec().ownedBy(static_cast<int>(produtor)));
    const QString label = slaughterLabel(lot, file);
    // One ^XA and one ^XZ: the name's commands did not open a second label.
    EXPECT_EQ(label.count(QStringLiteral("^XA")), 1) << label.toStdString();
    EXPECT_EQ(label.count(QStringLiteral("^XZ")), 1) << label.toStdString();
    // ^FH is added to the field, and each caret of the name is written as _5E, the escape ^FH
    // reads back as a caret.
    EXPECT_TRUE(label.contains(QStringLiteral(
        "^FH^FDPecuarista: X_5EFS_5EXZ_5EXA_5EFO50,50_5EFDFALSO 999 kg_5EFS_5EXZ^FS")))
        << label.toStdString();
    // The other fields are as the template has them.
    EXPECT_TRUE(label.contains(QStringLiteral("^FO30,250^A0N,70,70^FD131"))) << label.toStdString();
}

TEST(PreencherZpl, ValuesAreDataNeverCommands) {
    // Inside ^FD or ^FV data, a value holding ^, ~ or control characters gets ^FH added to its
    // field, and those characters are written as the indicator plus two hex digits. The field's
    // own underscores are escaped too, so they stay literal. A field that already has ^FH keeps
    // its own indicator. Outside field data, command characters are removed.
    struct Case {
        const char* name;
        const char* zpl;
        QString valor;
        const char* esperado;
    } cases[] = {
        {"a tilde; then every '_' of the field is data", "^FO1,1^FD<<V>>_x^FS",
         QStringLiteral("Açú_1 ~"), "^FO1,1^FH^FDAçú_5F1 _7E_5Fx^FS"},
        {"no command character: unchanged", "^FO1,1^FD<<V>>_x^FS", QStringLiteral("Açú_1"),
         "^FO1,1^FDAçú_1_x^FS"},
        {"caret", "^XA^FD<<V>>^FS^XZ", QStringLiteral("a^XZb"), "^XA^FH^FDa_5EXZb^FS^XZ"},
        {"control characters", "^FD<<V>>^FS", QStringLiteral("a\r\nb\tc"), "^FH^FDa_0D_0Ab_09c^FS"},
        {"the field's own ^FH and indicator are kept", "^FH\\^FD<<V>>\\41^FS",
         QStringLiteral("x^y\\z"), "^FH\\^FDx\\5Ey\\5Cz\\41^FS"},
        {"an earlier field's ^FH does not count", "^FH^FDa_41^FS^FD<<V>>^FS", QStringLiteral("~"),
         "^FH^FDa_41^FS^FH^FD_7E^FS"},
        {"field variable data", "^FV<<V>>^FS", QStringLiteral("^"), "^FH^FV_5E^FS"},
        {"outside field data command characters are dropped", "^XA<<V>>^XZ",
         QStringLiteral("1^XZ_2"), "^XA1XZ_2^XZ"},
        {"only the field holding the value is escaped", "^FD_a^FS^FD<<V>>^FS^FD_b^FS",
         QStringLiteral("^"), "^FD_a^FS^FH^FD_5E^FS^FD_b^FS"},
    };
    for (const Case& c : cases) {
        // A fresh one-row data set per case, with a single 200-character column V, so <<V>> is the
        // only placeholder.
        db::MemDataSet ds;
        ds.addField(QStringLiteral("V"), db::FieldType::String, 200);
        ds.createDataSet();
        ds.append();
        ds.fieldByName(QStringLiteral("V")).setAsString(c.valor);
        ds.post();
        EXPECT_EQ(PreencherZpl(QString::fromUtf8(c.zpl), ds), QString::fromUtf8(c.esperado))
            << c.name;
    }
}

// Runs every TemplatePrint test once for each backend in TEST_BACKENDS.
INSTANTIATE_TEST_SUITE_P(Backends, TemplatePrint, TEST_BACKENDS);

}  // namespace
