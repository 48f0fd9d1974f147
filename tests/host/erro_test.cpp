/*
 * Tests the error window TF_Erro against a plant database. It checks that a technical message
 * becomes the operator's text from ERRO_MENSAGEM or a Portuguese fallback, with the technical text
 * behind Detalhes and in the copy. It also checks that a locked database still shows a message,
 * that the station's own error boxes use the same look, and that an accounting failure opens the
 * inconsistency window, prints a PDF and clears the rows. Translate and the dialogs block in a
 * modal loop, so each test first arms whenModal, whose timer runs inside that loop to read and
 * close the window. SetUp fixes the date format and thousands separator so dates and totals can be
 * compared as text.
 */
#include "plugin/erro.h"

#include <QApplication>
#include <QClipboard>
#include <QPlainTextEdit>
#include <QProcess>
#include <QRegularExpression>
#include <QTableView>
#include <QTimer>
#include <QToolButton>

#include "host_fixture.h"
#include "platform/db/database_errors.h"
#include "platform/db/query.h"
#include "platform/errors.h"
#include "platform/format_settings.h"
#include "platform/ui/data_set_model.h"
#include "platform/ui/dialogs.h"
#include "search/processar_contabilizacao_inconsistencia.h"

namespace {
// Calls f with the modal window each time one is up, until f returns true.
void whenModal(std::function<bool(QWidget*)> f) {
    // The timer fires every 20 ms and has no parent. It is removed only by deleteLater once f
    // returns true, so a callback that keeps returning false keeps polling for the rest of the
    // process.
    auto* timer = new QTimer;
    QObject::connect(timer, &QTimer::timeout, [timer, f] {
        // f runs only while some modal widget exists, so it sees a window after that window's exec
        // has started.
        if (QWidget* w = QApplication::activeModalWidget(); w && f(w)) timer->deleteLater();
    });
    timer->start(20);
}

class ErroTest : public PlantTest {
  protected:
    void SetUp() override {
        PlantTest::SetUp();
        // These settings fix how dates are written in the report's period and how the footer total
        // is written, as in "Total:1,234".
        FormatSettings::setShortDateFormat(QStringLiteral("dd/MM/yyyy"));
        FormatSettings::setThousandSeparator(u',');
    }
    // The rows get CHAVE 1..rows and DOC1, DOC2, …, and only row 1 carries longText.
    void pending(int rows, const QString& longText) {
        for (int i = 1; i <= rows; ++i)
            database->execute(
                QStringLiteral(
                    "INSERT INTO KORVA_FIS.INCONSISTENCIA_CONTABIL_PEND (CODIGO_EMPRESA, "
                    "DATA, CHAVE, ESPECIE, DOCUMENTO, DESCRICAO_ERRO) VALUES (1, SYSDATE, "
                    ":c, 'NF', :d, :t)"),
                {{QStringLiteral("C"), i},
                 {QStringLiteral("D"), QStringLiteral("DOC%1").arg(i)},
                 {QStringLiteral("T"), i == 1 ? longText : QStringLiteral("Conta inexistente")}});
    }
    TF_Erro erro;
};
}  // namespace

TEST_F(ErroTest, ShowsTheDatabaseTextAndCopiesBothMessages) {
    database->execute(
        QStringLiteral("INSERT INTO KORVA.ERRO_MENSAGEM (ID_ERRO_MENSAGEM, PADRAO, "
                       "MENSAGEM, PRIORIDADE) VALUES (900, 'ORA-00001', :m, 0)"),
        {{QStringLiteral("M"), QStringLiteral("Registro duplicado.\r\nVerifique o lote.")}});
    const QString technical =
        QStringLiteral("ORA-00001: unique constraint (KORVA_PEC.PK) violated");
    // Two rounds through one TF_Erro check that the second error shows the same text and that the
    // clipboard is replaced, not appended to.
    for (int round = 0; round < 2; ++round) {  // the same window serves every error
        QString shown;
        whenModal([&](QWidget* w) {
            if (w != &erro) return false;
            shown = erro.Memo1->toPlainText();
            // The copy is made before the close button because the clipboard is read only after
            // Translate returns.
            erro.Copiarinformaestcnicas1Click();
            erro.SpeedButton1->click();
            return true;
        });
        erro.Translate(nullptr, Error(technical));
        // The stored message's CRLF appears in the memo as a single line feed, while the clipboard
        // keeps CRLF and puts each message under its own header.
        EXPECT_EQ(shown, QStringLiteral("Registro duplicado.\nVerifique o lote."));
        EXPECT_EQ(
            QApplication::clipboard()->text(),
            QStringLiteral("****** Mensagem Exibida ******\r\nRegistro duplicado.\r\nVerifique o "
                           "lote.\r\n\r\n****** Mensagem Técnica ******\r\n") +
                technical + QStringLiteral("\r\n"));
    }
    EXPECT_EQ(erro.sMensagemTecnica, technical);
}

