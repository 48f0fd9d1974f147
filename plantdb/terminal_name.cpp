#include "plantdb/terminal_name.h"

#include <QSysInfo>

namespace plantdb {

QString terminalName() {
    const QString raw = qEnvironmentVariable("ClientName");
    const QString t = raw.trimmed();
    const bool useHost = t.isEmpty() || t == u"Console" || t == u"MS Sans Serif" || t.size() < 4 ||
                         raw.contains(u'?') || raw.contains(QChar(0xFF));
    // The operating system's computer name holds at most 15 characters.
    return (useHost ? QSysInfo::machineHostName().left(15) : raw).toUpper();
}

}  // namespace plantdb
