/*
 * Exercises the boundary between a host program and the weighing library in two ways. The
 * HostBoundary suite loads the library once with dlopen and opens its own sqlite3 session on a
 * plant file built by makePlant. Each test writes hand-over rows into KORVA.KORVA_SESSION through
 * that session, then calls the DBSync export with a NativeHandle wrapping it. The library's
 * messages are read back through a Qt message handler that fills logLines. The Station tests
 * instead run the pesagem executable as a child process and judge it by its exit code, its output,
 * its screenshot and the hand-over rows left in the file.
 */
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <QApplication>
#include <QFile>
#include <QImage>
#include <QProcess>
#include <QTemporaryDir>
#include <QWidget>

#include "plantdb/fixture.h"
#include "plantdb/role.h"
#include "plantdb/schema.h"
#include "plantdb/terminal_name.h"
#include "platform/db/backend.h"
#include "platform/db/database.h"
#include "support/child_process.h"

namespace {

// Written into every plant file by makePlant. station() passes it to the child only through its
// environment and checks that it never appears in the child's output.
const QString kRolePassword = QStringLiteral("E2EROLEPASSWORD0123456789ABCD");

// A plant database file with a station for this machine and a few animals in the queue.
QString makePlant(const QString& folder, qint64 clockOffset = 0) {
    // The file name is fixed, so a second call on the same folder reopens the existing file
    // instead of making a new one.
    const QString path = folder + QStringLiteral("/plant.db");
    db::Database d(QStringLiteral("E2E_SETUP"));
    d.setParams({QStringLiteral("DATABASE NAME=") + path});
    d.openCreating();
    // Schema and fixture rows are written only into an empty file. Calling again on an existing
    // file keeps its rows and only resets the clock offset below.
    if (plantdb::inspect(d) == plantdb::FileState::Empty) {
        plantdb::createSchema(d);
        plantdb::setRolePassword(d, kRolePassword);
        plantdb::Fixture f(d);
        plantdb::StationSpec station;
        // The station is named after this machine's terminal name, so the library running here
        // finds a station of its own.
        station.name = plantdb::terminalName();
        f.station(station);
        plantdb::LotSpec lotSpec;
        lotSpec.pens = {4};
        const plantdb::LotIds lot = f.lot(lotSpec);
        // One animal carries weights for both halves (131.5 and 129.0); the other uses the default
        // AnimalSpec.
        plantdb::AnimalSpec weighed;
        weighed.weightA = 131.5;
        weighed.weightB = 129.0;
        f.animal(lot, weighed);
        f.animal(lot, plantdb::AnimalSpec());
    }
    // Applied on every call, so ClockCheckOfTheModalWindow can give each fresh file its own
    // server-minus-local offset.
    plantdb::setClockOffset(d, clockOffset);
    return path;
}

// A function-local static, shared by capture, which appends to it, and sync, which clears and
// returns it.
QStringList& logLines() {
    static QStringList lines;
    return lines;
}

void capture(QtMsgType, const QMessageLogContext&, const QString& msg) {
    logLines().append(msg);
}

// The test plays the host: its own sqlite3 session, hand-over rows, the three exports.
class HostBoundary : public ::testing::Test {
  protected:
    // QApplication is created only when no Qt application exists yet, because the library's
    // windows need one. argc and argv are static because QApplication keeps references to them.
    static void SetUpTestSuite() {
        static int argc = 1;
        static char name[] = "e2e_host_test";
        static char* argv[] = {name, nullptr};
        if (!QCoreApplication::instance()) new QApplication(argc, argv);
        dir = new QTemporaryDir;
        const QString path = makePlant(dir->path());
        ASSERT_EQ(
            sqlite3_open_v2(path.toUtf8().constData(), &session, SQLITE_OPEN_READWRITE, nullptr),
            SQLITE_OK);
        // Installed after makePlant, so setup messages stay out of the log and only the library's
        // messages are captured.
        qInstallMessageHandler(&capture);
        // RTLD_NOW resolves every symbol at load time, so a broken library fails here rather than
        // at a later call. RTLD_LOCAL keeps its symbols out of the global namespace.
        lib = dlopen(PESAGEMABATE_PATH, RTLD_NOW | RTLD_LOCAL);
        ASSERT_NE(lib, nullptr) << dlerror();
        dbSync = reinterpret_cast<void (*)(void*, void*, void*)>(dlsym(lib, "DBSync"));
        exF = reinterpret_cast<void (*)(void*, bool)>(dlsym(lib, "Ex_F_PesagemAbateNovo"));
        libExit = reinterpret_cast<void (*)()>(dlsym(lib, "LibExit"));
        // The suite stops unless all three exports resolved.
        ASSERT_TRUE(dbSync && exF && libExit);
    }
    static void TearDownTestSuite() {
        // LibExit runs while the library is still mapped; calling it after dlclose would jump into
        // unmapped code.
        if (libExit) libExit();
        if (lib) dlclose(lib);
        qInstallMessageHandler(nullptr);
        sqlite3_close_v2(session);  // must not reach code of the unloaded library
        delete dir;
    }

