#pragma once

#include <QString>

namespace devices {

// Counts the jobs that reached a printer output (a device, a file or folder, the spooler) and
// keeps the spooler's reason for its last refusal, so a caller can tell a request that produced
// no label from one that did. Counting only: nothing here changes what is printed.
class PrinterJobs {
  public:
    static quint64 delivered();
    static QString lastRefusal();  // empty until the spooler refuses a job

    static void noteDelivered();
    static void noteRefused(const QString& why);
};

}  // namespace devices
