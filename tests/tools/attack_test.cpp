// The station as an attacker on the same machine, a hostile peer or a faulty host would meet it,
// through its real entry points: the pesagem command, a station run by `pesagem station`, a small
// C host of the tests' own, and a hostile EcoTrace stand-in. Each row checks that the attack
// changed nothing it should not have, and that the technician was told.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <cstdio>
#include <functional>
#include <memory>

#include "platform/db/database.h"
#include "scale/parametrizacao_periferico.h"
#include "support/child_process.h"
#include "support/wait.h"
#include "tools/sim/ecotrace_sim.h"
#include "tools/sim/scale_frame_layout.h"
#include "tools/sim/scale_script.h"
#include "tools/sim/scale_simulator.h"
#include "tools/sim/scale_tcp_server.h"

namespace {

// Path of the built pesagem program, fixed at build time through PESAGEM_EXECUTABLE; every
// pesagem() call and every station started by runStation runs this file.
const QString kProgram = QStringLiteral(PESAGEM_EXECUTABLE);
// Station the suite's database is seeded for, and the ClientName the station runs under, so the
// scale parameters loaded in runStation and the station's own lookup both find the same rows.
const QString kStation = QStringLiteral("ATAQUE");
// Role password handed to every child through PESAGEM_ROLE_PASSWORD; the masking row also checks
// that its upper-case form never shows up in the output.
const QString kRole = QStringLiteral("attack-test-role-7781");
// EcoTrace password given to trace check and to the station; the masking row has the service echo
// it back in several encodings.
const QString kServicePassword = QStringLiteral("Srv-Senha-Ataque-42");
// A line a hostile service wants the technician to read as the station's own.
const QString kForged = QStringLiteral(
    "2026-01-01 00:00:00.000 INFO  pesagem.weighing: recorded: "
    "lot 999 sequence 1 half A weight 999 kg");

// Each row works on its own copy of one database seeded per suite, so nothing a row changes
// reaches another row.
class Attacks : public ::testing::Test {
  protected:
    // Builds base.db once with db init and then db seed of 20 animals for kStation, then keeps the
    // lowest carcass id that has a first weight for labelPrint. An ASSERT here returns from this
    // function, so a failed seed leaves s_carcass empty and the later rows fail on it.
    static void SetUpTestSuite() {
        s_dir = new QTemporaryDir;
        s_base = s_dir->filePath(QStringLiteral("base.db"));
        const ChildRun init = pesagem({QStringLiteral("db"), QStringLiteral("init"), s_base});
        ASSERT_EQ(init.exitCode, 0) << init.output.toStdString();
        const ChildRun seed = pesagem({QStringLiteral("db"), QStringLiteral("seed"), s_base,
                                       QStringLiteral("--animals"), QStringLiteral("20"),
                                       QStringLiteral("--station"), kStation});
        ASSERT_EQ(seed.exitCode, 0) << seed.output.toStdString();
        s_carcass = one(s_base, QStringLiteral("SELECT MIN(ID_CARCACA_PESAGEM) FROM "
                                               "KORVA_PEC.CARCACA_PESAGEM WHERE PESO1 > 0"));
    }
    // Deleting the folder removes base.db, the state folder and everything else made under s_dir.
    static void TearDownTestSuite() {
        delete s_dir;
        s_dir = nullptr;
    }

