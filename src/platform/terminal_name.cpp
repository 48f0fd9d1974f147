#include "platform/terminal_name.h"

#include <QSysInfo>

namespace {
const QChar kY(0xFF);  // ÿ: what a client name in another code page turns into
}

bool TerminalName::clientNameUnusable() const {
    if (refusal.isEmpty()) return false;
    const QString t = clientName.trimmed();
    return !(t.isEmpty() || t == u"Console" || t == u"MS Sans Serif");
}

QString terminalNameProblem(const QString& name) {
    const QString t = name.trimmed();
    if (t.isEmpty()) return QStringLiteral("the name is empty");
    if (t == u"Console" || t == u"MS Sans Serif")
        return QStringLiteral("\"%1\" is what a local session gives, not a terminal's name").arg(t);
    if (t.size() < 4) return QStringLiteral("\"%1\" is shorter than 4 characters").arg(t);
    if (name.contains(u'?') || name.contains(kY))
        return QStringLiteral(
                   "\"%1\" holds \"?\" or \"ÿ\", which a client name in another code "
                   "page turns into")
            .arg(name);
    return {};
}

QString terminalNameRulePt() {
    return QStringLiteral("o nome de um terminal tem ao menos 4 caracteres, sem \"?\" nem \"ÿ\"");
}

TerminalName chooseTerminalName(const QByteArray& raw, bool set) {
    TerminalName out;
    out.clientName = set ? QString::fromLocal8Bit(raw) : QString();
    if (set) {
        out.refusal = terminalNameProblem(out.clientName);
        // A byte 255 in the local 8-bit text is the same sign of a foreign code page.
        if (out.refusal.isEmpty() && raw.contains('\xFF'))
            out.refusal = QStringLiteral("it holds the byte 255");
    } else {
        out.refusal = QStringLiteral("ClientName is not set");
    }
    out.fromClient = set && out.refusal.isEmpty();
    // The host name is used whole: the 15-character buffer of the original platform's computer
    // name does not exist here.
    out.name = (out.fromClient ? out.clientName : QSysInfo::machineHostName()).toUpper();
    return out;
}

TerminalName chooseTerminalName() {
    return chooseTerminalName(qgetenv("ClientName"), qEnvironmentVariableIsSet("ClientName"));
}
