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
// every text passed through masked(), in every form a peer's echo may give it: in any letter
// case, spaced out, escaped (\u0041, \x41, %41, &#65;) and in base64. A secret shorter than four
// characters is masked where it stands as a word of its own.
void addSecret(const QString& secret);

// The text with every remembered secret, and every "password" value of a JSON or key=value
// text, replaced by "********".
QString masked(QString text);

// The text on one line: control characters and line separators written as visible escapes
// (\n, \r, \t, \x1b, \u2028), so that text from a peer, the database or the host cannot
// start a line of its own or drive a terminal.
QString oneLine(const QString& text);

// The technician's log: from here on every message of the station's categories (and Qt's own
// from Info up) is written, masked, on one line and with a timestamp carrying the zone offset,
// to standard error and to pesagem.log in the folder (created, private, when missing). A line
// repeated at once is written once, then "… repeated N times". The file is rotated when it
// passes maxBytes; the older ones are kept as pesagem.log.1 (newest) to pesagem.log.<keep>.
// A log file that is a link, or in a folder other users can change, is refused (said on
// standard error) and only standard error is written.
void install(const QString& folder, qint64 maxBytes = 2 * 1024 * 1024, int keep = 5);
// Stops writing the file and restores the message handler that was there before.
void uninstall();
// The file being written, empty when none.
QString logFile();

}  // namespace stationlog
