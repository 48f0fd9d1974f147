#pragma once

#include <QByteArray>
#include <QString>

namespace devices {

// A printer reached by a device or file name (a parallel or serial port, a shared printer path,
// a file): opened for writing with its content replaced. A name that is a folder keeps every
// job as its own numbered file in it (label-000001.prn, label-000002.prn, ...).
class PrinterDevice {
  public:
    // Writes the bytes in one go. False when the name cannot be opened, written or closed.
    static bool write(const QString& name, const QByteArray& bytes);
};

}  // namespace devices
