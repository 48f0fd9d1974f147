#include <QDir>
#include <QProcess>

#include "cups_daemon.h"
#include "label_fixture.h"
#include "labels/impressao_etiqueta_zpl.h"
#include "labels/imprime_etq_class.h"
#include "platform/devices/printer_code_page.h"
#include "platform/devices/printer_jobs.h"
#include "platform/devices/printer_spooler.h"
#include "platform/errors.h"

namespace {

QString portError(const QString& port) {
    return QStringLiteral("Problemas ao abrir conexão com a porta ") + port +
           QStringLiteral(" da impressora !");
}

TEST(PrinterPorts, FailuresNameThePort) {
    const QString bad = QStringLiteral("/nonexistent/folder/LPT1");
    try {
        EnviarTextoImpressora(QStringLiteral("^XA^XZ"), bad);
        ADD_FAILURE() << "no error";
    } catch (const Error& e) {
        EXPECT_EQ(e.message(), portError(bad));
    }
    QTemporaryDir dir;
    const QString work = dir.filePath(QStringLiteral("etiqueta_ISENTO"));
    QFile f(work);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("LINHA\r\n");
    f.close();
    db::Database sessao;  // never opened: sending a work file reads no database
    TImprimeEtqClass printer(sessao);
    try {
        printer.enviarArquivoImpressora(work, bad);
        ADD_FAILURE() << "no error";
    } catch (const Error& e) {
        EXPECT_EQ(e.message(), portError(bad));
    }
}

// A port that names a folder keeps every label: each job its own numbered file, counted as
// delivered; a file port holds only the last one.
TEST(PrinterPorts, AFolderKeepsEveryJob) {
    QTemporaryDir dir;
    const QString folder = dir.filePath(QStringLiteral("labels"));
    ASSERT_TRUE(QDir().mkpath(folder));
    // A file left by hand beside the jobs is neither replaced nor renumbered.
    QFile other(QDir(folder).filePath(QStringLiteral("label-000007.prn")));
    ASSERT_TRUE(other.open(QIODevice::WriteOnly));
    other.write("old");
    other.close();
    const quint64 before = devices::PrinterJobs::delivered();
    EnviarTextoImpressora(QStringLiteral("^XA^FDone^XZ"), folder);
    EnviarTextoImpressora(QStringLiteral("^XA^FDtwo^XZ"), folder);
    EXPECT_EQ(devices::PrinterJobs::delivered() - before, 2u);
    EXPECT_EQ(QDir(folder).entryList(QDir::Files),
              (QStringList{QStringLiteral("label-000007.prn"), QStringLiteral("label-000008.prn"),
                           QStringLiteral("label-000009.prn")}));
    QFile second(QDir(folder).filePath(QStringLiteral("label-000009.prn")));
    ASSERT_TRUE(second.open(QIODevice::ReadOnly));
    EXPECT_EQ(second.readAll(), QByteArray("^XA^FDtwo^XZ\r\n"));

    // A failed write is not a delivered job.
    EXPECT_THROW(EnviarTextoImpressora(QStringLiteral("^XA^XZ"), QStringLiteral("/dev/null/x")),
                 Error);
    EXPECT_EQ(devices::PrinterJobs::delivered() - before, 2u);
}

TEST(PrinterPorts, DeviceNamesAndCaseRules) {
    QTemporaryDir dir;
    const QString old = QDir::currentPath();
    QDir::setCurrent(dir.path());
    // "tsprn" in lower case is a file name; the text goes out as UTF-8 with CR LF.
    EnviarTextoImpressora(QStringLiteral("Peça"), QStringLiteral("tsprn"));
    QFile f(dir.filePath(QStringLiteral("tsprn")));
    EXPECT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), QString::fromUtf8("Peça\r\n").toUtf8());
    QDir::setCurrent(old);

    // Work files go out in the workstation's code page, lines joined.
    const QString work = dir.filePath(QStringLiteral("w"));
    const QString out = dir.filePath(QStringLiteral("out"));
    db::Database sessao;  // never opened: sending a work file reads no database
    TImprimeEtqClass printer(sessao);
    printer.setCodePage(devices::PrinterCodePage(QStringLiteral("CP850")));
    QFile w(work);
    ASSERT_TRUE(w.open(QIODevice::WriteOnly));
    w.write(printer.codePage().encode(QStringLiteral("Açúcar\r\nPeça\r\n")));
    w.close();
    printer.enviarArquivoImpressora(work, out);
    QFile o(out);
    ASSERT_TRUE(o.open(QIODevice::ReadOnly));
    EXPECT_EQ(o.readAll(), QByteArray("A\x87\xA3"
                                      "carPe\x87"
                                      "a\r\n"));
    // A missing or empty work file sends nothing.
    QFile::remove(out);
    printer.enviarArquivoImpressora(dir.filePath(QStringLiteral("missing")), out);
    EXPECT_FALSE(QFile::exists(out));
}