// The database that gives the operator's text is held by another program: the message itself
// is shown, not lost in a second error.
TEST_F(ErroTest, ALockedDatabaseStillShowsTheMessage) {
    // A second connection under another name opens the same file. BEGIN EXCLUSIVE holds its lock
    // until the ROLLBACK below, so the window's lookup of the operator's text runs while the file
    // is locked.
    db::Database outro(QStringLiteral("OUTRO_PROGRAMA"));
    outro.setParams({QStringLiteral("DATABASE NAME=") + path});
    outro.open();
    outro.backend().execNative(QStringLiteral("BEGIN EXCLUSIVE"), {});
    const QString technical = DatabaseLockedError::mensagem(path);
    QString shown;
    whenModal([&](QWidget* w) {
        if (w != &erro) return false;
        shown = erro.Memo1->toPlainText();
        erro.SpeedButton1->click();
        return true;
    });
    EXPECT_NO_THROW(erro.Translate(nullptr, DatabaseLockedError(technical)));
    // The lock is released only after Translate has returned, because the callback that closes the
    // window runs inside Translate.
    outro.backend().execNative(QStringLiteral("ROLLBACK"), {});
    // A plant file in WAL mode still lets the error window read the plant's own wording while
    // another program writes; either way the operator sees a message, not a second error.
    EXPECT_TRUE(shown == technical ||
                shown.startsWith(QStringLiteral("O banco de dados está ocupado")))
        << shown.toStdString();
}

// The operator reads Portuguese: a failure the database has no text for is shown in the
// operator's words, the technical message behind "Detalhes", in the copy and in the log.
TEST_F(ErroTest, TechnicalMessagesReachTheOperatorInPortugueseWithTheirDetailBehindDetalhes) {
    struct Row {
        const char* name;
        std::function<void()> raise;
        QString technical;
        QString shownStart;
    };
    // The three rows are a lost connection, a database client's English text and a plant routine's
    // ORA-20001 text. For the last one the window should show only the text after the prefix.
    const QString down =
        QStringLiteral("The database cannot be reached; reconnecting (next try in 1783 ms)");
    const QString sql = QStringLiteral("no such column: CAMPO_X");
    const QList<Row> rows = {
        {"connection lost", [&] { throw ConnectionError(down); }, down,
         QStringLiteral("O banco de dados não está acessível")},
        {"a database client's English", [&] { throw DatabaseError(sql); }, sql,
         QStringLiteral("O banco de dados recusou a operação")},
        {"a plant routine's own text",
         [&] { throw DatabaseError(QStringLiteral("ORA-20001: Lote fechado para pesagem")); },
         QStringLiteral("ORA-20001: Lote fechado para pesagem"),
         QStringLiteral("Lote fechado para pesagem")},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        QString shown;
        QString details;
        bool detailsOffered = false;
        whenModal([&](QWidget* w) {
            if (w != &erro) return false;
            shown = erro.Memo1->toPlainText();
            // Details must be both visible and enabled before the test clicks it.
            detailsOffered = erro.BtnDetalhes->isVisible() && erro.BtnDetalhes->isEnabled();
            // Screenshots are written only when PESAGEM_PICTURES names a directory, once before
            // Details and once after.
            const QString pictures = qEnvironmentVariable("PESAGEM_PICTURES");
            if (!pictures.isEmpty())
                erro.grab().save(pictures + QStringLiteral("/error-window.png"));
            erro.BtnDetalhes->click();
            if (!pictures.isEmpty())
                erro.grab().save(pictures + QStringLiteral("/error-window-details.png"));
            // After Details the memo should start with the shown text and also contain the
            // technical message.
            details = erro.Memo1->toPlainText();
            erro.SpeedButton1->click();
            return true;
        });
        try {
            r.raise();
        } catch (const std::exception& e) {
            erro.Translate(nullptr, e);
        }
        EXPECT_TRUE(shown.startsWith(r.shownStart)) << shown.toStdString();
        EXPECT_FALSE(shown.contains(r.technical)) << shown.toStdString();
        EXPECT_TRUE(detailsOffered);
        EXPECT_TRUE(details.startsWith(shown) && details.contains(r.technical))
            << details.toStdString();
        EXPECT_EQ(erro.sMensagemTecnica, r.technical);
        EXPECT_EQ(erro.textoInformacoesTecnicas().section(QStringLiteral("\r\n"), 1, 1),
                  shown.section(u'\n', 0, 0));
    }
}