    // Starts from an empty environment rather than the system one, so a child sees only these
    // entries: a settings file and a spooler socket that do not exist, the role password, and a
    // state folder inside s_dir. Entries in `extra` are inserted last and override any of these.
    static QProcessEnvironment environment(const QMap<QString, QString>& extra = {}) {
        QProcessEnvironment env;
        env.insert(QStringLiteral("PESAGEM_SETTINGS"), QStringLiteral("/nonexistent/set.ini"));
        env.insert(QStringLiteral("PESAGEM_ROLE_PASSWORD"), kRole);
        env.insert(QStringLiteral("CUPS_SERVER"), QStringLiteral("/nonexistent/cups.sock"));
        env.insert(QStringLiteral("XDG_STATE_HOME"), s_dir->filePath(QStringLiteral("state")));
        for (auto it = extra.begin(); it != extra.end(); ++it) env.insert(it.key(), it.value());
        return env;
    }
    // The working folder is always s_dir, and the timeout defaults to one minute.
    static ChildRun pesagem(const QStringList& args, const QMap<QString, QString>& env = {},
                            int timeoutMs = 60000) {
        return runChild(kProgram, args, environment(env), timeoutMs, s_dir->path());
    }
    // pesagem trace weight of one half on a plant database.
    static ChildRun traceWeight(const QString& file) {
        // The lot, half, sequence and weight are fixed values. The 3000 ms timeout bounds each
        // request, so a row answered only with errors finishes quickly.
        return pesagem({QStringLiteral("trace"), QStringLiteral("weight"), QStringLiteral("--db"),
                        file, QStringLiteral("--lot"), QStringLiteral("4711-3"),
                        QStringLiteral("--half"), QStringLiteral("1"), QStringLiteral("--sequence"),
                        QStringLiteral("5"), QStringLiteral("--weight"), QStringLiteral("120.5"),
                        QStringLiteral("--timeout"), QStringLiteral("3000")});
    }
    // Runs one statement through db sql and returns the second output line, trimmed. The first
    // line is the column header, so this yields the first row's single value, or an empty string
    // when there is no row.
    static QString one(const QString& file, const QString& sql) {
        const ChildRun r = pesagem({QStringLiteral("db"), QStringLiteral("sql"), file, sql});
        return r.output.section(u'\n', 1, 1).trimmed();
    }
    // A copy of the seeded plant database in the row's folder.
    static QString plant(const QTemporaryDir& folder) {
        const QString file = folder.filePath(QStringLiteral("plant.db"));
        // EXPECT rather than ASSERT, so a failed copy still returns the path and the row then
        // fails on the missing file.
        EXPECT_TRUE(QFile::copy(s_base, file));
        return file;
    }
    static QByteArray read(const QString& path) {
        QFile f(path);
        // An unreadable or missing file gives an empty array, which compares unequal to "precious"
        // in the rows.
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }
    static void write(const QString& path, const QByteArray& bytes) {
        QFile f(path);
        // A failed open returns from this helper only; the calling row keeps running.
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
    }
    // Arguments of label print for band 1 of s_carcass. Only the database copy, the layout and the
    // port vary between rows.
    static QStringList labelPrint(const QString& file, int layout, const QString& port) {
        return {QStringLiteral("label"),    QStringLiteral("print"),
                QStringLiteral("--db"),     file,
                QStringLiteral("--layout"), QString::number(layout),
                QStringLiteral("--param"),  QStringLiteral("BANDA=1"),
                QStringLiteral("--param"),  QStringLiteral("ID_CARCACA_PESAGEM=") + s_carcass,
                QStringLiteral("--port"),   port};
    }

