#include "platform/devices/tcp_client_socket.h"

#include "platform/errors.h"

namespace devices {

namespace {
// What Qt holds of a connection's input before it stops reading (the peer then waits): a scale
// sends a few hundred bytes a second, so this is only reached by a flood.
constexpr qint64 kReadBufferBytes = 64 * 1024;

// The failure in English for the log whatever language Qt speaks (its own texts are
// translated); the operator's Portuguese is made from it (operatorDeviceText).
QString englishReason(QAbstractSocket::SocketError e, const QString& qt) {
    switch (e) {
        case QAbstractSocket::ConnectionRefusedError:
            return QStringLiteral("Connection refused");
        case QAbstractSocket::RemoteHostClosedError:
            return QStringLiteral("The remote host closed the connection");
        case QAbstractSocket::HostNotFoundError:
            return QStringLiteral("Host not found");
        case QAbstractSocket::SocketTimeoutError:
            return QStringLiteral("Socket operation timed out");
        case QAbstractSocket::SocketAccessError:
            return QStringLiteral("Permission denied");
        default:
            return qt;
    }
}
}  // namespace

TcpClientSocket::TcpClientSocket(QObject* parent) : ClientSocket(parent) {
    m_socket.setReadBufferSize(kReadBufferBytes);
    connect(&m_socket, &QTcpSocket::readyRead, this, &ClientSocket::readyRead);
    connect(&m_socket, &QTcpSocket::errorOccurred, this, [this](QAbstractSocket::SocketError e) {
        emit errorOccurred(englishReason(e, m_socket.errorString()));
    });
    // A connection that was up and is gone leaves the socket inactive; a connection that never
    // came up keeps the mark that open() set.
    connect(&m_socket, &QTcpSocket::disconnected, this, [this] {
        m_active = false;
        emit disconnected();
    });
    connect(&m_socket, &QTcpSocket::connected, this, &ClientSocket::established);
}

TcpClientSocket::~TcpClientSocket() {
    // The socket closes as it is destroyed; nobody is told of that.
    QObject::disconnect(&m_socket, nullptr, this, nullptr);
}

void TcpClientSocket::open() {
    close();
    if (m_host.trimmed().isEmpty()) throw Error(QStringLiteral("Host not specified"));
    if (m_port < 1 || m_port > 65535)
        throw Error(QStringLiteral("Invalid port number %1").arg(m_port));
    m_socket.connectToHost(m_host.trimmed(), static_cast<quint16>(m_port));
    m_active = true;
}

void TcpClientSocket::close() {
    m_active = false;
    m_socket.abort();
}

bool TcpClientSocket::write(const QByteArray& data) {
    if (m_socket.state() != QAbstractSocket::ConnectedState) return false;
    return m_socket.write(data) == data.size();
}

}  // namespace devices
