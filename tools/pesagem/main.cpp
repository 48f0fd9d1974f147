#include <sys/stat.h>
#include <unistd.h>

#include <QApplication>
#include <QTextStream>
#include <algorithm>
#include <cerrno>

#include "command.h"
#include "platform/errors.h"

namespace {
int usage() {
    QTextStream err(stderr);
    err << "usage: pesagem VERB [ARGS...]\n\nverbs:\n";
    QList<CommandEntry> list = commands();
    std::sort(list.begin(), list.end(),
              [](const CommandEntry& a, const CommandEntry& b) { return a.verb < b.verb; });
    for (const CommandEntry& c : list) err << "  " << c.verb.leftJustified(10) << c.summary << "\n";
    return 2;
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
    if (args.isEmpty()) return usage();
    const QString verb = args.takeFirst();
    for (const CommandEntry& c : commands()) {
        if (c.verb != verb) continue;
        try {
            return c.handler(args);
        } catch (const Error& e) {
            QTextStream(stderr) << e.message() << "\n";
            return 1;
        } catch (const std::exception& e) {
            QTextStream(stderr) << e.what() << "\n";
            return 1;
        }
    }
    return usage();
}
