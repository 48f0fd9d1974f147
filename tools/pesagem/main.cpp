#include <sys/stat.h>
#include <unistd.h>

#include <QApplication>
#include <QTextStream>
#include <algorithm>
#include <cerrno>

#include "audit/software_id.h"
#include "command.h"
#include "platform/errors.h"
#include "plugin_path.h"

namespace {

void listVerbs(QTextStream& to) {
    to << "usage: pesagem VERB [ARGS...]\n"
          "       pesagem VERB --help     the verb's usage, options and an example\n"
          "       pesagem --version\n\nverbs:\n";
    QList<CommandEntry> list = commands();
    std::sort(list.begin(), list.end(),
              [](const CommandEntry& a, const CommandEntry& b) { return a.verb < b.verb; });
    for (const CommandEntry& c : list) to << "  " << c.verb.leftJustified(10) << c.summary << "\n";
    to << "\nexample: pesagem db init plant.db && pesagem db seed plant.db\n"
          "exit status: 0 done, 1 failed, 2 wrong command line\n";
}

int usageError(const QString& message) {
    QTextStream err(stderr);
    err << "pesagem: " << message << "\n";
    listVerbs(err);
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
    try {
        return c.handler(args);
    } catch (const UsageError& e) {
        err << "pesagem " << c.verb << ": " << e.message() << "\n"
            << c.usage() << "(pesagem " << c.verb << " --help shows the options)\n";
        return 2;
    } catch (const Error& e) {
        err << e.message() << "\n";
        return 1;
    } catch (const std::exception& e) {
        err << e.what() << "\n";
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
    // Qt wants a private runtime folder; a service or CI account often has none.
    if (qEnvironmentVariableIsEmpty("XDG_RUNTIME_DIR")) {
        const QByteArray dir = QByteArray("/tmp/pesagem-runtime-") + QByteArray::number(getuid());
        if (mkdir(dir.constData(), 0700) == 0 || errno == EEXIST) qputenv("XDG_RUNTIME_DIR", dir);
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
    if (verb == u"--help" || verb == u"-h" || verb == u"help") {
        if (!args.isEmpty()) {
            if (const CommandEntry* c = findVerb(args.first())) {
                QTextStream(stdout) << c->help;
                return 0;
            }
            return usageError(QStringLiteral("unknown verb %1").arg(args.first()));
        }
        QTextStream out(stdout);
        listVerbs(out);
        return 0;
    }
    if (const CommandEntry* c = findVerb(verb)) return run(*c, args);
    return usageError(verb.startsWith(u'-') ? QStringLiteral("unknown option %1").arg(verb)
                                            : QStringLiteral("unknown verb %1").arg(verb));
}
