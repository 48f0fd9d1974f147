#pragma once

#include <QByteArray>
#include <QString>

#include "platform/safe_path.h"

namespace devices {

// A printer reached by a device or file name (a parallel or serial port, a shared printer path,
// a file): opened for writing with its content replaced. A name that is a folder keeps every
// job as its own numbered file in it (label-000001.prn, label-000002.prn, ...). A name that is
// a link, or lies in a folder other users can change, is refused; a link is never followed.
class PrinterDevice {
  public:
    // Writes the bytes in one go. False when the name is refused or cannot be opened, written or
    // closed; refusal then says why when the name was refused (else it is left empty).
    static bool write(const QString& name, const QByteArray& bytes,
                      safepath::Refusal* refusal = nullptr);
};

}  // namespace devices
