/*
 * Resolves to a database, preferring an explicit connection over an alias, throwing when neither
 * is set, and runs statements with named binds.
 */
#include "traceability/db_acesso.h"

#include "platform/db/database.h"
#include "platform/errors.h"

db::Database& TDbAcesso::database() const {
    if (m_conexao) return *m_conexao;
    if (m_alias.isEmpty()) throw DatabaseError(QStringLiteral("No database connection"));
    return db::Database::byName(m_alias);
}

db::ResultSet TDbAcesso::executar(const QString& sql, const db::NamedValues& valores) const {
    return database().execute(sql, valores);
}
