/*
 * Reads deployment settings, each from an environment variable when that variable is set and
 * otherwise from a key of the INI file that PESAGEM_SETTINGS names. Every getter goes through
 * value, so the same precedence holds for all of them. Each getter then turns the text into the
 * type it needs, and the numeric getters fall back to a fixed default when the text is not a
 * number or is out of their range.
 */
#include "host/library_settings.h"

#include <QDir>
#include <QSettings>

#include "platform/log.h"

QString LibrarySettings::value(const char* environmentVariable, const QString& key) {
    // Whether the variable is set is checked, not whether it is empty, so a variable set to an
    // empty string still overrides the file and yields an empty result.
    if (qEnvironmentVariableIsSet(environmentVariable))
        return qEnvironmentVariable(environmentVariable);
    const QString file = qEnvironmentVariable("PESAGEM_SETTINGS");
    // With no settings file named, every key reads as empty and each getter applies its default.
    if (file.isEmpty()) return {};
    QSettings ini(file, QSettings::IniFormat);
    return ini.value(key).toString();
}

QString LibrarySettings::rolePassword() {
    const QString senha = value("PESAGEM_ROLE_PASSWORD", QStringLiteral("database/role_password"));
    // Registered with stationlog as a secret before any caller receives it.
    stationlog::addSecret(senha);
    return senha;
}

QString LibrarySettings::reportPdfFile() {
    return value("PESAGEM_REPORT_PDF", QStringLiteral("report/pdf_file"));
}

int LibrarySettings::scaleSilenceSeconds() {
    bool ok = false;
    const int s =
        value("PESAGEM_SCALE_SILENCE", QStringLiteral("scale/silence_seconds")).toInt(&ok);
    // Zero, negative or non-numeric text gives 3: "abc" fails toInt and "0" fails s > 0.
    return ok && s > 0 ? s : 3;
}

bool LibrarySettings::maximizeWindow() {
    const QString v =
        value("PESAGEM_MAXIMIZED", QStringLiteral("window/maximized")).trimmed().toLower();
    // Only 0, false and no, in any case and with surrounding space ignored, turn maximising off;
    // an unset or empty value maximises.
    return !(v == QLatin1String("0") || v == QLatin1String("false") || v == QLatin1String("no"));
}

QString LibrarySettings::logFolder() {
    const QString v = value("PESAGEM_LOG_DIR", QStringLiteral("log/folder")).trimmed();
    if (!v.isEmpty()) return v;
    QString state = qEnvironmentVariable("XDG_STATE_HOME");
    // Follows the XDG state layout: with XDG_STATE_HOME unset and the home folder /home/op, the
    // result is /home/op/.local/state/pesagem.
    if (state.isEmpty()) state = QDir::homePath() + QStringLiteral("/.local/state");
    return state + QStringLiteral("/pesagem");
}

namespace {
int positiveMs(const char* environmentVariable, const QString& key, int byDefault) {
    bool ok = false;
    const int ms = LibrarySettings::value(environmentVariable, key).trimmed().toInt(&ok);
    // Shared by the millisecond getters that must be strictly positive, so zero falls back to the
    // default.
    return ok && ms > 0 ? ms : byDefault;
}
}  // namespace

int LibrarySettings::ecotraceSenderTimeoutMs() {
    return positiveMs("PESAGEM_ECOTRACE_SENDER_TIMEOUT_MS",
                      QStringLiteral("ecotrace/sender_timeout_ms"), 15000);
}

int LibrarySettings::databaseDeadlineMs() {
    return positiveMs("PESAGEM_DB_DEADLINE_MS", QStringLiteral("database/deadline_ms"), 5000);
}

int LibrarySettings::lockWaitMs() {
    bool ok = false;
    const int ms =
        value("PESAGEM_LOCK_WAIT_MS", QStringLiteral("database/lock_wait_ms")).trimmed().toInt(&ok);
    // Unlike positiveMs, zero is kept here; only negative or non-numeric text falls back to 2000.
    return ok && ms >= 0 ? ms : 2000;
}
