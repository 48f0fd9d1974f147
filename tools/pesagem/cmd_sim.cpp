// pesagem sim ecotrace: the EcoTrace stand-in as a process, for the demo and manual checks.
#include <QCoreApplication>
#include <QTextStream>
#include <QTimer>

#include "command.h"
#include "tools/sim/ecotrace_sim.h"

namespace {

int usage() {
    QTextStream(stderr)
        << "usage: pesagem sim ecotrace --port PORT [--email E] [--cnpj DIGITS]\n"
           "                            [--fail ROUTE=KIND[:COUNT][@DELAY_MS]]...\n"
           "  ROUTE is a path such as /Ecotrace/AtualizaPeso, or * for every operation\n"
           "  KIND: error400 error500 text html nosuccess huge close slow trickle\n"
           "  the accepted password, when checked, comes from PESAGEM_ECOTRACE_PASSWORD\n";
    return 2;
}

bool parseFail(const QString& want, QString& route, QList<EcoTraceSim::Reply>& replies) {
    const qsizetype eq = want.lastIndexOf(u'=');
    if (eq <= 0) return false;
    route = want.left(eq);
    QString rest = want.mid(eq + 1);
    int delay = 0;
    if (const qsizetype at = rest.indexOf(u'@'); at >= 0) {
        delay = rest.mid(at + 1).toInt();
        rest = rest.left(at);
    }
    int count = 1;
    if (const qsizetype c = rest.indexOf(u':'); c >= 0) {
        count = rest.mid(c + 1).toInt();
        rest = rest.left(c);
    }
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
    if (!kinds.contains(rest) || count < 1) return false;
    EcoTraceSim::Reply r;
    r.kind = kinds.value(rest);
    r.text = QStringLiteral("falha simulada (%1)").arg(rest);
    r.delayMs = rest == QLatin1String("slow") && delay == 0 ? 5000 : delay;
    for (int i = 0; i < count; ++i) replies << r;
    return true;
}

int runSim(const QStringList& argsIn) {
    QStringList args = argsIn;
    if (args.isEmpty() || args.takeFirst() != QLatin1String("ecotrace")) return usage();
    bool ok = false;
    const int port = takeOption(args, QStringLiteral("--port")).toInt(&ok);
    if (!ok || port < 0 || port > 65535) return usage();
    const QString email = takeOption(args, QStringLiteral("--email"));
    const QString cnpj = takeOption(args, QStringLiteral("--cnpj"));

    EcoTraceSim sim;
    sim.setCredentials(cnpj, email, qEnvironmentVariable("PESAGEM_ECOTRACE_PASSWORD"));
    for (const QString& f : takeRepeated(args, QStringLiteral("--fail"))) {
        QString route;
        QList<EcoTraceSim::Reply> replies;
        if (!parseFail(f, route, replies)) return usage();
        sim.script(route, replies);
    }
    if (!args.isEmpty()) return usage();
    if (!sim.start(static_cast<quint16>(port))) {
        QTextStream(stderr) << "cannot listen on 127.0.0.1:" << port << "\n";
        return 1;
    }
    QTextStream out(stdout);
    out << "EcoTrace stand-in on " << sim.baseUrl() << "\n";
    out.flush();

    // Prints what arrives; the authentication bodies carry the password and are never shown.
    qsizetype shown = 0;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        const QList<EcoTraceSim::Request> all = sim.received();
        for (; shown < all.size(); ++shown) {
            const EcoTraceSim::Request& r = all[shown];
            out << r.method << ' ' << r.path;
            if (!r.query.isEmpty()) out << '?' << r.query;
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

const Command kSim("sim", "simulated outside services (sim ecotrace --port PORT)", &runSim);

}  // namespace
