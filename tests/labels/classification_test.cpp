/*
 * Parameterised tests, run once per backend, of classification label printing for one slaughtered
 * animal. The fixture seeds the plant's layouts and an animal with badge 00071, then points the
 * printer object at the classification layout and the slaughter day. Each test sets up to two
 * printer entries (port and piece list) before printing. Results are read from the received
 * printer data or the port file, and from the IMPRIMIU flag of the slaughter record.
 */
#include "label_fixture.h"
#include "labels/etiqueta.h"
#include "labels/imprime_etq_class.h"

namespace {

// Classification labels of a half: one row per piece (ORIGEM 1, 2, 3) of the badge's record.
class Classification : public LabelTest {
  protected:
    void SetUp() override {
        LabelTest::SetUp();
        // The base setup may skip the test or record a fatal failure; nothing below may run then.
        if (IsSkipped() || HasFatalFailure()) return;
        plant->labelLayouts(port(QStringLiteral("abate.zpl")));
        plantdb::AnimalSpec want;
        want.badge = QStringLiteral("00071");
        plant->animal(plant->lot(), want);
        printer->setIDLayout(plantdb::ref::kLayoutClassificacao);
        printer->setDataAbate(plant->day());
    }
    int imprimiu() {
        // NVL turns a never-set flag into 0, so "not printed" and "no value" read the same.
        return temp.db
            ->execute(QStringLiteral("SELECT NVL(IMPRIMIU, 0) FROM KORVA_PEC.REGISTRO_ABATE "
                                     "WHERE CRACHA = '00071'"))
            .rows.value(0)
            .value(0)
            .toInt();
    }
    // A field layout over the seeded classification query: one line "piece|badge" per piece.
    void fieldClassification() {
        // Reuses the SQL of seeded layout 2, so the field layout sees the same rows as the
        // classification query.
        const QString sql =
            temp.db
                ->execute(QStringLiteral("SELECT SQL FROM KORVA_VEN.LAYOUT_EXP WHERE "
                                         "ID_LAYOUT_EXP = 2"))
                .rows.value(0)
                .value(0)
                .toString();
        fieldLayout(60, sql, {{1, false, "V", {}, {}, "PECA"}, {1, false, "V", {}, {}, "CRACHA"}});
        printer->setIDLayout(60);
    }
};

TEST_P(Classification, WithoutSimultaneousPrintingOnlyPrinterOnePrintsEveryPiece) {
    PtyPrinter one;
    const QString two = port(QStringLiteral("p2.zpl"));
    printer->Config()[0].Porta = one.port();
    printer->Config()[0].Pecas = QStringLiteral("1,2,3");
    printer->Config()[1].Porta = two;
    printer->Config()[1].Pecas = QString();
    // The badge is passed padded with spaces and is still found. Entry two has an empty piece
    // list, so its port file is never created.
    printer->imprimirEtiquetas(QStringLiteral("  00071 "), false, 0, QString(), 1);
    const QString labels = QString::fromUtf8(one.received());
    EXPECT_EQ(labels.count(QStringLiteral("^XZ")), 3) << labels.toStdString();
    for (const char* piece : {"TRASEIRO", "PONTA DE AGULHA", "DIANTEIRO"})
        EXPECT_TRUE(labels.contains(QLatin1String(piece))) << piece;
    EXPECT_TRUE(labels.contains(QStringLiteral("00071A1"))) << labels.toStdString();
    EXPECT_FALSE(QFile::exists(two));
    EXPECT_EQ(imprimiu(), 0);  // a template layout never marks the records
    EXPECT_TRUE(dialogs.entries().isEmpty()) << dialogTexts().join(u'\n').toStdString();
}

TEST_P(Classification, PieceListsNarrowTheRowsAndOnlyWholeNumbersAreUsed) {
    struct Case {
        QString pecas;
        QStringList pieces;
    };
    // A list of whole numbers picks pieces ("3" keeps only DIANTEIRO). Anything else, even with a
    // valid number in front, prints no label at all.
    const QList<Case> cases = {
        {"3", {"DIANTEIRO"}}, {"1, 2", {"TRASEIRO", "PONTA DE AGULHA"}},
        {"1) OR (1=1", {}},   {"1,", {}},
        {"2;DELETE", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pecas.toStdString());
        PtyPrinter one;
        printer->Config()[0] = {0, one.port(), c.pecas, false, false, false};
        // Entry two is cleared, so every label counted comes from entry one.
        printer->Config()[1] = {};
        printer->imprimirEtiquetas(QStringLiteral("00071"), false, 0, QString(), 2);
        const QString labels = QString::fromUtf8(one.received());
        EXPECT_EQ(labels.count(QStringLiteral("^XZ")), c.pieces.size()) << labels.toStdString();
        for (const QString& piece : c.pieces)
            EXPECT_TRUE(labels.contains(piece)) << piece.toStdString();
    }
}

TEST_P(Classification, OnlyTheFirstEntryRegistersTheFieldLayoutPrint) {
    fieldClassification();
    const QString two = port(QStringLiteral("p2.txt"));
    // Entry one has no port, so the first print reaches only entry two. IMPRIMIU stays 0 because
    // that entry is not the first.
    printer->Config()[0] = {0, QString(), QStringLiteral("1"), false, false, false};
    printer->Config()[1] = {0, two, QStringLiteral("3"), false, false, false};
    printer->imprimirEtiquetas(QStringLiteral("00071"), false, 0, QString(), 1);
    EXPECT_EQ(read(two), QByteArray("DIANTEIRO00071\r\n"));
    EXPECT_EQ(imprimiu(), 0);

    const QString one = port(QStringLiteral("p1.txt"));
    printer->Config()[0].Porta = one;
    // Passing entry one's port restricts the print to that entry. The padded badge is trimmed, and
    // this print by the first entry sets IMPRIMIU to 1.
    printer->imprimirEtiquetas(QStringLiteral(" 00071 "), false, 0, one, 1);  // only that port
    EXPECT_EQ(read(one), QByteArray("TRASEIRO00071\r\n"));
    EXPECT_EQ(imprimiu(), 1);
    EXPECT_TRUE(dialogs.entries().isEmpty()) << dialogTexts().join(u'\n').toStdString();
}

TEST_P(Classification, SecondCopyIsMarkedOnRecordsAlreadyPrinted) {
    TEtiqueta e;
    e.cracha = QStringLiteral("0007");  // the first four characters decide
    e.dataAbate = QDateTime(plant->day(), QTime(15, 30));
    e.codigoEmpresa = 1;
    e.seta2ViaImpressa = true;
    // Not printed yet: the second-copy request marks it printed.
    printer->registrarImpressao(e);
    EXPECT_EQ(imprimiu(), 1);
    // The record is now already printed, so this second request stores a second copy and the
    // requesting user instead.
    printer->registrarImpressao(e);
    const db::ResultSet rs =
        temp.db->execute(QStringLiteral("SELECT SEGUNDA_VIA, USUARIO_SEGUNDA_VIA FROM "
                                        "KORVA_PEC.REGISTRO_ABATE WHERE CRACHA = '00071'"));
    EXPECT_EQ(rs.rows.value(0).value(0).toInt(), 1);
    EXPECT_FALSE(rs.rows.value(0).value(1).toString().isEmpty());
}

INSTANTIATE_TEST_SUITE_P(Backends, Classification, TEST_BACKENDS);

}  // namespace
