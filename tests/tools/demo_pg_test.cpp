// The scripted demo shift on a database of the private PostgreSQL server: pesagem runs as its
// own process, as a plant technician would start it, and must exit 0 with its summary.
#include <gtest/gtest.h>

#include <QTemporaryDir>

#include "support/child_process.h"
#include "support/pg_server.h"

namespace {

ChildRun pesagem(const QStringList& args, const QString& folder) {
    QProcessEnvironment env;
    env.insert(QStringLiteral("PESAGEM_SETTINGS"), QStringLiteral(PESAGEM_DEMO_SETTINGS));
    return runChild(QStringLiteral(PESAGEM_EXECUTABLE), args, env, 400000, folder);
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