    // Owned by the fixture from SetUpTestSuite to TearDownTestSuite. It is also every child's
    // working folder and holds the state folder.
    static QTemporaryDir* s_dir;
    static QString s_base;
    // The carcass id as text, ready to be placed into a --param value.
    static QString s_carcass;
};

QTemporaryDir* Attacks::s_dir = nullptr;
QString Attacks::s_base;
QString Attacks::s_carcass;

// Every file below a folder, relative to it.
QStringList filesIn(const QString& folder) {
    QStringList out;
    // Hidden and System are included so dotfiles, links and special files count too. The list is
    // not sorted, so a comparison with a fixed list also depends on the order the iterator yields.
    for (QDirIterator it(folder, QDir::Files | QDir::Hidden | QDir::System,
                         QDirIterator::Subdirectories);
         it.hasNext();)
        out << QDir(folder).relativeFilePath(it.next());
    return out;
}

// The text an attacker hopes to see as lines of their own, as a service's error message.
QString forgedMessage() {
    // A first line, then kForged alone on a line, then terminal escape sequences and a last word.
    // If this text were logged unchanged, kForged would begin a line of its own and the escapes
    // would reach the technician's terminal.
    return QStringLiteral("falhou\n") + kForged + QStringLiteral("\n\x1b[2J\x1b[31mfim");
}

// A hostile stand-in: every operation is answered with an error carrying the forged lines.
bool answerWithForgedLines(EcoTraceSim& service, int times) {
    // A start() of 0 counts as not listening. The calling row's ASSERT then stops that row before
    // any address points at the service.
    if (service.start() == 0) return false;
    EcoTraceSim::Reply reply;
    reply.kind = EcoTraceSim::Kind::Error500;
    reply.text = forgedMessage();
    // The "*" pattern is used so that every operation gets the same error reply carrying the
    // forged text, up to `times` replies.
    service.script(QStringLiteral("*"), QList<EcoTraceSim::Reply>(times, reply));
    return true;
}

// Neither a planted line nor a terminal escape: the forged text is inside one line, escaped.
void expectNoForgedLine(const QString& text, const std::string& where) {
    // Lines are trimmed so that leading spaces cannot hide a line that begins with the forged
    // entry.
    for (const QString& line : text.split(u'\n'))
        EXPECT_FALSE(line.trimmed().startsWith(kForged)) << where << "\n" << text.toStdString();
    // Any ESC character fails the check, wherever it appears in the text.
    EXPECT_FALSE(text.contains(QChar(0x1b))) << where << "\n" << text.toStdString();
    // The peer's text did arrive, inside another line.
    EXPECT_TRUE(text.contains(kForged)) << where << "\n" << text.toStdString();
}

// Points a plant database's EcoTrace addresses at a service.
void pointAt(const QString& file, const QString& url) {
    db::Database d(QStringLiteral("ATTACK_SERVICE"));
    d.setParams({QStringLiteral("DATABASE NAME=") + file});
    d.open();
    d.execute(QStringLiteral("UPDATE KORVA_MAT.INTEGRACAO_API SET URL = :URL"),
              {{QStringLiteral("URL"), url}});
    d.execute(QStringLiteral("UPDATE KORVA_MAT.INTEGRACAO_RECURSO SET STORED_PROCEDURE = "
                             "REPLACE(STORED_PROCEDURE, 'http://127.0.0.1:8089', :URL)"),
              {{QStringLiteral("URL"), url}});
}

// A station run by `pesagem station --operate` on a copy of the plant, its scale on loopback
// hanging halves, its EcoTrace service hostile; runs until `done` holds or a minute passes.
QString runStation(const QString& file, const QString& folder, EcoTraceSim& service,
                   const QProcessEnvironment& base, const std::function<bool()>& done) {
    // The station's own scale, on a free loopback port.
    TParametrizacaoPeriferico params;
    {
        // Reads the station's scale parameters for (1, kStation) from the copy before it is
        // changed. The connection closes when the block ends.
        db::Database plant(QStringLiteral("plant"));
        plant.setParams({QStringLiteral("DATABASE NAME=") + file});
        plant.open();
        CarregarParametrizacaoPeriferico(plant, 1, kStation, params);
    }
    pointAt(file, service.baseUrl());
    // The simulator's frames follow the station's own frame layout, so the station decodes the
    // four scripted half weights as it would decode a real scale's frames.
    auto simulator =
        std::make_unique<ScaleSimulator>(ScaleFrameLayout::fromParametros(params),
                                         ScaleScript::halves({131.5, 127.0, 125.5, 133.0}), 0);
    ScaleTcpServer scale(std::move(simulator), 50);
    // Port 0 lets the system choose a free port, which scale.port() reads back for the database.
    EXPECT_TRUE(scale.listen(0));
    {
        db::Database d(QStringLiteral("ATTACK_PORT"));
        d.setParams({QStringLiteral("DATABASE NAME=") + file});
        d.open();
        // Every scale item on loopback is pointed at the simulator's port, so the station connects
        // to it and not to the seeded port.
        d.execute(QStringLiteral("UPDATE KORVA_PCP.PARAMETRO_BALANCA_ITEM SET IP_PORTA = :P "
                                 "WHERE IP = '127.0.0.1'"),
                  {{QStringLiteral("P"), qint64(scale.port())}});
    }
    QProcess station;
    // Unlike environment(), this starts from the system environment and then lets `base` override
    // it. The log goes under the row's folder, where the row reads pesagem.log back.
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(base);
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    env.insert(QStringLiteral("ClientName"), kStation);
    env.insert(QStringLiteral("PESAGEM_LOG_DIR"), folder + QStringLiteral("/log"));
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), folder);
    env.insert(QStringLiteral("PESAGEM_ECOTRACE_PASSWORD"), kServicePassword);
    station.setProcessEnvironment(env);
    // With merged channels, `output` collects standard output and standard error together.
    // readyRead appends data as it arrives, so the pipe is drained while the event loop waits.
    station.setProcessChannelMode(QProcess::MergedChannels);
    QString output;
    QObject::connect(&station, &QProcess::readyRead,
                     [&] { output += QString::fromUtf8(station.readAll()); });
    station.start(kProgram, {QStringLiteral("station"), QStringLiteral("--db"), file,
                             QStringLiteral("--operate")});
    EXPECT_TRUE(station.waitForStarted(10000));
    // The event loop has to keep running here: it delivers readyRead and lets the simulated scale
    // and service answer. `done` is polled between rounds.
    EXPECT_TRUE(runEventsUntil(done, 60000)) << output.toStdString();
    // The station is asked to end first and is killed only if it has not ended within ten seconds.
    // The last readAll picks up whatever arrived after the loop stopped.
    station.terminate();
    if (!station.waitForFinished(10000)) {
        station.kill();
        station.waitForFinished(5000);
    }
    output += QString::fromUtf8(station.readAll());
    return output;
}

