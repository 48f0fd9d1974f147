#pragma once

#include <QByteArray>
#include <QProcess>
#include <QString>
#include <QTemporaryDir>
#include <memory>

// A TCP listener on 127.0.0.1 standing for a network label printer (the kind that listens on
// port 9100); the port is chosen by the system.
class LoopbackPrinter {
  public:
    LoopbackPrinter();
    ~LoopbackPrinter();
    LoopbackPrinter(const LoopbackPrinter&) = delete;
    LoopbackPrinter& operator=(const LoopbackPrinter&) = delete;

    bool ok() const { return m_fd >= 0; }
    quint16 port() const { return m_port; }
    // Waits for one connection and returns what it sent up to its end. Empty on time-out.
    QByteArray receive(int timeoutMs = 15000);
    // True when a connection arrives within the time.
    bool connectionWithin(int timeoutMs);

  private:
    int m_fd = -1;
    quint16 m_port = 0;
};

// A private CUPS scheduler: its own ServerRoot in a temporary folder, listening on a local
// socket, with a raw queue "Zebra_Generic" and the default raw queue "Texto", each sending to a
// loopback printer of the test. libcups is pointed at it through CUPS_SERVER for the lifetime
// of the object; the scheduler is stopped at the end.
class CupsDaemon {
  public:
    CupsDaemon();
    ~CupsDaemon();
    CupsDaemon(const CupsDaemon&) = delete;
    CupsDaemon& operator=(const CupsDaemon&) = delete;

    bool ok() const { return m_reason.isEmpty(); }
    QString reason() const { return m_reason; }  // why it could not start

    LoopbackPrinter& generic() { return m_generic; }
    LoopbackPrinter& text() { return m_text; }

  private:
    void start();

    QTemporaryDir m_dir;
    LoopbackPrinter m_generic;
    LoopbackPrinter m_text;
    std::unique_ptr<QProcess> m_cupsd;
    QByteArray m_previousServer;
    bool m_hadServer = false;
    QString m_reason;
};
