#pragma once

#include <QByteArray>
#include <QObject>
#include <QString>

namespace devices {

// A non-blocking TCP client as the scale code sees it. open() starts connecting and marks the
// socket active at once; it stays active until close() or until an established connection is
// lost. Errors during the connection's life are reported through errorOccurred, never thrown.
class ClientSocket : public QObject {
    Q_OBJECT
  public:
    explicit ClientSocket(QObject* parent = nullptr) : QObject(parent) {}

    virtual QString host() const = 0;
    virtual void setHost(const QString& host) = 0;
    virtual int port() const = 0;
    virtual void setPort(int port) = 0;

    // Starts connecting; throws Error when no connection can even be attempted (no host, a
    // port outside 1..65535).
    virtual void open() = 0;
    virtual void close() = 0;  // cancels a pending connection set-up too
    virtual bool active() const = 0;
    virtual bool connected() const = 0;  // the connection itself is up (not only marked active)
    virtual QByteArray readAll() = 0;
    virtual QByteArray read(qint64 maxSize) = 0;
    virtual bool write(const QByteArray& data) = 0;  // false when not connected or it failed

  signals:
    void readyRead();
    void errorOccurred(const QString& message);
    void established();   // the connection came up
    void disconnected();  // an established connection is gone
};

}  // namespace devices