// The station's own errors (its message boxes of kind error) are shown in the error window, so
// the operator meets one look for every error; questions and notices stay message boxes.
TEST_F(ErroTest, TheStationsOwnErrorsLookLikeTheErrorWindow) {
    // The guard's destructor removes the presenter even when an assertion ends the test early, so
    // later tests get plain message boxes.
    ui::QtDialogs::setErrorPresenter(&TF_Erro::mostrarErroDaEstacao);
    struct Presenter {
        ~Presenter() { ui::QtDialogs::setErrorPresenter(nullptr); }
    } restore;
    struct Row {
        const char* name;
        std::function<void()> show;
        bool errorWindow;
        QString shown;  // the error window's text
    };
    const QString gravar = QStringLiteral("Atenção! Problemas ao registrar peso desta carcaça!");
    const QList<Row> rows = {
        {"the recording's failure, its line break a carriage return",
         [&] {
             // The two parts are split by a bare carriage return, and the window is expected to
             // show a line feed there.
             ui::Dialogs::error(QStringLiteral("Erro"),
                                gravar + QStringLiteral("\rBanco de dados bloqueado."));
         },
         true, gravar + QStringLiteral("\nBanco de dados bloqueado.")},
        {"an error with its detail under it",
         [&] {
             // A detailed error should appear as the message, a blank line and then the detail.
             ui::Dialogs::instance().showDetailed(
                 ui::Dialogs::Kind::Error, QStringLiteral("Erro"),
                 QStringLiteral("Etiqueta não impressa."),
                 QStringLiteral("Lote 2, sequência 30, banda A: 124,5 kg"));
         },
         true, QStringLiteral("Etiqueta não impressa.\n\nLote 2, sequência 30, banda A: 124,5 kg")},
        {"a question stays a message box",
         [&] { ui::Dialogs::confirm(QStringLiteral("Confirmação"), QStringLiteral("Estornar?")); },
         false, QString()},
        {"a notice stays a message box",
         [&] { ui::Dialogs::warning(QStringLiteral("Aviso"), QStringLiteral("Data/hora.")); },
         false, QString()},
    };
    bool first = true;
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        const TF_Erro* shownIn = nullptr;
        bool sameLook = false;
        // It starts true so that the EXPECT_FALSE below passes only once the window has really
        // reported a disabled button.
        bool detailsOffered = true;
        QString shown;
        whenModal([&](QWidget* w) {
            if (auto* janela = qobject_cast<TF_Erro*>(w)) {
                shownIn = janela;
                shown = janela->Memo1->toPlainText();
                detailsOffered = janela->BtnDetalhes->isEnabled();
                // The look is compared with the fixture's own TF_Erro: size, window flags, the
                // memo's style sheet and the close button's text.
                sameLook = janela->size() == erro.size() &&
                           janela->windowFlags() == erro.windowFlags() &&
                           janela->Memo1->styleSheet() == erro.Memo1->styleSheet() &&
                           janela->SpeedButton1->text() == erro.SpeedButton1->text();
                if (const QString dir = qEnvironmentVariable("PESAGEM_PICTURES");
                    !dir.isEmpty() && first)
                    janela->grab().save(dir + QStringLiteral("/station-error.png"));
                first = false;
                janela->SpeedButton1->click();
            } else {
                // A question or notice box is closed so that its call returns. Returning true
                // stops the polling in both branches.
                w->close();
            }
            return true;
        });
        r.show();
        EXPECT_EQ(shownIn != nullptr, r.errorWindow);
        if (!r.errorWindow) continue;
        // The test expects a window other than the shared erro, because the shared one may already
        // be showing.
        EXPECT_NE(shownIn, &erro);  // a window of its own: the shared one may be showing
        EXPECT_TRUE(sameLook);
        EXPECT_EQ(shown, r.shown);
        EXPECT_FALSE(detailsOffered);  // already the operator's words: nothing behind them
    }
}

