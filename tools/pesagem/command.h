#pragma once

#include <QString>
#include <QStringList>
#include <functional>

// Verbs of the pesagem program register themselves from their own source files:
//   static const Command kDb("db", "create, seed and query the plant database", &runDb);
// The handler gets the arguments after the verb and returns the exit status.
struct Command {
    using Handler = std::function<int(const QStringList& args)>;
    Command(const char* verb, const char* summary, Handler handler);
};

struct CommandEntry {
    QString verb;
    QString summary;
    Command::Handler handler;
};

const QList<CommandEntry>& commands();

// Small helpers for verbs: "--name value" options and repeated "--param NAME=VALUE".
QString takeOption(QStringList& args, const QString& name, const QString& fallback = QString());
QStringList takeRepeated(QStringList& args, const QString& name);
bool takeFlag(QStringList& args, const QString& name);
