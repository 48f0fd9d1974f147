/*
 * An in-memory devices::SerialPort for tests. Each setter stores a value that its getter returns,
 * open and close toggle a flag, and reads return nothing. write succeeds and increments writes
 * only while the port is open. The defaults are 9600 baud, 8 data bits, one stop bit, no parity
 * and no flow control. The open flag and the write counter are atomic, so another thread can read
 * them while the port is in use.
 */
#pragma once

#include <QMutex>
#include <atomic>

#include "platform/devices/serial_port.h"

// In-memory serial port: settings are kept, writes are counted.
class FakeSerialPort : public devices::SerialPort {
    Q_OBJECT
  public:
    QString portName() const override { return m_name; }
    void setPortName(const QString& n) override { m_name = n; }
    qint32 baudRate() const override { return m_baud; }
    void setBaudRate(qint32 r) override { m_baud = r; }
    QSerialPort::DataBits dataBits() const override { return m_data; }
    void setDataBits(QSerialPort::DataBits b) override { m_data = b; }
    QSerialPort::StopBits stopBits() const override { return m_stop; }
    void setStopBits(QSerialPort::StopBits b) override { m_stop = b; }
    QSerialPort::Parity parity() const override { return m_parity; }
    void setParity(QSerialPort::Parity p) override { m_parity = p; }
    QSerialPort::FlowControl flowControl() const override { return m_flow; }
    void setFlowControl(QSerialPort::FlowControl f) override { m_flow = f; }
    // Opening always succeeds and returns true.
    bool open() override { return m_open = true; }
    void close() override { m_open = false; }
    bool isOpen() const override { return m_open; }
    void clear() override {}
    // Always returns an empty array, so a read loop like the one in attach ends at once.
    QByteArray read(qint64) override { return {}; }
    bool write(const QByteArray&) override {
        if (!m_open) return false;
        ++writes;
        return true;
    }
    QString errorString() const override { return {}; }

    // Incremented only by successful writes, that is, writes made while the port is open.
    std::atomic<int> writes{0};

  private:
    QString m_name;
    // The 9600 default is what an unknown rate leaves in place in the serial settings test.
    qint32 m_baud = 9600;
    QSerialPort::DataBits m_data = QSerialPort::Data8;
    QSerialPort::StopBits m_stop = QSerialPort::OneStop;
    QSerialPort::Parity m_parity = QSerialPort::NoParity;
    QSerialPort::FlowControl m_flow = QSerialPort::NoFlowControl;
    std::atomic<bool> m_open{false};
};
