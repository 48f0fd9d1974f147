// The pesagem command line as a technician meets it: each case runs the program in a folder of
// its own holding a seeded plant.db, and checks the exit status, key words of what it printed,
// and the files in the folder afterwards (nothing made by mistake, nothing left half-made).
#include <gtest/gtest.h>

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QMap>
#include <QTcpServer>
#include <QTemporaryDir>

#include "support/child_process.h"
#include "tools/sim/ecotrace_sim.h"

namespace {

// Path of the built pesagem program, fixed at build time through PESAGEM_EXECUTABLE.
const QString kProgram = QStringLiteral(PESAGEM_EXECUTABLE);
// The base database is seeded for this station, and many expected messages name it; some give it
// in lower case and expect it back in upper case.
const QString kStation = QStringLiteral("CLI-TEST");

// Built from nothing rather than the system environment, so the child sees only these entries and
// `extra`, which overrides them. An empty value in `extra` sets the variable to empty instead of
// removing it.
QProcessEnvironment environment(const QMap<QString, QString>& extra) {
    QProcessEnvironment env;
    env.insert(QStringLiteral("PESAGEM_SETTINGS"), QStringLiteral("/nonexistent/settings.ini"));
    env.insert(QStringLiteral("PESAGEM_ROLE_PASSWORD"), QStringLiteral("cli-test-role"));
    // No print spooler: a CUPS client here reaches nothing.
    env.insert(QStringLiteral("CUPS_SERVER"), QStringLiteral("/nonexistent/cups.sock"));
    for (auto it = extra.begin(); it != extra.end(); ++it) env.insert(it.key(), it.value());
    return env;
}

// The case's folder is the working folder, so relative names such as plant.db, out or labels
// resolve inside it.
ChildRun pesagem(const QStringList& args, const QString& folder,
                 const QMap<QString, QString>& env = {}) {
    return runChild(kProgram, args, environment(env), 60000, folder);
}

// Every file below the folder, as paths relative to it.
QStringList filesIn(const QString& folder) {
    QStringList out;
    const QDir base(folder);
    // Hidden files count but System entries do not. Sorting lets the result match the sorted
    // expected list in check().
    for (QDirIterator it(folder, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
         it.hasNext();)
        out << base.relativeFilePath(it.next());
    out.sort();
    return out;
}

// Fields after `files` have defaults, so a case lists only as far as it needs, in field order.
struct Case {
    const char* name;
    QStringList args;  // {carcass}, {lot}, {busy}, {service} are filled in
    // The exit status expected: 0 on success, 1 when the run failed, 2 when the usage was refused.
    int exitCode;
    QStringList words;  // each must appear in the output
    QStringList files;  // beside plant.db, the files that exist afterwards
    QMap<QString, QString> env = {};
    QStringList setup = {};    // statements run on plant.db first (pesagem db sql)
    QStringList folders = {};  // folders made first
};

class CommandLine : public ::testing::Test {
  protected:
    // Seeds the base, keeps the lowest weighed carcass and the lowest lot, then points every
    // EcoTrace address at s_closed. Each copy of the base therefore starts with the service
    // unreachable.
    static void SetUpTestSuite() {
        s_dir = new QTemporaryDir;
        s_base = s_dir->filePath(QStringLiteral("base.db"));
        const ChildRun init =
            pesagem({QStringLiteral("db"), QStringLiteral("init"), s_base}, s_dir->path());
        ASSERT_EQ(init.exitCode, 0) << init.output.toStdString();
        const ChildRun seed = pesagem(
            {QStringLiteral("db"), QStringLiteral("seed"), s_base, QStringLiteral("--animals"),
             QStringLiteral("20"), QStringLiteral("--station"), kStation},
            s_dir->path());
        ASSERT_EQ(seed.exitCode, 0) << seed.output.toStdString();
        s_carcass =
            one(QStringLiteral("SELECT MIN(ID_CARCACA_PESAGEM) FROM "
                               "KORVA_PEC.CARCACA_PESAGEM WHERE PESO1 > 0"));
        s_lot = one(QStringLiteral("SELECT MIN(ID_LOTE_ABATE) FROM KORVA_PEC.LOTE_ABATE"));
        // A port that nothing listens on: the EcoTrace service is unreachable.
        QTcpServer probe;
        ASSERT_TRUE(probe.listen(QHostAddress::LocalHost));
        s_closed = QStringLiteral("http://127.0.0.1:%1").arg(probe.serverPort());
        probe.close();
        // One db sql run takes both statements and binds :URL for each of them from --param.
        const ChildRun url = pesagem({QStringLiteral("db"), QStringLiteral("sql"), s_base,
                                      QStringLiteral("UPDATE KORVA_MAT.INTEGRACAO_API SET URL = "
                                                     ":URL"),
                                      QStringLiteral("UPDATE KORVA_MAT.INTEGRACAO_RECURSO SET "
                                                     "STORED_PROCEDURE = REPLACE(STORED_PROCEDURE, "
                                                     "'http://127.0.0.1:8089', :URL)"),
                                      QStringLiteral("--param"), QStringLiteral("URL=") + s_closed},
                                     s_dir->path());
        ASSERT_EQ(url.exitCode, 0) << url.output.toStdString();
    }
    static void TearDownTestSuite() {
        delete s_dir;
        s_dir = nullptr;
    }

    // Returns the first value of the first row: the output's first line is the header, the second
    // is the row.
    static QString one(const QString& sql) {
        const ChildRun r =
            pesagem({QStringLiteral("db"), QStringLiteral("sql"), s_base, sql}, s_dir->path());
        return r.output.section(u'\n', 1, 1).trimmed();
    }

    // Runs a case in a fresh folder holding a copy of the seeded database.
    void check(const Case& c) {
        SCOPED_TRACE(c.name);
        QTemporaryDir folder;
        // Setup builds the case's folder in order: copy the database, make the folders, then run
        // each setup statement. A failure at any step ends this case through ASSERT.
        ASSERT_TRUE(QFile::copy(s_base, folder.filePath(QStringLiteral("plant.db"))));
        for (const QString& f : c.folders) ASSERT_TRUE(QDir(folder.path()).mkpath(f));
        for (const QString& sql : c.setup) {
            const ChildRun r = pesagem({QStringLiteral("db"), QStringLiteral("sql"),
                                        QStringLiteral("plant.db"), fill(sql)},
                                       folder.path());
            ASSERT_EQ(r.exitCode, 0) << r.output.toStdString();
        }
        QStringList args;
        for (const QString& a : c.args) args << fill(a);
        const ChildRun r = pesagem(args, folder.path(), c.env);
        // The command line with its output, printed beside every failure of the case.
        const std::string shown = (args.join(u' ') + QStringLiteral("\n") + r.output).toStdString();
        EXPECT_EQ(r.exitCode, c.exitCode) << shown;
        for (const QString& w : c.words)
            EXPECT_TRUE(r.output.contains(w)) << w.toStdString() << "\n" << shown;
        // plant.db is always present, so the expected list is the case's files plus it. Any other
        // file the command made or left half-made fails this comparison.
        QStringList expected = c.files;
        expected << QStringLiteral("plant.db");
        expected.sort();
        EXPECT_EQ(filesIn(folder.path()), expected) << shown;
    }

    // Each placeholder is replaced wherever it appears, and {closed} is handled as well. For
    // example, "--lot {lot}" becomes "--lot " followed by the lowest lot id, and {busy} becomes
    // m_busy's port number.
    QString fill(QString text) const {
        return text.replace(QStringLiteral("{carcass}"), s_carcass)
            .replace(QStringLiteral("{lot}"), s_lot)
            .replace(QStringLiteral("{busy}"), QString::number(m_busy.serverPort()))
            .replace(QStringLiteral("{service}"), m_service.baseUrl())
            .replace(QStringLiteral("{closed}"), s_closed);
    }

    // Runs before each test, so {busy} always names a port that is in use while the case runs.
    void SetUp() override { ASSERT_TRUE(m_busy.listen(QHostAddress::LocalHost)); }

    static QTemporaryDir* s_dir;
    static QString s_base;
    static QString s_carcass;
    static QString s_lot;
    static QString s_closed;  // the address of a service that is not there
    QTcpServer m_busy;        // a port in use
    // Started only by the tests that need a live service, such as
    // TraceReportsWhatTheServiceDidNotTake.
    EcoTraceSim m_service;
};

QTemporaryDir* CommandLine::s_dir = nullptr;
QString CommandLine::s_base;
QString CommandLine::s_carcass;
QString CommandLine::s_lot;
QString CommandLine::s_closed;

// Splits on spaces and drops empty parts, so no argument can contain a space; cases with SQL text
// list their arguments one by one instead.
QStringList split(const char* line) {
    return QString::fromUtf8(line).split(u' ', Qt::SkipEmptyParts);
}

TEST_F(CommandLine, HelpVersionAndUsageErrors) {
    // An empty files list means only plant.db exists afterwards, so the help of db init and db
    // seed is shown to create nothing.
    const QList<Case> cases = {
        {"help", split("--help"), 0, {"usage: pesagem VERB", "station", "trace"}, {}},
        {"version", split("--version"), 0, {"pesagem " PESAGEM_VERSION}, {}},
        {"no verb", {}, 2, {"usage: pesagem VERB"}, {}},
        {"unknown verb", split("weigh"), 2, {"unknown verb weigh"}, {}},
        {"db init --help makes no file", split("db init --help"), 0, {"usage:", "example:"}, {}},
        {"db seed --help makes no file", split("db seed --help"), 0, {"--animals"}, {}},
        {"db sql --help", split("db sql --help"), 0, {"--param"}, {}},
        {"station --help", split("station --help"), 0, {"--screenshot", "example:"}, {}},
        {"demo --help", split("demo --help"), 0, {"--halves", "example:"}, {}},
        {"scale --help", split("scale decode --help"), 0, {"--seed", "example:"}, {}},
        {"label --help", split("label print --help"), 0, {"GENERIC", "example:"}, {}},
        {"trace --help", split("trace weight --help"), 0, {"--sequence", "example:"}, {}},
        {"sim --help", split("sim ecotrace --help"), 0, {"--fail", "example:"}, {}},
        {"unknown option", split("db seed plant.db --bogus 1"), 2, {"unknown option --bogus"}, {}},
        {"unknown option of decode",
         split("scale decode --db plant.db --station CLI-TEST --frame"),
         2,
         {"unknown option --frame"},
         {}},
        {"option without its value",
         split("label print --db plant.db --layout"),
         2,
         {"--layout needs a value"},
         {}},
        {"unknown sub-verb", split("db drop plant.db"), 2, {"unknown db verb drop"}, {}},
    };
    for (const Case& c : cases) check(c);
}

// The man page is the program's own help: the page the package installs is what --man prints,
// it reads without a warning, and every line of --help and of each verb's help is in it.
TEST_F(CommandLine, TheManPageIsTheHelp) {
    // The installed page must match the --man output exactly, compared as text.
    const ChildRun man = pesagem({QStringLiteral("--man")}, s_dir->path());
    ASSERT_EQ(man.exitCode, 0);
    QFile installed(QStringLiteral(PESAGEM_MAN_PAGE));
    ASSERT_TRUE(installed.open(QIODevice::ReadOnly));
    EXPECT_EQ(QString::fromUtf8(installed.readAll()), man.output);

    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // MANWIDTH of 200 keeps man from wrapping help lines, so each one can be found whole. Under -z
    // groff prints nothing of the page itself, so any output from -ww can only be a warning.
    env.insert(QStringLiteral("MANWIDTH"), QStringLiteral("200"));
    env.insert(QStringLiteral("LC_ALL"), QStringLiteral("C.UTF-8"));
    const ChildRun lint = runChild(
        QStringLiteral("groff"),
        {QStringLiteral("-man"), QStringLiteral("-ww"), QStringLiteral("-z"), installed.fileName()},
        env, 60000, s_dir->path());
    EXPECT_EQ(lint.exitCode, 0);
    EXPECT_TRUE(lint.output.trimmed().isEmpty()) << lint.output.toStdString();
    const ChildRun page =
        runChild(QStringLiteral("man"), {QStringLiteral("-l"), installed.fileName()}, env, 60000,
                 s_dir->path());
    ASSERT_EQ(page.exitCode, 0) << page.output.toStdString();

    QStringList helps{QStringLiteral("--help")};
    for (const char* verb : {"db", "demo", "label", "scale", "sim", "station", "trace"})
        helps << QStringLiteral("%1 --help").arg(QLatin1String(verb));
    for (const QString& h : helps) {
        const ChildRun help = pesagem(h.split(u' '), s_dir->path());
        ASSERT_EQ(help.exitCode, 0);
        for (const QString& line : help.output.split(u'\n')) {
            if (line.trimmed().isEmpty()) continue;
            // A section heading of the help ("files:") is the page's heading ("FILES").
            const bool heading = h == u"--help" && !line.startsWith(u' ') && line.endsWith(u':');
            EXPECT_TRUE(page.output.contains(heading ? line.chopped(1).toUpper() : line.trimmed()))
                << h.toStdString() << ": " << line.toStdString();
        }
    }
    // Text the page must hold beyond the help lines.
    for (const char* w : {"trace pending|resend", "PESAGEM_LOG_DIR or log/folder", "pesagem.log",
                          "database/role_password", "db wire"})
        EXPECT_TRUE(page.output.contains(QLatin1String(w))) << w;
}

TEST_F(CommandLine, OnlyDbInitCreatesADatabase) {
    const QList<Case> cases = {
        {"db init", split("db init new.db"), 0, {"created in new.db"}, {"new.db"}},
        {"db init without a role password leaves nothing",
         split("db init new.db"),
         1,
         {"No role password", "nothing was created"},
         {},
         {{"PESAGEM_ROLE_PASSWORD", ""}}},
        {"db init twice", split("db init plant.db"), 1, {"already holds a plant database"}, {}},
        {"db init in a missing folder", split("db init nodir/new.db"), 1, {"no such folder"}, {}},
        {"db seed of a missing file",
         split("db seed nofile.db"),
         1,
         {"nofile.db: no such file"},
         {}},
        {"db sql of a missing file",
         {"db", "sql", "nofile.db", "SELECT 1 FROM DUAL"},
         1,
         {"no such file"},
         {}},
        {"trace check of a missing file",
         split("trace check --db nope.db"),
         1,
         {"no such file"},
         {}},
        {"label of a missing file",
         split("label print --db nope.db --layout 1 --port out"),
         1,
         {"no such file"},
         {}},
        {"decode of a missing file",
         split("scale decode --db nope.db --station X"),
         1,
         {"no such file"},
         {}},
        {"station of a missing file", split("station --db nope.db"), 1, {"no such file"}, {}},
        {"db sql runs",
         {"db", "sql", "plant.db", "SELECT COUNT(*) N FROM KORVA_PEC.LOTE_ABATE"},
         0,
         {"N\n"},
         {}},
        {"db sql keeps Oracle's transaction",
         {"db", "sql", "plant.db", "CREATE TABLE KORVA.TX (A NUMBER(5))",
          "INSERT INTO KORVA.TX (A) VALUES (1)", "SAVEPOINT UM",
          "INSERT INTO KORVA.TX (A) VALUES (2)", "ROLLBACK TO SAVEPOINT UM", "COMMIT WORK",
          "INSERT INTO KORVA.TX (A) VALUES (3)", "ROLLBACK",
          "SELECT COUNT(*) || '/' || SUM(A) N FROM KORVA.TX"},
         0,
         {"N\n1/1\n"},
         {}},
    };
    for (const Case& c : cases) check(c);
}

TEST_F(CommandLine, ValuesAPlantNeverHasAreRefusedWithTheirRange) {
    // Each value outside what a plant can hold ends the run with status 2. The message names the
    // range and, where shown, the value given, such as -7.
    const QList<Case> cases = {
        {"animals",
         split("db seed plant.db --animals 2000000000"),
         2,
         {"--animals must be a whole number from 0 to 100000"},
         {}},
        {"negative sequence",
         split("trace weight --db plant.db --lot {lot} --half 1 --sequence -7 --weight 120"),
         2,
         {"--sequence must be a whole number from 1 to 999999, not -7"},
         {}},
        {"negative weight",
         split("trace weight --db plant.db --lot {lot} --half 1 --sequence 7 --weight -120"),
         2,
         {"--weight must be a weight above 0 and up to 1000 kg, not -120"},
         {}},
        {"half",
         split("trace cancel --db plant.db --lot {lot} --half 3 --sequence 7"),
         2,
         {"--half must be a whole number from 1 to 2"},
         {}},
        {"period",
         split("scale sim --tcp 0 --period -5"),
         2,
         {"--period must be a whole number from 1 to 60000, not -5"},
         {}},
        {"port",
         split("scale sim --tcp 99999"),
         2,
         {"--tcp must be a whole number from 0 to 65535"},
         {}},
        {"halves",
         split("demo --script --halves 0"),
         2,
         {"--halves must be a whole number from 1"},
         {}},
        {"company",
         split("label print --db plant.db --layout 1 --port out --company 0"),
         2,
         {"--company must be a whole number from 1 to 9999"},
         {}},
    };
    for (const Case& c : cases) check(c);
}

TEST_F(CommandLine, FailuresNameTheirCause) {
    const QList<Case> cases = {
        {"scale item",
         split("scale decode --db plant.db --station cli-test --item 999"),
         1,
         {"station CLI-TEST of company 1 has no scale item 999 (its items:"},
         {}},
        {"unknown station",
         split("scale decode --db plant.db --station NOWHERE"),
         1,
         {"station NOWHERE of company 1 has no scale parameters"},
         {}},
        {"scale port in use",
         split("scale sim --tcp {busy} --duration 100"),
         1,
         {"cannot listen on 127.0.0.1:", "in use"},
         {}},
        {"service port in use",
         split("sim ecotrace --port {busy}"),
         1,
         {"cannot listen on 127.0.0.1:", "in use"},
         {}},
        {"service failure mode",
         split("sim ecotrace --port 0 --fail X=boom"),
         2,
         {"unknown failure mode boom (known: close, error400"},
         {}},
        {"scale failure mode",
         split("scale sim --tcp 0 --fail garbage,wobble"),
         2,
         {"unknown failure mode wobble (known: split"},
         {}},
        {"scale sim runs",
         split("scale sim --tcp 0 --duration 200"),
         0,
         {"scale on 127.0.0.1:"},
         {}},
        {"backlog listed",
         split("trace pending --db plant.db"),
         0,
         {"0 entries not accepted by EcoTrace"},
         {}},
        {"backlog resent", split("trace resend --db plant.db"), 0, {"0 sent, 0 left"}, {}},
        {"backlog needs one database",
         split("trace pending"),
         2,
         {"one of --db and --pg is needed"},
         {}},
        {"service unreachable",
         split("trace check --db plant.db"),
         1,
         {"Authentication failed: Autenticação falhou: Socket Error - Servidor não Localizado "
          "(connection refused)"},
         {}},
    };
    for (const Case& c : cases) check(c);
}

TEST_F(CommandLine, WiringRefusesWhatAStationCannotUse) {
    // ClientName comes through the environment. With "S1" the station refuses to start, and it
    // says why both on screen and in the log text.
    const QList<Case> cases = {
        {"a station name the station could never run under",
         split("db seed plant.db --station S1"),
         2,
         {"--station S1 cannot be a terminal name: \"S1\" is shorter than 4 characters"},
         {}},
        {"a client name the station would refuse",
         split("db seed plant.db"),
         1,
         {"ClientName \"AB\" cannot be a terminal name", "nothing was changed"},
         {},
         {{"ClientName", "AB"}}},
        {"the station refuses to start under such a client name, the log says why",
         split("station --db plant.db --screenshot window.png"),
         1,
         {"O nome de terminal \"S1\" (ClientName) não pode ser usado: o nome de um terminal "
          "tem ao menos 4 caracteres",
          "station refused to start: ClientName \"S1\" cannot be a terminal name (\"S1\" is "
          "shorter than 4 characters)"},
         {},
         {{"ClientName", "S1"}}},
        {"nothing to wire", split("db wire plant.db"), 2, {"nothing to wire"}, {}},
        {"a service address that is none",
         split("db wire plant.db --ecotrace-url ftp://host/x"),
         2,
         {"--ecotrace-url: ftp://host/x is not a service address"},
         {}},
        {"both kinds of scale",
         split("db wire plant.db --scale-port 4001 --scale-device /dev/ttyS0"),
         2,
         {"--scale-port and --scale-device do not go together"},
         {}},
        {"a station the database does not have",
         split("db wire plant.db --station NOWHERE --scale-port 4001"),
         1,
         {"station NOWHERE of company 1 has no scale parameters", "nothing was changed"},
         {}},
    };
    for (const Case& c : cases) check(c);
}

// One command points a seeded database at another service, scale and label folders: every
// address that carries its own port moves, and the wired station prints to the folders.
TEST_F(CommandLine, DbWirePointsEveryAddressAtTheNewService) {
    QTemporaryDir folder;
    const QString db = folder.filePath(QStringLiteral("plant.db"));
    ASSERT_TRUE(QFile::copy(s_base, db));
    // Every EcoTrace address and the scale port must move from the seeded values to these. The
    // relative --label-dir resolves in the working folder, giving labels/abate and
    // labels/impressora2.
    const QString service = QStringLiteral("http://127.0.0.1:9/api");
    const ChildRun r = pesagem(
        {QStringLiteral("db"), QStringLiteral("wire"), db, QStringLiteral("--station"), kStation,
         QStringLiteral("--ecotrace-url"), service, QStringLiteral("--scale-port"),
         QStringLiteral("10.1.2.3:5001"), QStringLiteral("--label-dir"), QStringLiteral("labels")},
        folder.path());
    ASSERT_EQ(r.exitCode, 0) << r.output.toStdString();
    for (const QString& w :
         {QStringLiteral("EcoTrace service: ") + s_closed + QStringLiteral(" -> ") + service +
              QStringLiteral(" (the integration row and 8 operation addresses)"),
          QStringLiteral("scale of station CLI-TEST: TCP 127.0.0.1:4001 -> TCP 10.1.2.3:5001"),
          QStringLiteral("label printer 1 of station CLI-TEST: ")})
        EXPECT_TRUE(r.output.contains(w)) << w.toStdString() << "\n" << r.output.toStdString();
    // Runs one query on the wired copy and returns its row lines without the header.
    const auto rows = [&](const QString& sql) {
        return pesagem({QStringLiteral("db"), QStringLiteral("sql"), db, sql}, folder.path())
            .output.split(u'\n', Qt::SkipEmptyParts)
            .mid(1);
    };
    const QStringList addresses = rows(QStringLiteral(
        "SELECT STORED_PROCEDURE FROM KORVA_MAT.INTEGRACAO_RECURSO WHERE STORED_PROCEDURE LIKE "
        "'%://%' ORDER BY 1"));
    ASSERT_EQ(addresses.size(), 8);
    for (const QString& a : addresses)
        EXPECT_TRUE(a.startsWith(service + QStringLiteral("/Ecotrace/"))) << a.toStdString();
    EXPECT_EQ(rows(QStringLiteral("SELECT COMUNICACAO || ' ' || IP || ' ' || IP_PORTA FROM "
                                  "KORVA_PCP.PARAMETRO_BALANCA_ITEM I JOIN "
                                  "KORVA_PCP.PARAMETRO_BALANCA P ON P.ID_PARAMETRO_BALANCA = "
                                  "I.ID_PARAMETRO_BALANCA WHERE P.ESTACAO = 'CLI-TEST'")),
              QStringList{QStringLiteral("I 10.1.2.3 5001")});
    EXPECT_EQ(rows(QStringLiteral("SELECT PORTA_IMPRESSAO_ETQ_ABATE FROM KORVA_PEC.PARAMETROS")),
              QStringList{folder.filePath(QStringLiteral("labels/abate"))});
    EXPECT_TRUE(QFileInfo(folder.filePath(QStringLiteral("labels/impressora2"))).isDir());
}

TEST_F(CommandLine, TraceReportsWhatTheServiceDidNotTake) {
    // The setup statements point the copy at m_service, replacing the s_closed address written in
    // SetUpTestSuite. The first case then gets the simulator's own answers.
    ASSERT_NE(m_service.start(), 0);
    const QStringList atService = {
        QStringLiteral("UPDATE KORVA_MAT.INTEGRACAO_API SET URL = '{service}'"),
        QStringLiteral("UPDATE KORVA_MAT.INTEGRACAO_RECURSO SET STORED_PROCEDURE = "
                       "REPLACE(STORED_PROCEDURE, '{closed}', '{service}')")};
    check({"weight taken",
           split("trace weight --db plant.db --lot {lot} --half 1 --sequence 7 --weight 131.5"),
           0,
           {"Weight update sent"},
           {},
           {},
           atService});
    EcoTraceSim::Reply html;
    html.kind = EcoTraceSim::Kind::Html;
    // Three HTML pages are queued for AtualizaPeso, so up to three requests to that path get a
    // page instead of an answer.
    m_service.script(QStringLiteral("/Ecotrace/AtualizaPeso"), {html, html, html});
    check({"an HTML page for an answer",
           split("trace weight --db plant.db --lot {lot} --half 1 --sequence 7 --weight 131.5"),
           1,
           {"Weight update NOT sent"},
           {},
           {},
           atService});
}

TEST_F(CommandLine, APrintThatProducedNoLabelSaysSo) {
    const QString zpl = QStringLiteral(
        "label print --db plant.db --layout 1 --param BANDA=1 --param "
        "ID_CARCACA_PESAGEM=");
    const QList<Case> cases = {
        {"ZPL to a folder keeps each job",
         split(qPrintable(zpl + "{carcass} --port out")),
         0,
         {"printed: layout 1 to out"},
         {"out/label-000001.prn"},
         {},
         {},
         {"out"}},
        {"the layout's query finds no row",
         split(qPrintable(zpl + "999999 --port out.zpl")),
         1,
         {"not printed (no label was produced)"},
         {}},
        {"no print spooler",
         split(qPrintable(zpl + "{carcass} --port GENERIC")),
         1,
         {"not printed (no label was produced: the print spooler has no printer queue"},
         {}},
        {"field layout",
         split("label print --db plant.db --layout 3 --param BANDA=1 --param "
               "ID_CARCACA_PESAGEM={carcass} --port out.txt"),
         0,
         {"printed: layout 3"},
         {"out.txt"}},
        {"unknown code page",
         split("label print --db plant.db --layout 3 --param BANDA=1 --param "
               "ID_CARCACA_PESAGEM={carcass} --port out.txt"),
         1,
         {"BOGUS", "not printed"},
         {},
         {{"PESAGEM_CODE_PAGE", "BOGUS"}}},
    };
    for (const Case& c : cases) check(c);
}

}  // namespace
