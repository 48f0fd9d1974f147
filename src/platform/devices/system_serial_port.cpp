#include "platform/devices/system_serial_port.h"

#include <errno.h>
#include <unistd.h>

namespace devices {

namespace {
// What Qt holds of the line's input before it stops reading; only a flood gets there.
constexpr qint64 kReadBufferBytes = 64 * 1024;

// The failure in English for the log whatever language Qt and the system speak; the operator's
// Portuguese is made from it (operatorDeviceText).
QString englishReason(QSerialPort::SerialPortError e, const QString& qt) {
    switch (e) {
        case QSerialPort::DeviceNotFoundError:
            return QStringLiteral("No such file or directory");
        case QSerialPort::PermissionError:
            return QStringLiteral("Permission denied or the port is busy");
        case QSerialPort::ResourceError:
            return QStringLiteral("Device removed or unavailable");
        default:
            return qt;
    }
}
}  // namespace

SystemSerialPort::SystemSerialPort(QObject* parent) : SerialPort(parent) {
    m_port.setReadBufferSize(kReadBufferBytes);
    connect(&m_port, &QSerialPort::readyRead, this, &SerialPort::readyRead);
    connect(&m_port, &QSerialPort::errorOccurred, this, [this](QSerialPort::SerialPortError e) {
        if (e != QSerialPort::ResourceError || !m_open) return;
        m_error = englishReason(e, m_port.errorString());
        close();
        emit lost(m_error);
    });
}

SystemSerialPort::~SystemSerialPort() {
    close();
}

void SystemSerialPort::setPortName(const QString& name) {
    m_name = name;
    m_port.setPortName(devicePath(name));
}

bool SystemSerialPort::open() {
    close();
    m_port.setPortName(devicePath(m_name));
    if (!m_port.open(QIODevice::ReadWrite)) {
        m_error = englishReason(m_port.error(), m_port.errorString());
        return false;
    }
    m_error.clear();
    QMutexLocker lock(&m_writeLock);
    m_fd = static_cast<int>(m_port.handle());
    m_open = true;
    return true;
}

void SystemSerialPort::close() {
    {
        QMutexLocker lock(&m_writeLock);
        m_open = false;
        m_fd = -1;
    }
    if (m_port.isOpen()) m_port.close();
}

void SystemSerialPort::clear() {
    if (m_port.isOpen()) m_port.clear(QSerialPort::AllDirections);
}

QByteArray SystemSerialPort::read(qint64 maxSize) {
    if (!m_port.isOpen() || maxSize <= 0) return {};
    return m_port.read(maxSize);
}

bool SystemSerialPort::write(const QByteArray& data) {
    QMutexLocker lock(&m_writeLock);
    if (!m_open || m_fd < 0) return false;
    const char* p = data.constData();
    qsizetype left = data.size();
    while (left > 0) {
        const ssize_t n = ::write(m_fd, p, static_cast<size_t>(left));
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;  // EAGAIN on a full line included: the request is skipped
        }
        p += n;
        left -= n;
    }
    return true;
}

}  // namespace devices