    // Rows are numbered in the order given, so three rows get N_VALUE 1, 2 and 3. They go in
    // through the host's own session, as a host would write them before loading the library.
    static void handOver(const QList<std::pair<QString, QString>>& rows) {
        int n = 0;
        for (const auto& [name, value] : rows) {
            sqlite3_stmt* st = nullptr;
            sqlite3_prepare_v2(
                session,
                "INSERT INTO \"KORVA.KORVA_SESSION\"(NAME, C_VALUE, N_VALUE) VALUES (?1, ?2, ?3)",
                -1, &st, nullptr);
            const QByteArray nm = name.toUtf8(), val = value.toUtf8();
            sqlite3_bind_text(st, 1, nm.constData(), -1, SQLITE_TRANSIENT);
            sqlite3_bind_text(st, 2, val.constData(), -1, SQLITE_TRANSIENT);
            sqlite3_bind_int(st, 3, ++n);
            EXPECT_EQ(sqlite3_step(st), SQLITE_DONE);
            sqlite3_finalize(st);
        }
    }
    // Counts every row in the table. After each sync the tests expect 0, since the library removes
    // the rows it takes over.
    static int sessionRows() {
        sqlite3_stmt* st = nullptr;
        sqlite3_prepare_v2(session, "SELECT COUNT(*) FROM \"KORVA.KORVA_SESSION\"", -1, &st,
                           nullptr);
        sqlite3_step(st);
        const int n = sqlite3_column_int(st, 0);
        sqlite3_finalize(st);
        return n;
    }
    // DBSync on the host's session; returns the library's log of it.
    static QStringList sync() {
        // Cleared first, so the returned list holds only the messages of this one DBSync.
        logLines().clear();
        // A handle of kind Sqlite around the test's session; DBSync's first and third arguments
        // are passed as null.
        db::NativeHandle h;
        h.kind = db::NativeHandle::Sqlite;
        h.session = session;
        dbSync(nullptr, &h, nullptr);
        return logLines();
    }
    // Only visible top-level widgets with the weighing window's object name are counted, so a
    // closed (hidden) window drops out of the count.
    static QList<QWidget*> weighingWindows() {
        QList<QWidget*> list;
        for (QWidget* w : QApplication::topLevelWidgets())
            if (w->objectName() == QLatin1String("F_PesagemAbateNovo") && w->isVisible()) list << w;
        return list;
    }

    // Inline statics: every test in the suite shares one library, one session and one temporary
    // folder.
    static inline QTemporaryDir* dir = nullptr;
    static inline sqlite3* session = nullptr;
    static inline void* lib = nullptr;
    static inline void (*dbSync)(void*, void*, void*) = nullptr;
    static inline void (*exF)(void*, bool) = nullptr;
    static inline void (*libExit)() = nullptr;
};

}  // namespace

// The cases run in order against the same loaded library, so each sync replaces what the previous
// one set. A LANGUAGE value of "x" is expected to fall back to 1 Portuguese. The empty last case
// checks that a sync with no rows empties the list.
TEST_F(HostBoundary, HandOverRowsBecomeTheParameterListAndPickTheLanguage) {
    struct Case {
        QList<std::pair<QString, QString>> rows;
        QString parameters;
        QString language;
    };
    const QList<Case> cases = {
        {{{QStringLiteral("*BDE*USER NAME"), QStringLiteral("X")},
          {QStringLiteral("*BDE*LANGUAGE"), QStringLiteral("2")},
          {QStringLiteral("*BDE*DEFAULT COMPANY"), QStringLiteral("1")}},
         QStringLiteral("session parameters: 3 [USER NAME,LANGUAGE,DEFAULT COMPANY]"),
         QStringLiteral("active language: 2 Spanish")},
        {{{QStringLiteral("*BDE*LANGUAGE"), QStringLiteral("3")}},
         QStringLiteral("session parameters: 1 [LANGUAGE]"),
         QStringLiteral("active language: 3 English")},
        {{{QStringLiteral("*BDE*LANGUAGE"), QStringLiteral("x")}},
         QStringLiteral("session parameters: 1 [LANGUAGE]"),
         QStringLiteral("active language: 1 Portuguese")},
        // A second DBSync without rows replaces the list with an empty one.
        {{},
         QStringLiteral("session parameters: 0 []"),
         QStringLiteral("active language: 1 Portuguese")},
    };
    for (const Case& c : cases) {
        handOver(c.rows);
        const QStringList log = sync();
        EXPECT_TRUE(log.contains(c.parameters)) << log.join(u'\n').toStdString();
        EXPECT_TRUE(log.contains(c.language)) << log.join(u'\n').toStdString();
        // Every case also expects the library to have deleted the rows it read.
        EXPECT_EQ(sessionRows(), 0);
    }
}

