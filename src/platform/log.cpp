#include "platform/log.h"

#include <QMutex>
#include <QRegularExpression>
#include <QStringList>

Q_LOGGING_CATEGORY(lcScale, "pesagem.scale")
Q_LOGGING_CATEGORY(lcWeighing, "pesagem.weighing")
Q_LOGGING_CATEGORY(lcService, "pesagem.service")
Q_LOGGING_CATEGORY(lcDatabase, "pesagem.db")
Q_LOGGING_CATEGORY(lcLabels, "pesagem.labels")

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

}  // namespace stationlog