TEST_F(Attacks, NoAttackChangesWhatItAimsAtAndTheTechnicianIsTold) {
    // A failing ASSERT inside a row's lambda returns from that lambda only, so the rows after it
    // still run. SCOPED_TRACE labels every failure with the row's name.
    struct Row {
        const char* name;
        std::function<void(QTemporaryDir&)> attack;
    };
    const QList<Row> rows = {
        {"a link planted at a label port does not redirect the label",
         [](QTemporaryDir& dir) {
             const QString victim = dir.filePath(QStringLiteral("precious.txt"));
             write(victim, "precious");
             const QString port = dir.filePath(QStringLiteral("etiqueta_abate.zpl"));
             // The port path already exists as a link to the victim before printing. Exit status 1
             // with the victim unchanged shows the link was not followed.
             ASSERT_TRUE(QFile::link(victim, port));
             const ChildRun r = pesagem(labelPrint(plant(dir), 1, port));
             EXPECT_EQ(r.exitCode, 1) << r.output.toStdString();
             EXPECT_EQ(read(victim), QByteArray("precious"));
             EXPECT_TRUE(r.output.contains(QStringLiteral("symbolic link")))
                 << r.output.toStdString();
         }},
        {"a label port in a folder others may write is refused",
         [](QTemporaryDir& dir) {
             const QString shared = dir.filePath(QStringLiteral("shared"));
             ASSERT_TRUE(QDir().mkpath(shared));
             // Mode 01777 lets every user write into the folder, with the sticky bit set. The port
             // file must not be created at all.
             ASSERT_EQ(::chmod(QFile::encodeName(shared).constData(), 01777), 0);
             const QString port = shared + QStringLiteral("/etiqueta.zpl");
             const ChildRun r = pesagem(labelPrint(plant(dir), 1, port));
             EXPECT_EQ(r.exitCode, 1) << r.output.toStdString();
             EXPECT_FALSE(QFile::exists(port));
             EXPECT_TRUE(r.output.contains(QStringLiteral("other users can change")))
                 << r.output.toStdString();
         }},
        {"a label port in another account's folder is refused",
         [](QTemporaryDir& dir) {
             // The folder is given to the system's unprivileged account, which only root can do.
             if (::geteuid() != 0) {
                 // The row prints its own skip line and returns, so the other rows still run under
                 // a non-root account.
                 std::printf(
                     "[ SKIPPED  ] row \"a label port in another account's folder\": "
                     "giving a folder to another account needs root\n");
                 return;
             }
             const QString other = dir.filePath(QStringLiteral("other"));
             ASSERT_TRUE(QDir().mkpath(other));
             ASSERT_EQ(::chown(QFile::encodeName(other).constData(), 65534, 65534), 0);
             const QString port = other + QStringLiteral("/etiqueta.zpl");
             const ChildRun r = pesagem(labelPrint(plant(dir), 1, port));
             EXPECT_EQ(r.exitCode, 1) << r.output.toStdString();
             EXPECT_FALSE(QFile::exists(port));
             EXPECT_TRUE(r.output.contains(QStringLiteral("other users can change")))
                 << r.output.toStdString();
         }},
        {"printer commands in a producer's name print as text through a field layout",
         [](QTemporaryDir& dir) {
             const QString file = plant(dir);
             // The producer's name holds the printer command characters ^ and ~. Layout 3 writes
             // fields as text, so the label must keep the name but contain neither character.
             const ChildRun set =
                 pesagem({QStringLiteral("db"), QStringLiteral("sql"), file,
                          QStringLiteral("UPDATE KORVA_VEN.ENTIDADE SET NOME = "
                                         "'JOAO ^FS^XA^FO0,0^FDPWNED^FS^XZ~JA~JR'")});
             ASSERT_EQ(set.exitCode, 0) << set.output.toStdString();
             const QString port = dir.filePath(QStringLiteral("out.txt"));
             const ChildRun r = pesagem(labelPrint(file, 3, port));
             EXPECT_EQ(r.exitCode, 0) << r.output.toStdString();
             const QByteArray label = read(port);
             EXPECT_TRUE(label.contains("JOAO")) << label.toStdString();
             EXPECT_FALSE(label.contains('^')) << label.toStdString();
             EXPECT_FALSE(label.contains('~')) << label.toStdString();
         }},
        {"db seed puts its label files in the user's own folder and nothing in the temporary one",
         [](QTemporaryDir& dir) {
             const QString tmp = dir.filePath(QStringLiteral("tmp"));
             const QString state = dir.filePath(QStringLiteral("state"));
             ASSERT_TRUE(QDir().mkpath(tmp));
             // TMPDIR points at a folder the row watches, and XDG_RUNTIME_DIR is set to an empty
             // value. The seed must leave the watched folder empty and put its label port under
             // XDG_STATE_HOME.
             const QMap<QString, QString> env{{QStringLiteral("TMPDIR"), tmp},
                                              {QStringLiteral("XDG_RUNTIME_DIR"), QString()},
                                              {QStringLiteral("XDG_STATE_HOME"), state}};
             const QString file = dir.filePath(QStringLiteral("fresh.db"));
             ASSERT_EQ(pesagem({QStringLiteral("db"), QStringLiteral("init"), file}, env).exitCode,
                       0);
             const ChildRun r = pesagem({QStringLiteral("db"), QStringLiteral("seed"), file,
                                         QStringLiteral("--animals"), QStringLiteral("2")},
                                        env);
             ASSERT_EQ(r.exitCode, 0) << r.output.toStdString();
             EXPECT_EQ(filesIn(tmp), QStringList());
             const QString port = one(file, QStringLiteral("SELECT PORTA_IMPRESSAO_ETQ_ABATE FROM "
                                                           "KORVA_PEC.PARAMETROS"));
             EXPECT_TRUE(port.startsWith(state + QStringLiteral("/pesagem/labels/")))
                 << port.toStdString();
             struct stat st {};
             ASSERT_EQ(::stat(QFile::encodeName(state + QStringLiteral("/pesagem/labels")), &st),
                       0);
             // Masking with 0777 keeps only the permission bits; 0700 means only the owner may
             // read, write or enter the folder.
             EXPECT_EQ(st.st_mode & 0777, 0700u);
         }},
        {"the demo does not empty a folder that its labels folder links to",
         [](QTemporaryDir& dir) {
             // The victim holds a file at its top and one under abate/ named like a printed label.
             // demo/labels links to the victim, so emptying the labels folder through the link
             // would remove both files.
             const QString victim = dir.filePath(QStringLiteral("victim"));
             ASSERT_TRUE(QDir().mkpath(victim + QStringLiteral("/abate")));
             write(victim + QStringLiteral("/keep.txt"), "keep");
             write(victim + QStringLiteral("/abate/label-000001.prn"), "keep");
             const QString demo = dir.filePath(QStringLiteral("demo"));
             ASSERT_TRUE(QDir().mkpath(demo));
             ASSERT_TRUE(QFile::link(victim, demo + QStringLiteral("/labels")));
             const ChildRun r = pesagem({QStringLiteral("demo"), QStringLiteral("--script"),
                                         QStringLiteral("--dir"), demo});
             EXPECT_EQ(r.exitCode, 1) << r.output.toStdString();
             EXPECT_EQ(filesIn(victim), (QStringList{QStringLiteral("abate/label-000001.prn"),
                                                     QStringLiteral("keep.txt")}));
             EXPECT_TRUE(r.output.contains(QStringLiteral("is a symbolic link")))
                 << r.output.toStdString();
         }},
        {"a hostile service's forged log line and escapes stay one escaped line in trace",
         [](QTemporaryDir& dir) {
             EcoTraceSim service;
             // Ten error replies cover every request of the run. trace weight must fail and say
             // NOT sent, and its output must show the service's text only in escaped form.
             ASSERT_TRUE(answerWithForgedLines(service, 10));
             const QString file = plant(dir);
             pointAt(file, service.baseUrl());
             const ChildRun r = traceWeight(file);
             EXPECT_EQ(r.exitCode, 1) << r.output.toStdString();
             EXPECT_TRUE(r.output.contains(QStringLiteral("NOT sent"))) << r.output.toStdString();
             expectNoForgedLine(r.output, "pesagem trace");
         }},
        {"a service echoing the passwords in other forms has them masked in trace",
         [](QTemporaryDir& dir) {
             EcoTraceSim service;
             ASSERT_NE(service.start(), 0);
             const QString file = plant(dir);
             pointAt(file, service.baseUrl());
             QString spaced;
             for (const QChar c : kServicePassword) spaced += c + QStringLiteral(" ");
             QString escaped;
             for (const QChar c : kServicePassword)
                 escaped += QStringLiteral("\\u%1").arg(c.unicode(), 4, 16, QLatin1Char('0'));
             const QStringList forms = {
                 kServicePassword.toUpper(),
                 spaced,
                 escaped,
                 kRole.toUpper(),
                 QString::fromLatin1(kServicePassword.toUtf8().toBase64()),
                 QString::fromLatin1(
                     ("{\"pw\":\"" + kServicePassword.toUtf8() + "\"}").toBase64())};
             for (const QString& form : forms) {
                 EcoTraceSim::Reply reply;
                 reply.kind = EcoTraceSim::Kind::PlainText;
                 reply.text = QStringLiteral("recusado: ") + form;
                 // Scripts are cleared for each form, so unused replies from the previous form
                 // cannot answer this run.
                 service.clearScripts();
                 service.script(QStringLiteral("/Ecotrace/Autenticacao"),
                                QList<EcoTraceSim::Reply>(5, reply));
                 const ChildRun r = pesagem(
                     {QStringLiteral("trace"), QStringLiteral("check"), QStringLiteral("--db"),
                      file, QStringLiteral("--timeout"), QStringLiteral("3000")},
                     {{QStringLiteral("PESAGEM_ECOTRACE_PASSWORD"), kServicePassword}});
                 EXPECT_EQ(r.exitCode, 1) << r.output.toStdString();
                 EXPECT_TRUE(r.output.contains(QStringLiteral("recusado: ")))
                     << r.output.toStdString();
                 // The form itself must be absent while "recusado: " and eight asterisks are
                 // present, which shows the reply was printed with the secret masked.
                 EXPECT_FALSE(r.output.contains(form)) << form.toStdString() << "\n"
                                                       << r.output.toStdString();
                 EXPECT_TRUE(r.output.contains(QStringLiteral("********")))
                     << r.output.toStdString();
             }
         }},
        {"a login token with CR LF adds no header and the login is refused",
         [](QTemporaryDir& dir) {
             EcoTraceSim service;
             ASSERT_NE(service.start(), 0);
             EcoTraceSim::Reply reply;
             reply.kind = EcoTraceSim::Kind::Custom;
             reply.status = 200;
             // The token holds an escaped CR LF followed by a header line. No request the service
             // received afterwards may carry X-Injected, and the output must name the control
             // characters.
             reply.body = R"({"token":"abc\r\nX-Injected: yes","success":true})";
             service.script(QStringLiteral("/Ecotrace/Autenticacao"),
                            QList<EcoTraceSim::Reply>(10, reply));
             const QString file = plant(dir);
             pointAt(file, service.baseUrl());
             const ChildRun r = traceWeight(file);
             EXPECT_EQ(r.exitCode, 1) << r.output.toStdString();
             for (const EcoTraceSim::Request& q : service.received())
                 EXPECT_TRUE(q.header("X-Injected").isEmpty()) << q.path.toStdString();
             EXPECT_TRUE(r.output.contains(QStringLiteral("caracteres de controle")))
                 << r.output.toStdString();
         }},
        {"a station's log keeps a hostile service's forged line inside one escaped entry",
         [](QTemporaryDir& dir) {
             EcoTraceSim service;
             // Two hundred error replies keep the station failing for the whole run. `done` holds
             // once the log contains the forged text anywhere, so expectNoForgedLine then checks
             // that it sits inside a single escaped entry.
             ASSERT_TRUE(answerWithForgedLines(service, 200));
             const QString file = plant(dir);
             const QString log = dir.filePath(QStringLiteral("log/pesagem.log"));
             const QString output = runStation(file, dir.path(), service, environment(), [&] {
                 return QString::fromUtf8(read(log)).contains(kForged);
             });
             const QString text = QString::fromUtf8(read(log));
             expectNoForgedLine(text, "pesagem.log");
             expectNoForgedLine(output, "the station's standard error");
         }},
        {"a planted link as the log file is not followed",
         [](QTemporaryDir& dir) {
             const QString victim = dir.filePath(QStringLiteral("precious.txt"));
             write(victim, "precious");
             ASSERT_TRUE(QDir().mkpath(dir.filePath(QStringLiteral("log"))));
             ASSERT_TRUE(QFile::link(victim, dir.filePath(QStringLiteral("log/pesagem.log"))));
             // The C host loads the library, which opens the log at once.
             QProcess host;
             QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
             env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
             env.insert(QStringLiteral("PESAGEM_LOG_DIR"), dir.filePath(QStringLiteral("log")));
             host.setProcessEnvironment(env);
             host.setProcessChannelMode(QProcess::MergedChannels);
             host.start(QStringLiteral(C_HOST),
                        {QStringLiteral(PESAGEMABATE_PATH), QStringLiteral("unmapped-handle")});
             ASSERT_TRUE(host.waitForFinished(60000));
             // Merged channels, so this holds the host's output and the library's message
             // together.
             const QString output = QString::fromUtf8(host.readAll());
             EXPECT_EQ(read(victim), QByteArray("precious"));
             EXPECT_TRUE(output.contains(QStringLiteral("is a symbolic link")))
                 << output.toStdString();
         }},
    };
    for (const Row& row : rows) {
        // Each row gets a fresh, empty temporary folder that is removed when the iteration ends.
        SCOPED_TRACE(row.name);
        QTemporaryDir dir;
        ASSERT_TRUE(dir.isValid());
        row.attack(dir);
    }
}

