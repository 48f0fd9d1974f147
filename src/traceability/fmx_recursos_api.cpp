/*
 * Both constructors bind the database access, by alias or by connection, and build once the query
 * that each BuscarRecurso call then runs with only the resource name bound. The query joins two
 * lookups with UNION ALL: by API name, which only applies when the id is zero, and by API id. The
 * rows are ordered by resource identifier and the first one wins.
 */
#include "traceability/fmx_recursos_api.h"

#include "platform/errors.h"

TFMXRecursosAPI::TFMXRecursosAPI(const QString& ADBNAME, const QString& ANomeAPI, int AIDAPI)
    : m_db(ADBNAME), m_nomeApi(ANomeAPI) {
    montarConsulta(AIDAPI);
}

TFMXRecursosAPI::TFMXRecursosAPI(db::Database* ASQLConnection, const QString& ANomeAPI, int AIDAPI)
    : m_db(ASQLConnection), m_nomeApi(ANomeAPI) {
    montarConsulta(AIDAPI);
}

void TFMXRecursosAPI::montarConsulta(int idApi) {
    // The API name is a literal with its quotes doubled; the resource name is bound.
    QString nome = m_nomeApi;
    // Doubling each quote keeps the name one SQL literal, so a name like A'B is sent as 'A''B'.
    nome.replace(u'\'', QLatin1String("''"));
    const QString id = QString::number(idApi);
    m_sql = QStringLiteral(
                "SELECT R.ID_INTEGRACAO_RECURSO, R.ID_INTEGRACAO_API, R.NOME_RECURSO, "
                "R.STORED_PROCEDURE\n"
                "  FROM KORVA_MAT.INTEGRACAO_RECURSO R, KORVA_MAT.INTEGRACAO_API A\n"
                " WHERE A.ID_INTEGRACAO_API = R.ID_INTEGRACAO_API\n"
                "   AND UPPER(A.NOME) = UPPER('%1')\n"
                "   AND %2 = 0\n"
                "   AND R.NOME_RECURSO = :NOME_RECURSO\n"
                "UNION ALL\n"
                "SELECT R.ID_INTEGRACAO_RECURSO, R.ID_INTEGRACAO_API, R.NOME_RECURSO, "
                "R.STORED_PROCEDURE\n"
                "  FROM KORVA_MAT.INTEGRACAO_RECURSO R\n"
                " WHERE R.ID_INTEGRACAO_API = %2\n"
                "   AND R.NOME_RECURSO = :NOME_RECURSO\n"
                " ORDER BY 1")
                .arg(nome, id);
}

QString TFMXRecursosAPI::BuscarRecurso(const QString& nome) {
    // Reset first, so that a failed lookup leaves 0 as the log key instead of the previous
    // resource's identifier.
    m_ultimoId = 0;
    const db::ResultSet rs = m_db.executar(m_sql, {{QStringLiteral("NOME_RECURSO"), nome}});
    QString endereco;
    if (!rs.rows.isEmpty()) {
        const QList<db::Value>& row = rs.rows.first();
        // Column 0 is ID_INTEGRACAO_RECURSO and column 3 is STORED_PROCEDURE, which holds the
        // address.
        m_ultimoId = static_cast<int>(db::valueToInt(row.value(0)));
        endereco = db::valueToString(row.value(3)).trimmed();
    }
    // A row with a blank address counts as missing, so callers never get an empty address.
    if (endereco.isEmpty())
        throw Error(nome + QStringLiteral(" , Recurso não encontrado/não cadastrado"));
    return endereco;
}
