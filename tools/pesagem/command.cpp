#include "command.h"

namespace {
QList<CommandEntry>& registry() {
    static QList<CommandEntry> list;
    return list;
}
}  // namespace

Command::Command(const char* verb, const char* summary, Handler handler) {
    registry().append(
        CommandEntry{QString::fromUtf8(verb), QString::fromUtf8(summary), std::move(handler)});
}

const QList<CommandEntry>& commands() {
    return registry();
}

QString takeOption(QStringList& args, const QString& name, const QString& fallback) {
    const qsizetype i = args.indexOf(name);
    if (i < 0 || i + 1 >= args.size()) return fallback;
    const QString v = args.at(i + 1);
    args.remove(i, 2);
    return v;
}

QStringList takeRepeated(QStringList& args, const QString& name) {
    QStringList out;
    for (qsizetype i = args.indexOf(name); i >= 0; i = args.indexOf(name)) {
        if (i + 1 >= args.size()) {
            args.removeAt(i);
            break;
        }
        out.append(args.at(i + 1));
        args.remove(i, 2);
    }
    return out;
}

bool takeFlag(QStringList& args, const QString& name) {
    return args.removeAll(name) > 0;
}
