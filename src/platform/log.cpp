#include "platform/log.h"

#include <fcntl.h>
#include <unistd.h>

#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QMutex>
#include <QRegularExpression>
#include <QStringList>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "platform/errors.h"
#include "platform/safe_path.h"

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

// A secret and the patterns of the forms a peer's echo may give it.
struct Secret {
    QString text;
    QRegularExpression forms;   // letters in any case, spaced out, escaped
    QRegularExpression base64;  // base64 (standard and URL-safe) and hexadecimal, at any offset
};

QList<Secret>& secrets() {
    static QList<Secret> s;
    return s;
}

// One character of a secret in any of the escapes a peer may write it in.
QString characterForms(QChar c) {
    const uint code = c.unicode();
    QStringList alt{
        QRegularExpression::escape(QString(c)), QStringLiteral("\\\\u0*%1").arg(code, 0, 16),
        QStringLiteral("\\\\x\\{?0*%1\\}?").arg(code, 0, 16), QStringLiteral("&#0*%1;").arg(code),
        QStringLiteral("&#x0*%1;").arg(code, 0, 16)};
    QString percent;
    for (const char b : QString(c).toUtf8())
        percent += QStringLiteral("%%1").arg(static_cast<uchar>(b), 2, 16, QLatin1Char('0'));
    alt << percent;
    if (!c.isLetterOrNumber()) alt << QStringLiteral("\\\\") + QRegularExpression::escape(c);
    if (c == u' ') alt << QStringLiteral("\\+");
    return QStringLiteral("(?:") + alt.join(u'|') + u')';
}

Secret compile(const QString& secret) {
    Secret s;
    s.text = secret;
    const bool shortOne = secret.size() < 4;
    QStringList chars;
    for (const QChar c : secret) chars << characterForms(c);
    // Spaced out: up to three blanks between the characters.
    QString forms = chars.join(QStringLiteral("\\s{0,3}"));
    if (shortOne)
        forms =
            QStringLiteral("(?<![\\p{L}\\p{N}])") + forms + QStringLiteral("(?![\\p{L}\\p{N}])");
    s.forms = QRegularExpression(forms, QRegularExpression::CaseInsensitiveOption |
                                            QRegularExpression::UseUnicodePropertiesOption);

    // Base64 of a text holding the secret depends on where the secret starts: of each of the
    // three alignments, the characters that the secret alone decides.
    const QByteArray bytes = secret.toUtf8();
    QStringList encoded;
    for (int k = 0; k < (shortOne ? 1 : 3); ++k) {
        const QByteArray padded = QByteArray(k, '\0') + bytes + QByteArray(3, '\0');
        const qsizetype first = (8 * k + 5) / 6;
        const qsizetype end = (8 * (k + bytes.size())) / 6;
        for (const auto option : {QByteArray::Base64Encoding, QByteArray::Base64UrlEncoding}) {
            const QByteArray core =
                padded.toBase64(option | QByteArray::OmitTrailingEquals).mid(first, end - first);
            if (!core.isEmpty()) encoded << QRegularExpression::escape(QString::fromLatin1(core));
        }
    }
    QString other = encoded.join(u'|');
    if (shortOne)
        other = QStringLiteral("(?<![A-Za-z0-9+/_-])(?:") + other +
                QStringLiteral(")=*(?![A-Za-z0-9+/_-])");
    else
        other += u'|' + QStringLiteral("(?i:") + QString::fromLatin1(bytes.toHex()) + u')';
    s.base64 = QRegularExpression(other);
    return s;
}

}  // namespace

void addSecret(const QString& secret) {
    if (secret.isEmpty()) return;
    QMutexLocker lock(&guard());
    for (const Secret& s : std::as_const(secrets()))
        if (s.text == secret) return;
    secrets().append(compile(secret));
}

