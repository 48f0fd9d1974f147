/*
 * Gives every SerialPort its INI persistence and its name-to-device mapping, and makes ports
 * through a replaceable factory. devicePath turns "COMn" into /dev/ttyS(n-1), puts bare names
 * under /dev, and then repairs letter case one path component at a time. loadSettings applies only
 * values that parse and fall within the QSerialPort enum ranges, so a damaged file leaves the
 * current settings in place.
 */
#include "platform/devices/serial_port.h"

#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSettings>

#include "platform/devices/system_serial_port.h"

namespace devices {

namespace {
// A function-local static, built on first use; while it holds no callable, createSerialPort builds
// the system port.
SerialPortFactory& factory() {
    static SerialPortFactory f;
    return f;
}

// Walks the path component by component, taking a case-insensitive match where the exact
// name is missing.
QString resolveCase(const QString& path) {
    // Existing paths skip the directory walk.
    if (QFileInfo::exists(path)) return path;
    const QStringList parts = path.split(u'/', Qt::SkipEmptyParts);
    QString current = QStringLiteral("/");
    for (const QString& part : parts) {
        QDir dir(current);
        QString next = dir.filePath(part);
        // For example, "/dev/TTYUSB0": "dev" exists, "TTYUSB0" does not, so the listing of /dev
        // supplies "ttyUSB0".
        if (!QFileInfo::exists(next)) {
            const QStringList entries = dir.entryList(
                QDir::AllEntries | QDir::System | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name);
            const auto it = std::find_if(entries.begin(), entries.end(), [&](const QString& e) {
                return e.compare(part, Qt::CaseInsensitive) == 0;
            });
            // With no match, the path is returned as written, and the open then fails with that
            // name.
            if (it == entries.end()) return path;
            next = dir.filePath(*it);
        }
        current = next;
    }
    return current;
}
}  // namespace

QString SerialPort::devicePath(const QString& name) {
    const QString n = name.trimmed();
    if (n.isEmpty()) return n;
    static const QRegularExpression com(QStringLiteral("^COM([0-9]+)$"),
                                        QRegularExpression::CaseInsensitiveOption);
    const QRegularExpressionMatch m = com.match(n);
    if (m.hasMatch()) {
        // "COM3" becomes /dev/ttyS2; "COM0" fails the check and falls through to /dev/COM0.
        const int number = m.captured(1).toInt();
        if (number >= 1) return QStringLiteral("/dev/ttyS%1").arg(number - 1);
    }
    return resolveCase(n.startsWith(u'/') ? n : QStringLiteral("/dev/") + n);
}

void SerialPort::saveSettings(const QString& iniFile) const {
    QSettings ini(iniFile, QSettings::IniFormat);
    ini.beginGroup(QStringLiteral("ComPort"));
    ini.setValue(QStringLiteral("Port"), portName());
    ini.setValue(QStringLiteral("BaudRate"), baudRate());
    // Enums are stored as their integer values, which loadSettings range-checks on the way back.
    ini.setValue(QStringLiteral("DataBits"), static_cast<int>(dataBits()));
    ini.setValue(QStringLiteral("StopBits"), static_cast<int>(stopBits()));
    ini.setValue(QStringLiteral("Parity"), static_cast<int>(parity()));
    ini.setValue(QStringLiteral("FlowControl"), static_cast<int>(flowControl()));
    ini.endGroup();
    // Forces the write now instead of leaving it to the destructor.
    ini.sync();
}

void SerialPort::loadSettings(const QString& iniFile) {
    QSettings ini(iniFile, QSettings::IniFormat);
    ini.beginGroup(QStringLiteral("ComPort"));
    bool ok = false;
    if (ini.contains(QStringLiteral("Port")))
        setPortName(ini.value(QStringLiteral("Port")).toString());
    // A missing or non-numeric value sets ok to false and leaves the current setting unchanged.
    const int baud = ini.value(QStringLiteral("BaudRate")).toInt(&ok);
    if (ok && baud > 0) setBaudRate(baud);
    const int data = ini.value(QStringLiteral("DataBits")).toInt(&ok);
    // Integer ranges follow QSerialPort's enums: 5 to 8 data bits, stop bits 1 to 3, parity 0 or 2
    // to 5, flow 0 to 2.
    if (ok && data >= 5 && data <= 8) setDataBits(static_cast<QSerialPort::DataBits>(data));
    const int stop = ini.value(QStringLiteral("StopBits")).toInt(&ok);
    if (ok && stop >= 1 && stop <= 3) setStopBits(static_cast<QSerialPort::StopBits>(stop));
    const int parity = ini.value(QStringLiteral("Parity")).toInt(&ok);
    if (ok && (parity == 0 || (parity >= 2 && parity <= 5)))
        setParity(static_cast<QSerialPort::Parity>(parity));
    const int flow = ini.value(QStringLiteral("FlowControl")).toInt(&ok);
    if (ok && flow >= 0 && flow <= 2) setFlowControl(static_cast<QSerialPort::FlowControl>(flow));
    ini.endGroup();
}

std::unique_ptr<SerialPort> createSerialPort() {
    if (factory()) return factory()();
    return std::make_unique<SystemSerialPort>();
}

void setSerialPortFactory(SerialPortFactory f) {
    // Moving in an empty function restores the system port.
    factory() = std::move(f);
}

}  // namespace devices
