#include "platform/log.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QMutex>
#include <QRegularExpression>
#include <QStringList>
#include <cstdio>

Q_LOGGING_CATEGORY(lcScale, "pesagem.scale")
Q_LOGGING_CATEGORY(lcWeighing, "pesagem.weighing")
Q_LOGGING_CATEGORY(lcService, "pesagem.service")
Q_LOGGING_CATEGORY(lcDatabase, "pesagem.db")
Q_LOGGING_CATEGORY(lcLabels, "pesagem.labels")
Q_LOGGING_CATEGORY(lcUi, "pesagem.ui")

namespace stationlog {

namespace {

QMutex& guard() {
    static QMutex m;
    return m;
}

QStringList& secrets() {
    static QStringList s;
    return s;
}

}  // namespace

void addSecret(const QString& secret) {
    if (secret.size() < 4) return;
    QMutexLocker lock(&guard());
    if (!secrets().contains(secret)) secrets().append(secret);
}

QString masked(QString text) {
    {
        QMutexLocker lock(&guard());
        for (const QString& s : secrets()) text.replace(s, QStringLiteral("********"));
    }
    // A password echoed by a peer in JSON ('password':'x', "password": "x") or as password=x.
    static const QRegularExpression json(
        QStringLiteral(R"((["']?(?:password|senha|pwd)["']?\s*[:=]\s*)(["'])(?:\\.|(?!\2).)*\2)"),
        QRegularExpression::CaseInsensitiveOption);
    static const QRegularExpression plain(
        QStringLiteral(R"(\b((?:password|senha|pwd)=)[^\s&;'"]+)"),
        QRegularExpression::CaseInsensitiveOption);
    text.replace(json, QStringLiteral("\\1\\2********\\2"));
    text.replace(plain, QStringLiteral("\\1********"));
    return text;
}

namespace {

struct Arquivo {
    QMutex lock;
    QFile file;
    qint64 maxBytes = 0;
    int keep = 0;
    QtMessageHandler previous = nullptr;
    QtMessageHandler qtDefault = nullptr;
    bool installed = false;
};

Arquivo& arquivo() {
    static Arquivo a;
    return a;
}

const char* nivel(QtMsgType type) {
    switch (type) {
        case QtDebugMsg:
            return "DEBUG";
        case QtInfoMsg:
            return "INFO ";
        case QtWarningMsg:
            return "WARN ";
        case QtCriticalMsg:
            return "ERROR";
        case QtFatalMsg:
            return "FATAL";
    }
    return "?";
}

// Called with the lock held.
void rodar(Arquivo& a) {
    const QString base = a.file.fileName();
    a.file.close();
    QFile::remove(base + QStringLiteral(".%1").arg(a.keep));
    for (int i = a.keep - 1; i >= 1; --i)
        QFile::rename(base + QStringLiteral(".%1").arg(i), base + QStringLiteral(".%1").arg(i + 1));
    if (a.keep > 0)
        QFile::rename(base, base + QStringLiteral(".1"));
    else
        QFile::remove(base);
    a.file.setFileName(base);
    a.file.open(QIODevice::WriteOnly | QIODevice::Append | QIODevice::Text);
}

void handler(QtMsgType type, const QMessageLogContext& context, const QString& message) {
    const QLatin1String categoria(context.category ? context.category : "default");
    const bool nossa = categoria.startsWith(QLatin1String("pesagem"));
    if (type == QtDebugMsg && !nossa) return;
    const QByteArray linha =
        (QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd hh:mm:ss.zzz ")) +
         QLatin1String(nivel(type)) + u' ' + categoria + QStringLiteral(": ") + masked(message) +
         u'\n')
            .toUtf8();
    Arquivo& a = arquivo();
    {
        QMutexLocker lock(&a.lock);
        if (a.file.isOpen()) {
            if (a.maxBytes > 0 && a.file.size() + linha.size() > a.maxBytes) rodar(a);
            a.file.write(linha);
            a.file.flush();
        }
    }
    // A host that handles messages itself keeps them (masked); otherwise standard error.
    if (a.previous && a.previous != a.qtDefault) {
        a.previous(type, context, masked(message));
    } else {
        std::fwrite(linha.constData(), 1, static_cast<size_t>(linha.size()), stderr);
        std::fflush(stderr);
    }
    if (type == QtFatalMsg) std::abort();
}

}  // namespace

void install(const QString& folder, qint64 maxBytes, int keep) {
    Arquivo& a = arquivo();
    {
        QMutexLocker lock(&a.lock);
        if (a.file.isOpen()) a.file.close();
        a.maxBytes = maxBytes;
        a.keep = keep;
        QDir().mkpath(folder);
        a.file.setFileName(QDir(folder).filePath(QStringLiteral("pesagem.log")));
        if (!a.file.open(QIODevice::WriteOnly | QIODevice::Append | QIODevice::Text))
            std::fprintf(stderr, "pesagem: cannot write the log in %s\n",
                         qPrintable(QDir::toNativeSeparators(folder)));
        if (a.installed) return;
        a.installed = true;
    }
    // Qt hands out its own default handler when none was installed; tell the two apart.
    const QtMessageHandler atual = qInstallMessageHandler(nullptr);
    a.qtDefault = qInstallMessageHandler(atual);
    a.previous = qInstallMessageHandler(handler);
}

void uninstall() {
    Arquivo& a = arquivo();
    QtMessageHandler previous = nullptr;
    {
        QMutexLocker lock(&a.lock);
        if (!a.installed) return;
        a.installed = false;
        a.file.close();
        previous = a.previous;
    }
    qInstallMessageHandler(previous);
}

QString logFile() {
    Arquivo& a = arquivo();
    QMutexLocker lock(&a.lock);
    return a.file.isOpen() ? a.file.fileName() : QString();
}

}  // namespace stationlog
