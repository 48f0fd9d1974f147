// The technician's log file as written: one entry per line, repeated lines folded, the zone's
// offset in every timestamp, and a secret masked in the forms a peer's echo may give it.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QUrl>

#include "platform/log.h"

namespace {

// A missing file yields an empty list, and blank lines are skipped, so a trailing newline adds
// nothing.
QStringList logLines(const QString& folder) {
    QFile f(QDir(folder).filePath(QStringLiteral("pesagem.log")));
    if (!f.open(QIODevice::ReadOnly)) return {};
    return QString::fromUtf8(f.readAll()).split(u'\n', Qt::SkipEmptyParts);
}

TEST(StationLog, OneLinePerEntryRepeatsFoldedAndTheZoneOffsetInEveryLine) {
    QTemporaryDir dir;
    const QString folder = dir.filePath(QStringLiteral("log"));
    // Logging goes to pesagem.log in this folder until uninstall.
    stationlog::install(folder);
    // The embedded newlines must come out as a literal \n so the entry stays on one line, and the
    // trailing newline is dropped.
    qCWarning(lcDatabase).noquote() << "ERROR:  relation \"x\" does not exist\nLINE 1: SELECT\n";
    // Of five identical messages the first is written, and the other four fold into one line.
    for (int i = 0; i < 5; ++i) qCWarning(lcScale).noquote() << "scale still unavailable";
    // The escape byte is written as the text \x1b, so it cannot act on a terminal that shows the
    // log.
    qCInfo(lcScale).noquote() << "scale connected\x1b[2J";
    for (int i = 0; i < 3; ++i) qCInfo(lcUi).noquote() << "last words";
    // The last fold line is written at uninstall, since no later message ends the run of repeats.
    stationlog::uninstall();

    const QStringList lines = logLines(folder);
    const QStringList texts = [&] {
        QStringList t;
        // Everything after the first ": " drops the timestamp, level and category and keeps any
        // colons inside the message.
        for (const QString& l : lines) t << l.section(QStringLiteral(": "), 1);
        return t;
    }();
    EXPECT_EQ(texts,
              (QStringList{QStringLiteral("ERROR:  relation \"x\" does not exist\\nLINE 1: "
                                          "SELECT"),
                           QStringLiteral("scale still unavailable"),
                           QStringLiteral("\u2026 repeated 4 times"),
                           QStringLiteral("scale connected\\x1b[2J"), QStringLiteral("last words"),
                           QStringLiteral("\u2026 repeated 2 times")}))
        << lines.join(u'\n').toStdString();
    // The stamp holds the time to the millisecond, the zone's ±hh:mm offset, and a level padded to
    // five characters.
    static const QRegularExpression stamp(
        QStringLiteral(R"(^\d{4}-\d\d-\d\d \d\d:\d\d:\d\d\.\d{3}[+-]\d\d:\d\d (INFO |WARN ) )"));
    for (const QString& l : lines) EXPECT_TRUE(stamp.match(l).hasMatch()) << l.toStdString();
    // The fold line carries the level and category of the message it repeats.
    EXPECT_TRUE(lines.value(2).contains(QStringLiteral("WARN  pesagem.scale: \u2026 repeated")));
}

TEST(StationLog, ASecretIsMaskedInTheFormsAPeerEchoesItIn) {
    const QString secret = QStringLiteral("Ovelha-Negra#77");
    stationlog::addSecret(secret);
    stationlog::addSecret(QStringLiteral("k9"));
    QString spaced;
    // Each character is followed by two spaces; trimmed removes only the final pair.
    for (const QChar c : secret) spaced += c + QStringLiteral("  ");
    QString escaped;
    for (const QChar c : secret)
        escaped += QStringLiteral("\\u%1").arg(c.unicode(), 4, 16, QLatin1Char('0'));
    // The JSON prefixes are 7, 8 and 6 bytes long, which puts the secret at remainders 1, 2 and 0
    // of base64's 3-byte groups.
    const QStringList forms = {
        secret,
        secret.toUpper(),
        spaced.trimmed(),
        escaped,
        QString::fromLatin1(QUrl::toPercentEncoding(secret)),
        QString::fromLatin1(secret.toUtf8().toBase64()),
        // Inside a larger text, at each of the three offsets base64 can give it.
        QString::fromLatin1(("{\"pw\":\"" + secret.toUtf8() + "\"}").toBase64()),
        QString::fromLatin1(("{\"pwd\":\"" + secret.toUtf8() + "\"}").toBase64()),
        QString::fromLatin1(("{\"p\":\"" + secret.toUtf8() + "\"}").toBase64()),
        QString::fromLatin1(secret.toUtf8().toHex()),
        QStringLiteral("k9"),
    };
    for (const QString& form : forms) {
        const QString text = QStringLiteral("echo [") + form + QStringLiteral("] end");
        const QString out = stationlog::masked(text);
        // The form must be gone while the text around it stays intact.
        EXPECT_FALSE(out.contains(form)) << form.toStdString() << " -> " << out.toStdString();
        EXPECT_TRUE(out.startsWith(QStringLiteral("echo [")) &&
                    out.endsWith(QStringLiteral("] end")))
            << out.toStdString();
    }
    // A short secret inside a word leaves the word alone.
    EXPECT_EQ(stationlog::masked(QStringLiteral("ak9b")), QStringLiteral("ak9b"));
}

}  // namespace
