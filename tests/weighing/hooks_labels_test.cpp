/*
 * Tests how the weighing station's label dispatcher chooses a labelling mode from the company's
 * parameters and prints through the station's printer ports. The fixture builds the printer class
 * on the test database. It also prepares a query over company 1's parameters joined with the
 * classification layout's active flag. etiquetas() reopens that query and hands it to a new
 * dispatcher through callbacks, together with the two station ports, the station name and the
 * plant day, so each dispatcher sees parameters set since. Tests check the chosen mode, the label
 * request, the files written to the port paths, the printer's piece lists and the dialogs shown.
 */
#include <optional>

#include "hooks_fixture.h"
#include "labels/imprime_etq_class.h"
#include "platform/db/query.h"
#include "weighing/etiquetas_pesagem.h"

namespace {

// The company's parameters as the window reads them, station printer files, and the dispatch.
class LabelHooks : public HooksTest {
  protected:
    void SetUp() override {
        HooksTest::SetUp();
        // Stops when the base SetUp skipped or failed, since there is then no database to build
        // on.
        if (IsSkipped() || HasFatalFailure()) return;
        // Slaughter-label layouts print to the abate.zpl file in the output folder, which the
        // single-label test reads back.
        plant->labelLayouts(port(QStringLiteral("abate.zpl")));
        printer.emplace(*temp.db);
        parametros.setDatabase(*temp.db);
        // NVL turns a missing layout into LAYOUT_ATIVO 0, so an inactive layout and an absent
        // layout read alike.
        parametros.setSql(QStringLiteral(
            "SELECT P.*, NVL(L.ATIVO, 0) LAYOUT_ATIVO FROM KORVA_PEC.PARAMETROS P LEFT JOIN "
            "KORVA_VEN.LAYOUT_EXP L ON L.ID_LAYOUT_EXP = P.LAYOUT_ETIQUETA_CLASSIFICACAO WHERE "
            "P.CODIGO_EMPRESA = 1"));
    }
    TEtiquetasPesagem etiquetas() {
        // Closed and opened again so parameters changed since the last call are read. The
        // callbacks capture this, so the ports they return are the members' values at each call,
        // which lets a test clear a port after construction.
        parametros.close();
        parametros.open();
        return TEtiquetasPesagem(
            *printer,
            {[this] { return &parametros; }, [this] { return porta1; }, [this] { return porta2; },
             [] { return QStringLiteral("PC01"); }, [this] { return plant->day(); }});
    }
    // Sets the parameter combination that the mode table maps to simultaneous labels.
    // MODO_CLASSIFICACAO_FINAL stays as the plant fixture left it.
    void simultaneous() {
        plant->setParameter(QStringLiteral("ETQ_ABATE_SEM_RASTREABILIDADE"), 0);
        plant->setParameter(QStringLiteral("LOCAL_IMP_ETQ_RASTREABILIDADE"), 1);
        plant->setParameter(QStringLiteral("UTILIZA_ETIQUETAS_SIMULTANEAS"), 1);
    }

