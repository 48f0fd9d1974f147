#pragma once

#include <QString>

#include "platform/db/backend.h"

namespace db {
class Database;
}

// The traceability objects reach the database either through an alias or through a connection
// object; this resolves either to the connection that runs their statements.
class TDbAcesso {
  public:
    TDbAcesso() = default;
    explicit TDbAcesso(const QString& alias) : m_alias(alias) {}
    explicit TDbAcesso(db::Database* conexao) : m_conexao(conexao) {}

    const QString& alias() const { return m_alias; }
    db::Database* conexao() const { return m_conexao; }
    bool vinculado() const { return m_conexao || !m_alias.isEmpty(); }

    db::Database& database() const;  // throws when unbound or the alias is unknown
    db::ResultSet executar(const QString& sql, const db::NamedValues& valores = {}) const;

  private:
    QString m_alias;
    db::Database* m_conexao = nullptr;
};
