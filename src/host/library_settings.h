#pragma once

#include <QString>

// Deployment settings of the library: an environment variable first, then the key in the INI
// settings file named by PESAGEM_SETTINGS. Secrets read here are never logged or shown.
class LibrarySettings {
  public:
    static QString value(const char* environmentVariable, const QString& key);

    // Password of the database role enabled after an own login (PESAGEM_ROLE_PASSWORD or
    // database/role_password). Empty when not configured.
    static QString rolePassword();
    // When set, the accounting inconsistency report is written to this PDF file instead of the
    // default printer (PESAGEM_REPORT_PDF or report/pdf_file).
    static QString reportPdfFile();
    // Milliseconds a statement waits for a lock held by another program before the operator is
    // told the database is locked (PESAGEM_LOCK_WAIT_MS or database/lock_wait_ms; 2000 when
    // unset or not a number).
    static int lockWaitMs();
};
