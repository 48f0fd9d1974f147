/*
 * Runs a ScaleSimulator on a pseudo-terminal pair under the Qt event loop. start opens the pair in
 * raw mode, makes the master non-blocking and optionally links the slave path. A socket notifier
 * then feeds station input to onReadable, while a timer drives onTick for continuous layouts. Both
 * paths write simulator output through send, which stops for good once the simulator asks for a
 * drop.
 */
#include "tools/sim/scale_pty_server.h"

#include <fcntl.h>
#include <pty.h>
#include <termios.h>
#include <unistd.h>

#include <QFile>
#include <cerrno>
#include <cstring>

ScalePtyServer::ScalePtyServer(std::unique_ptr<ScaleSimulator> simulator, int periodMs,
                               QObject* parent)
    : QObject(parent), m_sim(std::move(simulator)) {
    connect(&m_timer, &QTimer::timeout, this, &ScalePtyServer::onTick);
    m_timer.setInterval(periodMs);
}

ScalePtyServer::~ScalePtyServer() {
    m_notifier.reset();
    // The link points at the slave device, so it is removed along with the pair it names.
    if (!m_link.isEmpty()) QFile::remove(m_link);
    if (m_slave >= 0) ::close(m_slave);
    if (m_master >= 0) ::close(m_master);
}

bool ScalePtyServer::start(const QString& linkPath) {
    char name[256] = {};
    termios raw{};
    // Raw mode lets bytes such as CR and STX pass unchanged, with no echo or line editing.
    cfmakeraw(&raw);
    if (::openpty(&m_master, &m_slave, name, &raw, nullptr) != 0) {
        m_error = QString::fromLocal8Bit(std::strerror(errno));
        return false;
    }
    ::fcntl(m_master, F_SETFL, ::fcntl(m_master, F_GETFL) | O_NONBLOCK);
    m_slavePath = QString::fromLocal8Bit(name);
    if (!linkPath.isEmpty()) {
        // Anything already at the link path is replaced; if linking fails, start returns false
        // with the pair still open.
        QFile::remove(linkPath);
        QFile link(m_slavePath);
        if (!link.link(linkPath)) {
            m_error = link.errorString();
            return false;
        }
        m_link = linkPath;
    }
    m_notifier = std::make_unique<QSocketNotifier>(m_master, QSocketNotifier::Read);
    connect(m_notifier.get(), &QSocketNotifier::activated, this, &ScalePtyServer::onReadable);
    // A Tru-Test indicator only answers requests, so its timer is never started.
    if (!m_sim->layout().truTest) m_timer.start();
    return true;
}

void ScalePtyServer::onReadable() {
    char buf[512];
    const ssize_t n = ::read(m_master, buf, sizeof buf);
    if (n <= 0) return;
    const QByteArray in(buf, static_cast<qsizetype>(n));
    m_received += in;
    // Keeps only the newest 64 KiB of station input.
    if (m_received.size() > 65536) m_received = m_received.right(65536);
    if (m_sim->layout().truTest) send(m_sim->answer(in));
    // m_hungUp is never cleared, so after a drop nothing more is written.
    if (m_sim->takeDropRequest()) m_hungUp = true;
}

void ScalePtyServer::onTick() {
    send(m_sim->tick());
    if (m_sim->takeDropRequest()) m_hungUp = true;
}

void ScalePtyServer::send(const QByteArray& bytes) {
    if (bytes.isEmpty() || m_hungUp) return;
    // A full line (nobody reading the slave) loses the bytes, as a real line would.
    [[maybe_unused]] const ssize_t n =
        ::write(m_master, bytes.constData(), static_cast<size_t>(bytes.size()));
}
