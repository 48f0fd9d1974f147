/*
 * Adapts a serial port and a TCP client socket to the ByteStream contract, so that open() never
 * reports its outcome from inside the call and close() silences any report still pending. Both
 * classes count attempts in m_attempt. Each open, close or loss bumps it, and a queued or late
 * outcome compares the count it captured and is dropped when they differ. SocketStream also keeps
 * m_opening and m_open itself, so only an established connection counts as open, and fail()
 * reports a loss once.
 */
#include "platform/devices/byte_stream.h"

#include <QTimer>

#include "platform/devices/client_socket.h"
#include "platform/devices/serial_port.h"
#include "platform/errors.h"

namespace devices {

// ---- SerialStream ----

SerialStream::SerialStream(SerialPort& port, QObject* parent) : ByteStream(parent), m_port(port) {
    connect(&m_port, &SerialPort::readyRead, this, &ByteStream::readyRead);
    connect(&m_port, &SerialPort::lost, this, [this](const QString& reason) {
        // A loss bumps the attempt, so an open outcome still queued for this port is dropped
        // instead of following the closed report.
        ++m_attempt;
        emit closed(reason);
    });
}

QString SerialStream::endpoint() const {
    return m_port.portName();
}

void SerialStream::open() {
    // The port opens at once, so the outcome is captured now and emitted a turn later. For
    // example, open() then close() before the event loop runs leaves attempt 1 against m_attempt
    // 2, and nothing is emitted.
    const int attempt = ++m_attempt;
    const bool ok = m_port.open();
    if (ok) m_port.clear();
    const QString reason = ok ? QString() : m_port.errorString();
    QTimer::singleShot(0, this, [this, attempt, ok, reason] {
        if (attempt != m_attempt) return;
        if (ok)
            emit opened();
        else
            emit closed(reason);
    });
}

void SerialStream::close() {
    ++m_attempt;
    if (m_port.isOpen()) m_port.close();
}

bool SerialStream::isOpen() const {
    return m_port.isOpen();
}

QByteArray SerialStream::read(qint64 maxSize) {
    return m_port.read(maxSize);
}

bool SerialStream::write(const QByteArray& data) {
    return m_port.write(data);
}

void SerialStream::clear() {
    m_port.clear();
}

// ---- SocketStream ----

SocketStream::SocketStream(ClientSocket& socket, QObject* parent)
    : ByteStream(parent), m_socket(socket) {
    connect(&m_socket, &ClientSocket::readyRead, this, &ByteStream::readyRead);
    connect(&m_socket, &ClientSocket::established, this, [this] {
        // An established signal after close() or after a failure is ignored; only a pending open
        // turns into opened().
        if (!m_opening) return;
        m_opening = false;
        m_open = true;
        emit opened();
    });
    connect(&m_socket, &ClientSocket::errorOccurred, this, [this](const QString& e) { fail(e); });
    connect(&m_socket, &ClientSocket::disconnected, this,
            [this] { fail(QStringLiteral("connection closed by the scale")); });
}

QString SocketStream::endpoint() const {
    return QStringLiteral("%1:%2").arg(m_socket.host()).arg(m_socket.port());
}

void SocketStream::fail(const QString& reason) {
    // One report per connection: an error and the disconnection that follows are one loss.
    if (!m_opening && !m_open) return;
    m_opening = false;
    m_open = false;
    ++m_attempt;
    m_socket.close();
    emit closed(reason);
}

void SocketStream::open() {
    // close() bumps m_attempt first, so the count captured next belongs to this open alone, and an
    // earlier queued report can no longer match.
    close();
    const int attempt = m_attempt;
    try {
        m_socket.open();
        m_opening = true;
    } catch (const Error& e) {
        // No connection could even be attempted: reported like any other failure.
        const QString reason = e.message();
        QTimer::singleShot(0, this, [this, attempt, reason] {
            if (attempt == m_attempt) emit closed(reason);
        });
    }
}

void SocketStream::close() {
    ++m_attempt;
    m_opening = false;
    m_open = false;
    m_socket.close();
}

bool SocketStream::isOpen() const {
    return m_open;
}

QByteArray SocketStream::read(qint64 maxSize) {
    return m_open ? m_socket.read(maxSize) : QByteArray();
}

bool SocketStream::write(const QByteArray& data) {
    return m_open && m_socket.write(data);
}

void SocketStream::clear() {
    if (m_open) m_socket.readAll();
}

}  // namespace devices
