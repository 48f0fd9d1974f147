/*
 * Wraps a QTcpSocket in the ClientSocket interface and forwards its signals, translating error
 * texts into English. It keeps two notions of state: active means an open was requested and not
 * yet closed or dropped, while connected reflects the socket's live state.
 */
#pragma once

#include <QTcpSocket>

#include "platform/devices/client_socket.h"

namespace devices {

// QTcpSocket behind the ClientSocket interface.
class TcpClientSocket : public ClientSocket {
    Q_OBJECT
  public:
    explicit TcpClientSocket(QObject* parent = nullptr);
    ~TcpClientSocket() override;

    QString host() const override { return m_host; }
    void setHost(const QString& host) override { m_host = host; }
    int port() const override { return m_port; }
    void setPort(int port) override { m_port = port; }

    void open() override;
    void close() override;
    // Set by open and cleared by close or a drop, so it stays true while a connection is still
    // being made or a connect attempt failed.
    bool active() const override { return m_active; }
    QByteArray readAll() override { return m_socket.readAll(); }
    QByteArray read(qint64 maxSize) override { return m_socket.read(maxSize); }
    bool write(const QByteArray& data) override;

    // Only the socket's live state counts here, so this is false while a connection is still being
    // made.
    bool connected() const override { return m_socket.state() == QAbstractSocket::ConnectedState; }

  private:
    QTcpSocket m_socket;
    QString m_host;
    int m_port = 0;
    bool m_active = false;
};

}  // namespace devices
