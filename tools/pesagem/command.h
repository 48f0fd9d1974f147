#pragma once

#include <QString>
#include <QStringList>
#include <functional>

#include "platform/errors.h"

// Verbs of the pesagem program register themselves from their own source files:
//   static const Command kDb("db", "create, seed and query the plant database", kHelp, &runDb);
// The handler gets the arguments after the verb and returns the exit status. The help text
// starts with the usage lines; a blank line separates them from the options and an example.
// "--help" anywhere after the verb prints the help and runs nothing.
struct Command {
    using Handler = std::function<int(const QStringList& args)>;
    Command(const char* verb, const char* summary, const char* help, Handler handler);
};

struct CommandEntry {
    QString verb;
    QString summary;
    QString help;
    Command::Handler handler;
    // The usage lines of the help (up to its first blank line).
    QString usage() const;
};

const QList<CommandEntry>& commands();

// A mistake in the command line: the program prints it with the verb's usage and exits 2.
class UsageError : public Error {
  public:
    using Error::Error;
};

// Helpers for verbs. An option given without its value, a number out of its range and an
// argument that no verb takes are usage errors that name them.
QString takeOption(QStringList& args, const QString& name, const QString& fallback = QString());
QStringList takeRepeated(QStringList& args, const QString& name);
bool takeFlag(QStringList& args, const QString& name);
// A whole number from min to max (the message gives the range); fallback when absent.
qint64 takeNumber(QStringList& args, const QString& name, qint64 fallback, qint64 min, qint64 max);
// A whole number in text (an argument already taken), checked the same way.
qint64 checkNumber(const QString& text, const QString& name, qint64 min, qint64 max);
// Refuses what is left after a verb took its options: "unknown option --x", "unexpected
// argument x".
void refuseLeftovers(const QStringList& args);
bool wantsHelp(const QStringList& args);

// A plant database file that must already exist: only "db init" creates one. Throws "no such
// file" otherwise, before anything could create it.
void requireDatabaseFile(const QString& file);

namespace db {
class Database;
}
// Opens an existing plant database file (requireDatabaseFile first).
void openDatabaseFile(db::Database& database, const QString& file);
