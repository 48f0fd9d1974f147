#pragma once

#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

// A program run to its end by a test: its exit status (-1 when it crashed or was killed after
// its time) and its standard output and error together.
struct ChildRun {
    int exitCode = -1;
    QString output;
};

// Runs `program` on the offscreen platform with `extra` added to this process's environment;
// kills it after `timeoutMs`.
inline ChildRun runChild(const QString& program, const QStringList& args,
                         const QProcessEnvironment& extra, int timeoutMs,
                         const QString& folder = QString()) {
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    env.insert(extra);
    p.setProcessEnvironment(env);
    if (!folder.isEmpty()) p.setWorkingDirectory(folder);
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.setStandardInputFile(QProcess::nullDevice());  // a program that reads input gets none
    p.start(program, args);
    ChildRun r;
    if (p.waitForStarted(10000) && p.waitForFinished(timeoutMs)) {
        r.exitCode = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    } else {
        p.kill();
        p.waitForFinished();
    }
    r.output = QString::fromUtf8(p.readAll());
    return r;
}
