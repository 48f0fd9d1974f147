/*
 * Lists the CUPS queues, picks one by name, and sends one job to it through the default libcups
 * connection. printRaw and printText both go through submit, which records each outcome in
 * PrinterJobs. submit in turn calls send, which runs create, start, write and finish in that order
 * and cancels the job when a later step fails. Every queue lookup fetches the destination list
 * again, so nothing is cached between calls.
 */
#include "platform/devices/printer_spooler.h"

#include <cups/cups.h>

#include "platform/devices/printer_jobs.h"

namespace devices {

namespace {

// The server's destinations; lpoptions instances (name/instance) repeat a queue and are skipped.
struct Dests {
    // Fetches the list once at construction and frees it at destruction; copying is deleted so the
    // list is freed exactly once.
    Dests() { count = cupsGetDests2(CUPS_HTTP_DEFAULT, &list); }
    ~Dests() { cupsFreeDests(count, list); }
    Dests(const Dests&) = delete;
    Dests& operator=(const Dests&) = delete;
    int count = 0;
    cups_dest_t* list = nullptr;
};

}  // namespace

QStringList PrinterSpooler::printers() {
    Dests dests;
    QStringList names;
    for (int i = 0; i < dests.count; ++i) {
        // An entry with an instance set names a queue already listed under its bare name.
        if (dests.list[i].instance) continue;
        names.append(QString::fromUtf8(dests.list[i].name));
    }
    return names;
}

QString PrinterSpooler::defaultPrinter() {
    Dests dests;
    for (int i = 0; i < dests.count; ++i)
        if (dests.list[i].is_default) return QString::fromUtf8(dests.list[i].name);
    return QString();
}

QString PrinterSpooler::selectPrinter(const QString& nameContains) {
    // Comparing in upper case makes "zebra" find "ZEBRA_GK420"; an empty nameContains matches the
    // first queue.
    const QString wanted = nameContains.toUpper();
    for (const QString& name : printers())
        if (name.toUpper().contains(wanted)) return name;
    // Empty when there is no match and no default queue; send then refuses the job without
    // contacting the server.
    return defaultPrinter();
}

bool PrinterSpooler::printRaw(const QString& printer, const QByteArray& bytes,
                              const QString& documentName) {
    return submit(printer, bytes, documentName, CUPS_FORMAT_RAW);
}

bool PrinterSpooler::printText(const QString& text, const QString& documentName) {
    return submit(defaultPrinter(), text.toUtf8(), documentName, CUPS_FORMAT_TEXT);
}

bool PrinterSpooler::submit(const QString& printer, const QByteArray& bytes,
                            const QString& documentName, const char* format) {
    // Exactly one PrinterJobs note per job: a delivery count on success, otherwise a refusal text.
    const bool ok = send(printer, bytes, documentName, format);
    if (ok) {
        PrinterJobs::noteDelivered();
    } else {
        const QString why =
            cupsLastError() == IPP_STATUS_OK ? QString() : QString::fromUtf8(cupsLastErrorString());
        PrinterJobs::noteRefused(
            printer.isEmpty() ? QStringLiteral("the print spooler has no printer queue") +
                                    (why.isEmpty() ? QString() : QStringLiteral(" (") + why + u')')
                              : QStringLiteral("the print spooler refused the job on %1: %2")
                                    .arg(printer, why.isEmpty() ? QStringLiteral("unknown") : why));
    }
    return ok;
}

bool PrinterSpooler::send(const QString& printer, const QByteArray& bytes,
                          const QString& documentName, const char* format) {
    // No libcups call is made here, so the refusal text in submit uses whatever cupsLastError
    // reports at that moment.
    if (printer.isEmpty()) return false;
    const QByteArray name = printer.toUtf8();
    const QByteArray title = documentName.toUtf8();
    const int job =
        cupsCreateJob(CUPS_HTTP_DEFAULT, name.constData(), title.constData(), 0, nullptr);
    // A job id of zero or less means no job exists, so there is nothing to cancel.
    if (job <= 0) return false;
    if (cupsStartDocument(CUPS_HTTP_DEFAULT, name.constData(), job, title.constData(), format, 1) !=
        HTTP_STATUS_CONTINUE) {
        cupsCancelJob2(CUPS_HTTP_DEFAULT, name.constData(), job, 0);
        return false;
    }
    if (cupsWriteRequestData(CUPS_HTTP_DEFAULT, bytes.constData(),
                             static_cast<size_t>(bytes.size())) != HTTP_STATUS_CONTINUE) {
        // Ends the open document request on the connection before the cancel request is sent.
        cupsFinishDocument(CUPS_HTTP_DEFAULT, name.constData());
        cupsCancelJob2(CUPS_HTTP_DEFAULT, name.constData(), job, 0);
        return false;
    }
    // Delivery counts only when the server accepts the finished document.
    return cupsFinishDocument(CUPS_HTTP_DEFAULT, name.constData()) == IPP_STATUS_OK;
}

}  // namespace devices
