#pragma once

#include <QString>

#include "traceability/db_acesso.h"

// Address and credentials of an integration API, read from the plant database each time one is
// needed. The password is only handed to the request body; it is never logged or shown.
class TFMXAutenticacao {
  public:
    TFMXAutenticacao(const QString& ADBNAME, int ACodigoEmpresa, const QString& ANomeAPI,
                     int AIDAPI);
    TFMXAutenticacao(db::Database* ASQLConnection, int ACodigoEmpresa, const QString& ANomeAPI,
                     int AIDAPI);

    const QString& EMAIL() const { return m_email; }
    const QString& SENHA() const { return m_senha; }
    const QString& CNPJ() const { return m_cnpj; }
    QString DBNAME() const { return m_db.alias(); }
    const QString& PORTA() const { return m_porta; }
    const QString& HOST() const { return m_host; }
    const QString& BASEURL() const { return m_baseUrl; }
    db::Database* SQLCONNECTION() const { return m_db.conexao(); }

    // Splits an address into host and port (text after "//", port at most 10 characters).
    static void separarEndereco(const QString& url, QString& host, QString& porta);

  private:
    void carregar(int codigoEmpresa, const QString& nomeApi, int idApi, bool exigirUrl);

    TDbAcesso m_db;
    QString m_email;
    QString m_senha;
    QString m_cnpj;
    QString m_porta;
    QString m_host;
    QString m_baseUrl;
};
