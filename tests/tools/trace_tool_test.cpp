// pesagem trace as a technician runs it, against the EcoTrace stand-in: whatever the service
// echoes back, the service password never appears in what the tool prints.
#include <gtest/gtest.h>

#include <QTemporaryDir>

#include "plantdb/fixture.h"
#include "plantdb/schema.h"
#include "platform/db/database.h"
#include "support/child_process.h"
#include "tools/sim/ecotrace_sim.h"

namespace {

using Kind = EcoTraceSim::Kind;

// The service echoes this password back in its error texts; the test passes it to the child only
// through the environment, then checks that it never appears in what the child prints.
const QString kSenha = QStringLiteral("Tr4ce-Senha#Secreta");

// Each case scripts one route, runs the executable against a SQLite plant file, and expects four
// things: exit code 1, the service's own wording still shown, the password absent and the
// eight-asterisk mask present.
TEST(TraceTool, AnEchoedPasswordIsMaskedInEveryPrintedText) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    EcoTraceSim sim;
    // The test stops here unless start returns nonzero, because every later step needs the
    // server's base URL.
    ASSERT_NE(sim.start(), 0);
    const QString file = dir.filePath(QStringLiteral("plant.db"));
    {
        // The inner block ends this connection's lifetime before any child process opens the same
        // file.
        db::Database d(QStringLiteral("TRACE_TOOL_SETUP"));
        d.setParams({QStringLiteral("DATABASE NAME=") + file});
        d.openCreating();
        plantdb::createSchema(d);
        plantdb::Fixture f(d);
        // The fixture registers the service at the simulator's address with the login email; the
        // password is not written here, so it reaches the child only from the environment.
        f.ecotrace(sim.baseUrl(), QStringLiteral("balanca@frigorifico.com"));
        const auto lot = f.lot();
        f.animal(lot);
    }
    // Builds a reply with only the kind and text set, leaving every other field at its default.
    auto resposta = [](Kind kind, const QString& text) {
        EcoTraceSim::Reply r;
        r.kind = kind;
        r.text = text;
        return r;
    };
    // The service answers with the credentials it was sent, in its own quoting.
    const QString eco = QStringLiteral(
                            "credenciais recusadas: {'email':'balanca@frigorifico.com',"
                            "'password':'%1'}")
                            .arg(kSenha);
    QProcessEnvironment env;
    env.insert(QStringLiteral("PESAGEM_ECOTRACE_PASSWORD"), kSenha);
    // One run of the tool: the route to script, the reply it gets, the tool's arguments with the
    // subcommand first, and a fragment that must survive masking.
    struct Case {
        const char* name;
        QString route;
        EcoTraceSim::Reply reply;
        QStringList args;
        QString shown;  // a part of the service's text that must still be there
    } cases[] = {
        {"check, a 400 answer",
         QStringLiteral("/Ecotrace/Autenticacao"),
         resposta(Kind::Error400, eco),
         {QStringLiteral("check")},
         QStringLiteral("credenciais recusadas")},
        {"check, a plain-text 500 answer",
         QStringLiteral("/Ecotrace/Autenticacao"),
         resposta(Kind::PlainText, eco),
         {QStringLiteral("check")},
         QStringLiteral("credenciais recusadas")},
        {"weight, the operation echoes",
         QStringLiteral("*"),
         resposta(Kind::Error500, eco),
         {QStringLiteral("weight"), QStringLiteral("--lot"), QStringLiteral("4711-3"),
          QStringLiteral("--half"), QStringLiteral("1"), QStringLiteral("--sequence"),
          QStringLiteral("5"), QStringLiteral("--weight"), QStringLiteral("120.5"),
          QStringLiteral("--date"), QStringLiteral("2024-03-14")},
         QStringLiteral("credenciais recusadas")},
    };
    // Scripts are cleared per case so a reply from an earlier case cannot answer this run.
    for (const Case& c : cases) {
        sim.clearScripts();
        // Ten copies of the reply, so repeated requests within one run keep meeting the echo.
        sim.script(c.route, QList<EcoTraceSim::Reply>(10, c.reply));
        // The subcommand goes first, then --db and --timeout, then the rest of the case's
        // arguments; the weight case becomes "trace weight --db file --timeout 3000 --lot 4711-3
        // ...".
        const ChildRun r =
            runChild(QStringLiteral(PESAGEM_EXECUTABLE),
                     QStringList{QStringLiteral("trace"), c.args.first(), QStringLiteral("--db"),
                                 file, QStringLiteral("--timeout"), QStringLiteral("3000")} +
                         c.args.mid(1),
                     env, 60000, dir.path());
        const std::string shown = std::string(c.name) + "\n" + r.output.toStdString();
        EXPECT_EQ(r.exitCode, 1) << shown;
        EXPECT_TRUE(r.output.contains(c.shown)) << shown;
        EXPECT_FALSE(r.output.contains(kSenha)) << shown;
        EXPECT_TRUE(r.output.contains(QStringLiteral("********"))) << shown;
    }
}

}  // namespace
