#pragma once

#include <QString>

#include "traceability/db_acesso.h"

// Looks the traceability service's operation addresses up in the plant database, by resource
// name, for one integration API; keeps the identifier of the last resource found as the key of
// the integration log.
class TFMXRecursosAPI {
  public:
    TFMXRecursosAPI(const QString& ADBNAME, const QString& ANomeAPI, int AIDAPI);
    TFMXRecursosAPI(db::Database* ASQLConnection, const QString& ANomeAPI, int AIDAPI);

    QString DBNAME() const { return m_db.alias(); }
    QString NOMEAPI() const { return m_nomeApi; }
    int ULTIMOIDINTEGRACAO() const { return m_ultimoId; }
    db::Database* SQLConnection() const { return m_db.conexao(); }
    bool IsDBX() const { return m_db.conexao() != nullptr; }
    const QString& sqlConsulta() const { return m_sql; }

    QString AtualizaPeso() { return BuscarRecurso(QStringLiteral("AtualizaPeso")); }
    QString AtualizaPesoResgate() { return BuscarRecurso(QStringLiteral("AtualizaPesoResgate")); }
    QString CancelaPeso() { return BuscarRecurso(QStringLiteral("CancelaPeso")); }
    QString CancelaPesoMorto() { return BuscarRecurso(QStringLiteral("CancelaPesoMorto")); }
    QString ConsultaSequencialIA() { return BuscarRecurso(QStringLiteral("ConsultaSequencial")); }
    QString EnviaClassificacaoAbate() {
        return BuscarRecurso(QStringLiteral("EnviaClassificacaoAbate"));
    }
    QString EnviaCorrelacionamentoAbate() {
        return BuscarRecurso(QStringLiteral("EnviaCorrelacionamentoAbate"));
    }
    QString EscalaAbate() { return BuscarRecurso(QStringLiteral("EscalaAbate")); }
    QString SolicitaCodigoBarras() { return BuscarRecurso(QStringLiteral("SolicitaCodigoBarras")); }

    // The address of a resource (trimmed); a missing or blank one raises.
    QString BuscarRecurso(const QString& nome);

  private:
    void montarConsulta(int idApi);

    TDbAcesso m_db;
    QString m_nomeApi;
    QString m_sql;
    int m_ultimoId = 0;
};
