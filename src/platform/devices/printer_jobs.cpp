/*
 * Process-wide tallies behind PrinterJobs: an atomic count of delivered jobs, and the last refusal
 * text under a mutex, so readers on any thread see a whole string.
 */
#include "platform/devices/printer_jobs.h"

#include <QMutex>
#include <atomic>

namespace devices {

namespace {
std::atomic<quint64> g_delivered{0};
QMutex g_mutex;
QString g_lastRefusal;
}  // namespace

quint64 PrinterJobs::delivered() {
    return g_delivered.load();
}

QString PrinterJobs::lastRefusal() {
    const QMutexLocker lock(&g_mutex);
    return g_lastRefusal;
}

void PrinterJobs::noteDelivered() {
    ++g_delivered;
}

void PrinterJobs::noteRefused(const QString& why) {
    const QMutexLocker lock(&g_mutex);
    g_lastRefusal = why;
}

}  // namespace devices