TEST(PrinterCodePage, ConvertsBothWaysAndMarksMissingCharacters) {
    const devices::PrinterCodePage latin1;
    EXPECT_EQ(latin1.name(), QStringLiteral("ISO-8859-1"));
    EXPECT_EQ(latin1.encode(QStringLiteral("Zé€")), QByteArray("Z\xE9?"));
    EXPECT_EQ(latin1.decode(QByteArray("Z\xE9")), QStringLiteral("Zé"));
    EXPECT_TRUE(devices::PrinterCodePage(QStringLiteral("CP1252")).isValid());
    EXPECT_FALSE(devices::PrinterCodePage(QStringLiteral("NO-SUCH-PAGE")).isValid());
}

// Jobs through a private CUPS scheduler whose queues send to loopback printers of the test.
class Spooler : public ::testing::Test {
  protected:
    static void SetUpTestSuite() { s_cups = new CupsDaemon; }
    static void TearDownTestSuite() {
        delete s_cups;
        s_cups = nullptr;
    }
    void SetUp() override {
        if (!s_cups->ok())
            GTEST_SKIP() << "CUPS cannot start here: " << s_cups->reason().toStdString();
    }
    static CupsDaemon* s_cups;
};
CupsDaemon* Spooler::s_cups = nullptr;

TEST_F(Spooler, GenericPortIsOneRawJobOfTheUtf8Bytes) {
    EXPECT_EQ(devices::PrinterSpooler::printers(), (QStringList{"Texto", "Zebra_Generic"}));
    EXPECT_EQ(devices::PrinterSpooler::defaultPrinter(), QStringLiteral("Texto"));
    const QString zpl = QStringLiteral("^XA^CI28^FDCarcaça Ñ 131,5 kg^FS^XZ");
    EnviarTextoImpressora(zpl, QStringLiteral("generic"));
    EXPECT_EQ(s_cups->generic().receive(), zpl.toUtf8());
    EXPECT_FALSE(s_cups->text().connectionWithin(500));
}

TEST_F(Spooler, TextPrinterAndUnmatchedNamesUseTheDefaultQueue) {
    EnviarTextoImpressora(QStringLiteral("linha"), QStringLiteral("TSPRN"));
    EXPECT_EQ(s_cups->text().receive(), QByteArray("linha\r\n"));
    ImprimirRawSpooler(QStringLiteral("Nenhuma"), QStringLiteral("RAW"));
    EXPECT_EQ(s_cups->text().receive(), QByteArray("RAW"));

    QTemporaryDir dir;
    const QString work = dir.filePath(QStringLiteral("etiqueta_ISENTO"));
    QFile f(work);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("A\xE9\r\nB\r\n");
    f.close();
    db::Database sessao;
    TImprimeEtqClass(sessao).enviarArquivoImpressora(work, QStringLiteral("PRN"));
    EXPECT_EQ(s_cups->text().receive(), QString::fromUtf8("AéB\r\n").toUtf8());
}

}  // namespace

namespace {

// The technician's command prints the seeded slaughter label of a weighed half to a file and
// to the spooler's "Generic" queue.
TEST_F(Spooler, SlaughterCommandPrintsToAFileAndToTheGenericQueue) {
    const QString program = QStringLiteral(PESAGEM_PROGRAM);
    if (!QFile::exists(program))
        GTEST_SKIP() << "pesagem is not built at " << program.toStdString();
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("plant.db"));
    qint64 carcass = 0;
    {
        db::Database database(QStringLiteral("cli_seed"));
        database.setParams({QStringLiteral("DATABASE NAME=") + file});
        database.openCreating();
        plantdb::Fixture plant(database);
        plant.labelLayouts(dir.filePath(QStringLiteral("unused.zpl")));
        plantdb::AnimalSpec want;
        want.weightA = 120.5;
        carcass = plant.animal(plant.lot(), want).carcass;
    }
    auto run = [&](const QString& port) {
        QProcess p;
        p.start(program,
                {QStringLiteral("label"), QStringLiteral("slaughter"), QStringLiteral("--db"), file,
                 QStringLiteral("--carcass"), QString::number(carcass), QStringLiteral("--half"),
                 QStringLiteral("1"), QStringLiteral("--port"), port});
        EXPECT_TRUE(p.waitForFinished(30000));
        EXPECT_EQ(p.exitCode(), 0) << p.readAllStandardError().toStdString();
    };
    const QString label = dir.filePath(QStringLiteral("abate.zpl"));
    run(label);
    QFile f(label);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QByteArray written = f.readAll();
    EXPECT_TRUE(written.startsWith("^XA")) << written.toStdString();
    EXPECT_TRUE(written.contains("Banda A")) << written.toStdString();

    run(QStringLiteral("GENERIC"));
    // The raw job is the same text without the line break a port gets.
    EXPECT_EQ(s_cups->generic().receive() + "\r\n", written);
}

}  // namespace
