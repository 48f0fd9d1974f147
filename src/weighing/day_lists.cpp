#include "weighing/day_lists.h"

#include <QDateTime>
#include <algorithm>
#include <limits>

#include "platform/db/database.h"
#include "platform/db/query.h"
#include "weighing/pesagem_sql.h"

namespace {

// Beyond this many records changed since the last reading, reading the lists again is cheaper.
constexpr int kMaximoRegistros = 200;

constexpr qint64 kMsDia = 86400000;
constexpr qint64 kSemHora = std::numeric_limits<qint64>::max();

const char* const kPorRegistro = "AND R.ID_REGISTRO_ABATE = :ID_REGISTRO_LISTA";

QDateTime diaInteiro(const QDate& d) {
    return QDateTime(d, QTime(0, 0));
}

}  // namespace

DayLists::DayLists(DayList* fila, DayList* pesadas, db::Query* lotes) : m_lotes(lotes) {
    m_fila.dados = fila;
    m_fila.campoHora = QStringLiteral("DATA_CLASSIFICACAO");
    m_fila.sql = pesagem_sql::proxRegistroAbate(kPorRegistro);
    m_pesadas.dados = pesadas;
    m_pesadas.campoHora = QStringLiteral("DATA_PESAGEM");
    m_pesadas.decrescente = true;
    m_pesadas.sql = pesagem_sql::gridPrincipal(kPorRegistro);
}

// Oracle's order: ascending puts nulls last, descending first (a null time is the largest);
// the record breaks every tie.
bool DayLists::menor(const Lista& l, const Chave& a, const Chave& b) const {
    int c = a.hora < b.hora ? -1 : (b.hora < a.hora ? 1 : 0);
    if (c == 0) c = QString::compare(a.banda, b.banda);
    if (c == 0) c = a.registro < b.registro ? -1 : (b.registro < a.registro ? 1 : 0);
    return l.decrescente ? c > 0 : c < 0;
}

// The time as the database orders it, by its wall-clock reading: a number, so that a key
// holds no date object of its own and compares at once.
DayLists::Chave DayLists::chave(const db::Value& hora, const db::Value& banda,
                                const db::Value& registro) {
    Chave k;
    if (hora.isNull()) {
        k.hora = kSemHora;
    } else {
        const QDateTime dt = hora.toDateTime();
        k.hora = dt.date().toJulianDay() * kMsDia + dt.time().msecsSinceStartOfDay();
    }
    k.banda = db::valueToString(banda);
    k.registro = db::valueToInt(registro);
    return k;
}

DayLists::Chave DayLists::keyOfRow(db::Query& q, const QString& campoHora, int row) {
    // Column positions are the same in every row; found once per dataset and field layout.
    const int hora = q.fieldByName(campoHora).index();
    const int banda = q.fieldByName(QStringLiteral("BANDA")).index();
    const int registro = q.fieldByName(QStringLiteral("ID_REGISTRO_ABATE")).index();
    return chave(q.valueAt(row, hora), q.valueAt(row, banda), q.valueAt(row, registro));
}

void DayLists::indexar(Lista& l) {
    l.chaves.clear();
    l.porRegistro.clear();
    l.primeiroMudado = -1;
    db::Query& q = *l.dados;
    const int n = q.recordCount();
    l.chaves.reserve(static_cast<size_t>(n));
    l.dados->setPositionField(q.fieldByName(QStringLiteral("LINHA")).index());
    if (n == 0) return;
    const int hora = q.fieldByName(l.campoHora).index();
    const int banda = q.fieldByName(QStringLiteral("BANDA")).index();
    const int registro = q.fieldByName(QStringLiteral("ID_REGISTRO_ABATE")).index();
    for (int i = 0; i < n; ++i) {
        Chave k = chave(q.valueAt(i, hora), q.valueAt(i, banda), q.valueAt(i, registro));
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
        if (l.chaves.capacity() > 2 * l.chaves.size() + 1024) l.chaves.shrink_to_fit();
        l.dados->takeRowAt(pos);
        if (l.primeiroMudado < 0 || pos < l.primeiroMudado) l.primeiroMudado = pos;
    }
}

