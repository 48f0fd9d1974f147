#include "platform/devices/printer_device.h"

#include <QFile>

namespace devices {

bool PrinterDevice::write(const QString& name, const QByteArray& bytes) {
    if (name.isEmpty()) return false;
    QFile out(name);
    // Unbuffered, so a device that refuses the data fails here and not at a silent flush.
    if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Unbuffered)) return false;
    qint64 done = 0;
    while (done < bytes.size()) {
        const qint64 n = out.write(bytes.constData() + done, bytes.size() - done);
        if (n <= 0) return false;
        done += n;
    }
    out.close();
    return out.error() == QFileDevice::NoError;
}

}  // namespace devices
