#pragma once

#include <QMutex>
#include <QSerialPort>
#include <atomic>

#include "platform/devices/serial_port.h"

namespace devices {

// QSerialPort behind the SerialPort interface. Writes go straight to the device under a lock
// that close() also takes, so a writer on another thread never meets a half-closed port.
class SystemSerialPort : public SerialPort {
    Q_OBJECT
  public:
    explicit SystemSerialPort(QObject* parent = nullptr);
    ~SystemSerialPort() override;

    QString portName() const override { return m_name; }
    void setPortName(const QString& name) override;
    qint32 baudRate() const override { return m_port.baudRate(); }
    void setBaudRate(qint32 rate) override { m_port.setBaudRate(rate); }
    QSerialPort::DataBits dataBits() const override { return m_port.dataBits(); }
    void setDataBits(QSerialPort::DataBits bits) override { m_port.setDataBits(bits); }
    QSerialPort::StopBits stopBits() const override { return m_port.stopBits(); }
    void setStopBits(QSerialPort::StopBits bits) override { m_port.setStopBits(bits); }
    QSerialPort::Parity parity() const override { return m_port.parity(); }
    void setParity(QSerialPort::Parity parity) override { m_port.setParity(parity); }
    QSerialPort::FlowControl flowControl() const override { return m_port.flowControl(); }
    void setFlowControl(QSerialPort::FlowControl flow) override { m_port.setFlowControl(flow); }

    bool open() override;
    void close() override;
    bool isOpen() const override { return m_open.load(); }
    void clear() override;
    QByteArray read(qint64 maxSize) override;
    bool write(const QByteArray& data) override;
    QString errorString() const override { return m_error; }

  private:
    QSerialPort m_port;
    QString m_name;
    QString m_error;
    QMutex m_writeLock;
    std::atomic<bool> m_open{false};
    int m_fd = -1;  // the open device, for writes from any thread; guarded by m_writeLock
};

}  // namespace devices
