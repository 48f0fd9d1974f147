/*
 * Keeps one production line's slaughter-day totals lot by lot, as head counts per lot and weighed
 * and rendering sums per lot, and adds them up on every read. read() picks between a full reading
 * and rereading only the lots the change log names since its mark. readAll() sets that mark before
 * it queries. Head counts change only in a full reading. show() passes the sums into the panel
 * statement's parameters.
 */
#include "weighing/day_totals.h"

#include <QDateTime>

#include "platform/db/database.h"
#include "platform/db/query.h"
#include "weighing/pesagem_sql.h"

namespace {

// Beyond this many lots changed since the last reading, reading every lot is cheaper.
constexpr int kMaximoLotes = 50;

}  // namespace

DayTotals::DayTotals(db::Database& database) : m_database(database), m_log(database) {}

// With an empty condition and a null lot every lot of the day is read. Otherwise only
// :ID_LOTE_TOTAL is read. insert() replaces a lot's earlier sums, keyed by column 0.
void DayTotals::readWeighed(const char* condicao, const db::Value& lote) {
    db::NamedValues p{{QStringLiteral("DATA_ABATE"), QDateTime(m_dia, QTime(0, 0))},
                      {QStringLiteral("ID_LINHA_PRODUCAO"), m_linha}};
    // Leaving the parameter out when the lot is null keeps the full reading's parameter set to the
    // day and line only.
    if (!lote.isNull()) p.insert(QStringLiteral("ID_LOTE_TOTAL"), lote);
    const db::ResultSet rs =
        m_database.execute(pesagem_sql::pesadasPorLote(condicao).join(u'\n'), p);
    for (const auto& row : rs.rows)
        m_pesadas.insert(db::valueToInt(row.value(0)),
                         {db::valueToDouble(row.value(1)), db::valueToDouble(row.value(2))});
}

void DayTotals::readAll() {
    ++m_completas;
    // The position is taken first: what changes during the reading is read again next time.
    if (m_log.namesLots()) m_log.mark();
    m_cabecas.clear();
    m_pesadas.clear();
    const db::ResultSet rs =
        m_database.execute(pesagem_sql::cabecasPorLote().join(u'\n'),
                           {{QStringLiteral("DATA_ABATE"), QDateTime(m_dia, QTime(0, 0))},
                            {QStringLiteral("ID_LINHA_PRODUCAO"), m_linha}});
    for (const auto& row : rs.rows)
        m_cabecas.insert(db::valueToInt(row.value(0)), db::valueToDouble(row.value(1)));
    readWeighed("", {});
    m_lido = true;
}

DayTotals::Totais DayTotals::read(const QDate& dia, qint64 linha) {
    // A full reading is needed on the first call, on a new day or line, and whenever the log
    // cannot name lots.
    if (!m_lido || dia != m_dia || linha != m_linha || !m_log.namesLots()) {
        m_dia = dia;
        m_linha = linha;
        readAll();
    } else {
        const ChangeLogReader::Changes c = m_log.since();
        // With the limit of 50, a batch naming 51 lots reads everything again, while 50 are reread
        // one by one.
        if (c.tudo || c.lotes.size() > kMaximoLotes) {
            readAll();
        } else {
            for (const qint64 lote : c.lotes) {
                // A lot that left the line's day reads as no rows.
                m_pesadas.remove(lote);
                readWeighed("AND L.ID_LOTE_ABATE = :ID_LOTE_TOTAL", db::Value(lote));
            }
            m_relidos += static_cast<int>(c.lotes.size());
        }
    }
    Totais t;
    // restantes() is cabecas - pesadas - graxaria: 200 heads with 150 weighed and 4 sent to
    // rendering leave 46.
    for (const double c : std::as_const(m_cabecas)) t.cabecas += c;
    for (const Pesadas& p : std::as_const(m_pesadas)) {
        t.pesadas += p.pesadas;
        t.graxaria += p.graxaria;
    }
    return t;
}

void DayTotals::show(db::Query& painel, const QDate& dia, qint64 linha) {
    const Totais t = read(dia, linha);
    // The panel is closed before its parameters change and reopened so it shows the new sums.
    painel.close();
    painel.paramByName(QStringLiteral("CABECAS")).setAsFloat(t.cabecas);
    painel.paramByName(QStringLiteral("PESADAS")).setAsFloat(t.pesadas);
    painel.paramByName(QStringLiteral("GRAXARIA")).setAsFloat(t.graxaria);
    painel.paramByName(QStringLiteral("RESTANTES")).setAsFloat(t.restantes());
    painel.open();
}
