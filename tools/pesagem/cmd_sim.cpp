// pesagem sim ecotrace: the EcoTrace stand-in as a process, for the demo and manual checks.
#include <QCoreApplication>
#include <QTextStream>
#include <QTimer>

#include "command.h"
#include "tools/sim/ecotrace_sim.h"

namespace {

// Help text for sim. Its KIND list and ranges match failureKinds and parseFail's checks.
const char kHelp[] =
    "usage: pesagem sim ecotrace --port PORT [--email E] [--cnpj DIGITS]\n"
    "                            [--fail ROUTE=KIND[:COUNT][@DELAY_MS]]...\n"
    "\n"
    "  the EcoTrace stand-in on 127.0.0.1; it prints every request it receives (never the\n"
    "  authentication bodies)\n"
    "  --port PORT   0 to 65535 (0 picks a free port)\n"
    "  --email, --cnpj  the credentials it accepts (default: any)\n"
    "  --fail        the next COUNT (1 to 1000, default 1) answers of ROUTE fail as KIND, after\n"
    "                DELAY_MS (0 to 600000); ROUTE is a path such as /Ecotrace/AtualizaPeso, or *\n"
    "                for every operation; KIND: error400 error500 text html nosuccess huge close\n"
    "                slow trickle (the answer one byte every DELAY_MS, 500 by default)\n"
    "The accepted password, when checked, comes from PESAGEM_ECOTRACE_PASSWORD.\n"
    "\n"
    "example: pesagem sim ecotrace --port 8089 --fail /Ecotrace/AtualizaPeso=error500:2\n";

const QHash<QString, EcoTraceSim::Kind>& failureKinds() {
    // Built once, on the first call. "slow" maps to the Normal kind: a normal answer that is only
    // delayed, by 5000 ms when parseFail gets no delay.
    static const QHash<QString, EcoTraceSim::Kind> kinds{
        {QStringLiteral("error400"), EcoTraceSim::Kind::Error400},
        {QStringLiteral("error500"), EcoTraceSim::Kind::Error500},
        {QStringLiteral("text"), EcoTraceSim::Kind::PlainText},
        {QStringLiteral("html"), EcoTraceSim::Kind::Html},
        {QStringLiteral("nosuccess"), EcoTraceSim::Kind::NoSuccess},
        {QStringLiteral("huge"), EcoTraceSim::Kind::Huge},
        {QStringLiteral("close"), EcoTraceSim::Kind::Close},
        {QStringLiteral("slow"), EcoTraceSim::Kind::Normal},
        {QStringLiteral("trickle"), EcoTraceSim::Kind::Trickle}};
    return kinds;
}

// One --fail: ROUTE=KIND[:COUNT][@DELAY_MS]. A mistake is a usage error naming it.
void parseFail(const QString& want, QString& route, QList<EcoTraceSim::Reply>& replies) {
    // The last '=' separates route from kind, so a route containing '=' keeps it. eq <= 0 rejects
    // both a missing '=' and an empty route.
    const qsizetype eq = want.lastIndexOf(u'=');
    if (eq <= 0)
        throw UsageError(QStringLiteral("--fail takes ROUTE=KIND[:COUNT][@DELAY_MS], not ") + want);
    route = want.left(eq);
    QString rest = want.mid(eq + 1);
    int delay = 0;
    // The delay is cut off first because it comes last. "error500:2@100" becomes delay 100 with
    // "error500:2" left, then count 2 with "error500" left.
    if (const qsizetype at = rest.indexOf(u'@'); at >= 0) {
        delay = static_cast<int>(
            checkNumber(rest.mid(at + 1), QStringLiteral("--fail's DELAY_MS"), 0, 600000));
        rest = rest.left(at);
    }
    int count = 1;
    if (const qsizetype c = rest.indexOf(u':'); c >= 0) {
        count = static_cast<int>(
            checkNumber(rest.mid(c + 1), QStringLiteral("--fail's COUNT"), 1, 1000));
        rest = rest.left(c);
    }
    // QHash keys come in no fixed order, so the known names are sorted before they are shown.
    if (!failureKinds().contains(rest)) {
        QStringList known = failureKinds().keys();
        known.sort();
        throw UsageError(QStringLiteral("unknown failure mode %1 (known: %2)")
                             .arg(rest, known.join(QStringLiteral(", "))));
    }
    EcoTraceSim::Reply r;
    r.kind = failureKinds().value(rest);
    r.text = QStringLiteral("falha simulada (%1)").arg(rest);
    // slow with no delay waits 5000 ms; every other kind keeps the delay as given.
    r.delayMs = rest == QLatin1String("slow") && delay == 0 ? 5000 : delay;
    // COUNT identical replies, one for each answer of the route that should fail.
    for (int i = 0; i < count; ++i) replies << r;
}

int runSim(const QStringList& argsIn) {
    QStringList args = argsIn;
    if (args.isEmpty()) throw UsageError(QStringLiteral("which service? (ecotrace)"));
    const QString service = args.takeFirst();
    if (service != QLatin1String("ecotrace"))
        throw UsageError(QStringLiteral("unknown service %1 (ecotrace)").arg(service));
    // Presence is checked first, because takeNumber would silently default a missing --port to 0.
    if (!args.contains(QStringLiteral("--port")))
        throw UsageError(QStringLiteral("--port is needed"));
    const int port = static_cast<int>(takeNumber(args, QStringLiteral("--port"), 0, 0, 65535));
    const QString email = takeOption(args, QStringLiteral("--email"));
    const QString cnpj = takeOption(args, QStringLiteral("--cnpj"));
    // Each --fail becomes its own entry in command-line order, even when two name the same route.
    QList<QPair<QString, QList<EcoTraceSim::Reply>>> scripts;
    for (const QString& f : takeRepeated(args, QStringLiteral("--fail"))) {
        QString route;
        QList<EcoTraceSim::Reply> replies;
        parseFail(f, route, replies);
        scripts.append({route, replies});
    }
    refuseLeftovers(args);

    EcoTraceSim sim;
    // The password is read only from the environment, never from the command line.
    sim.setCredentials(cnpj, email, qEnvironmentVariable("PESAGEM_ECOTRACE_PASSWORD"));
    for (const auto& [route, replies] : scripts) sim.script(route, replies);
    // Credentials and failure scripts are set before start.
    if (!sim.start(static_cast<quint16>(port)))
        throw Error(
            QStringLiteral("cannot listen on 127.0.0.1:%1: %2").arg(port).arg(sim.errorString()));
    QTextStream out(stdout);
    out << "EcoTrace stand-in on " << sim.baseUrl() << "\n";
    // Flushed at once, so a process reading stdout sees the URL before any request arrives.
    out.flush();

    // Prints what arrives; the authentication bodies carry the password and are never shown.
    qsizetype shown = 0;
    QTimer poll;
    // Every 200 ms, received() returns the whole list. shown marks how far it has been printed, so
    // each request is printed only once.
    QObject::connect(&poll, &QTimer::timeout, [&] {
        const QList<EcoTraceSim::Request> all = sim.received();
        for (; shown < all.size(); ++shown) {
            const EcoTraceSim::Request& r = all[shown];
            out << r.method << ' ' << r.path;
            if (!r.query.isEmpty()) out << '?' << r.query;
            // Bodies of paths ending in /Autenticacao or /get-token are left out, since they carry
            // the password.
            if (!r.path.endsWith(QLatin1String("/Autenticacao")) &&
                !r.path.endsWith(QLatin1String("/get-token")) && !r.body.isEmpty())
                out << "  " << r.body;
            out << "\n";
        }
        out.flush();
    });
    poll.start(200);
    const int rc = QCoreApplication::exec();
    sim.stop();
    return rc;
}

// Registers the "sim" command with its summary, help text and entry point.
const Command kSim("sim", "simulated outside services (sim ecotrace --port PORT)", kHelp, &runSim);

}  // namespace