TEST_F(ErroTest, AccountingFailureListsPrintsAndClearsTheInconsistencies) {
    // The text is 260 x's plus " FIMDATEXTO", 271 characters in all. The grid cell must hold 250,
    // while the PDF must still show FIMDATEXTO.
    const QString longText = QString(260, u'x') + QStringLiteral(" FIMDATEXTO");
    pending(2, longText);
    database->execute(QStringLiteral("BEGIN KORVA.PKG_KORVA.SET_EMPRESA(1); END;"));
    const QString pdf = dir.filePath(QStringLiteral("relatorio.pdf"));
    // PESAGEM_REPORT_PDF sends the report to this file. It is unset once Translate returns.
    qputenv("PESAGEM_REPORT_PDF", QFile::encodeName(pdf));
    QStringList seen;
    int rows = -1;
    QString gridText;
    whenModal([&](QWidget* w) {
        seen << w->objectName();
        auto* janela = qobject_cast<TF_ProcessarContabilizacaoInconsistencia*>(w);
        // Any other modal is closed and polling goes on, and seen must then hold only the
        // inconsistency window's name.
        if (!janela) {
            w->close();
            return false;
        }
        rows = janela->Q_Inconsistencia->recordCount();
        gridText = janela->DS_Inconsistencia->displayText(0, 5);
        janela->B_Imprime->click();
        janela->B_Sair->click();
        return true;
    });
    // This ORA-20100 error mentioning CTB_ONLINE is the accounting failure the test drives.
    erro.Translate(nullptr, Error(QStringLiteral("ORA-20100: falha CTB_ONLINE na contabilização")));
    qunsetenv("PESAGEM_REPORT_PDF");
    EXPECT_EQ(seen, QStringList{QStringLiteral("F_ProcessarContabilizacaoInconsistencia")});
    EXPECT_EQ(rows, 2);
    EXPECT_EQ(gridText.size(), 250);
    // Once the window is closed, INCONSISTENCIA_CONTABILIZACAO must be empty.
    EXPECT_EQ(scalar(QStringLiteral("SELECT COUNT(*) FROM KORVA_FIS.INCONSISTENCIA_CONTABILIZACAO"))
                  .toInt(),
              0);

    QProcess text;
    // pdftotext -layout keeps the columns apart with spaces, which the regular expressions below
    // need. The tool must be on PATH and finish within 20 s.
    text.start(QStringLiteral("pdftotext"), {QStringLiteral("-layout"), pdf, QStringLiteral("-")});
    ASSERT_TRUE(text.waitForFinished(20000));
    const QString out = QString::fromUtf8(text.readAllStandardOutput());
    const QString today = QDate::currentDate().toString(QStringLiteral("dd/MM/yyyy"));
    EXPECT_TRUE(out.contains(QStringLiteral("Relação Inconsistências Contabilização")))
        << out.toStdString();
    EXPECT_TRUE(out.contains(QStringLiteral("Período: ") + today + QStringLiteral(" a ") + today))
        << out.toStdString();
    EXPECT_TRUE(out.contains(QStringLiteral("FIMDATEXTO"))) << out.toStdString();
    EXPECT_TRUE(out.contains(QStringLiteral("Pag.: 1")));
    // Titles and values stand apart: "Empresa Data" and "1 15/12/2026" ran together before.
    for (const QString& apart :
         {QStringLiteral("Empresa {2,}Data {2,}Chave {2,}Espécie {2,}Documento {2,}Descrição"),
          QStringLiteral("\\b1 {2,}") + today + QStringLiteral(" {2,}1 {2,}NF {2,}DOC1")})
        EXPECT_TRUE(out.contains(QRegularExpression(apart))) << apart.toStdString() << "\n"
                                                             << out.toStdString();
    // The PDF is rendered to a PNG only when PESAGEM_PICTURES is set, and the result is not
    // checked.
    if (const QString dir = qEnvironmentVariable("PESAGEM_PICTURES"); !dir.isEmpty())
        QProcess::execute(QStringLiteral("pdftoppm"),
                          {QStringLiteral("-png"), QStringLiteral("-r"), QStringLiteral("90"),
                           QStringLiteral("-singlefile"), pdf, dir + QStringLiteral("/report")});
}

// With no pending rows the same accounting error must open no window. The callback always returns
// false, so it would report any modal that did appear.
TEST_F(ErroTest, AccountingFailureWithoutRowsShowsNothing) {
    QStringList seen;
    whenModal([&](QWidget* w) {
        seen << w->objectName();
        w->close();
        return false;
    });
    erro.Translate(nullptr, Error(QStringLiteral("ORA-20100: CTB_ONLINE")));
    QCoreApplication::processEvents();
    EXPECT_TRUE(seen.isEmpty()) << seen.join(u',').toStdString();
}

TEST_F(ErroTest, PrintedCompanyIsAllCompaniesWithoutACurrentOne) {
    TF_ProcessarContabilizacaoInconsistencia janela(*database);
    // With no current company the printed company is "<Todas>". The footer uses the ',' thousands
    // separator from SetUp, so 1234 becomes "Total:1,234".
    EXPECT_EQ(janela.sEmpresaContabil, QStringLiteral("<Todas>"));
    EXPECT_EQ(janela.windowTitle(), QStringLiteral("Inconsistências Contábeis"));
    EXPECT_EQ(TF_ProcessarContabilizacaoInconsistencia::textoRodape(1234),
              QStringLiteral("Total:1,234"));
}
