#pragma once

#include <QString>
#include <exception>

// The operator reads Portuguese, the technician's log is English. An error's text for the
// operator: the connection and database failures the station knows in the operator's words (a
// field or parameter a statement lacks among them), a plant routine's own message (ORA-20000
// to ORA-20999) without its code, and any other error's own message (the station's own errors
// are written in Portuguese). The technical message goes to the log instead (logShownError).
QString operatorText(const std::exception& e);

// Why a scale's port or connection failed, for the operator. The transports say it in English
// for the log (the system's and Qt's words, the link's own "no answer"); the operator reads it in
// Portuguese, and a reason not known here in general terms (its English is in the log).
QString operatorDeviceText(const QString& reason);

// Logs, under pesagem.ui, the technical message of an error shown to the operator, with the
// Portuguese text the operator read quoted: where = what was going on ("reversal", "label").
void logShownError(const QString& where, const QString& shown, const std::exception& e);
