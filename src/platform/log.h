#pragma once

#include <QLoggingCategory>
#include <QString>

// Logging categories of the station, one per area a technician follows. Every line written
// through them passes the secret mask before it reaches any output.
Q_DECLARE_LOGGING_CATEGORY(lcScale)     // "pesagem.scale": port opened, silent, lost, reconnected
Q_DECLARE_LOGGING_CATEGORY(lcWeighing)  // "pesagem.weighing": recordings and reversals
Q_DECLARE_LOGGING_CATEGORY(lcService)   // "pesagem.service": EcoTrace sends, failures, backlog
Q_DECLARE_LOGGING_CATEGORY(lcDatabase)  // "pesagem.db": database errors, outages, reconnections
Q_DECLARE_LOGGING_CATEGORY(lcLabels)    // "pesagem.labels": label jobs and their result
Q_DECLARE_LOGGING_CATEGORY(lcUi)        // "pesagem.ui": errors and warnings shown to the operator

namespace stationlog {

// Remembers a secret (a password, a token) so that it is masked in every logged line and in
// every text passed through masked(). Secrets shorter than four characters are not masked
// (they would blank ordinary words).
void addSecret(const QString& secret);

// The text with every remembered secret, and every "password" value of a JSON or key=value
// text, replaced by "********".
QString masked(QString text);

// The technician's log: from here on every message of the station's categories (and Qt's own
// from Info up) is written, masked and with a timestamp, to standard error and to pesagem.log
// in the folder (created when missing). The file is rotated when it passes maxBytes; the
// older ones are kept as pesagem.log.1 (newest) to pesagem.log.<keep>.
void install(const QString& folder, qint64 maxBytes = 2 * 1024 * 1024, int keep = 5);
// Stops writing the file and restores the message handler that was there before.
void uninstall();
// The file being written, empty when none.
QString logFile();

}  // namespace stationlog
