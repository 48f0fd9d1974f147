/*
 * Resolves deployment settings from an environment variable first and the PESAGEM_SETTINGS INI
 * file second, then turns each raw string into a typed value with its own default. Every typed
 * getter goes through value(), and the numeric ones fall back to a default when the text is not a
 * number or is out of their range. known() is a fixed static description of each setting for help
 * output and is not consulted by the getters.
 */
#include "common/library_settings.h"

#include <QSettings>

#include "platform/log.h"
#include "platform/safe_path.h"

QString LibrarySettings::value(const char* environmentVariable, const QString& key) {
    // A variable that is set but empty still wins: it returns an empty string without looking at
    // the settings file.
    if (qEnvironmentVariableIsSet(environmentVariable))
        return qEnvironmentVariable(environmentVariable);
    const QString file = qEnvironmentVariable("PESAGEM_SETTINGS");
    // Without a settings file, every setting that is not in the environment reads as empty and its
    // getter falls back to its default.
    if (file.isEmpty()) return {};
    QSettings ini(file, QSettings::IniFormat);
    return ini.value(key).toString();
}

const QList<LibrarySettings::Known>& LibrarySettings::known() {
    // The list is built once, on the first call; entries with an empty key are read from the
    // environment only.
    static const QList<Known> list{
        {"PESAGEM_SETTINGS", "",
         "the settings file (INI) that holds the keys below; keep it readable only by the "
         "station's account (mode 0600). An environment variable wins over its key."},
        {"PESAGEM_ROLE_PASSWORD", "database/role_password",
         "password of the database role KORVA_USER, enabled when the library logs in by itself; "
         "db init stores only a salted hash of it"},
        {"PESAGEM_LOCK_WAIT_MS", "database/lock_wait_ms",
         "milliseconds a statement waits for a lock held by another program (default 2000)"},
        {"PESAGEM_DB_DEADLINE_MS", "database/deadline_ms",
         "milliseconds a PostgreSQL statement may go unanswered before it is cancelled and the "
         "session treated as lost (default 5000)"},
        {"PESAGEM_ECOTRACE_SENDER_TIMEOUT_MS", "ecotrace/sender_timeout_ms",
         "milliseconds the background EcoTrace sender waits for an answer (default 15000)"},
        {"PESAGEM_SEAL_EVERY", "audit/seal_every",
         "weighing journal entries between two seals (default 100)"},
        {"PESAGEM_ECOTRACE_PASSWORD", "",
         "password of the EcoTrace service account (pesagem demo also reads ecotrace/password)"},
        {"PESAGEM_ECOTRACE_CA_FILE", "",
         "an extra CA certificate file for a plant's own EcoTrace service over HTTPS"},
        {"PESAGEM_ECOTRACE_RETRY_MS", "",
         "the EcoTrace sender's first pause after a failed send (default 5000 ms), doubling after "
         "each further failure"},
        {"PESAGEM_ECOTRACE_RETRY_MAX_MS", "",
         "the longest pause between tries while the service fails (default 300000 ms)"},
        {"PESAGEM_CODE_PAGE", "labels/code_page",
         "8-bit code page of plain-text label layouts, any iconv name (default ISO-8859-1)"},
        {"PESAGEM_REPORT_PDF", "report/pdf_file",
         "print the accounting inconsistency report to this PDF file instead of the default "
         "printer"},
        {"PESAGEM_SCALE_SILENCE", "scale/silence_seconds",
         "seconds without a frame before the scale is shown as silent (default 3)"},
        {"PESAGEM_MAXIMIZED", "window/maximized",
         "0 or false opens the weighing window at its own size instead of maximised"},
        {"PESAGEM_LOG_DIR", "log/folder",
         "folder of the technician's log pesagem.log (default $XDG_STATE_HOME/pesagem, else "
         "~/.local/state/pesagem); rotated at 2 MB, keeping pesagem.log.1 to pesagem.log.5"},
        {"PESAGEM_LIB", "",
         "the library pesagem station and pesagem demo load (default: the one in the lib/ "
         "folder beside the program's bin/)"},
    };
    return list;
}

QString LibrarySettings::rolePassword() {
    const QString senha = value("PESAGEM_ROLE_PASSWORD", QStringLiteral("database/role_password"));
    // The password is registered with the log's secrets before the caller gets it, even when it is
    // empty.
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
    // Zero, negative or non-numeric text gives 3; for example "0" gives 3 and "10" gives 10.
    return ok && s > 0 ? s : 3;
}

bool LibrarySettings::maximizeWindow() {
    const QString v =
        value("PESAGEM_MAXIMIZED", QStringLiteral("window/maximized")).trimmed().toLower();
    // Only 0, false or no, in any case and with surrounding spaces ignored, turn maximising off.
    // Unset or any other text keeps it on: "FALSE " gives false, but "off" gives true.
    return !(v == QLatin1String("0") || v == QLatin1String("false") || v == QLatin1String("no"));
}

QString LibrarySettings::logFolder() {
    const QString v = value("PESAGEM_LOG_DIR", QStringLiteral("log/folder")).trimmed();
    if (!v.isEmpty()) return v;
    // A blank setting counts as unset.
    return safepath::stateFolder();
}

namespace {
int positiveMs(const char* environmentVariable, const QString& key, int byDefault) {
    bool ok = false;
    const int ms = LibrarySettings::value(environmentVariable, key).trimmed().toInt(&ok);
    // Zero is rejected along with negatives and non-numbers; with a default of 5000, both "0" and
    // "abc" give 5000.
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
    // Unlike positiveMs, this accepts zero: "0" gives 0, while "-1" or "x" give 2000.
    return ok && ms >= 0 ? ms : 2000;
}
