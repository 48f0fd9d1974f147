/*
 * Keeps the table of verbs and the argument helpers the verbs use. Each verb file's static Command
 * appends one CommandEntry to a function-local list during static initialization; the
 * function-local static exists before the first append whatever order files initialize in, and
 * main and the help read it through commands(). The take helpers remove what they consume, so
 * refuseLeftovers sees only what no verb took. The number and file helpers throw UsageError or
 * Error with messages naming the option or file.
 */
#include "command.h"

#include <QFileInfo>

#include "platform/db/database.h"

namespace {
QList<CommandEntry>& registry() {
    static QList<CommandEntry> list;
    return list;
}
}  // namespace

Command::Command(const char* verb, const char* summary, const char* help, Handler handler) {
    registry().append(CommandEntry{QString::fromUtf8(verb), QString::fromUtf8(summary),
                                   QString::fromUtf8(help), std::move(handler)});
}

// The last newline is kept: for help "a\nb\n\nopts" the blank is found at 3 and left(4) gives
// "a\nb\n". A help with no blank line is returned whole.
QString CommandEntry::usage() const {
    const qsizetype blank = help.indexOf(QLatin1String("\n\n"));
    return blank < 0 ? help : help.left(blank + 1);
}

const QList<CommandEntry>& commands() {
    return registry();
}

// The value is whatever follows the name, even another option. A second occurrence is refused, so
// "--db a.db --db b.db" throws. When the option is absent the fallback comes back, a null QString
// by default, which takeNumber tests with isNull.
QString takeOption(QStringList& args, const QString& name, const QString& fallback) {
    const qsizetype i = args.indexOf(name);
    if (i < 0) return fallback;
    if (i + 1 >= args.size()) throw UsageError(name + QStringLiteral(" needs a value"));
    const QString v = args.at(i + 1);
    args.remove(i, 2);
    if (args.contains(name)) throw UsageError(name + QStringLiteral(" is given more than once"));
    return v;
}

// Collects every occurrence in command-line order; none gives an empty list.
QStringList takeRepeated(QStringList& args, const QString& name) {
    QStringList out;
    for (qsizetype i = args.indexOf(name); i >= 0; i = args.indexOf(name)) {
        if (i + 1 >= args.size()) throw UsageError(name + QStringLiteral(" needs a value"));
        out.append(args.at(i + 1));
        args.remove(i, 2);
    }
    return out;
}

// Removes every occurrence and reports whether there was any.
bool takeFlag(QStringList& args, const QString& name) {
    return args.removeAll(name) > 0;
}

qint64 checkNumber(const QString& text, const QString& name, qint64 min, qint64 max) {
    bool ok = false;
    // Trimmed before parsing, so " 7" is accepted, while the message quotes the text as given.
    const qint64 v = text.trimmed().toLongLong(&ok);
    if (!ok || v < min || v > max)
        throw UsageError(QStringLiteral("%1 must be a whole number from %2 to %3, not %4")
                             .arg(name)
                             .arg(min)
                             .arg(max)
                             .arg(text));
    return v;
}

qint64 takeNumber(QStringList& args, const QString& name, qint64 fallback, qint64 min, qint64 max) {
    const QString text = takeOption(args, name);
    return text.isNull() ? fallback : checkNumber(text, name, min, max);
}

void refuseLeftovers(const QStringList& args) {
    if (args.isEmpty()) return;
    const QString first = args.first();
    // Only the first leftover is named. A lone "-" counts as an argument, not an option.
    if (first.startsWith(u'-') && first.size() > 1)
        throw UsageError(QStringLiteral("unknown option %1").arg(first));
    throw UsageError(QStringLiteral("unexpected argument %1").arg(first));
}

bool wantsHelp(const QStringList& args) {
    return args.contains(QStringLiteral("--help")) || args.contains(QStringLiteral("-h"));
}

void requireDatabaseFile(const QString& file) {
    const QFileInfo info(file);
    if (!info.exists())
        throw Error(QStringLiteral("%1: no such file (pesagem db init FILE creates a plant "
                                   "database)")
                        .arg(file));
    if (!info.isFile()) throw Error(QStringLiteral("%1: not a database file").arg(file));
}

void openDatabaseFile(db::Database& database, const QString& file) {
    requireDatabaseFile(file);
    database.setParams({QStringLiteral("DATABASE NAME=") + file});
    database.open();
}
