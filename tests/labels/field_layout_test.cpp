/*
 * Parameterised tests, run once per backend, of field-layout label printing. A layout is a SQL
 * statement plus a list of fields, each taken from a column or a constant, padded or formatted,
 * and grouped into numbered records that become lines. The fixture's fieldLayout stores a layout,
 * and port gives a file standing for the printer port. Each test prints a TEtiqueta built by
 * request, then checks the bytes written, the dialogs shown, the work folder left empty and the
 * layout's use count. Two plain tests call FieldLayoutPrint's line joining and SQL expression
 * building directly.
 */
#include <QDateTime>

#include "label_fixture.h"
#include "labels/etiqueta.h"
#include "labels/field_layout_print.h"
#include "labels/imprime_etq_class.h"
#include "platform/errors.h"

namespace {

class FieldLayout : public LabelTest {
  protected:
    // Every request carries numeroCaixa ISENTO, which reaches the SQL as NUMERO_CAIXA and names
    // the work file etiqueta_ISENTO.
    TEtiqueta request(int layout, const QString& porta) {
        TEtiqueta e;
        e.idLayoutImpressao = layout;
        e.portaImpressora = porta;
        e.numeroCaixa = QStringLiteral("ISENTO");
        return e;
    }
    QString generalWarning(int id, const QString& description, const QString& message) {
        // The general error text uses \r as line separator. The two-argument arg fills %2 and %3
        // in one pass, so a % inside the description or message is not substituted again.
        return QStringLiteral(
                   "Erro ao Imprimir Etiqueta. Verifique Lay-Out de Impressão !\r%1 - %2!\r\r%3")
            .arg(id)
            .arg(description, message);
    }
};

// Two rows, so each record of a layout appears twice in the output, once per row.
const QString kTwoRows = QStringLiteral(
    "SELECT 7 NUM, 'Zé' NOME, 1234.5 PESO FROM DUAL UNION ALL "
    "SELECT 12 NUM, 'Ana' NOME, 0.25 PESO FROM DUAL");

// Record 1 is fixed width (constant padded, number padded after trimming); record 2 joins a
// number and a name, the name padded and so trimmed at the end of the line.
TEST_P(FieldLayout, RecordsBecomeLinesInTheWorkstationCodePage) {
    // Fields are {record, padded, type, format, size, value}. For row 7, record 1 is "AB" padded
    // to 4, "7" padded to 5 and "|" padded to 3; the line's trailing spaces are then dropped, so
    // it ends at "|". Record 2 formats 1234.5 with group '.' and decimal ',' as 1.234,50 and ends
    // in " kg", trimmed. Record 3 is the padded name, trimmed to "Zé".
    fieldLayout(20, kTwoRows,
                {{1, true, "C", {}, 4, "AB"},
                 {1, true, "V", "990", 5, "NUM"},
                 {1, true, "C", {}, 3, "|"},
                 {2, false, "V", "9G990D00", {}, "PESO"},
                 {2, false, "C", {}, {}, " kg "},
                 {3, true, "V", {}, 10, "NOME"}});
    const QString file = port(QStringLiteral("campos.txt"));
    EXPECT_TRUE(printer->imprimirEtiqueta(request(20, file)))
        << dialogTexts().join(u'\n').toStdString();
    // Lines are joined without breaks before they go to the port, in ISO-8859-1.
    EXPECT_EQ(read(file), QByteArray("AB  7    |"
                                     "1.234,50 kg"
                                     "Z\xE9"
                                     "AB  12   |"
                                     "0,25 kg"
                                     "Ana"
                                     "\r\n"));
    // No work file remains afterwards, the layout's use count rose by one, and Impressaodll stays
    // false.
    EXPECT_TRUE(workFiles().isEmpty()) << workFiles().join(u' ').toStdString();
    EXPECT_EQ(uses(20), 1);
    EXPECT_FALSE(printer->Impressaodll);
}

// A ZPL field layout: the layout's own commands go as they are; a value's carets, tildes and
// control characters go through the field's hexadecimal escape, never as commands.
TEST_P(FieldLayout, ADatabaseValueIsPrintedAsDataNeverAsPrinterCommands) {
    fieldLayout(21,
                QStringLiteral("SELECT 'JOAO ^FS^XA^FDX^FS^XZ~JA' NOME, 'MARIA' OUTRO FROM DUAL"),
                {{1, false, "C", {}, {}, "^XA^FO10,10^FD"},
                 {1, false, "V", {}, {}, "NOME"},
                 {1, false, "C", {}, {}, "^FS^FO10,60^FD"},
                 {1, false, "V", {}, {}, "OUTRO"},
                 {1, false, "C", {}, {}, "^FS^XZ"}});
    const QString file = port(QStringLiteral("zpl.txt"));
    EXPECT_TRUE(printer->imprimirEtiqueta(request(21, file)))
        << dialogTexts().join(u'\n').toStdString();
    // Only the field holding JOAO's value gets ^FH before its ^FD, with its carets sent as _5E and
    // its tilde as _7E. MARIA has no such characters and is sent unescaped.
    EXPECT_EQ(read(file), QByteArray("^XA^FO10,10^FH^FDJOAO _5EFS_5EXA_5EFDX_5EFS_5EXZ_7EJA^FS"
                                     "^FO10,60^FDMARIA^FS^XZ\r\n"));
}

TEST(FieldLayoutText, ColumnsOfOneRecordShareALine) {
    using L = QStringList;
    // Columns named X1 and X1_1 belong to record 1 and share one line. Each joined line is trimmed
    // at both ends, so " a" + "b " gives "ab" and "d" + " e " gives "d e". A single empty value
    // still yields one empty line.
    EXPECT_EQ(FieldLayoutPrint::linhas(L{"X1", "X1_1", "X2", "X3", "X3_1"},
                                       L{" a", "b ", "c", "d", " e "}),
              (L{"ab", "c", "d e"}));
    EXPECT_EQ(FieldLayoutPrint::linhas(L{"LINHA"}, L{""}), L{""});
}

TEST(FieldLayoutText, FieldDataNeverChangesTheStatement) {
    using C = FieldLayoutPrint::Campo;
    using T = FieldLayoutPrint::Tipo;
    struct Case {
        C campo;
        T tipo;
        const char* sql;
    };
    // Constants and formats have their single quotes doubled. Column names are double-quoted, with
    // inner double quotes doubled. Numbers are trimmed after TO_CHAR with ',' as decimal and '.'
    // as group separator, and padded fields are wrapped in RPAD. The size may be an int, a whole
    // double (10.0) or a numeric string ("8"); type U adds UNICODE to the alias.
    const Case cases[] = {
        {{1, true, "C", {}, 6, "it's", false}, T::Constante, "RPAD('it''s', 6) AS X1"},
        {{2, false, "V", {}, {}, "A\"B", false}, T::Texto, "\"A\"\"B\" AS X2"},
        {{3, false, "V", "9'0", {}, "N", true},
         T::Numerico,
         "TRIM(TO_CHAR(\"N\", '9''0', 'NLS_NUMERIC_CHARACTERS='',.''')) AS X3"},
        {{4, true, "V", "dd/mm/yyyy", 10.0, "D", false},
         T::DataHora,
         "RPAD(TO_CHAR(\"D\", 'dd/mm/yyyy'), 10) AS X4"},
        {{5, true, "U", {}, "8", "H", false}, T::Texto, "RPAD(\"H\", 8) AS X5UNICODE"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(FieldLayoutPrint::expressao(c.campo, c.tipo), QString::fromUtf8(c.sql));
    // Only a whole number becomes the width.
    for (const QVariant& size :
         {QVariant("5) || (SELECT 1"), QVariant(2.5), QVariant(), QVariant(-3)}) {
        const C campo{1, true, "C", {}, size, "X", false};
        EXPECT_THROW(FieldLayoutPrint::expressao(campo, T::Constante), Error)
            << size.toString().toStdString();
    }
}

TEST_P(FieldLayout, UnicodeLayoutIsSentAsOneText) {
    // The U column is hex text decoded four digits per character, low byte first: 'C100' gives Á
    // and '4200' gives B. The whole output then goes as one UTF-8 text, without the ISO-8859-1
    // conversion and without a work file.
    fieldLayout(
        21,
        QStringLiteral(
            "SELECT 'C100' HEX, 'x' T FROM DUAL UNION ALL SELECT '4200' HEX, 'y' T FROM DUAL"),
        {{1, false, "U", {}, {}, "HEX"}, {2, false, "V", {}, {}, "T"}});
    const QString file = port(QStringLiteral("unicode.txt"));
    EXPECT_TRUE(printer->imprimirEtiqueta(request(21, file)))
        << dialogTexts().join(u'\n').toStdString();
    EXPECT_EQ(read(file), QString::fromUtf8("ÁxBy\r\n").toUtf8());
    EXPECT_TRUE(workFiles().isEmpty());
    EXPECT_FALSE(printer->Impressaodll);
}

TEST_P(FieldLayout, InactiveLayoutPrintsNothingButIsRecordedAndRegistered) {
    plantdb::AnimalSpec want;
    want.badge = QStringLiteral("00421");
    plant->animal(plant->lot(), want);
    fieldLayout(22, kTwoRows, {{1, false, "V", {}, {}, "NOME"}}, 0, QStringLiteral("INATIVO"));
    TEtiqueta e = request(22, port(QStringLiteral("inativo.txt")));
    // With this flag, and a badge, company and date matching the seeded animal, the slaughter
    // record is marked printed even though nothing is sent.
    e.setaImpressaoClassificacaoFinalRastreabilidade = true;
    e.cracha = QStringLiteral("00421");
    e.dataAbate = QDateTime(plant->day(), QTime(0, 0));
    e.codigoEmpresa = 1;
    EXPECT_FALSE(printer->imprimirEtiqueta(e));
    // Two dialogs appear: the inactive notice, then the general warning carrying the abort text.
    EXPECT_EQ(
        dialogTexts(),
        (QStringList{
            QStringLiteral("O Layout Informado(22) encontra-se inativo! Por favor, verifique!"),
            generalWarning(22, QStringLiteral("INATIVO"), QStringLiteral("Operation aborted"))}));
    EXPECT_FALSE(QFile::exists(e.portaImpressora));
    EXPECT_EQ(uses(22), 1);
    EXPECT_EQ(temp.db
                  ->execute(QStringLiteral(
                      "SELECT IMPRIMIU FROM KORVA_PEC.REGISTRO_ABATE WHERE CRACHA = '00421'"))
                  .rows.value(0)
                  .value(0)
                  .toInt(),
              1);
}

TEST_P(FieldLayout, ErrorsAreShownWithTheLayoutAndEndStepsStillRun) {
    struct Case {
        QString sql;
        LabelTest::Field field;
        QString message;
    };
    // A column the layout names but the SQL lacks, and a bind parameter the print routine does not
    // supply, each end as one general warning with the layout's id and description.
    QList<Case> cases = {
        {kTwoRows, {1, false, "V", {}, {}, "SEM_COLUNA"}, "Campo 'SEM_COLUNA' não encontrado"},
        {QStringLiteral("SELECT 1 A FROM DUAL WHERE :OUTRO = 1"),
         {1, false, "C", {}, {}, "A"},
         "Parâmetro (OUTRO) informado no SQL do Layout de Etiqueta (%1) não previsto na Rotina de "
         "Impressão"},
    };
    // A size that is not a number can no longer be stored on either engine: the number column
    // refuses it as Oracle does (ORA-01722), so that case has no fixture any more.
    int id = 30;
    // Ids start at 31. Each case gets its own layout, port file and cleared dialog list, and the
    // use count and empty work folder show that the end steps ran despite the error.
    for (const Case& c : cases) {
        ++id;
        SCOPED_TRACE(c.message.toStdString());
        dialogs.clear();
        fieldLayout(id, c.sql, {c.field}, 1, QStringLiteral("D%1").arg(id));
        const QString file = port(QStringLiteral("err%1.txt").arg(id));
        EXPECT_FALSE(printer->imprimirEtiqueta(request(id, file)));
        EXPECT_EQ(dialogTexts(), QStringList{generalWarning(
                                     id, QStringLiteral("D%1").arg(id),
                                     c.message.contains(u'%') ? c.message.arg(id) : c.message)});
        EXPECT_FALSE(QFile::exists(file));
        EXPECT_EQ(uses(id), 1);
        EXPECT_TRUE(workFiles().isEmpty());
    }
}

TEST_P(FieldLayout, NoRowAsksToWeighAgainAndListsTheParameters) {
    // BANDA 2 against :BANDA = 3 makes the query return no rows.
    fieldLayout(40,
                QStringLiteral("SELECT 'x' A FROM DUAL WHERE :BANDA = 3 AND :NUMERO_CAIXA = 'X'"),
                {{1, false, "V", {}, {}, "A"}});
    TEtiqueta e = request(40, port(QStringLiteral("vazio.txt")));
    e.banda = 2;
    EXPECT_FALSE(printer->imprimirEtiqueta(e));
    // The message lists each bound parameter as NAME = value, separated by \r, followed by their
    // count.
    EXPECT_EQ(dialogTexts(),
              QStringList{QStringLiteral(
                  "Etiqueta não impressa, faça a pesagem novamente.Layout (40) ! Parametros: "
                  "BANDA = 2\rNUMERO_CAIXA = ISENTO\rTotal parametros: 2")});
    EXPECT_FALSE(QFile::exists(e.portaImpressora));
    EXPECT_EQ(uses(40), 1);
}

TEST_P(FieldLayout, TakenWorkFileNamesStopThePrint) {
    fieldLayout(41, kTwoRows, {{1, false, "V", {}, {}, "NOME"}}, 1, QStringLiteral("OCUPADO"));
    QDir().mkpath(workFolder());
    // The plain name and the timestamped names of the next few seconds are all taken.
    const QDateTime now = QDateTime::currentDateTime();
    // The work file is named etiqueta_ plus the box number, or that name with a ddMMyy_hh_mm_ss
    // stamp. Taking the plain name and the stamps of seconds 0 to 4 from now leaves the print no
    // free name.
    QStringList taken{QStringLiteral("etiqueta_ISENTO")};
    for (int s = 0; s < 5; ++s)
        taken << QStringLiteral("etiqueta_ISENTO") +
                     now.addSecs(s).toString(QStringLiteral("ddMMyy_hh_mm_ss"));
    for (const QString& name : taken) {
        QFile f(QDir(workFolder()).filePath(name));
        // Opening for writing creates the empty file that occupies the name.
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    }
    const QString file = port(QStringLiteral("ocupado.txt"));
    EXPECT_FALSE(printer->imprimirEtiqueta(request(41, file)));
    EXPECT_EQ(dialogTexts(), QStringList{generalWarning(41, QStringLiteral("OCUPADO"),
                                                        QStringLiteral("Operation aborted"))});
    EXPECT_FALSE(QFile::exists(file));
    EXPECT_EQ(workFiles().size(), taken.size());  // other prints' files are left alone
}

TEST_P(FieldLayout, SendErrorReachesTheCallerAfterTheWorkFileIsDeleted) {
    fieldLayout(42, kTwoRows, {{1, false, "V", {}, {}, "NOME"}});
    const QString bad = port(QStringLiteral("no/such/folder/lpt"));
    try {
        // A port in a folder that does not exist makes the send fail, and that error is thrown to
        // the caller rather than shown as a dialog.
        printer->imprimirEtiqueta(request(42, bad));
        ADD_FAILURE() << "no error";
    } catch (const Error& e) {
        EXPECT_EQ(e.message(), QStringLiteral("Problemas ao abrir conexão com a porta ") + bad +
                                   QStringLiteral(" da impressora !"));
    }
    // By the time the error arrives, the work file is already deleted and the use has been
    // counted.
    EXPECT_TRUE(workFiles().isEmpty());
    EXPECT_EQ(uses(42), 1);
}

// The demo's field layout of the slaughter label, over the seeded plant data.
TEST_P(FieldLayout, SeededFieldLayoutOfAWeighedHalf) {
    plant->labelLayouts(port(QStringLiteral("abate.zpl")));
    plantdb::AnimalSpec want;
    want.weightA = 131.5;
    const plantdb::AnimalIds animal = plant->animal(plant->lot(), want);
    // The seeded layout reads the weighed carcass by its id, for half 1 (banda).
    TEtiqueta e = request(plantdb::ref::kLayoutCampos, port(QStringLiteral("campos.txt")));
    e.idCarcacaPesagem = animal.carcass;
    e.banda = 1;
    EXPECT_TRUE(printer->imprimirEtiqueta(e)) << dialogTexts().join(u'\n').toStdString();
    const QString text = QString::fromLatin1(read(e.portaImpressora));
    EXPECT_TRUE(text.startsWith(QStringLiteral("LOTE  "))) << text.toStdString();
    // 131.5 is printed with a decimal comma, and the text ends with the slaughter day and a CRLF.
    EXPECT_TRUE(text.contains(QStringLiteral("PESO: 131,5 KG"))) << text.toStdString();
    EXPECT_TRUE(
        text.endsWith(plant->day().toString(QStringLiteral("dd/MM/yyyy")) + QStringLiteral("\r\n")))
        << text.toStdString();
}

INSTANTIATE_TEST_SUITE_P(Backends, FieldLayout, TEST_BACKENDS);

}  // namespace
