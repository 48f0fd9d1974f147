// pesagem scale: the plant technician's scale tools (a capture decoder and a simulated scale).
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
#include "platform/log.h"
#include "scale/balanca.h"
#include "scale/parametrizacao_periferico.h"
#include "tools/sim/scale_pty_server.h"
#include "tools/sim/scale_tcp_server.h"

namespace {

// Help text for the scale command. Its defaults and ranges repeat the bounds given to takeNumber
// and checked in decode and sim, so a change to one needs the same change in the other.
const char kHelp[] =
    "usage: pesagem scale decode --db FILE --station NAME [--company N] [--item N] [--chunk N]\n"
    "                            [--frames] < CAPTURE\n"
    "       pesagem scale sim (--tcp PORT | --pty LINK) [--db FILE --station NAME [--company N]\n"
    "                         [--item N]] [--trutest] [--weights W,...] [--fail MODE,...]\n"
    "                         [--period MS] [--seed N] [--duration MS]\n"
    "\n"
    "  decode        feeds a capture of scale text through the frame decoder with the station's\n"
    "                parameters, in pieces as a serial port delivers them, and prints one line\n"
    "                per frame: processed/skipped, the weight, stable/unstable\n"
    "  sim           a simulated scale on 127.0.0.1 or a pseudo-terminal (LINK becomes a link to\n"
    "                its device); each weight is one carcass half hung, settled and taken off\n"
    "  --db, --station, --company N, --item N  the station's parameters (company 1 to 9999,\n"
    "                default 1; item 0, the default, is the station's standard scale)\n"
    "  --chunk N     characters per piece, 1 to 50 (default 8)\n"
    "  --frames      adds each frame's text\n"
    "  --tcp PORT    listens on 127.0.0.1:PORT, 0 to 65535 (0 picks a free port)\n"
    "  --trutest     answers {RW} requests as a Tru-Test indicator\n"
    "  --weights     the halves' weights in kg (default 131.5,127.0,250.5,243.0)\n"
    "  --fail        failure modes: split, garbage, silence, drop, start-in-weight\n"
    "  --period MS   time between frames, 1 to 60000 (default 100)\n"
    "  --seed N      seed of the failure modes' randomness, 0 to 2147483647 (default 1)\n"
    "  --duration MS stops after MS, 0 to 86400000 (default 0: runs until stopped)\n"
    "\n"
    "example: pesagem scale decode --db plant.db --station BALANCA-SERIAL --frames < capture.txt\n"
    "         pesagem scale sim --tcp 4001 --fail garbage,split --seed 7\n";

// The station's parameters from a plant database file (never creates one).
std::unique_ptr<db::Database> openPlant(const QString& file) {
    // The database object is constructed with the name "Data_Base" and is owned by the returned
    // pointer. In loadStation it therefore ends when that function returns, whichever way it
    // leaves.
    auto database = std::make_unique<db::Database>(QStringLiteral("Data_Base"));
    openDatabaseFile(*database, file);
    return database;
}

// The items of a station's scale, to name them when the one asked for does not exist.
QStringList stationItems(db::Database& database, int company, const QString& station) {
    // Joins the scale header rows to their item rows for one company and station, ordered by item
    // id. The result only fills the "its items" part of loadStation's error, so an empty result
    // just leaves that part empty.
    const db::ResultSet rs = database.execute(
        QStringLiteral("SELECT I.ID_PARAMETRO_BALANCA_ITEM FROM KORVA_PCP.PARAMETRO_BALANCA P, "
                       "KORVA_PCP.PARAMETRO_BALANCA_ITEM I "
                       "WHERE I.ID_PARAMETRO_BALANCA = P.ID_PARAMETRO_BALANCA "
                       "AND P.CODIGO_EMPRESA = :E AND P.ESTACAO = :S "
                       "ORDER BY I.ID_PARAMETRO_BALANCA_ITEM"),
        {{QStringLiteral("E"), qint64(company)}, {QStringLiteral("S"), station}});
    QStringList items;
    // Each id is turned into text so the list can be joined with commas.
    for (const auto& row : rs.rows) items << db::valueToString(row.value(0));
    return items;
}

// A station's parameters named on the command line.
struct StationChoice {
    QString file;
    QString station;
    int company = 1;
    int item = 0;
    // Set when either option is present; takeStation then insists on both.
    bool given = false;  // --db or --station was given
};

StationChoice takeStation(QStringList& args) {
    StationChoice c;
    c.file = takeOption(args, QStringLiteral("--db"));
    // Station names are upper-cased, so "balanca-serial" and "BALANCA-SERIAL" select the same
    // station.
    c.station = takeOption(args, QStringLiteral("--station")).toUpper();
    c.company = static_cast<int>(takeNumber(args, QStringLiteral("--company"), 1, 1, 9999));
    c.item = static_cast<int>(takeNumber(args, QStringLiteral("--item"), 0, 0, 999999999));
    // Giving only one of --db and --station is a usage error here. Giving neither leaves given
    // false, and the caller decides: decode refuses to run, while sim uses the default frame
    // layout.
    c.given = !c.file.isEmpty() || !c.station.isEmpty();
    if (c.given && (c.file.isEmpty() || c.station.isEmpty()))
        throw UsageError(QStringLiteral("--db and --station go together"));
    return c;
}

TParametrizacaoPeriferico loadStation(const StationChoice& c) {
    const QString& station = c.station;
    const int company = c.company;
    const int item = c.item;
    // The database lives only inside this function and is closed on return or on any throw.
    const auto database = openPlant(c.file);
    TParametrizacaoPeriferico p;
    CarregarParametrizacaoPeriferico(*database, company, station, item, p);
    // Parametrizado marks that the loader found parameters for this company, station and item.
    if (p.Parametrizado) return p;
    // A missing nonzero item is told apart from a missing station. If the standard item 0 loads,
    // the station exists, so the error lists the ids it does have. For example, --item 7 on a
    // station whose query returns 1 and 2 reports "its items: 1, 2".
    if (item != 0) {
        TParametrizacaoPeriferico standard;
        CarregarParametrizacaoPeriferico(*database, company, station, 0, standard);
        if (standard.Parametrizado)
            throw Error(
                QStringLiteral("station %1 of company %2 has no scale item %3 (its items: "
                               "%4)")
                    .arg(station)
                    .arg(company)
                    .arg(item)
                    .arg(stationItems(*database, company, station).join(QStringLiteral(", "))));
    }
    // Reached when item 0 itself is missing, or when neither the asked item nor the standard one
    // loads.
    throw Error(QStringLiteral("station %1 of company %2 has no scale parameters")
                    .arg(station)
                    .arg(company));
}

int decode(QStringList args) {
    const int chunk = static_cast<int>(takeNumber(args, QStringLiteral("--chunk"), 8, 1, 50));
    const bool showFrames = takeFlag(args, QStringLiteral("--frames"));
    // Every option is taken out of args before refuseLeftovers, so any argument still left is an
    // unknown one and is refused.
    const StationChoice choice = takeStation(args);
    refuseLeftovers(args);
    // decode needs the station's parameters, because they configure the frame decoder.
    if (!choice.given) throw UsageError(QStringLiteral("--db and --station are needed"));
    const TParametrizacaoPeriferico p = loadStation(choice);

    TBalanca balanca;
    ConfigurarBalancaDe(balanca, p);
    QFile in;
    if (!in.open(stdin, QIODevice::ReadOnly))
        throw Error(QStringLiteral("cannot read standard input"));
    QTextStream out(stdout);
    // Both separators are set before every frame. Each frame is therefore processed with '.' as
    // the decimal and ',' as the thousands separator, and the weight is printed the same way.
    auto emitFrame = [&](const QString& frame) {
        FormatSettings::setDecimalSeparator(u'.');
        FormatSettings::setThousandSeparator(u',');
        balanca.processarString(frame);
        // The weight gets NumeroDecimais places, clamped at 0 so a negative setting prints none.
        // With 2, a weight of 131.5 prints as 131.50.
        out << (balanca.StringProcessada() ? "processed" : "skipped") << '\t'
            << QString::number(balanca.Peso(), 'f', qMax(0, p.NumeroDecimais)) << '\t'
            << (balanca.PesoEstavel() ? "stable" : "unstable");
        // A capture's control characters are shown, never handed to the terminal.
        if (showFrames) out << '\t' << stationlog::oneLine(frame);
        out << '\n';
    };
    // The capture is read a block at a time (a capture may be as large as the disk), and fed in
    // pieces of `chunk` characters across the blocks' edges. Each byte is one character of the
    // same code, as the serial port hands them on.
    QByteArray pending;
    for (;;) {
        // Reads 64 KiB at a time, so memory stays bounded whatever the capture's size. An empty
        // block ends the loop.
        const QByteArray block = in.read(64 * 1024);
        if (block.isEmpty()) break;
        pending += block;
        qsizetype i = 0;
        // Only whole pieces of chunk characters are fed. The shorter tail stays in pending and is
        // joined with the next block. With chunk 8 and a 20-byte block, pieces start at 0 and 8, i
        // ends at 16, and 4 bytes wait.
        for (; i + chunk <= pending.size(); i += chunk) {
            const QString frame =
                balanca.geraStringLeitura(QString::fromLatin1(pending.mid(i, chunk)));
            if (!frame.isEmpty()) emitFrame(frame);
        }
        pending.remove(0, i);
    }
    // The last tail, shorter than chunk, goes in as one final piece.
    if (!pending.isEmpty()) {
        const QString frame = balanca.geraStringLeitura(QString::fromLatin1(pending));
        if (!frame.isEmpty()) emitFrame(frame);
    }
    // Frames still waiting in the buffer when the capture ends.
    for (QString f = balanca.geraStringLeitura(QString()); !f.isEmpty();
         f = balanca.geraStringLeitura(QString()))
        emitFrame(f);
    // Returns 0 however many frames were skipped, since each frame's outcome is already printed.
    return 0;
}

int sim(QStringList args) {
    const QString tcp = takeOption(args, QStringLiteral("--tcp"));
    const QString pty = takeOption(args, QStringLiteral("--pty"));
    const bool truTest = takeFlag(args, QStringLiteral("--trutest"));
    const QString failText = takeOption(args, QStringLiteral("--fail"));
    const QString weightText =
        takeOption(args, QStringLiteral("--weights"), QStringLiteral("131.5,127.0,250.5,243.0"));
    const int period =
        static_cast<int>(takeNumber(args, QStringLiteral("--period"), 100, 1, 60000));
    // The upper bound keeps the later cast to quint32 lossless.
    const qint64 seed = takeNumber(args, QStringLiteral("--seed"), 1, 0, 2147483647);
    const int duration =
        static_cast<int>(takeNumber(args, QStringLiteral("--duration"), 0, 0, 86400000));
    const StationChoice choice = takeStation(args);
    refuseLeftovers(args);
    // Exactly one of --tcp and --pty must be given: both, or neither, is a usage error.
    if (tcp.isEmpty() == pty.isEmpty()) throw UsageError(QStringLiteral("--tcp or --pty?"));
    // Port 0 lets the server pick a free port; the real one is printed once it listens.
    const int port =
        tcp.isEmpty() ? 0 : static_cast<int>(checkNumber(tcp, QStringLiteral("--tcp"), 0, 65535));

    QString unknown;
    // Unrecognised mode names come back in unknown rather than being ignored, so they can be
    // reported together with the known ones.
    const int failures = ScaleSimulator::parseFailures(failText, &unknown);
    if (!unknown.isEmpty())
        throw UsageError(
            QStringLiteral("unknown failure mode %1 (known: %2)")
                .arg(unknown, ScaleSimulator::failureNames().join(QStringLiteral(", "))));
    QList<double> weights;
    // Empty parts are skipped, so "131.5,,127" gives two weights. Each part is trimmed, then must
    // parse and lie above 0 and at most 2000 kg.
    for (const QString& w : weightText.split(u',', Qt::SkipEmptyParts)) {
        bool ok = false;
        const double kg = w.trimmed().toDouble(&ok);
        if (!ok || kg <= 0 || kg > 2000)
            throw UsageError(
                QStringLiteral("--weights takes weights above 0 and up to 2000 kg, not %1").arg(w));
        weights << kg;
    }
    // Catches a value made only of commas, such as "--weights ,".
    if (weights.isEmpty()) throw UsageError(QStringLiteral("--weights needs a weight"));
    ScaleFrameLayout layout;
    // The station's parameters replace the default layout only when a station was named. --trutest
    // is applied afterwards, so it takes effect either way.
    if (choice.given) layout = ScaleFrameLayout::fromParametros(loadStation(choice));
    if (truTest) layout.truTest = true;
    // The simulator is moved into whichever server is built below, which then drives it every
    // period ms.
    auto simulator = std::make_unique<ScaleSimulator>(layout, ScaleScript::halves(weights),
                                                      failures, static_cast<quint32>(seed));
    QTextStream err(stderr);
    // Held as a QObject so either kind of server stays alive until the event loop returns.
    std::unique_ptr<QObject> server;
    if (!tcp.isEmpty()) {
        auto s = std::make_unique<ScaleTcpServer>(std::move(simulator), period);
        if (!s->listen(static_cast<quint16>(port)))
            throw Error(QStringLiteral("cannot listen on 127.0.0.1:%1: %2")
                            .arg(port)
                            .arg(s->errorString()));
        // Printed on stderr with the port actually bound, which matters when --tcp 0 was given.
        err << "scale on 127.0.0.1:" << s->port() << Qt::endl;
        server = std::move(s);
    } else {
        auto s = std::make_unique<ScalePtyServer>(std::move(simulator), period);
        if (!s->start(pty))
            throw Error(QStringLiteral("cannot open a pseudo-terminal at %1: %2")
                            .arg(pty, s->errorString()));
        err << "scale on " << s->slavePath() << " (link " << pty << ")" << Qt::endl;
        server = std::move(s);
    }
    // With a duration, the application quits after that many ms; with 0, it runs until stopped.
    if (duration > 0) QTimer::singleShot(duration, qApp, &QCoreApplication::quit);
    // Blocks in the event loop, whose return value becomes the command's exit status.
    return QCoreApplication::exec();
}

int runScale(const QStringList& all) {
    QStringList args = all;
    if (args.isEmpty()) throw UsageError(QStringLiteral("decode or sim?"));
    // The first argument is the verb; the rest go to decode or sim to parse.
    const QString sub = args.takeFirst();
    if (sub == QStringLiteral("decode")) return decode(args);
    if (sub == QStringLiteral("sim")) return sim(args);
    throw UsageError(QStringLiteral("unknown scale verb %1 (decode or sim)").arg(sub));
}

// Registers the command under "scale" with its summary, help text and entry point.
const Command kScale("scale",
                     "decode a scale capture with a station's parameters; simulate a scale", kHelp,
                     &runScale);

}  // namespace
