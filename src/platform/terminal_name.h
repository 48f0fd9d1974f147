#pragma once

#include <QByteArray>
#include <QString>

// The name under which a workstation is registered in the plant's tables: the remote-desktop
// client name (environment ClientName) when it is usable, else the host name; upper case.
struct TerminalName {
    QString name;        // upper case
    bool fromClient;     // ClientName was used
    QString clientName;  // ClientName as set (null when unset)
    QString refusal;     // why ClientName was not used (English), empty when it was or is unset
    // ClientName is set to a name the station cannot use (too short, or holding "?" or "ÿ"),
    // as opposed to the values a local session gives (empty, "Console", "MS Sans Serif").
    bool clientNameUnusable() const;
};

// The choice, read from the environment (raw: ClientName's bytes, for a test to give).
TerminalName chooseTerminalName();
TerminalName chooseTerminalName(const QByteArray& raw, bool set);

// Why a station could never run under this name (English, naming the rule), or empty when it can.
QString terminalNameProblem(const QString& name);
// The rule in the operator's words.
QString terminalNameRulePt();
