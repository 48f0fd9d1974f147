#include "weighing/day_lists.h"

#include <QDateTime>
#include <algorithm>

#include "platform/db/backend.h"
#include "platform/db/database.h"
#include "platform/db/query.h"
#include "weighing/pesagem_sql.h"

namespace {

// Beyond this many records changed since the last reading, reading the lists again is cheaper.
constexpr int kMaximoRegistros = 200;

const char* const kPorRegistro = "AND R.ID_REGISTRO_ABATE = :ID_REGISTRO_LISTA";

QDateTime diaInteiro(const QDate& d) {
    return QDateTime(d, QTime(0, 0));
}

}  // namespace

DayLists::DayLists(ListaDoDia* fila, ListaDoDia* pesadas, db::Query* lotes) : m_lotes(lotes) {
    m_fila.dados = fila;
    m_fila.campoHora = QStringLiteral("DATA_CLASSIFICACAO");
    m_fila.sql = pesagem_sql::proxRegistroAbate(kPorRegistro);
    m_pesadas.dados = pesadas;
    m_pesadas.campoHora = QStringLiteral("DATA_PESAGEM");
    m_pesadas.decrescente = true;
    m_pesadas.sql = pesagem_sql::gridPrincipal(kPorRegistro);
}

db::Backend& DayLists::backend() const {
    return m_fila.dados->database().backend();
}

// Oracle's order: ascending puts nulls last, descending first; the record breaks every tie.
bool DayLists::menor(const Lista& l, const Chave& a, const Chave& b) const {
    auto compara = [](const db::Value& x, const db::Value& y) {
        if (x.isNull() || y.isNull()) return x.isNull() == y.isNull() ? 0 : (x.isNull() ? 1 : -1);
        const QDateTime dx = x.toDateTime(), dy = y.toDateTime();
        return dx < dy ? -1 : (dy < dx ? 1 : 0);
    };
    int c = compara(a.hora, b.hora);
    if (c == 0) c = QString::compare(a.banda, b.banda);
    if (c == 0) c = a.registro < b.registro ? -1 : (b.registro < a.registro ? 1 : 0);
    return l.decrescente ? c > 0 : c < 0;
}

DayLists::Chave DayLists::chaveDaLinha(db::Query& q, const QString& campoHora, int row) {
    // Column positions are the same in every row; found once per dataset and field layout.
    const int hora = q.fieldByName(campoHora).index();
    const int banda = q.fieldByName(QStringLiteral("BANDA")).index();
    const int registro = q.fieldByName(QStringLiteral("ID_REGISTRO_ABATE")).index();
    Chave k;
    k.hora = q.valueAt(row, hora);
    k.banda = db::valueToString(q.valueAt(row, banda));
    k.registro = db::valueToInt(q.valueAt(row, registro));
    return k;
}

void DayLists::indexar(Lista& l) {
    l.chaves.clear();
    l.porRegistro.clear();
    l.primeiroMudado = -1;
    db::Query& q = *l.dados;
    const int n = q.recordCount();
    l.chaves.reserve(static_cast<size_t>(n));
    if (n == 0) return;
    const int hora = q.fieldByName(l.campoHora).index();
    const int banda = q.fieldByName(QStringLiteral("BANDA")).index();
    const int registro = q.fieldByName(QStringLiteral("ID_REGISTRO_ABATE")).index();
    for (int i = 0; i < n; ++i) {
        Chave k;
        k.hora = q.valueAt(i, hora);
        k.banda = db::valueToString(q.valueAt(i, banda));
        k.registro = db::valueToInt(q.valueAt(i, registro));
        l.porRegistro[k.registro].append(k);
        l.chaves.push_back(std::move(k));
    }
}

void DayLists::retirar(Lista& l, qint64 registro) {
    const QList<Chave> chaves = l.porRegistro.take(registro);
    for (const Chave& k : chaves) {
        const auto it =
            std::lower_bound(l.chaves.begin(), l.chaves.end(), k,
                             [&](const Chave& a, const Chave& b) { return menor(l, a, b); });
        if (it == l.chaves.end() || menor(l, k, *it)) continue;
        const int pos = static_cast<int>(it - l.chaves.begin());
        l.chaves.erase(it);
        l.dados->takeRowAt(pos);
        if (l.primeiroMudado < 0 || pos < l.primeiroMudado) l.primeiroMudado = pos;
    }
}

void DayLists::reler(Lista& l, qint64 registro) {
    retirar(l, registro);
    db::Query q(l.dados->databaseName(), QString());
    q.setSql(l.sql);
    q.paramByName(QStringLiteral("ID_REGISTRO_LISTA")).setAsInteger(registro);
    for (const char* p : {"data_abate", "codigo_empresa"})
        if (db::Param* par = l.dados->findParam(QLatin1String(p)))
            q.paramByName(QLatin1String(p)).setValue(par->value());
    q.open();
    const int campos = q.fieldCount();
    for (int r = 0; r < q.recordCount(); ++r) {
        Chave k = chaveDaLinha(q, l.campoHora, r);
        const auto it =
            std::upper_bound(l.chaves.begin(), l.chaves.end(), k,
                             [&](const Chave& a, const Chave& b) { return menor(l, a, b); });
        const int pos = static_cast<int>(it - l.chaves.begin());
        QList<db::Value> linha;
        linha.reserve(campos);
        for (int c = 0; c < campos; ++c) linha.append(q.valueAt(r, c));
        l.dados->putRowAt(pos, std::move(linha));
        l.porRegistro[k.registro].append(k);
        l.chaves.insert(it, std::move(k));
        if (l.primeiroMudado < 0 || pos < l.primeiroMudado) l.primeiroMudado = pos;
    }
}

