#include "platform/devices/printer_device.h"

#include <fcntl.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <algorithm>
#include <cerrno>

#include "platform/devices/printer_jobs.h"

namespace devices {

namespace {

// Writes the bytes to an opened output; false when a write or the close fails.
bool writeAll(QFile& out, const QByteArray& bytes) {
    qint64 done = 0;
    while (done < bytes.size()) {
        const qint64 n = out.write(bytes.constData() + done, bytes.size() - done);
        if (n <= 0) return false;
        done += n;
    }
    out.close();
    return out.error() == QFileDevice::NoError;
}

// A folder keeps every job: the next number after the highest job file in it, never one that
// exists (a second writer gets the next).
bool writeJobFile(const QDir& folder, const QByteArray& bytes) {
    static const QRegularExpression jobName(QStringLiteral("^label-(\\d{6,})\\.prn$"));
    qint64 next = 1;
    for (const QString& name : folder.entryList({QStringLiteral("label-*.prn")}, QDir::Files)) {
        const QRegularExpressionMatch m = jobName.match(name);
        if (m.hasMatch()) next = std::max(next, m.captured(1).toLongLong() + 1);
    }
    for (int tries = 0; tries < 1000; ++tries, ++next) {
        const QString path =
            folder.filePath(QStringLiteral("label-%1.prn").arg(next, 6, 10, QLatin1Char('0')));
        // Created new, never through a link someone placed under the next name.
        const int fd = safepath::openForWriting(path, O_EXCL);
        if (fd >= 0) {
            QFile out;
            if (!out.open(fd, QIODevice::WriteOnly, QFileDevice::AutoCloseHandle)) {
                ::close(fd);
                return false;
            }
            return writeAll(out, bytes);
        }
        if (errno != EEXIST) return false;
    }
    return false;
}

}  // namespace

bool PrinterDevice::write(const QString& name, const QByteArray& bytes,
                          safepath::Refusal* refusal) {
    if (refusal) *refusal = {};
    if (name.isEmpty()) return false;
    const QFileInfo info(name);
    const safepath::Refusal why = info.isDir() && !info.isSymLink()
                                      ? safepath::refusalToWriteIn(name)
                                      : safepath::refusalToWrite(name);
    if (why.refused()) {
        if (refusal) *refusal = why;
        return false;
    }
    bool ok = false;
    if (info.isDir()) {
        ok = writeJobFile(QDir(name), bytes);
    } else {
        const int fd = safepath::openForWriting(name, O_TRUNC);
        if (fd >= 0) {
            QFile out;
            // Unbuffered, so a device that refuses the data fails here and not at a silent
            // flush.
            if (out.open(fd, QIODevice::WriteOnly | QIODevice::Unbuffered,
                         QFileDevice::AutoCloseHandle))
                ok = writeAll(out, bytes);
            else
                ::close(fd);
        }
    }
    if (ok) PrinterJobs::noteDelivered();
    return ok;
}

}  // namespace devices