TEST_F(HostBoundary, TwoModelessWindowsAreIndependent) {
    handOver({{QStringLiteral("*BDE*LANGUAGE"), QStringLiteral("1")}});
    sync();
    // Each call with false is expected to open a separate modeless window. Closing one must leave
    // the other visible, so the count drops from 2 to 1.
    exF(nullptr, false);
    exF(nullptr, false);
    const QList<QWidget*> windows = weighingWindows();
    ASSERT_EQ(windows.size(), 2);
    EXPECT_NE(windows[0], windows[1]);
    windows[0]->close();
    EXPECT_EQ(weighingWindows().size(), 1);
    windows[1]->close();
}

// magic 0 makes the handle invalid. The library's exception must propagate out of DBSync into this
// caller as a std::exception.
TEST_F(HostBoundary, AnInvalidHandleReachesTheHostAsAnError) {
    db::NativeHandle wrong;
    wrong.magic = 0;
    wrong.session = session;
    EXPECT_THROW(dbSync(nullptr, &wrong, nullptr), std::exception);
}

namespace {
ChildRun station(const QString& dbFile, const QStringList& extra) {
    // The child gets an otherwise empty environment plus the password, and a 60-second limit.
    QProcessEnvironment env;
    env.insert(QStringLiteral("PESAGEM_ROLE_PASSWORD"), kRolePassword);
    const ChildRun r = runChild(
        QStringLiteral(PESAGEM_EXE),
        QStringList{QStringLiteral("station"), QStringLiteral("--db"), dbFile} + extra, env, 60000);
    EXPECT_FALSE(r.output.contains(kRolePassword)) << "the role password reached the output";
    return r;
}
}  // namespace

// The hand-over rows left in the plant file's shared table.
int sharedHandOverRows(const QString& dbFile) {
    // Counted through the platform database layer on its own connection, independent of the
    // HostBoundary session.
    db::Database d(QStringLiteral("E2E_HANDOVER_CHECK"));
    d.setParams({QStringLiteral("DATABASE NAME=") + dbFile});
    d.open();
    return static_cast<int>(
        db::valueToInt(d.execute(QStringLiteral("SELECT COUNT(*) FROM KORVA.KORVA_SESSION"))
                           .rows.first()
                           .value(0)));
}

// Two hosts start at the same moment on one plant file: each library takes over its own host's
// hand-over rows (never the other's, never none), and nothing is left in the file.
TEST(Station, TwoHostsStartingTogetherOnOneFileEachTakeTheirOwnHandOver) {
    QTemporaryDir dir;
    const QString plant = makePlant(dir.path());
    // The five parameter names a library reports when it takes over exactly its own host's rows.
    const QString own = QStringLiteral(
        "session parameters: 5 [DRIVER,DATABASE NAME,USER NAME,LANGUAGE,DEFAULT COMPANY]");
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // Offscreen platform, so the child hosts need no display.
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    env.insert(QStringLiteral("PESAGEM_ROLE_PASSWORD"), kRolePassword);
    // Three rounds of two hosts started back to back on the same file. Each gets its own
    // screenshot file, e.g. round 1 host 0 writes w1-0.png.
    for (int round = 0; round < 3; ++round) {
        QProcess hosts[2];
        for (int k = 0; k < 2; ++k) {
            hosts[k].setProcessEnvironment(env);
            hosts[k].setProcessChannelMode(QProcess::MergedChannels);
            hosts[k].start(QStringLiteral(PESAGEM_EXE),
                           {QStringLiteral("station"), QStringLiteral("--db"), plant,
                            QStringLiteral("--modeless"), QStringLiteral("--screenshot"),
                            dir.filePath(QStringLiteral("w%1-%2.png").arg(round).arg(k))});
        }
        for (QProcess& h : hosts) {
            ASSERT_TRUE(h.waitForFinished(120000));
            const QString out = QString::fromUtf8(h.readAll());
            EXPECT_EQ(h.exitCode(), 0) << "round " << round << "\n" << out.toStdString();
            EXPECT_TRUE(out.contains(own)) << "round " << round << "\n" << out.toStdString();
        }
    }
    // After all rounds, no host's rows may remain in the shared table.
    EXPECT_EQ(sharedHandOverRows(plant), 0);
}

