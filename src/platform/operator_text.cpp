/*
 * Gives the operator a Portuguese text for an error or a scale failure, and logs the technical
 * message beside what was shown. operatorText tests the exception's dynamic type and maps known
 * database failures to fixed sentences. A general DatabaseError's message is turned into a
 * missing-field text or a plant routine's own message, and other errors keep their own text.
 * operatorDeviceText matches a transport's English reason against an ordered table, and
 * logShownError pairs both texts under the pesagem.ui category.
 */
#include "platform/operator_text.h"

#include <QRegularExpression>

#include "platform/db/database_errors.h"
#include "platform/log.h"

QString operatorText(const std::exception& e) {
    const QString message = errorText(e);
    // The type checks run in order and the first one that matches decides, so an error of several
    // of these types gets the earliest one's text.
    if (dynamic_cast<const InDoubtCommitError*>(&e))
        return QStringLiteral(
            "A conexão com o banco de dados caiu durante a gravação. Confira se "
            "a operação ficou registrada antes de repeti-la.");
    if (dynamic_cast<const ConnectionError*>(&e))
        return QStringLiteral(
            "O banco de dados não está acessível; a conexão está sendo refeita. "
            "Tente novamente em instantes.");
    if (dynamic_cast<const DatabaseLockedError*>(&e)) return message;  // already the operator's
    if (dynamic_cast<const MissingObjectError*>(&e))
        return QStringLiteral(
            "Falta no banco de dados um objeto de que o sistema precisa. Chame "
            "o suporte técnico (os detalhes estão no registro técnico).");
    if (dynamic_cast<const DatabaseError*>(&e)) {
        // The data layer's own: a field or parameter a statement (a label layout's) lacks.
        static const QRegularExpression missing(
            QStringLiteral("^(Field|Parameter) '([^']*)' not found$"));
        // The whole message must match: "Field 'LOTE' not found" becomes "Campo 'LOTE' não
        // encontrado", while a longer message holding that phrase does not match.
        if (const QRegularExpressionMatch m = missing.match(message); m.hasMatch())
            return QStringLiteral("%1 '%2' não encontrado")
                .arg(m.captured(1) == u"Field" ? QStringLiteral("Campo")
                                               : QStringLiteral("Parâmetro"),
                     m.captured(2));
        // Only codes ORA-20000 to ORA-20999 match, anywhere in the message: "ORA-20001: Lote
        // fechado\nORA-06512 ..." gives "Lote fechado", the text up to the first line break,
        // trimmed.
        static const QRegularExpression plant(QStringLiteral("ORA-20\\d\\d\\d:\\s*([^\\n]+)"));
        if (const QRegularExpressionMatch m = plant.match(message); m.hasMatch())
            return m.captured(1).trimmed();
        return QStringLiteral(
            "O banco de dados recusou a operação. Chame o suporte técnico (os "
            "detalhes estão no registro técnico).");
    }
    // Not a database error at all, so the error's own message is shown unchanged.
    return message;
}

QString operatorDeviceText(const QString& reason) {
    struct Caso {
        const char* english;  // found anywhere in the reason, without regard to letter case
        const char* portugues;
    };
    // The first entry contained in the reason wins, so a longer phrase stands before the shorter
    // ones it contains. "Permission denied or the port is busy" comes before "Permission denied"
    // and "busy", and "No such file or directory" before "not found".
    static const Caso casos[] = {
        {"Connection refused", "conexão recusada"},
        {"closed by the scale", "conexão encerrada pela balança"},
        {"remote host closed", "conexão encerrada pela balança"},
        {"Host not found", "endereço não encontrado"},
        {"Host not specified", "endereço da balança não configurado"},
        {"Invalid port number", "número de porta inválido"},
        {"unreachable", "rede inacessível"},
        {"timed out", "tempo de conexão esgotado"},
        {"no answer", "sem resposta"},
        {"No such file or directory", "porta não encontrada"},
        {"not found", "porta não encontrada"},
        {"Permission denied or the port is busy",
         "sem permissão de acesso à porta ou porta em uso"},
        {"Permission denied", "sem permissão de acesso à porta"},
        {"removed or unavailable", "porta desconectada ou indisponível"},
        {"busy", "porta em uso por outro programa"},
        {"in use", "porta em uso por outro programa"},
    };
    // Checked before the table: "no reading for 5 s" gives "sem leitura há 5 s", with the count
    // copied as written.
    static const QRegularExpression semLeitura(QStringLiteral("^no reading for (\\S+) s$"));
    if (const QRegularExpressionMatch m = semLeitura.match(reason); m.hasMatch())
        return QStringLiteral("sem leitura há %1 s").arg(m.captured(1));
    for (const Caso& c : casos)
        if (reason.contains(QLatin1String(c.english), Qt::CaseInsensitive))
            return QString::fromUtf8(c.portugues);
    return QStringLiteral("falha de comunicação; detalhes no registro técnico");
}

void logShownError(const QString& where, const QString& shown, const std::exception& e) {
    const QString technical = errorText(e);
    // When the operator saw the technical text itself, it is logged once instead of twice.
    if (technical == shown)
        qCWarning(lcUi).noquote() << QStringLiteral("%1: error shown: \"%2\"").arg(where, shown);
    else
        qCWarning(lcUi).noquote()
            << QStringLiteral("%1: %2; shown: \"%3\"").arg(where, technical, shown);
}