// LINHA numbers the rows from 1; rows after the first one changed move.
void DayLists::numerar(Lista& l) {
    if (l.primeiroMudado < 0) return;
    const int campo = l.dados->fieldByName(QStringLiteral("LINHA")).index();
    const int n = static_cast<int>(l.chaves.size());
    for (int i = l.primeiroMudado; i < n; ++i)
        l.dados->setLoadedValue(i, campo, db::Value(qint64(i + 1)));
    l.primeiroMudado = -1;
    l.dados->first();  // as after a reading: the cursor on the first row, the grids told
}

void DayLists::abrir(db::Query* q, bool porEmpresa) {
    q->close();
    q->paramByName(QStringLiteral("data_abate")).setAsDateTime(diaInteiro(m_dia));
    if (porEmpresa) q->paramByName(QStringLiteral("codigo_empresa")).setAsInteger(m_empresa);
    q->open();
}

void DayLists::lerTudo(bool pesadas) {
    ++m_completas;
    // The position in the log is taken first: what changes during the reading is read again
    // next time, which changes nothing when it was already in.
    if (temLog()) marcarPosicao();
    abrir(m_fila.dados, true);
    indexar(m_fila);
    abrir(m_lotes, true);
    if (pesadas) {
        abrir(m_pesadas.dados, false);
        indexar(m_pesadas);
    }
}

bool DayLists::abrirPesadas(const QDate& dia, qint64 empresa) {
    if (!m_pesadas.dados->active()) {
        const bool mesmoDia = dia == m_dia && empresa == m_empresa && m_fila.dados->active();
        m_dia = dia;
        m_empresa = empresa;
        if (!mesmoDia) {
            lerTudo(true);
            return true;
        }
        // The weighed list alone; it catches up with the queue's position in the log below.
        abrir(m_pesadas.dados, false);
        indexar(m_pesadas);
    }
    return atualizar(dia, empresa);
}

bool DayLists::atualizar(const QDate& dia, qint64 empresa) {
    const bool pesadas = m_pesadas.dados->active();
    if (dia != m_dia || empresa != m_empresa || !m_fila.dados->active() || !m_lotes->active() ||
        !temLog()) {
        m_dia = dia;
        m_empresa = empresa;
        lerTudo(pesadas);
        return true;
    }
    QSet<qint64> registros;
    bool tudo = false;
    if (!mudancasDesde(registros, tudo)) return false;
    if (tudo || registros.size() > kMaximoRegistros) {
        lerTudo(pesadas);
        return true;
    }
    for (const qint64 r : std::as_const(registros)) {
        reler(m_fila, r);
        if (pesadas) reler(m_pesadas, r);
    }
    m_relidos += static_cast<int>(registros.size());
    numerar(m_fila);
    if (pesadas) numerar(m_pesadas);
    return true;
}

bool DayLists::temLog() {
    if (m_log < 0) {
        const bool sqlite = backend().dialect() == db::oracle::Dialect::Sqlite;
        const db::ResultSet rs = backend().execNative(
            sqlite ? QStringLiteral("SELECT COUNT(*) FROM sqlite_master WHERE type = 'table' "
                                    "AND name = 'KORVA_PEC.MUDANCA_DIA'")
                   : QStringLiteral("SELECT CASE WHEN to_regclass('korva_pec.mudanca_dia') "
                                    "IS NULL THEN 0 ELSE 1 END"),
            {});
        m_log = db::valueToInt(rs.rows.value(0).value(0)) > 0 ? 1 : 0;
    }
    return m_log == 1;
}

void DayLists::marcarPosicao() {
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

bool DayLists::mudancasDesde(QSet<qint64>& registros, bool& tudo) {
    auto anotar = [&](const db::Value& registro) {
        if (registro.isNull())
            tudo = true;
        else
            registros.insert(db::valueToInt(registro));
    };
    if (backend().dialect() == db::oracle::Dialect::Sqlite) {
        const db::ResultSet rs = backend().execNative(
            QStringLiteral("SELECT ID_MUDANCA, ID_REGISTRO_ABATE FROM \"KORVA_PEC.MUDANCA_DIA\" "
                           "WHERE ID_MUDANCA > ?1"),
            {db::Value(m_ultimo)});
        for (const auto& row : rs.rows) {
            m_ultimo = std::max(m_ultimo, db::valueToInt(row.value(0)));
            anotar(row.value(1));
        }
    } else {
        // Transactions that the last reading's snapshot did not see, as this statement's
        // snapshot (the new position) sees them. Walked in the order of the transactions, so
        // that the engine takes the index however it planned the statement; more than a
        // batch means reading everything again anyway.
        const db::ResultSet rs = backend().execNative(
            QStringLiteral("SELECT s.instante, m.id_mudanca, m.id_registro_abate "
                           "FROM (SELECT pg_current_snapshot()::text instante) s "
                           "LEFT JOIN (SELECT id_mudanca, id_registro_abate "
                           "FROM korva_pec.mudanca_dia "
                           "WHERE txid >= pg_snapshot_xmin($1::pg_snapshot) "
                           "AND NOT pg_visible_in_snapshot(txid, $1::pg_snapshot) "
                           "ORDER BY txid LIMIT %1) m ON true")
                .arg(kMaximoRegistros + 1),
            {db::Value(QString::fromLatin1(m_instante))});
        if (!rs.rows.isEmpty()) m_instante = rs.rows.first().value(0).toString().toLatin1();
        if (rs.rows.size() > kMaximoRegistros) tudo = true;
        for (const auto& row : rs.rows)
            if (!row.value(1).isNull()) anotar(row.value(2));  // a null change: no change
    }
    return tudo || !registros.isEmpty();
}