// A library that cannot be loaded leaves no hand-over rows behind.
TEST(Station, AFailedLibraryLoadLeavesNoHandOverRows) {
    QTemporaryDir dir;
    const QString plant = makePlant(dir.path());
    // A file of plain text, so loading it as a library fails. The child must exit with 1 and
    // report "cannot load".
    const QString bad = dir.filePath(QStringLiteral("bad.so"));
    QFile f(bad);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("not a library\n");
    f.close();
    const ChildRun r = station(plant, {QStringLiteral("--lib"), bad});
    EXPECT_EQ(r.exitCode, 1) << r.output.toStdString();
    EXPECT_TRUE(r.output.contains(QStringLiteral("cannot load"))) << r.output.toStdString();
    EXPECT_EQ(sharedHandOverRows(plant), 0);
}

TEST(Station, ScreenshotOfTheWeighingWindow) {
    QTemporaryDir dir;
    const QString png = dir.filePath(QStringLiteral("window.png"));
    const ChildRun r = station(makePlant(dir.path()),
                               {QStringLiteral("--modeless"), QStringLiteral("--screenshot"), png});
    EXPECT_EQ(r.exitCode, 0) << r.output.toStdString();
    const QImage image(png);
    // The window must be at least 1089 by 532 pixels.
    EXPECT_GE(image.width(), 1089);
    EXPECT_GE(image.height(), 532);
}

TEST(Station, ClockCheckOfTheModalWindow) {
    const QString warning =
        QStringLiteral("dialog: Data/hora do servidor é muito diferente do computador local.");
    struct Case {
        qint64 offset;  // server clock minus local clock, seconds
        bool modal;
        bool opens;
    };
    // Exactly ±3 hours (10800 s) still opens. One second more stops the modal window, with the
    // warning and exit code 3, while the modeless window opens anyway.
    const Case cases[] = {{3 * 3600, true, true},
                          {-3 * 3600, true, true},
                          {3 * 3600 + 1, true, false},
                          {-3 * 3600 - 1, true, false},
                          {3 * 3600 + 1, false, true}};
    for (const Case& c : cases) {
        // Each case uses a new folder, so makePlant builds a fresh file with that case's offset.
        QTemporaryDir dir;
        const QString png = dir.filePath(QStringLiteral("w.png"));
        QStringList args{QStringLiteral("--screenshot"), png};
        if (!c.modal) args << QStringLiteral("--modeless");
        const ChildRun r = station(makePlant(dir.path(), c.offset), args);
        const std::string what = "offset " + std::to_string(c.offset) +
                                 (c.modal ? " modal\n" : " modeless\n") + r.output.toStdString();
        EXPECT_EQ(QFileInfo::exists(png), c.opens) << what;
        EXPECT_EQ(r.output.contains(warning), !c.opens) << what;
        EXPECT_EQ(r.exitCode, c.opens ? 0 : 3) << what;
    }
}

TEST(Station, ADatabaseErrorInWindowCreationIsReportedAndFails) {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("bare.db"));
    sqlite3* raw = nullptr;
    ASSERT_EQ(sqlite3_open(path.toUtf8().constData(), &raw), SQLITE_OK);
    // The file has only the hand-over table and no plant schema, so creating the window hits a
    // database error. The child must print "error: " and exit with 1.
    sqlite3_exec(raw,
                 "CREATE TABLE \"KORVA.KORVA_SESSION\"(NAME TEXT, C_VALUE TEXT, N_VALUE NUMBER)",
                 nullptr, nullptr, nullptr);
    sqlite3_close(raw);
    const ChildRun r = station(path, {QStringLiteral("--modeless")});
    EXPECT_EQ(r.exitCode, 1) << r.output.toStdString();
    EXPECT_TRUE(r.output.contains(QStringLiteral("error: "))) << r.output.toStdString();
}
