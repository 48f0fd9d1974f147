#include <QApplication>
#include <QFile>
#include <QTextStream>
#include <algorithm>

#include "audit/software_id.h"
#include "command.h"
#include "common/library_settings.h"
#include "help_text.h"
#include "platform/errors.h"
#include "platform/log.h"
#include "platform/safe_path.h"
#include "plugin_path.h"

namespace {

int usageError(const QString& message) {
    QTextStream err(stderr);
    err << "pesagem: " << message << "\n";
    err << programHelp(true);
    return 2;
}

const CommandEntry* findVerb(const QString& verb) {
    for (const CommandEntry& c : commands())
        if (c.verb == verb) return &c;
    return nullptr;
}

int run(const CommandEntry& c, const QStringList& args) {
    if (wantsHelp(args)) {
        QTextStream(stdout) << c.help;
        return 0;
    }
    QTextStream err(stderr);
    // The two secrets the station knows are masked, in every form, in whatever is printed.
    LibrarySettings::rolePassword();
    stationlog::addSecret(
        LibrarySettings::value("PESAGEM_ECOTRACE_PASSWORD", QStringLiteral("ecotrace/password")));
    try {
        return c.handler(args);
    } catch (const UsageError& e) {
        err << "pesagem " << c.verb << ": " << e.message() << "\n"
            << c.usage() << "(pesagem " << c.verb << " --help shows the options)\n";
        return 2;
    } catch (const std::exception& e) {
        // A database's or a peer's text in the message stays on one line, masked.
        err << stationlog::oneLine(stationlog::masked(errorText(e)).trimmed()) << "\n";
        return 1;
    }
}

}  // namespace

int main(int argc, char** argv) {
    // Widgets are needed by the station and the demo; without a display they use the offscreen
    // platform, so every verb also runs on a headless machine.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM") && qEnvironmentVariableIsEmpty("DISPLAY") &&
        qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    // Qt wants a private runtime folder; a service or CI account often has none. It is made in
    // the user's own state folder: a fixed name in /tmp could be taken first by another account.
    if (qEnvironmentVariableIsEmpty("XDG_RUNTIME_DIR")) {
        try {
            qputenv("XDG_RUNTIME_DIR",
                    QFile::encodeName(safepath::privateFolder(safepath::runtimeFolder())));
        } catch (const Error& e) {
            QTextStream(stderr) << "pesagem: no private runtime folder: " << e.message() << "\n";
        }
    }
    QApplication app(argc, argv);
    QStringList args = app.arguments().mid(1);
    if (args.isEmpty()) return usageError(QStringLiteral("which verb?"));
    const QString verb = args.takeFirst();
    if (verb == u"--version") {
        // The library that decodes, computes and records the weights, identified from its file.
        QTextStream out(stdout);
        out << "pesagem " << PESAGEM_VERSION << "\n";
        const QString lib = findPluginLibrary();
        const audit::SoftwareId id = audit::SoftwareId::ofFile(lib);
        if (lib.isEmpty() || !id.valid())
            out << "libpesagemabate.so not found\n";
        else
            out << "libpesagemabate.so " << id.shown() << " (sha256 " << id.hex() << ")\n";
        return 0;
    }
    if (verb == u"--man") {
        QTextStream(stdout) << manPage();
        return 0;
    }
    if (verb == u"--help" || verb == u"-h" || verb == u"help") {
        if (!args.isEmpty()) {
            if (const CommandEntry* c = findVerb(args.first())) {
                QTextStream(stdout) << c->help;
                return 0;
            }
            return usageError(QStringLiteral("unknown verb %1").arg(args.first()));
        }
        QTextStream(stdout) << programHelp();
        return 0;
    }
    if (const CommandEntry* c = findVerb(verb)) return run(*c, args);
    return usageError(verb.startsWith(u'-') ? QStringLiteral("unknown option %1").arg(verb)
                                            : QStringLiteral("unknown verb %1").arg(verb));
}
