#pragma once

#include <QByteArray>
#include <QObject>
#include <QSerialPort>
#include <QString>
#include <functional>
#include <memory>

namespace devices {

// A serial line as the scale code sees it. The system implementation is QSerialPort; tests may
// install another through setSerialPortFactory(). Everything runs on the owner's thread except
// isOpen() and write(), which any thread may call.
class SerialPort : public QObject {
    Q_OBJECT
  public:
    explicit SerialPort(QObject* parent = nullptr) : QObject(parent) {}

    // The name as configured ("COM3", "ttyUSB0", "/dev/pts/4"); see devicePath().
    virtual QString portName() const = 0;
    virtual void setPortName(const QString& name) = 0;
    virtual qint32 baudRate() const = 0;
    virtual void setBaudRate(qint32 rate) = 0;
    virtual QSerialPort::DataBits dataBits() const = 0;
    virtual void setDataBits(QSerialPort::DataBits bits) = 0;
    virtual QSerialPort::StopBits stopBits() const = 0;
    virtual void setStopBits(QSerialPort::StopBits bits) = 0;
    virtual QSerialPort::Parity parity() const = 0;
    virtual void setParity(QSerialPort::Parity parity) = 0;
    virtual QSerialPort::FlowControl flowControl() const = 0;
    virtual void setFlowControl(QSerialPort::FlowControl flow) = 0;

    virtual bool open() = 0;  // false with errorString() set on failure
    virtual void close() = 0;
    virtual bool isOpen() const = 0;  // any thread
    virtual void clear() = 0;         // drops pending input and output
    virtual QByteArray read(qint64 maxSize) = 0;
    // Writes from any thread; false when the port is closed (also when it was closed just now
    // by its owner) or the write failed. Never blocks on the owner's thread.
    virtual bool write(const QByteArray& data) = 0;
    virtual QString errorString() const = 0;

    // Port name and line settings in an INI file (group "ComPort").
    void saveSettings(const QString& iniFile) const;
    void loadSettings(const QString& iniFile);

    // Device path of a port name: a path stays a path, "COMn" is /dev/ttyS(n-1), any other name
    // lies under /dev. A path that does not exist as written is matched without regard to
    // letter case (station parameters store port names upper-cased).
    static QString devicePath(const QString& name);

  signals:
    void readyRead();
    // The device failed under an open port (unplugged, the other end hung up); the port is
    // closed by then.
    void lost(const QString& reason);
};

using SerialPortFactory = std::function<std::unique_ptr<SerialPort>()>;
// New serial port from the installed factory (the system one unless replaced).
std::unique_ptr<SerialPort> createSerialPort();
void setSerialPortFactory(SerialPortFactory factory);  // empty restores the system one

}  // namespace devices
