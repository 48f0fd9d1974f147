#include "weighing/change_log_reader.h"

#include <algorithm>

#include "platform/db/backend.h"
#include "platform/db/database.h"

db::Backend& ChangeLogReader::backend() const {
    return m_database.backend();
}

void ChangeLogReader::ask() {
    if (m_log >= 0) return;
    const bool sqlite = backend().dialect() == db::oracle::Dialect::Sqlite;
    const db::ResultSet rs = backend().execNative(
        sqlite ? QStringLiteral("SELECT (SELECT COUNT(*) FROM sqlite_master WHERE type = 'table' "
                                "AND name = 'KORVA_PEC.MUDANCA_DIA'), (SELECT COUNT(*) FROM "
                                "pragma_table_info('KORVA_PEC.MUDANCA_DIA') "
                                "WHERE name = 'ID_LOTE_ABATE')")
               // The catalog itself: information_schema's view costs 5-20 ms to plan, twice
               // as the window opens (the lists and the day panel each ask).
               : QStringLiteral("SELECT CASE WHEN to_regclass('korva_pec.mudanca_dia') IS NULL "
                                "THEN 0 ELSE 1 END, (SELECT COUNT(*) FROM pg_attribute "
                                "WHERE attrelid = to_regclass('korva_pec.mudanca_dia') "
                                "AND attname = 'id_lote_abate' AND NOT attisdropped)"),
        {});
    m_log = db::valueToInt(rs.rows.value(0).value(0)) > 0 ? 1 : 0;
    m_lotes = m_log == 1 && db::valueToInt(rs.rows.value(0).value(1)) > 0;
}

bool ChangeLogReader::available() {
    ask();
    return m_log == 1;
}

bool ChangeLogReader::namesLots() {
    ask();
    return m_lotes;
}

void ChangeLogReader::mark() {
    if (backend().dialect() == db::oracle::Dialect::Sqlite) {
        const db::ResultSet rs = backend().execNative(
            QStringLiteral("SELECT COALESCE(MAX(ID_MUDANCA), 0) FROM \"KORVA_PEC.MUDANCA_DIA\""),
            {});
        m_ultimo = db::valueToInt(rs.rows.value(0).value(0));
    } else {
        const db::ResultSet rs =
            backend().execNative(QStringLiteral("SELECT pg_current_snapshot()::text"), {});
        m_instante = rs.rows.value(0).value(0).toString().toLatin1();
    }
}

ChangeLogReader::Changes ChangeLogReader::since() {
    constexpr int limite = kLinhas;
    Changes c;
    const QString lote = m_lotes ? QStringLiteral("ID_LOTE_ABATE") : QStringLiteral("NULL");
    // A row naming neither a record nor a lot: anything may have changed.
    auto anotar = [&](const db::Value& registro, const db::Value& idLote) {
        if (!registro.isNull())
            c.registros.insert(db::valueToInt(registro));
        else if (!idLote.isNull())
            c.lotes.insert(db::valueToInt(idLote));
        else
            c.tudo = true;
    };
    if (backend().dialect() == db::oracle::Dialect::Sqlite) {
        const db::ResultSet rs = backend().execNative(
            QStringLiteral("SELECT ID_MUDANCA, ID_REGISTRO_ABATE, %1 FROM "
                           "\"KORVA_PEC.MUDANCA_DIA\" WHERE ID_MUDANCA > ?1 LIMIT %2")
                .arg(lote)
                .arg(limite + 1),
            {db::Value(m_ultimo)});
        if (rs.rows.size() > limite) {
            c.tudo = true;
            mark();
            return c;
        }
        for (const auto& row : rs.rows) {
            m_ultimo = std::max(m_ultimo, db::valueToInt(row.value(0)));
            anotar(row.value(1), row.value(2));
        }
    } else {
        // Transactions that the last reading's snapshot did not see, as this statement's
        // snapshot (the new position) sees them. Walked in the order of the transactions, so
        // that the engine takes the index however it planned the statement; more than a
        // batch means reading everything again anyway.
        const db::ResultSet rs = backend().execNative(
            QStringLiteral("SELECT s.instante, m.id_mudanca, m.id_registro_abate, m.lote "
                           "FROM (SELECT pg_current_snapshot()::text instante) s "
                           "LEFT JOIN (SELECT id_mudanca, id_registro_abate, %1 lote "
                           "FROM korva_pec.mudanca_dia "
                           "WHERE txid >= pg_snapshot_xmin($1::pg_snapshot) "
                           "AND NOT pg_visible_in_snapshot(txid, $1::pg_snapshot) "
                           "ORDER BY txid LIMIT %2) m ON true")
                .arg(lote.toLower())
                .arg(limite + 1),
            {db::Value(QString::fromLatin1(m_instante))});
        if (!rs.rows.isEmpty()) m_instante = rs.rows.first().value(0).toString().toLatin1();
        if (rs.rows.size() > limite) c.tudo = true;
        for (const auto& row : rs.rows)
            if (!row.value(1).isNull()) anotar(row.value(2), row.value(3));  // null: no change
    }
    return c;
}
