#pragma once

#include <QString>
#include <exception>

// The operator reads Portuguese, the technician's log is English. An error's text for the
// operator: the connection and database failures the station knows in the operator's words (a
// field or parameter a statement lacks among them), a plant routine's own message (ORA-20000
// to ORA-20999) without its code, and any other error's own message (the station's own errors
// are written in Portuguese). The technical message goes to the log instead (logShownError).
QString operatorText(const std::exception& e);

// Logs, under pesagem.ui, the technical message of an error shown to the operator, with the
// Portuguese text the operator read quoted: where = what was going on ("reversal", "label").
void logShownError(const QString& where, const QString& shown, const std::exception& e);
