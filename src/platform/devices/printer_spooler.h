#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

namespace devices {

// The print spooler (CUPS through libcups): its queues, raw jobs and plain-text jobs. The server
// is whichever libcups is pointed at (CUPS_SERVER, client.conf). Nothing here raises or shows a
// message; callers decide what a failure means.
class PrinterSpooler {
  public:
    // Queue names in the spooler's order, and the default queue (empty when there is none).
    static QStringList printers();
    static QString defaultPrinter();
    // The first queue whose name, in upper case, contains nameContains in upper case; the
    // default queue when none does.
    static QString selectPrinter(const QString& nameContains);

    // One raw job carrying exactly these bytes. False when the queue cannot be reached or a step
    // of the job fails; a job begun is cancelled then.
    static bool printRaw(const QString& printer, const QByteArray& bytes,
                         const QString& documentName);
    // One plain-text job of the text (UTF-8) on the default queue.
    static bool printText(const QString& text, const QString& documentName);

  private:
    // One job, counted in PrinterJobs (delivered, or refused with the spooler's reason).
    static bool submit(const QString& printer, const QByteArray& bytes, const QString& documentName,
                       const char* format);
    static bool send(const QString& printer, const QByteArray& bytes, const QString& documentName,
                     const char* format);
};

}  // namespace devices