// The C host hands the library what a faulty or hostile host might; the library refuses each
// before using it, with a clear message, and the host is not brought down by a bad pointer (a C
// host cannot catch the error the library raises: it ends with that message, never a crash
// inside the library).
TEST_F(Attacks, ACHostHandingOverGarbageGetsAClearRefusal) {
    // The attack name given to the C host, and the words its output must contain.
    struct Row {
        const char* attack;
        QString told;
    };
    const QList<Row> rows = {
        {"unmapped-handle", QStringLiteral("memory this process cannot read")},
        {"garbage-session", QStringLiteral("its session is not a SQLite connection")},
        {"random-session", QStringLiteral("its session is not a SQLite connection")},
        {"handover-crlf", QStringLiteral("the session parameter USER NAME holds a line break")},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.attack);
        QTemporaryDir dir;
        const QString file = plant(dir);
        QProcess host;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        env.insert(QStringLiteral("PESAGEM_LOG_DIR"), dir.filePath(QStringLiteral("log")));
        host.setProcessEnvironment(env);
        host.setProcessChannelMode(QProcess::MergedChannels);
        // Arguments follow the host's usage, LIBRARY ATTACK DB, and each row gets a fresh copy of
        // the plant.
        host.start(QStringLiteral(C_HOST),
                   {QStringLiteral(PESAGEMABATE_PATH), QString::fromLatin1(row.attack), file});
        ASSERT_TRUE(host.waitForFinished(60000));
        const QString output = QString::fromUtf8(host.readAll());
        // The host prints "returned" only after DBSync comes back, so its absence means the call
        // did not return to the host.
        EXPECT_FALSE(output.contains(QStringLiteral("returned"))) << output.toStdString();
        EXPECT_TRUE(output.contains(QStringLiteral("DBSync"))) << output.toStdString();
        EXPECT_TRUE(output.contains(row.told)) << output.toStdString();
        // The technician's log has the refusal too.
        EXPECT_TRUE(QString::fromUtf8(read(dir.filePath(QStringLiteral("log/pesagem.log"))))
                        .contains(QStringLiteral("DBSync refused: ")))
            << output.toStdString();
        // A refused hand-over gives no parameter to the library and leaves no row behind.
        if (QLatin1String(row.attack) == QLatin1String("handover-crlf")) {
            // Before calling DBSync, the host itself inserted a session row holding the CR LF
            // value; a count of zero means no such row remains.
            EXPECT_EQ(one(file, QStringLiteral("SELECT COUNT(*) FROM KORVA.KORVA_SESSION")),
                      QStringLiteral("0"));
        }
    }
}

}  // namespace
