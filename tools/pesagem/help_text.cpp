/*
 * Builds the program's help from a list of titled sections plus the verb registry, for two
 * outputs: programHelp's plain text and manPage's roff. sections() yields usage, description,
 * verbs, environment and settings, files, exit status and example, in that order. The verbs
 * section and the man page's VERBS part list registered commands sorted by verb. For the man page
 * each body is escaped by roff and set in no-fill blocks, so it keeps the plain help's line
 * breaks.
 */
#include "help_text.h"

#include <QRegularExpression>
#include <algorithm>

#include "command.h"
#include "common/library_settings.h"

namespace {

// An empty title makes programHelp print no heading and manPage use SYNOPSIS.
struct Section {
    QString title;  // empty: the usage lines at the top
    QString body;
};

// A sorted copy, so listing order does not depend on the order in which files registered their
// verbs.
QList<CommandEntry> sortedVerbs() {
    QList<CommandEntry> list = commands();
    std::sort(list.begin(), list.end(),
              [](const CommandEntry& a, const CommandEntry& b) { return a.verb < b.verb; });
    return list;
}

// Wraps text to lines of at most width characters after an indent.
QString wrapped(const QString& text, int indent, int width = 96) {
    QString out;
    QString line;
    for (const QString& word : text.split(u' ', Qt::SkipEmptyParts)) {
        if (!line.isEmpty() && indent + line.size() + 1 + word.size() > width) {
            out += QString(indent, u' ') + line + u'\n';
            line.clear();
        }
        line += (line.isEmpty() ? QString() : QStringLiteral(" ")) + word;
    }
    if (!line.isEmpty()) out += QString(indent, u' ') + line + u'\n';
    return out;
}

QList<Section> sections() {
    QList<Section> out;
    out.append({QString(),
                QStringLiteral("usage: pesagem VERB [ARGS...]\n"
                               "       pesagem VERB --help     the verb's usage, options and an "
                               "example\n"
                               "       pesagem --version\n"
                               "       pesagem --man           this help and every verb's as a "
                               "man page\n")});
    out.append({QStringLiteral("description"),
                wrapped(QStringLiteral(
                            "pesagem is the command of the people who install and run the carcass "
                            "scale station of a slaughter line. The station itself is the plug-in "
                            "library libpesagemabate.so that the plant's enterprise system loads; "
                            "pesagem stands in for that host and for the plant database, simulates "
                            "the scale and the EcoTrace traceability service, wires a plant "
                            "database to them, and gives the label and traceability tools."),
                        2)});
    QString verbs;
    for (const CommandEntry& c : sortedVerbs())
        verbs += QStringLiteral("  ") + c.verb.leftJustified(10) + c.summary + u'\n';
    out.append({QStringLiteral("verbs"), verbs});

    QString settings = wrapped(
        QStringLiteral("Settings come from an environment variable or, when it is not set, from "
                       "its key in the settings file named by PESAGEM_SETTINGS (an example is "
                       "/usr/share/pesagem/pesagem.ini.example). Secrets are never printed or "
                       "logged."),
        2);
    for (const LibrarySettings::Known& k : LibrarySettings::known()) {
        settings += QStringLiteral("  ") + QString::fromLatin1(k.variable);
        // A key with empty text is left out, and only the variable is shown.
        if (*k.key) settings += QStringLiteral(" or ") + QString::fromLatin1(k.key);
        settings += u'\n' + wrapped(QString::fromUtf8(k.meaning), 6);
    }
    out.append({QStringLiteral("environment and settings"), settings});

    out.append({QStringLiteral("files"),
                QStringLiteral("  ~/.local/state/pesagem/pesagem.log  the technician's log of the "
                               "station (see PESAGEM_LOG_DIR),\n"
                               "      also written to standard error\n"
                               "  /usr/share/pesagem/    the plant database schema and routines "
                               "for SQLite and PostgreSQL,\n"
                               "      and the example settings file\n"
                               "  /usr/share/doc/pesagem/README.md  the full description\n")});
    out.append({QStringLiteral("exit status"),
                QStringLiteral("  0 done, 1 failed (the message says why), 2 a wrong command line "
                               "(the message names\n"
                               "  the option or value, with the allowed range)\n")});
    out.append({QStringLiteral("example"),
                QStringLiteral("  pesagem db init plant.db && pesagem db seed plant.db\n"
                               "  pesagem demo --script\n")});
    return out;
}

// roff: a backslash is \e, a line that starts with a dot or quote is protected, a hyphen is
// the minus sign of an option.
QString roff(const QString& text) {
    QString out;
    for (QString line : text.split(u'\n')) {
        // Backslashes are replaced before hyphens, so the backslash inserted in \- is not turned
        // into \e.
        line.replace(u'\\', QStringLiteral("\\e")).replace(u'-', QStringLiteral("\\-"));
        // \& is a zero-width escape that stops roff reading the line as a request.
        if (line.startsWith(u'.') || line.startsWith(u'\'')) line.prepend(QStringLiteral("\\&"));
        out += line + u'\n';
    }
    return out;
}

QString preformatted(const QString& text) {
    // Trailing newlines are dropped first; otherwise split leaves an empty last piece and roff
    // adds a blank line before .fi.
    QString body = text;
    while (body.endsWith(u'\n')) body.chop(1);
    return QStringLiteral(".nf\n") + roff(body) + QStringLiteral(".fi\n");
}

}  // namespace

QString programHelp(bool brief) {
    QString out;
    const QList<Section> all = sections();
    // Brief help is sections 0 and 2: the usage lines and the verbs.
    for (const Section& s : brief ? all.mid(0, 1) + all.mid(2, 1) : all) {
        if (!s.title.isEmpty()) out += u'\n' + s.title + QStringLiteral(":\n");
        out += s.body;
    }
    return out;
}

QString manPage() {
    // The title line's date field is empty and its version comes from PESAGEM_VERSION.
    QString out = QStringLiteral(
                      ".TH PESAGEM 1 \"\" \"pesagem %1\" \"User Commands\"\n"
                      ".SH NAME\n"
                      "pesagem \\- the technician's command of the slaughter weighing "
                      "station\n")
                      .arg(QStringLiteral(PESAGEM_VERSION));
    for (const Section& s : sections()) {
        out += QStringLiteral(".SH ") +
               (s.title.isEmpty() ? QStringLiteral("SYNOPSIS") : s.title.toUpper()) + u'\n';
        out += preformatted(s.body);
    }
    out += QStringLiteral(".SH VERBS\n");
    // Each verb becomes a subsection with its summary as text and its whole help in a no-fill
    // block.
    for (const CommandEntry& c : sortedVerbs()) {
        out += QStringLiteral(".SS ") + roff(QStringLiteral("pesagem ") + c.verb);
        out += roff(c.summary);
        out += preformatted(c.help);
    }
    return out;
}
