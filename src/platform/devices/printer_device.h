#pragma once

#include <QByteArray>
#include <QString>

namespace devices {

// A printer reached by a device or file name (a parallel or serial port, a shared printer path,
// a file): opened for writing with its content replaced.
class PrinterDevice {
  public:
    // Writes the bytes in one go. False when the name cannot be opened, written or closed.
    static bool write(const QString& name, const QByteArray& bytes);
};

}  // namespace devices
