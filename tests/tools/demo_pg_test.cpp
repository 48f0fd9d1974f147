// The scripted demo shift on a database of the private PostgreSQL server: pesagem runs as its
// own process, as a plant technician would start it, and must exit 0 with its summary.
#include <gtest/gtest.h>

#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>

#include "support/pg_server.h"

namespace {

struct ChildRun {
    int exitCode = -1;
    QString output;
};

ChildRun pesagem(const QStringList& args, const QString& folder) {
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    env.insert(QStringLiteral("PESAGEM_SETTINGS"), QStringLiteral(PESAGEM_DEMO_SETTINGS));
    p.setProcessEnvironment(env);
    p.setWorkingDirectory(folder);
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(QStringLiteral(PESAGEM_EXECUTABLE), args);
    ChildRun r;
    if (!p.waitForStarted(10000) || !p.waitForFinished(400000)) {
        p.kill();
        p.waitForFinished();
        r.output = QString::fromLocal8Bit(p.readAll());
        return r;
    }
    r.output = QString::fromLocal8Bit(p.readAll());
    r.exitCode = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    return r;
}

TEST(DemoOnPostgres, ScriptedShiftExitsZeroAndRefusesToRunTwiceOnOneDatabase) {
    PG_SERVER_OR_SKIP(server);
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString conninfo = server->conninfo(server->createDatabase());

    const ChildRun run =
        pesagem({QStringLiteral("demo"), QStringLiteral("--script"), QStringLiteral("--halves"),
                 QStringLiteral("6"), QStringLiteral("--pg"), conninfo, QStringLiteral("--dir"),
                 dir.path()},
                dir.path());
    const std::string shown = run.output.toStdString();
    ASSERT_EQ(run.exitCode, 0) << shown;
    EXPECT_TRUE(run.output.contains(QStringLiteral("Shift summary"))) << shown;
    EXPECT_TRUE(run.output.contains(QStringLiteral("failures              0"))) << shown;

    // The database now holds a plant: a second demo leaves it alone.
    const ChildRun again =
        pesagem({QStringLiteral("demo"), QStringLiteral("--script"), QStringLiteral("--pg"),
                 conninfo, QStringLiteral("--dir"), dir.path()},
                dir.path());
    EXPECT_EQ(again.exitCode, 1) << again.output.toStdString();
    EXPECT_TRUE(again.output.contains(QStringLiteral("not empty"))) << again.output.toStdString();
    EXPECT_TRUE(again.output.contains(QStringLiteral("a plant database")))
        << again.output.toStdString();
}

}  // namespace
