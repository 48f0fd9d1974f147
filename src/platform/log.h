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

namespace stationlog {

// Remembers a secret (a password, a token) so that it is masked in every logged line and in
// every text passed through masked(). Secrets shorter than four characters are not masked
// (they would blank ordinary words).
void addSecret(const QString& secret);

// The text with every remembered secret, and every "password" value of a JSON or key=value
// text, replaced by "********".
QString masked(QString text);

}  // namespace stationlog
