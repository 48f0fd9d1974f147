#pragma once

#include <QList>
#include <QString>

// Deployment settings of the library: an environment variable first, then the key in the INI
// settings file named by PESAGEM_SETTINGS. Secrets read here are never logged or shown.
class LibrarySettings {
  public:
    // One setting as the technician sets it: its environment variable, its key in the settings
    // file (empty: environment only) and what it does. The list is what `pesagem --help` and the
    // man page print.
    struct Known {
        const char* variable;
        const char* key;
        const char* meaning;
    };
    static const QList<Known>& known();

    static QString value(const char* environmentVariable, const QString& key);

    // Password of the database role enabled after an own login (PESAGEM_ROLE_PASSWORD or
    // database/role_password). Empty when not configured.
    static QString rolePassword();
    // When set, the accounting inconsistency report is written to this PDF file instead of the
    // default printer (PESAGEM_REPORT_PDF or report/pdf_file).
    static QString reportPdfFile();
    // Seconds without a frame before the scale is shown as silent (PESAGEM_SCALE_SILENCE or
    // scale/silence_seconds; 3 by default).
    static int scaleSilenceSeconds();
    // The weighing window opens maximised unless PESAGEM_MAXIMIZED or window/maximized is
    // 0/false.
    static bool maximizeWindow();
    // Folder of the technician's log (PESAGEM_LOG_DIR or log/folder); by default the station's
    // state folder ($XDG_STATE_HOME/pesagem, ~/.local/state/pesagem).
    static QString logFolder();
    // Milliseconds a statement waits for a lock held by another program before the operator is
    // told the database is locked (PESAGEM_LOCK_WAIT_MS or database/lock_wait_ms; 2000 when
    // unset or not a number).
    static int lockWaitMs();
    // Read time-out of the EcoTrace sender's requests in milliseconds
    // (PESAGEM_ECOTRACE_SENDER_TIMEOUT_MS or ecotrace/sender_timeout_ms; 15000 when unset or not
    // a positive number).
    static int ecotraceSenderTimeoutMs();
    // Deadline of every statement on a database server in milliseconds
    // (PESAGEM_DB_DEADLINE_MS or database/deadline_ms; 5000 when unset or not a positive number).
    static int databaseDeadlineMs();
};
