#pragma once

#include <QByteArray>
#include <QObject>
#include <QString>

namespace devices {

class SerialPort;
class ClientSocket;

// The bytes of a device that talks in a stream (a scale on a serial line or on TCP), as the
// code that reads it sees them. Everything runs on the owner's thread and nothing blocks:
// open() only starts opening and the outcome arrives later as opened() or closed(reason).
class ByteStream : public QObject {
    Q_OBJECT
  public:
    explicit ByteStream(QObject* parent = nullptr) : QObject(parent) {}

    // Where the stream goes, for logs and the status strip ("/dev/ttyS0", "10.0.0.5:4001").
    virtual QString endpoint() const = 0;
    // Starts opening, closing first what is open; opened() or closed() follows, never from
    // inside this call.
    virtual void open() = 0;
    // Closes at once (a pending open is cancelled); no signal follows.
    virtual void close() = 0;
    virtual bool isOpen() const = 0;
    // What has arrived, at most maxSize bytes (nothing when closed).
    virtual QByteArray read(qint64 maxSize) = 0;
    // False when the stream is closed or the write failed.
    virtual bool write(const QByteArray& data) = 0;
    // Drops input that arrived and was not read yet.
    virtual void clear() = 0;

  signals:
    void readyRead();
    void opened();
    // The stream closed by itself: an open that failed or a connection lost, with the
    // system's reason in English, for the log. Not emitted for close().
    void closed(const QString& reason);
};

// A serial port as a byte stream. The port is configured and owned by its owner (it may go
// first: the stream touches it only when called); the stream only opens, reads and watches it.
// Opening a local device is immediate, so its outcome is known at once and reported on the next
// turn of the event loop.
class SerialStream : public ByteStream {
    Q_OBJECT
  public:
    explicit SerialStream(SerialPort& port, QObject* parent = nullptr);

    QString endpoint() const override;
    void open() override;
    void close() override;
    bool isOpen() const override;
    QByteArray read(qint64 maxSize) override;
    bool write(const QByteArray& data) override;
    void clear() override;

  private:
    SerialPort& m_port;
    int m_attempt = 0;  // an outcome queued for an open that was closed since is dropped
};

// A TCP client socket as a byte stream: open() starts connecting to the socket's host and
// port; opened() when the connection is up, closed() when it cannot be made or is lost.
class SocketStream : public ByteStream {
    Q_OBJECT
  public:
    explicit SocketStream(ClientSocket& socket, QObject* parent = nullptr);

    QString endpoint() const override;
    void open() override;
    void close() override;
    bool isOpen() const override;
    QByteArray read(qint64 maxSize) override;
    bool write(const QByteArray& data) override;
    void clear() override;

  private:
    void fail(const QString& reason);

    ClientSocket& m_socket;
    bool m_opening = false;
    bool m_open = false;
    int m_attempt = 0;
};

}  // namespace devices