void DayLists::reread(Lista& l, qint64 registro) {
    retirar(l, registro);
    db::Query q(l.dados->database(), QString());
    q.setSql(l.sql);
    // One plan for every record: PostgreSQL otherwise plans the eleven-table statement afresh
    // for each of a session's first five records, which cost the first halves 20-190 ms each.
    q.setPlan(db::Plan::Generic);
    q.paramByName(QStringLiteral("ID_REGISTRO_LISTA")).setAsInteger(registro);
    for (const char* p : {"data_abate", "codigo_empresa"})
        if (db::Param* par = l.dados->findParam(QLatin1String(p)))
            q.paramByName(QLatin1String(p)).setValue(par->value());
    q.open();
    const int campos = q.fieldCount();
    for (int r = 0; r < q.recordCount(); ++r) {
        Chave k = keyOfRow(q, l.campoHora, r);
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

// The narrowed statement runs once (for a record that does not exist) when its list is first
// read in full, so that its planning is done before the first half is recorded.
void DayLists::preparar(Lista& l) {
    if (l.preparada) return;
    l.preparada = true;
    reread(l, -1);
}

// LINHA numbers the rows from 1 (a position field of the dataset: rows that move need no
// rewriting, which cost a copy of every row after the first one changed).
void DayLists::number(Lista& l) {
    if (l.primeiroMudado < 0) return;
    l.primeiroMudado = -1;
    l.dados->first();  // as after a reading: the cursor on the first row, the grids told
}

void DayLists::abrir(db::Query* q, bool porEmpresa) {
    q->close();
    q->paramByName(QStringLiteral("data_abate")).setAsDateTime(diaInteiro(m_dia));
    if (porEmpresa) q->paramByName(QStringLiteral("codigo_empresa")).setAsInteger(m_empresa);
    q->open();
}

void DayLists::readAll(bool pesadas) {
    ++m_completas;
    // The position in the log is taken first: what changes during the reading is read again
    // next time, which changes nothing when it was already in.
    if (log().available()) log().mark();
    abrir(m_fila.dados, true);
    indexar(m_fila);
    preparar(m_fila);
    abrir(m_lotes, true);
    if (pesadas) {
        abrir(m_pesadas.dados, false);
        indexar(m_pesadas);
        preparar(m_pesadas);
    }
}

bool DayLists::openWeighed(const QDate& dia, qint64 empresa) {
    if (!m_pesadas.dados->active()) {
        const bool mesmoDia = dia == m_dia && empresa == m_empresa && m_fila.dados->active();
        m_dia = dia;
        m_empresa = empresa;
        if (!mesmoDia) {
            readAll(true);
            return true;
        }
        // The weighed list alone; it catches up with the queue's position in the log below.
        abrir(m_pesadas.dados, false);
        indexar(m_pesadas);
        preparar(m_pesadas);
    }
    return update(dia, empresa);
}

bool DayLists::update(const QDate& dia, qint64 empresa) {
    const bool pesadas = m_pesadas.dados->active();
    if (dia != m_dia || empresa != m_empresa || !m_fila.dados->active() || !m_lotes->active() ||
        !log().available()) {
        m_dia = dia;
        m_empresa = empresa;
        readAll(pesadas);
        return true;
    }
    const ChangeLogReader::Changes mudancas = log().since();
    const QSet<qint64>& registros = mudancas.registros;
    if (!mudancas.tudo && registros.isEmpty()) return false;
    if (mudancas.tudo || registros.size() > kMaximoRegistros) {
        readAll(pesadas);
        return true;
    }
    for (const qint64 r : std::as_const(registros)) {
        reread(m_fila, r);
        if (pesadas) reread(m_pesadas, r);
    }
    m_relidos += static_cast<int>(registros.size());
    number(m_fila);
    if (pesadas) number(m_pesadas);
    return true;
}

ChangeLogReader& DayLists::log() {
    if (!m_log) m_log = std::make_unique<ChangeLogReader>(m_fila.dados->database());
    return *m_log;
}
