/*
 * Test doubles for printing through CUPS. LoopbackPrinter listens on a system-chosen loopback TCP
 * port and collects what a print job sends to it, and CupsDaemon runs a private cupsd whose two
 * raw queues point at two such listeners. The daemon's members are built before start() runs, so
 * the temporary folder and both ports exist when the configuration files are written. start()
 * records any failure in m_reason instead of throwing. CUPS_SERVER is redirected only after the
 * scheduler's socket appears, and the destructor stops the process and restores the variable.
 */
#include "cups_daemon.h"

#include <arpa/inet.h>
#include <cups/cups.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QStandardPaths>
#include <QThread>

LoopbackPrinter::LoopbackPrinter() {
    // SOCK_CLOEXEC keeps the socket out of child processes such as cupsd. On failure m_fd stays
    // negative and ok() reports it.
    m_fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (m_fd < 0) return;
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Port 0 lets the system choose a free port; getsockname below reads which one.
    addr.sin_port = 0;
    socklen_t len = sizeof addr;
    if (::bind(m_fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
        ::listen(m_fd, 4) != 0 ||
        ::getsockname(m_fd, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
        ::close(m_fd);
        // Any failed step leaves the object unusable (ok() false, port 0) rather than half bound.
        m_fd = -1;
        return;
    }
    m_port = ntohs(addr.sin_port);
}

LoopbackPrinter::~LoopbackPrinter() {
    if (m_fd >= 0) ::close(m_fd);
}

bool LoopbackPrinter::connectionWithin(int timeoutMs) {
    pollfd p{m_fd, POLLIN, 0};
    // On a listening socket, readable means a connection is waiting to be accepted; a time-out or
    // a poll error gives false.
    return ::poll(&p, 1, timeoutMs) > 0;
}

QByteArray LoopbackPrinter::receive(int timeoutMs) {
    QByteArray data;
    if (!connectionWithin(timeoutMs)) return data;
    const int c = ::accept4(m_fd, nullptr, nullptr, SOCK_CLOEXEC);
    if (c < 0) return data;
    char buffer[4096];
    for (;;) {
        pollfd p{c, POLLIN, 0};
        // Each wait restarts the full timeout, so reading ends after a silence of timeoutMs or
        // when the sender closes (read returns 0). The total time can therefore exceed timeoutMs.
        if (::poll(&p, 1, timeoutMs) <= 0) break;
        const ssize_t n = ::read(c, buffer, sizeof buffer);
        if (n <= 0) break;
        data.append(buffer, n);
    }
    ::close(c);
    return data;
}

CupsDaemon::CupsDaemon() {
    // The caller's CUPS_SERVER, and whether it was set at all, are saved before start() may
    // overwrite it.
    m_hadServer = qEnvironmentVariableIsSet("CUPS_SERVER");
    m_previousServer = qgetenv("CUPS_SERVER");
    start();
}

CupsDaemon::~CupsDaemon() {
    if (m_cupsd) {
        m_cupsd->terminate();
        // Asks the scheduler to stop and gives it ten seconds before killing it. A daemon still
        // running after the socket wait failed in start() is stopped here as well.
        if (!m_cupsd->waitForFinished(10000)) m_cupsd->kill();
        m_cupsd->waitForFinished(5000);
    }
    if (m_hadServer)
        qputenv("CUPS_SERVER", m_previousServer);
    else
        qunsetenv("CUPS_SERVER");
    // Makes libcups drop its cached server, so later calls read the restored environment.
    cupsSetServer(nullptr);
}

void CupsDaemon::start() {
    // cupsd often lives in /usr/sbin, outside an ordinary user's PATH, hence the second search.
    QString cupsd = QStandardPaths::findExecutable(QStringLiteral("cupsd"));
    if (cupsd.isEmpty())
        cupsd =
            QStandardPaths::findExecutable(QStringLiteral("cupsd"), {QStringLiteral("/usr/sbin")});
    if (cupsd.isEmpty()) {
        m_reason = QStringLiteral("cupsd is not installed (package cups-daemon)");
        return;
    }
    // m_dir, m_generic and m_text are constructed before this body runs; if any of them failed,
    // setup ends with a reason.
    if (!m_dir.isValid() || !m_generic.ok() || !m_text.ok()) {
        m_reason = QStringLiteral("no temporary folder or loopback port for the CUPS test");
        return;
    }
    const QDir dir(m_dir.path());
    for (const char* sub : {"root", "spool", "cache", "state", "log", "tmp"})
        dir.mkpath(QString::fromLatin1(sub));
    const QString socket = dir.filePath(QStringLiteral("cups.sock"));
    auto write = [&dir](const QString& name, const QString& text) {
        QFile f(dir.filePath(name));
        f.open(QIODevice::WriteOnly | QIODevice::Truncate);
        f.write(text.toUtf8());
    };
    // The scheduler listens only on a socket file inside the temporary folder, with the web
    // interface and browsing off and anonymous access allowed.
    write(QStringLiteral("root/cupsd.conf"),
          QStringLiteral("Listen %1\n"
                         "Browsing No\nBrowseLocalProtocols none\nWebInterface No\n"
                         "DefaultAuthType None\nLogLevel info\n"
                         "<Location />\n  Order allow,deny\n  Allow all\n</Location>\n"
                         "<Policy default>\n  <Limit All>\n    Order deny,allow\n  </Limit>\n"
                         "</Policy>\n")
              .arg(socket));
    write(QStringLiteral("root/cups-files.conf"),
          QStringLiteral("ServerRoot %1/root\nRequestRoot %1/spool\nCacheDir %1/cache\n"
                         "StateDir %1/state\nTempDir %1/tmp\nAccessLog %1/log/access_log\n"
                         "ErrorLog %1/log/error_log\nPageLog %1/log/page_log\n"
                         "Printcap %1/printcap\nServerBin /usr/lib/cups\nDataDir /usr/share/cups\n")
              .arg(dir.path()));
    // Both queues send raw data to the loopback ports, and Texto is declared the default printer.
    write(QStringLiteral("root/printers.conf"),
          QStringLiteral("<Printer Zebra_Generic>\nDeviceURI socket://127.0.0.1:%1\nState Idle\n"
                         "Accepting Yes\nShared No\n</Printer>\n"
                         "<DefaultPrinter Texto>\nDeviceURI socket://127.0.0.1:%2\nState Idle\n"
                         "Accepting Yes\nShared No\n</DefaultPrinter>\n")
              .arg(m_generic.port())
              .arg(m_text.port()));
    // The scheduler's helpers run as another user: let them into the private folder.
    ::chmod(QFile::encodeName(dir.path()).constData(), 0777);
    QDirIterator it(dir.path(), QDir::AllEntries | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) ::chmod(QFile::encodeName(it.next()).constData(), 0777);

    m_cupsd = std::make_unique<QProcess>();
    m_cupsd->setProcessChannelMode(QProcess::MergedChannels);
    // -f keeps cupsd in the foreground so QProcess owns it and can stop it; -c and -s name the two
    // configuration files.
    m_cupsd->start(cupsd, {QStringLiteral("-f"), QStringLiteral("-c"),
                           dir.filePath(QStringLiteral("root/cupsd.conf")), QStringLiteral("-s"),
                           dir.filePath(QStringLiteral("root/cups-files.conf"))});
    if (!m_cupsd->waitForStarted(5000)) {
        m_reason = QStringLiteral("cupsd did not start: ") + m_cupsd->errorString();
        m_cupsd.reset();
        return;
    }
    QElapsedTimer t;
    t.start();
    // Waits up to ten seconds, checking every 50 ms, for the socket to appear, and stops early if
    // the process exits.
    while (!QFile::exists(socket) && m_cupsd->state() == QProcess::Running && t.elapsed() < 10000)
        QThread::msleep(50);
    if (!QFile::exists(socket)) {
        QFile log(dir.filePath(QStringLiteral("log/error_log")));
        log.open(QIODevice::ReadOnly);
        // Keeps the last 600 characters of the process output followed by the error log as the
        // reason.
        m_reason = QStringLiteral("cupsd did not listen on its socket: ") +
                   QString::fromUtf8(m_cupsd->readAll() + log.readAll()).right(600);
        return;
    }
    // Only now is libcups pointed at the private socket, for the lifetime of the object.
    qputenv("CUPS_SERVER", QFile::encodeName(socket));
    cupsSetServer(nullptr);  // forget a server (and connection) libcups may have cached
}
