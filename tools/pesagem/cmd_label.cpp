/*
 * Implements the label command, which sends label layouts to a printer port from the command line.
 * runLabel picks the print or slaughter verb. Both handlers parse and check options, open the
 * database file, set the session company with a package call, then print either through the ZPL
 * template path or through TImprimeEtqClass with a TEtiqueta request. A ConsoleDialogs object
 * lives across the print, so operator messages go to stderr instead of windows. Success is judged
 * by how much the delivered-jobs counter of PrinterJobs rises across the print, which outcome
 * turns into a message and an exit status.
 */
#include <QDateTime>
#include <QRegularExpression>
#include <QTextStream>

#include "command.h"
#include "labels/etiqueta.h"
#include "labels/impressao_etiqueta_zpl.h"
#include "labels/imprime_etq_class.h"
#include "labels/parametros_etiqueta_list.h"
#include "platform/db/database.h"
#include "platform/db/query.h"
#include "platform/devices/printer_jobs.h"
#include "platform/errors.h"
#include "platform/ui/dialogs.h"

namespace {

// Messages the label code would show the operator go to stderr.
class ConsoleDialogs : public ui::Dialogs {
  public:
    // Installing in the constructor and clearing in the destructor ties the handler to this
    // object's scope, so it must stay alive for every call that may show a message.
    ConsoleDialogs() { ui::Dialogs::install(this); }
    ~ConsoleDialogs() override { ui::Dialogs::install(nullptr); }
    // Every question is answered without input: Yes whenever the offered buttons include it,
    // otherwise Ok. Zero buttons fall back to the Warning defaults.
    Button show(Kind, const QString& caption, const QString& text, Buttons buttons) override {
        QString t = text;
        // The "\r\n" pairs are replaced before lone '\r', so a CRLF becomes one newline and not
        // two.
        t.replace(QStringLiteral("\r\n"), QStringLiteral("\n")).replace(u'\r', u'\n');
        QTextStream(stderr) << caption << ": " << t << "\n";
        const Buttons offered = buttons ? buttons : Dialogs::defaultButtons(Kind::Warning);
        return (offered & Yes) ? Yes : Ok;
    }
};

// The exit-1 rule stated here is the one outcome enforces.
const char kHelp[] =
    "usage: pesagem label print --db FILE --layout ID --port PORT [--company N]\n"
    "                           [--param NAME=VALUE ...]\n"
    "       pesagem label slaughter --db FILE --carcass ID --half 1|2 [--port PORT]\n"
    "\n"
    "  print         prints one label layout (a ZPL template or a field layout) to a port\n"
    "  slaughter     prints the slaughter label of a weighed half, as the weighing window does\n"
    "  --port PORT   a device or file name (its content is replaced), a folder (each job is kept\n"
    "                as its own numbered file, label-000001.prn, ...), TSPRN (the default CUPS\n"
    "                printer, as text) or GENERIC (a raw job on the first CUPS printer named with\n"
    "                \"Generic\"); slaughter's default is the company's slaughter label port\n"
    "  --company N   1 to 9999 (default 1)\n"
    "  --param NAME=VALUE  a value for the layout's query: whole numbers and decimals are\n"
    "                numbers, YYYY-MM-DD[ hh:mm:ss] a date, anything else text\n"
    "A print that sends no label (the layout's query finds no row, the port or spooler refuses\n"
    "it) says so and exits 1.\n"
    "\n"
    "example: pesagem label print --db plant.db --layout 1 --port labels --param "
    "ID_CARCACA_PESAGEM=17\n"
    "         pesagem label slaughter --db plant.db --carcass 17 --half 1 --port /dev/usb/lp0\n";

// What a print produced: the labels that reached the port, and why none did.
QString outcome(bool printed, quint64 jobsBefore, int* status) {
    // jobsBefore must be read before the print call, or jobs made by the print would not be
    // counted.
    const quint64 jobs = devices::PrinterJobs::delivered() - jobsBefore;
    *status = printed && jobs > 0 ? 0 : 1;
    if (!printed) return QStringLiteral("not printed");
    // The print reported success but nothing reached the port. Any refusal text is appended, e.g.
    // a refusal "busy" gives "not printed (no label was produced: busy)".
    if (jobs == 0) {
        const QString why = devices::PrinterJobs::lastRefusal();
        return QStringLiteral("not printed (no label was produced%1)")
            .arg(why.isEmpty() ? QString() : QStringLiteral(": ") + why);
    }
    // For example, 3 delivered jobs give "printed 3 labels".
    return jobs == 1 ? QStringLiteral("printed") : QStringLiteral("printed %1 labels").arg(jobs);
}

// Runs a PL/SQL block with the company bound to :E. Each handler calls it before the queries and
// printing that follow.
void setCompany(db::Database& database, const db::Value& company) {
    database.execute(QStringLiteral("BEGIN KORVA.PKG_KORVA.SET_EMPRESA(:E); END;"),
                     {{QStringLiteral("E"), company}});
}

// Values on the command line: whole numbers and decimals are numbers, yyyy-MM-dd[ hh:mm:ss]
// is a date, anything else text.
TParametrosEtiqueta parseParam(const QString& arg) {
    const qsizetype eq = arg.indexOf(u'=');
    // A position of -1 (no '=') and 0 (empty name) are both rejected, so "=5" fails. Only the
    // first '=' splits, so the value may itself contain '='.
    if (eq <= 0) throw UsageError(QStringLiteral("--param takes NAME=VALUE, not ") + arg);
    TParametrosEtiqueta p;
    // The name is trimmed and uppercased, so "banda=1" matches BANDA in setRequestField.
    p.nome = arg.left(eq).trimmed().toUpper();
    const QString v = arg.mid(eq + 1);
    // Only plain digits with an optional minus and fraction count as numbers. "1e5" and ".5"
    // become text.
    static const QRegularExpression number(QStringLiteral("^-?\\d+(\\.\\d+)?$"));
    QDateTime dt = QDateTime::fromString(v, QStringLiteral("yyyy-MM-dd hh:mm:ss"));
    // A full date-time is tried first, then an ISO date at midnight. An unparsable date yields an
    // invalid QDateTime.
    if (!dt.isValid()) dt = QDateTime(QDate::fromString(v, Qt::ISODate), QTime(0, 0));
    // The number test comes first, so "17" becomes ftFloat 17.0.
    if (number.match(v).hasMatch()) {
        p.tipoDados = ftFloat;
        p.valor = v.toDouble();
    } else if (dt.isValid()) {
        p.tipoDados = ftDateTime;
        p.valor = dt;
    } else {
        p.tipoDados = ftString;
        p.valor = v;
    }
    return p;
}

// A field layout takes its values from the request; these names map onto it.
void setRequestField(TEtiqueta& e, const TParametrosEtiqueta& p) {
    // Unknown names throw, so a misspelt --param fails before anything is printed. BANDA is
    // converted to int, CRACHA and NUMERO_CAIXA to text, NUMERO_LOTE and PESO to double, and the
    // rest keep the value parseParam gave.
    const QString& n = p.nome;
    if (n == QLatin1String("ID_CARCACA_PESAGEM"))
        e.idCarcacaPesagem = p.valor;
    else if (n == QLatin1String("BANDA"))
        e.banda = static_cast<int>(db::valueToInt(p.valor));
    else if (n == QLatin1String("CRACHA"))
        e.cracha = db::valueToString(p.valor);
    else if (n == QLatin1String("DATA_ABATE"))
        e.dataAbate = p.valor;
    else if (n == QLatin1String("NUMERO_CAIXA"))
        e.numeroCaixa = db::valueToString(p.valor);
    else if (n == QLatin1String("CODIGO_EMPRESA"))
        e.codigoEmpresa = p.valor;
    else if (n == QLatin1String("ID_LOTE_ENTRADA"))
        e.idLoteEntrada = p.valor;
    else if (n == QLatin1String("NUMERO_LOTE"))
        e.numeroLote = db::valueToDouble(p.valor);
    else if (n == QLatin1String("PESO"))
        e.pesoLiquido = db::valueToDouble(p.valor);
    else
        throw Error(QStringLiteral("a field layout takes ID_CARCACA_PESAGEM, BANDA, CRACHA, "
                                   "DATA_ABATE, NUMERO_CAIXA, CODIGO_EMPRESA, ID_LOTE_ENTRADA, "
                                   "NUMERO_LOTE or PESO, not ") +
                    n);
}

int printLayout(QStringList args) {
    const QString file = takeOption(args, QStringLiteral("--db"));
    const QString layout = takeOption(args, QStringLiteral("--layout"));
    const QString port = takeOption(args, QStringLiteral("--port"));
    const qint64 company = takeNumber(args, QStringLiteral("--company"), 1, 1, 9999);
    const QStringList params = takeRepeated(args, QStringLiteral("--param"));
    // Any option left unconsumed by the takes above is rejected here.
    refuseLeftovers(args);
    if (file.isEmpty() || layout.isEmpty() || port.isEmpty())
        throw UsageError(QStringLiteral("--db, --layout and --port are needed"));
    bool numeric = false;
    // The layout id is parsed as a double, so "abc" is refused while "1.5" passes.
    const double id = layout.toDouble(&numeric);
    if (!numeric) throw UsageError(QStringLiteral("--layout takes a layout number, not ") + layout);
    QList<TParametrosEtiqueta> values;
    // All parameters are parsed before the database is opened, so a malformed one fails without
    // touching it.
    for (const QString& p : params) values.append(parseParam(p));

    db::Database database(QStringLiteral("Data_Base"));
    openDatabaseFile(database, file);
    setCompany(database, company);
    // Installed after setCompany and before the lookup and print, whose messages it then handles.
    ConsoleDialogs dialogs;
    const db::ResultSet row = database.execute(
        QStringLiteral(
            "SELECT NVL(NOVO_LAYOUT, 0) FROM KORVA_VEN.LAYOUT_EXP WHERE ID_LAYOUT_EXP = :ID"),
        {{QStringLiteral("ID"), id}});
    if (row.rows.isEmpty())
        throw Error(QStringLiteral("layout ") + layout + QStringLiteral(" not found"));

    const quint64 jobsBefore = devices::PrinterJobs::delivered();
    bool printed = false;
    // NVL turns a null NOVO_LAYOUT into 0. Only the value 1 takes the ZPL template path, and any
    // other value takes the field-layout path.
    if (db::valueToInt(row.rows[0].value(0)) == 1) {
        TParametrosEtiquetaList list;
        // Each value is added as a new heap copy, and the ZPL call receives two empty strings
        // besides the layout id.
        for (const TParametrosEtiqueta& p : values) list.Add(new TParametrosEtiqueta(p));
        printed = ImprimirEtiquetaZPL(database, list, port, QString(), QString(), id);
    } else {
        TEtiqueta e;
        // These two defaults are set before the parameters are applied, so --param NUMERO_CAIXA or
        // CODIGO_EMPRESA overrides them.
        e.numeroCaixa = QStringLiteral("ISENTO");
        e.codigoEmpresa = company;
        for (const TParametrosEtiqueta& p : values) setRequestField(e, p);
        // Layout and port are set after the parameters, so no --param can change them.
        e.idLayoutImpressao = id;
        e.portaImpressora = port;
        TImprimeEtqClass printer(database);
        printed = printer.imprimirEtiqueta(e);
    }
    // Overwritten by outcome, which always sets it.
    int status = 0;
    QTextStream(stdout) << outcome(printed, jobsBefore, &status) << ": layout " << layout << " to "
                        << port << "\n";
    return status;
}

// The single slaughter label of a weighed half, as the weighing window requests it.
int printSlaughter(QStringList args) {
    const QString file = takeOption(args, QStringLiteral("--db"));
    const QString carcass = takeOption(args, QStringLiteral("--carcass"));
    const QString half = takeOption(args, QStringLiteral("--half"));
    QString port = takeOption(args, QStringLiteral("--port"));
    refuseLeftovers(args);
    if (file.isEmpty() || carcass.isEmpty() || half.isEmpty())
        throw UsageError(QStringLiteral("--db, --carcass and --half are needed"));
    // Only the exact texts "1" and "2" pass, so "01" is refused.
    if (half != u'1' && half != u'2')
        throw UsageError(QStringLiteral("--half must be 1 (A) or 2 (B), not ") + half);
    // The carcass id must be a number from 1 to 999999999999.
    checkNumber(carcass, QStringLiteral("--carcass"), 1, Q_INT64_C(999999999999));

    db::Database database(QStringLiteral("Data_Base"));
    openDatabaseFile(database, file);
    // The carcass weighing is joined to its slaughter record. DECODE reads PESO1 for half 1 and
    // PESO2 otherwise.
    const db::ResultSet animal = database.execute(
        QStringLiteral(
            "SELECT R.CODIGO_EMPRESA, R.DATA_ABATE, DECODE(:BANDA, 1, C.PESO1, C.PESO2)\n"
            "  FROM KORVA_PEC.CARCACA_PESAGEM C, KORVA_PEC.REGISTRO_ABATE R\n"
            " WHERE C.ID_CARCACA_PESAGEM = :ID\n"
            "   AND R.ID_CARCACA_PESAGEM = C.ID_CARCACA_PESAGEM"),
        {{QStringLiteral("ID"), carcass.toLongLong()}, {QStringLiteral("BANDA"), half.toInt()}});
    if (animal.rows.isEmpty())
        throw Error(QStringLiteral("carcass weighing ") + carcass + QStringLiteral(" not found"));
    // A weight of zero or less means the chosen half has not been weighed.
    if (db::valueToDouble(animal.rows[0].value(2)) <= 0)
        throw Error(QStringLiteral("half ") + half + QStringLiteral(" of carcass weighing ") +
                    carcass + QStringLiteral(" is not weighed"));
    // The company comes from the slaughter record, not from an option, and is set before reading
    // that company's PARAMETROS row.
    const db::Value company = animal.rows[0].value(0);
    setCompany(database, company);
    const db::ResultSet params = database.execute(
        QStringLiteral(
            "SELECT ID_LAYOUT_ETQ_ABATE, PORTA_IMPRESSAO_ETQ_ABATE FROM KORVA_PEC.PARAMETROS "
            "WHERE CODIGO_EMPRESA = :E"),
        {{QStringLiteral("E"), company}});
    // A missing parameters row and a layout id of 0 both mean there is no slaughter layout.
    if (params.rows.isEmpty() || db::valueToInt(params.rows[0].value(0)) == 0)
        throw Error(
            QStringLiteral("the company has no slaughter label layout (ID_LAYOUT_ETQ_ABATE)"));
    // An explicit --port wins, and the configured port is used only when none was given.
    if (port.isEmpty()) port = db::valueToString(params.rows[0].value(1));
    if (port.isEmpty())
        throw Error(QStringLiteral("no port given and none in PORTA_IMPRESSAO_ETQ_ABATE"));

    // Installed only after every check has passed, just before the request is built.
    ConsoleDialogs dialogs;
    TEtiqueta e;
    // One label with the header flag set, for the chosen half.
    e.imprimeTesteira = true;
    e.qtdEtiquetas = 1;
    e.numeroCaixa = QStringLiteral("ISENTO");
    e.idCarcacaPesagem = carcass.toLongLong();
    e.dataAbate = animal.rows[0].value(1);
    e.idLayoutImpressao = db::valueToDouble(params.rows[0].value(0));
    e.portaImpressora = port;
    e.banda = half.toInt();
    TImprimeEtqClass printer(database);
    // Read just before the print call, so the count covers only this print.
    const quint64 jobsBefore = devices::PrinterJobs::delivered();
    const bool printed = printer.imprimirEtiqueta(e);
    int status = 0;
    // Half 1 is reported as A and half 2 as B, matching the usage text.
    QTextStream(stdout) << outcome(printed, jobsBefore, &status) << ": slaughter label (layout "
                        << IdLayoutTexto(e.idLayoutImpressao) << ") of carcass weighing " << carcass
                        << " half " << (half == u'1' ? "A" : "B") << " to " << port << "\n";
    return status;
}

int runLabel(const QStringList& args) {
    if (args.isEmpty()) throw UsageError(QStringLiteral("print or slaughter?"));
    const QString sub = args.first();
    // args.mid(1) drops the verb, so each handler sees only its own options.
    if (sub == QLatin1String("print")) return printLayout(args.mid(1));
    if (sub == QLatin1String("slaughter")) return printSlaughter(args.mid(1));
    throw UsageError(QStringLiteral("unknown label verb %1 (print or slaughter)").arg(sub));
}

// The Command object pairs the name "label", its summary, kHelp and runLabel.
const Command kLabel("label", "print a label layout or a carcass's slaughter label to a port",
                     kHelp, &runLabel);

}  // namespace
