#include "host/library_settings.h"

#include <QSettings>

QString LibrarySettings::value(const char* environmentVariable, const QString& key) {
    if (qEnvironmentVariableIsSet(environmentVariable))
        return qEnvironmentVariable(environmentVariable);
    const QString file = qEnvironmentVariable("PESAGEM_SETTINGS");
    if (file.isEmpty()) return {};
    QSettings ini(file, QSettings::IniFormat);
    return ini.value(key).toString();
}

QString LibrarySettings::rolePassword() {
    return value("PESAGEM_ROLE_PASSWORD", QStringLiteral("database/role_password"));
}

QString LibrarySettings::reportPdfFile() {
    return value("PESAGEM_REPORT_PDF", QStringLiteral("report/pdf_file"));
}

int LibrarySettings::lockWaitMs() {
    bool ok = false;
    const int ms =
        value("PESAGEM_LOCK_WAIT_MS", QStringLiteral("database/lock_wait_ms")).trimmed().toInt(&ok);
    return ok && ms >= 0 ? ms : 2000;
}
