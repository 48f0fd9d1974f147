// pesagem scale: the plant technician's scale tools.
//   scale decode --db FILE --station NAME [--company N] [--item N] [--chunk N] [--frames]
//       reads a capture of scale text on standard input and prints, per frame, whether it was
//       processed, the weight and whether it was stable, decoded with the station's parameters.
//   scale sim (--tcp PORT | --pty LINK) [--db FILE --station NAME [--company N]] [--trutest]
//       [--weights W1,W2,...] [--fail split,garbage,silence,drop,start-in-weight]
//       [--period MS] [--seed N] [--duration MS]
//       a simulated scale on loopback TCP or a pseudo-terminal.
#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QTextStream>
#include <QTimer>
#include <memory>

#include "command.h"
#include "platform/db/database.h"
#include "platform/errors.h"
#include "platform/format_settings.h"
#include "scale/balanca.h"
#include "scale/parametrizacao_periferico.h"
#include "tools/sim/scale_pty_server.h"
#include "tools/sim/scale_tcp_server.h"

namespace {

int usage() {
    QTextStream(stderr)
        << "usage: pesagem scale decode --db FILE --station NAME [--company N] [--item N]"
           " [--chunk N] [--frames]\n"
           "       pesagem scale sim (--tcp PORT | --pty LINK) [--db FILE --station NAME"
           " [--company N]] [--trutest] [--weights W,...] [--fail "
        << ScaleSimulator::failureNames().join(u',')
        << "] [--period MS] [--seed N] [--duration MS]\n";
    return 2;
}

int toInt(const QString& text, const QString& what) {
    bool ok = false;
    const int v = text.toInt(&ok);
    if (!ok) throw Error(QStringLiteral("%1: not a number: %2").arg(what, text));
    return v;
}

// The station's parameters from a plant database file (never creates one).
std::unique_ptr<db::Database> openPlant(const QString& file) {
    if (!QFileInfo(file).isFile()) throw Error(QStringLiteral("no database file: %1").arg(file));
    auto database = std::make_unique<db::Database>(QStringLiteral("Data_Base"));
    database->setParams({QStringLiteral("DATABASE NAME=") + file});
    database->open();
    return database;
}

TParametrizacaoPeriferico loadStation(QStringList& args) {
    const QString file = takeOption(args, QStringLiteral("--db"));
    const QString station = takeOption(args, QStringLiteral("--station"));
    const int company = toInt(takeOption(args, QStringLiteral("--company"), QStringLiteral("1")),
                              QStringLiteral("--company"));
    const int item = toInt(takeOption(args, QStringLiteral("--item"), QStringLiteral("0")),
                           QStringLiteral("--item"));
    if (file.isEmpty() || station.isEmpty())
        throw Error(QStringLiteral("--db and --station are needed"));
    const auto database = openPlant(file);
    TParametrizacaoPeriferico p;
    CarregarParametrizacaoPeriferico(company, station.toUpper(), item, p);
    if (!p.Parametrizado)
        throw Error(QStringLiteral("station %1 of company %2 has no scale parameters")
                        .arg(station.toUpper())
                        .arg(company));
    return p;
}

int decode(QStringList args) {
    const int chunk = toInt(takeOption(args, QStringLiteral("--chunk"), QStringLiteral("8")),
                            QStringLiteral("--chunk"));
    const bool showFrames = takeFlag(args, QStringLiteral("--frames"));
    if (chunk < 1 || chunk > 50) throw Error(QStringLiteral("--chunk must be 1 to 50"));
    const TParametrizacaoPeriferico p = loadStation(args);
    if (!args.isEmpty()) return usage();

    TBalanca balanca;
    ConfigurarBalancaDe(balanca, p);
    QFile in;
    if (!in.open(stdin, QIODevice::ReadOnly))
        throw Error(QStringLiteral("cannot read standard input"));
    // Each byte is one character of the same code, as the serial port hands them on.
    const QString capture = QString::fromLatin1(in.readAll());
    QTextStream out(stdout);
    auto emitFrame = [&](const QString& frame) {
        FormatSettings::setDecimalSeparator(u'.');
        FormatSettings::setThousandSeparator(u',');
        balanca.processarString(frame);
        out << (balanca.StringProcessada() ? "processed" : "skipped") << '\t'
            << QString::number(balanca.Peso(), 'f', qMax(0, p.NumeroDecimais)) << '\t'
            << (balanca.PesoEstavel() ? "stable" : "unstable");
        if (showFrames) {
            QString shown = frame;
            shown.replace(u'\r', QStringLiteral("\\r")).replace(u'\n', QStringLiteral("\\n"));
            out << '\t' << shown;
        }
        out << '\n';
    };
    for (qsizetype i = 0; i < capture.size(); i += chunk) {
        const QString frame = balanca.geraStringLeitura(capture.mid(i, chunk));
        if (!frame.isEmpty()) emitFrame(frame);
    }
    // Frames still waiting in the buffer when the capture ends.
    for (QString f = balanca.geraStringLeitura(QString()); !f.isEmpty();
         f = balanca.geraStringLeitura(QString()))
        emitFrame(f);
    return 0;
}

int sim(QStringList args) {
    const QString tcp = takeOption(args, QStringLiteral("--tcp"));
    const QString pty = takeOption(args, QStringLiteral("--pty"));
    const bool truTest = takeFlag(args, QStringLiteral("--trutest"));
    const QString failText = takeOption(args, QStringLiteral("--fail"));
    const QString weightText =
        takeOption(args, QStringLiteral("--weights"), QStringLiteral("131.5,127.0,250.5,243.0"));
    const int period = toInt(takeOption(args, QStringLiteral("--period"), QStringLiteral("100")),
                             QStringLiteral("--period"));
    const int seed = toInt(takeOption(args, QStringLiteral("--seed"), QStringLiteral("1")),
                           QStringLiteral("--seed"));
    const int duration = toInt(takeOption(args, QStringLiteral("--duration"), QStringLiteral("0")),
                               QStringLiteral("--duration"));
    ScaleFrameLayout layout;
    if (args.contains(QStringLiteral("--db")))
        layout = ScaleFrameLayout::fromParametros(loadStation(args));
    if (truTest) layout.truTest = true;
    if (!args.isEmpty() || tcp.isEmpty() == pty.isEmpty()) return usage();

    QString unknown;
    const int failures = ScaleSimulator::parseFailures(failText, &unknown);
    if (!unknown.isEmpty()) throw Error(QStringLiteral("unknown failure mode: %1").arg(unknown));
    QList<double> weights;
    for (const QString& w : weightText.split(u',', Qt::SkipEmptyParts)) {
        bool ok = false;
        weights << w.trimmed().toDouble(&ok);
        if (!ok) throw Error(QStringLiteral("--weights: not a number: %1").arg(w));
    }
    auto simulator = std::make_unique<ScaleSimulator>(layout, ScaleScript::halves(weights),
                                                      failures, static_cast<quint32>(seed));
    QTextStream err(stderr);
    std::unique_ptr<QObject> server;
    if (!tcp.isEmpty()) {
        const int port = toInt(tcp, QStringLiteral("--tcp"));
        auto s = std::make_unique<ScaleTcpServer>(std::move(simulator), period);
        if (port < 0 || port > 65535 || !s->listen(static_cast<quint16>(port)))
            throw Error(QStringLiteral("cannot listen on 127.0.0.1:%1").arg(tcp));
        err << "scale on 127.0.0.1:" << s->port() << Qt::endl;
        server = std::move(s);
    } else {
        auto s = std::make_unique<ScalePtyServer>(std::move(simulator), period);
        if (!s->start(pty))
            throw Error(QStringLiteral("cannot open a pseudo-terminal at %1").arg(pty));
        err << "scale on " << s->slavePath() << " (link " << pty << ")" << Qt::endl;
        server = std::move(s);
    }
    if (duration > 0) QTimer::singleShot(duration, qApp, &QCoreApplication::quit);
    return QCoreApplication::exec();
}

int runScale(const QStringList& all) {
    QStringList args = all;
    if (args.isEmpty()) return usage();
    const QString sub = args.takeFirst();
    if (sub == QStringLiteral("decode")) return decode(args);
    if (sub == QStringLiteral("sim")) return sim(args);
    return usage();
}

const Command kScale("scale",
                     "decode a scale capture with a station's parameters; simulate a scale",
                     &runScale);

}  // namespace
