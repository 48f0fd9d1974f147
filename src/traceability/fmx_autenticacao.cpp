/*
 * Loads an integration API's credentials for one company: the company's registration number from
 * the fiscal company table, then user, password and address from the API row, chosen by id or by
 * name. Both constructors load at once, so a constructed object is either filled in or has already
 * thrown. The address is also split into host and port.
 */
#include "traceability/fmx_autenticacao.h"

#include "platform/errors.h"
#include "platform/log.h"

TFMXAutenticacao::TFMXAutenticacao(const QString& ADBNAME, int ACodigoEmpresa,
                                   const QString& ANomeAPI, int AIDAPI)
    : m_db(ADBNAME) {
    carregar(ACodigoEmpresa, ANomeAPI, AIDAPI, true);
}

TFMXAutenticacao::TFMXAutenticacao(db::Database* ASQLConnection, int ACodigoEmpresa,
                                   const QString& ANomeAPI, int AIDAPI)
    : m_db(ASQLConnection) {
    // A blank address is checked here too: a request to it could only fail later.
    carregar(ACodigoEmpresa, ANomeAPI, AIDAPI, true);
}

void TFMXAutenticacao::carregar(int codigoEmpresa, const QString& nomeApi, int idApi,
                                bool exigirUrl) {
    const db::ResultSet emp = m_db.executar(
        QStringLiteral("SELECT CGC FROM KORVA_FIS.EMPRESA WHERE CODIGO_EMPRESA = :CODIGO_EMPRESA"),
        {{QStringLiteral("CODIGO_EMPRESA"), qint64(codigoEmpresa)}});
    // With no company row the registration number stays empty instead of failing.
    if (!emp.rows.isEmpty()) {
        m_cnpj = db::valueToString(emp.rows.first().value(0));
        // Strips the punctuation, so "12.345/67-8" becomes "12345678".
        m_cnpj.remove(u'/').remove(u'-').remove(u'.');
    }

    // An id of zero selects the API by name; the query compares against UPPER(NOME), so only an
    // upper-case name can match.
    const db::ResultSet api =
        idApi == 0 ? m_db.executar(
                         QStringLiteral("SELECT USUARIO, SENHA, URL FROM KORVA_MAT.INTEGRACAO_API "
                                        "WHERE UPPER(NOME) = :NOME"),
                         {{QStringLiteral("NOME"), nomeApi}})
                   : m_db.executar(
                         QStringLiteral("SELECT USUARIO, SENHA, URL FROM KORVA_MAT.INTEGRACAO_API "
                                        "WHERE ID_INTEGRACAO_API = :ID"),
                         {{QStringLiteral("ID"), qint64(idApi)}});
    if (!api.rows.isEmpty()) {
        const QList<db::Value>& row = api.rows.first();
        m_email = db::valueToString(row.value(0));
        m_senha = db::valueToString(row.value(1));
        m_baseUrl = db::valueToString(row.value(2));
    }
    // The service password is a deployment setting; a value kept in the API row is only the
    // fallback for plants that have not moved it out of the database yet.
    const QString fromSetting = qEnvironmentVariable("PESAGEM_ECOTRACE_PASSWORD");
    // A non-empty setting overrides the stored password, and whichever password is kept is
    // registered with the station log so that later log text masks it.
    if (!fromSetting.isEmpty()) m_senha = fromSetting;
    stationlog::addSecret(m_senha);
    // A blank or whitespace-only address throws here, before any split.
    if (exigirUrl && m_baseUrl.trimmed().isEmpty())
        throw Error(QStringLiteral("Atenção! URL não informada na API ECOTRACE"));
    separarEndereco(m_baseUrl, m_host, m_porta);
}

void TFMXAutenticacao::separarEndereco(const QString& url, QString& host, QString& porta) {
    const qsizetype slashes = url.indexOf(QLatin1String("//"));
    const QString resto = slashes >= 0 ? url.mid(slashes + 2) : url;
    const qsizetype colon = resto.indexOf(u':');
    if (colon >= 0) {
        host = resto.left(colon);
        porta = resto.mid(colon + 1, 10);
    } else {
        host = resto;
        porta.clear();
    }
}