    db::Query parametros;
    // An optional because the printer needs the database, which exists only after the base SetUp.
    std::optional<TImprimeEtqClass> printer;
    // Initialised when the fixture is constructed; out is a base-class member, so it already
    // exists by then.
    QString porta1 = port(QStringLiteral("p1.zpl"));
    QString porta2 = port(QStringLiteral("p2.zpl"));
};

INSTANTIATE_TEST_SUITE_P(Backends, LabelHooks, TEST_BACKENDS);

TEST_P(LabelHooks, ModeFollowsTheCompanyParameters) {
    struct Case {
        int semRastreabilidade, localImp, modoFinal, simultaneas;
        bool individual, simultaneasEsperado;
    };
    // Each row sets the four parameters and expects both predicates. Row {1,1,0,1} shows that
    // simultaneous labels turn off the single label even with semRastreabilidade at 1. The last
    // row shows that simultaneous labels also need the traceability print location set to 1.
    const Case cases[] = {
        {1, 0, 1, 0, true, false},   // single label whatever the final classification
        {0, 1, 0, 0, true, false},   // traceability label printed here
        {0, 1, 1, 0, false, false},  // final classification elsewhere: nothing
        {0, 1, 0, 1, false, true},   // classification labels on both printers
        {1, 1, 0, 1, false, true},   // simultaneous labels win over the single label
        {0, 0, 0, 1, false, false},
    };
    for (const Case& c : cases) {
        // The trace prints the four values run together, for example "0101", to tell failing rows
        // apart.
        SCOPED_TRACE(testing::Message()
                     << c.semRastreabilidade << c.localImp << c.modoFinal << c.simultaneas);
        plant->setParameter(QStringLiteral("ETQ_ABATE_SEM_RASTREABILIDADE"), c.semRastreabilidade);
        plant->setParameter(QStringLiteral("LOCAL_IMP_ETQ_RASTREABILIDADE"), c.localImp);
        plant->setParameter(QStringLiteral("MODO_CLASSIFICACAO_FINAL"), c.modoFinal);
        plant->setParameter(QStringLiteral("UTILIZA_ETIQUETAS_SIMULTANEAS"), c.simultaneas);
        // A fresh dispatcher for each row, over the parameters just reopened.
        const TEtiquetasPesagem e = etiquetas();
        EXPECT_EQ(e.ImprimeEtiquetaIndividual(), c.individual);
        EXPECT_EQ(e.ImprimeEtiquetasSimultaneas(), c.simultaneasEsperado);
    }
}

TEST_P(LabelHooks, SingleModePrintsTheHalfsSlaughterLabelToTheCompanyPort) {
    const auto animal = plant->animal(plant->lot(), plantdb::AnimalSpec().weighA(120).weighB(131));
    TEtiquetasPesagem e = etiquetas();
    // Half "B" maps to banda 2.
    const TEtiqueta req = e.EtiquetaIndividual(animal.carcass, QStringLiteral("B"));
    EXPECT_EQ(req.banda, 2);
    EXPECT_EQ(req.numeroCaixa, QStringLiteral("ISENTO"));
    EXPECT_EQ(req.qtdEtiquetas, 1);
    EXPECT_TRUE(req.imprimeTesteira);
    EXPECT_EQ(req.idLayoutImpressao, plantdb::ref::kLayoutAbateZpl);

    // The printed file must hold the ZPL label start ^XA and the half's weight of 131, while
    // station port 1 receives nothing.
    e.ImprimirEtiquetasPesagem(animal.carcass, QStringLiteral("00011"), QStringLiteral("B"));
    const QByteArray zpl = read(port(QStringLiteral("abate.zpl")));
    EXPECT_TRUE(zpl.contains("^XA")) << zpl.toStdString();
    EXPECT_TRUE(zpl.contains("131")) << zpl.toStdString();
    EXPECT_FALSE(QFile::exists(porta1));
    // The joined dialog texts are streamed into the failure message to show any unexpected
    // warning.
    EXPECT_TRUE(dialogs.entries().isEmpty()) << dialogTexts().join(u'\n').toStdString();
}

TEST_P(LabelHooks, SimultaneousModeSplitsThePiecesBetweenThePrinters) {
    simultaneous();
    plant->setParameter(QStringLiteral("IMPRIMIR_P1_PONTA_AGULHA"), 0);  // P1 hindquarter, P2 fore
    plantdb::AnimalSpec want;
    want.badge = QStringLiteral("00071");
    plant->animal(plant->lot(), want.weighA(120));
    TEtiquetasPesagem e = etiquetas();
    e.ImprimirEtiquetasPesagem(qint64(1), QStringLiteral("00071"), QStringLiteral("A"));

    // Printer 1 gets pieces "1" and printer 2 gets "3"; the port files below confirm which cut
    // each one printed.
    EXPECT_EQ(printer->Config()[0].Pecas, QStringLiteral("1"));
    EXPECT_EQ(printer->Config()[1].Pecas, QStringLiteral("3"));
    EXPECT_TRUE(printer->ImpressaoSimultanea());
    EXPECT_EQ(printer->IDLayout(), plantdb::ref::kLayoutClassificacao);
    const QString um = QString::fromUtf8(read(porta1));
    const QString dois = QString::fromUtf8(read(porta2));
    EXPECT_TRUE(um.contains(QStringLiteral("TRASEIRO"))) << um.toStdString();
    EXPECT_FALSE(um.contains(QStringLiteral("DIANTEIRO"))) << um.toStdString();
    EXPECT_TRUE(dois.contains(QStringLiteral("DIANTEIRO"))) << dois.toStdString();
    // In simultaneous mode nothing is written to the slaughter-label file.
    EXPECT_FALSE(QFile::exists(port(QStringLiteral("abate.zpl"))));
    EXPECT_TRUE(dialogs.entries().isEmpty()) << dialogTexts().join(u'\n').toStdString();

    // A half without a badge prints nothing and says nothing.
    QFile::remove(porta1);
    e.ImprimirEtiquetasPesagem(qint64(1), QString(), QStringLiteral("B"));
    EXPECT_FALSE(QFile::exists(porta1));
    EXPECT_TRUE(dialogs.entries().isEmpty());
}

TEST_P(LabelHooks, MissingSettingsWarnAtEveryPrintAndLeaveThePieceListsAlone) {
    simultaneous();
    struct Case {
        const char* name;
        // Each setup breaks one setting that simultaneous printing needs.
        std::function<void()> setup;
        QString warning;
    };
    const Case cases[] = {
        {"printer 1", [this] { porta1.clear(); },
         QStringLiteral("Atenção! Porta Impressora#1 não informada nos parâmetros da Estação de "
                        "Trabalho PC01")},
        {"printer 2", [this] { porta2.clear(); },
         QStringLiteral("Atenção! Porta Impressora#2 não informada nos parâmetros da Estação de "
                        "Trabalho PC01")},
        {"no layout",
         [this] {
             plant->setParameter(QStringLiteral("LAYOUT_ETIQUETA_CLASSIFICACAO"), QVariant());
         },
         QStringLiteral("É necessário informar o layout de etiqueta na aba \"Classificação "
                        "Final\" no programa \"Parâmetros Compra de Gado\" !")},
        {"inactive layout",
         [this] {
             exec(QStringLiteral(
                 "UPDATE KORVA_VEN.LAYOUT_EXP SET ATIVO = 0 WHERE ID_LAYOUT_EXP = 2"));
         },
         QStringLiteral("O Layout (2) parametrizado na aba \"Classificação Final\" no programa "
                        "\"Parâmetros Compra de Gado\", está \"Inativo\" ")},
    };
    // Each case first restores both ports, the layout parameter and the layout's active flag, so
    // only its own setup leaves something missing.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        porta1 = port(QStringLiteral("p1.zpl"));
        porta2 = port(QStringLiteral("p2.zpl"));
        plant->setParameter(QStringLiteral("LAYOUT_ETIQUETA_CLASSIFICACAO"),
                            plantdb::ref::kLayoutClassificacao);
        exec(QStringLiteral("UPDATE KORVA_VEN.LAYOUT_EXP SET ATIVO = 1 WHERE ID_LAYOUT_EXP = 2"));
        c.setup();
        // A marker value: if it is still "9" afterwards, configuration stopped before rewriting
        // the piece lists.
        printer->Config()[0].Pecas = QStringLiteral("9");
        dialogs.clear();
        TEtiquetasPesagem e = etiquetas();
        // Called twice on one dispatcher to show that the warning repeats at every call, which
        // gives two dialogs.
        e.ConfigurarEtiquetasSimultaneas();
        e.ConfigurarEtiquetasSimultaneas();
        // ASSERT so that the indexing below stays in range.
        ASSERT_EQ(dialogs.entries().size(), 2);
        EXPECT_EQ(dialogs.entries()[0].kind, ui::Dialogs::Kind::Warning);
        EXPECT_EQ(dialogs.entries()[0].text, c.warning);
        EXPECT_EQ(printer->Config()[0].Pecas, QStringLiteral("9"));
        EXPECT_EQ(printer->Config()[0].Porta, porta1);
    }
}

}  // namespace