QString masked(QString text) {
    {
        QMutexLocker lock(&guard());
        for (const Secret& s : std::as_const(secrets())) {
            text.replace(s.forms, QStringLiteral("********"));
            text.replace(s.base64, QStringLiteral("********"));
        }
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

QString oneLine(const QString& text) {
    QString out;
    out.reserve(text.size());
    for (const QChar c : text) {
        const char16_t u = c.unicode();
        if (u == u'\n')
            out += QLatin1String("\\n");
        else if (u == u'\r')
            out += QLatin1String("\\r");
        else if (u == u'\t')
            out += QLatin1String("\\t");
        else if (u < 0x20 || (u >= 0x7F && u < 0xA0))
            out += QStringLiteral("\\x%1").arg(static_cast<uint>(u), 2, 16, QLatin1Char('0'));
        else if (u == 0x2028 || u == 0x2029)
            out += QStringLiteral("\\u%1").arg(static_cast<uint>(u), 4, 16, QLatin1Char('0'));
        else
            out += c;
    }
    return out;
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
    // The line last written and how often it came again since.
    QString lastLine;
    QtMsgType lastType = QtInfoMsg;
    const char* lastCategory = nullptr;
    int repeats = 0;
    QElapsedTimer lastWritten;
};

Arquivo& arquivo() {
    static Arquivo a;
    return a;
}

// A repetition storm still shows in the log once a minute.
constexpr qint64 kFoldFlushMs = 60000;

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

// Local time with its offset from UTC, so lines of machines in other zones (or across a change
// of summer time) can be put side by side.
QString carimbo() {
    const QDateTime agora = QDateTime::currentDateTime();
    const int offset = agora.offsetFromUtc();
    const int abs = offset < 0 ? -offset : offset;
    return agora.toString(QStringLiteral("yyyy-MM-dd hh:mm:ss.zzz")) + (offset < 0 ? u'-' : u'+') +
           QStringLiteral("%1:%2")
               .arg(abs / 3600, 2, 10, QLatin1Char('0'))
               .arg((abs % 3600) / 60, 2, 10, QLatin1Char('0'));
}

// Opens the log file for appending, never through a link. Called with the lock held.
bool abrir(Arquivo& a, const QString& path, QString* why) {
    const safepath::Refusal refusal = safepath::refusalToWrite(path);
    if (refusal.refused()) {
        if (why) *why = refusal.english;
        return false;
    }
    const int fd = safepath::openForWriting(path, O_APPEND, 0600);
    if (fd < 0) {
        if (why)
            *why = errno == ELOOP ? QStringLiteral("%1 is a symbolic link").arg(path)
                                  : QString::fromLocal8Bit(strerror(errno));
        return false;
    }
    a.file.setFileName(path);
    if (!a.file.open(fd, QIODevice::WriteOnly | QIODevice::Append | QIODevice::Text,
                     QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        if (why) *why = a.file.errorString();
        return false;
    }
    return true;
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
    abrir(a, base, nullptr);
}

// One finished line to the file. Called with the lock held.
void gravar(Arquivo& a, const QByteArray& linha) {
    if (!a.file.isOpen()) return;
    if (a.maxBytes > 0 && a.file.size() + linha.size() > a.maxBytes) rodar(a);
    a.file.write(linha);
    a.file.flush();
}

struct Saida {
    QtMsgType type;
    const char* category;
    QString text;     // the message as the host's own handler gets it
    QByteArray line;  // the whole line with time, level and category
};

Saida montar(QtMsgType type, const char* category, const QString& text) {
    const QLatin1String categoria(category ? category : "default");
    return {type, category, text,
            (carimbo() + u' ' + QLatin1String(nivel(type)) + u' ' + categoria +
             QStringLiteral(": ") + text + u'\n')
                .toUtf8()};
}

// The line that closes a run of repetitions. Called with the lock held.
Saida repetidas(Arquivo& a) {
    const Saida s = montar(a.lastType, a.lastCategory,
                           QStringLiteral("\u2026 repeated %1 times").arg(a.repeats));
    a.repeats = 0;
    return s;
}

void emitir(const Arquivo& a, const Saida& s) {
    // A host that handles messages itself keeps them (masked, on one line); otherwise stderr.
    if (a.previous && a.previous != a.qtDefault) {
        const QMessageLogContext context(nullptr, 0, nullptr, s.category);
        a.previous(s.type, context, s.text);
    } else {
        std::fwrite(s.line.constData(), 1, static_cast<size_t>(s.line.size()), stderr);
        std::fflush(stderr);
    }
}

void handler(QtMsgType type, const QMessageLogContext& context, const QString& message) {
    const QLatin1String categoria(context.category ? context.category : "default");
    const bool nossa = categoria.startsWith(QLatin1String("pesagem"));
    if (type == QtDebugMsg && !nossa) return;
    // One entry, one line: a database's multi-line error or a peer's planted line break stays
    // inside its entry.
    QString texto = masked(message);
    while (!texto.isEmpty() && texto.back().isSpace()) texto.chop(1);
    texto = oneLine(texto);
    const QString chave = QLatin1String(nivel(type)) + categoria + u'\x1f' + texto;
    QList<Saida> saidas;
    Arquivo& a = arquivo();
    {
        QMutexLocker lock(&a.lock);
        if (chave == a.lastLine && type != QtFatalMsg) {
            ++a.repeats;
            if (a.lastWritten.isValid() && a.lastWritten.elapsed() < kFoldFlushMs) return;
            saidas << repetidas(a);
        } else {
            if (a.repeats > 0) saidas << repetidas(a);
            a.lastLine = chave;
            a.lastType = type;
            a.lastCategory = context.category;
            saidas << montar(type, context.category, texto);
        }
        a.lastWritten.start();
        for (const Saida& s : std::as_const(saidas)) gravar(a, s.line);
    }
    for (const Saida& s : std::as_const(saidas)) emitir(a, s);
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
        QString why;
        bool ok = true;
        if (!QFileInfo::exists(folder)) {
            try {
                safepath::privateFolder(folder);
            } catch (const Error& e) {
                why = e.message();
                ok = false;
            }
        }
        if (ok) ok = abrir(a, QDir(folder).filePath(QStringLiteral("pesagem.log")), &why);
        if (!ok)
            std::fprintf(stderr, "pesagem: the log is not written in %s: %s\n",
                         qPrintable(QDir::toNativeSeparators(folder)), qPrintable(oneLine(why)));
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
    QList<Saida> saidas;
    {
        QMutexLocker lock(&a.lock);
        if (!a.installed) return;
        a.installed = false;
        if (a.repeats > 0) {
            saidas << repetidas(a);
            gravar(a, saidas.last().line);
        }
        a.lastLine.clear();
        a.file.close();
        previous = a.previous;
    }
    for (const Saida& s : std::as_const(saidas)) emitir(a, s);
    qInstallMessageHandler(previous);
}

QString logFile() {
    Arquivo& a = arquivo();
    QMutexLocker lock(&a.lock);
    return a.file.isOpen() ? a.file.fileName() : QString();
}

}  // namespace stationlog
