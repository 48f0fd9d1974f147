#include "platform/db/oracle/runner.h"

#include "platform/db/sqlite/catalog.h"
#include "platform/db/sqlite/decimal.h"
#ifdef PESAGEM_HAVE_PG
#include "platform/db/pg/plant_settings.h"
#endif
#include "platform/errors.h"

namespace db::oracle {

namespace {

QList<Value> bindValues(const Statement& st, const NamedValues& values) {
    QList<Value> out;
    out.reserve(st.params.size());
    for (const QString& name : st.params) {
        const auto it = values.constFind(name);
        if (it == values.constEnd())
            throw DatabaseError(
                QStringLiteral("ORA-01008: not all variables bound (:%1)").arg(name));
        out.append(*it);
    }
    return out;
}

bool isNumber(const Value& v) {
    if (v.isNull()) return false;
    const FieldType t = typeOf(v);
    return t == FieldType::Integer || t == FieldType::Float;
}

ResultSet exec(Backend& backend, const Statement& st, const NamedValues& values) {
    QList<Value> bound = bindValues(st, values);
    for (const int k : st.storedParams)
        if (bound[k].typeId() == QMetaType::Double)
            bound[k] = Value(sqlite::oracleNumberText(bound[k].toDouble()));
    return backend.execNative(sqlFor(st, bound), bound);
}

class BlockRun {
  public:
    BlockRun(Backend& backend, const NamedValues& values) : m_backend(backend), m_values(values) {}

    ~BlockRun() {
        if (!m_inTransaction) return;
        try {
            m_backend.rollback();
        } catch (...) {  // the original error is the one worth reporting
        }
    }

    void run(const QList<Step>& steps) {
        for (const Step& s : steps) {
            switch (s.kind) {
                case Step::Exec:
                    if (!m_inTransaction) {
                        m_backend.begin();
                        m_inTransaction = true;
                    }
                    m_last = exec(m_backend, s.statement, m_values);
                    break;
                case Step::IfNoRowsChanged:
                    if (m_last.rowsAffected == 0) run(s.body);
                    break;
                case Step::Commit:
                    // As in Oracle: the whole session, whatever the caller had open.
                    m_backend.commitSession();
                    m_inTransaction = false;
                    break;
                case Step::Rollback:
                    // The whole session's work, the caller's open transaction included.
                    while (m_backend.inTransaction()) m_backend.rollback();
                    m_inTransaction = false;
                    break;
                case Step::Savepoint:
                case Step::RollbackTo:
                    savepoint(s);
                    break;
                case Step::SetRole: {
                    QString password = s.password;
                    if (!s.passwordParam.isEmpty()) {
                        const auto it = m_values.constFind(s.passwordParam);
                        if (it == m_values.constEnd())
                            throw DatabaseError(
                                QStringLiteral("ORA-01008: not all variables bound"));
                        password = valueToString(*it);
                    }
                    checkRole(s.role, password);
                    break;
                }
            }
        }
    }

    // The end of the block: its own transaction commits (a savepoint when the caller already
    // holds one, which the caller's commit or rollback then decides).
    void finish() {
        if (!m_inTransaction) return;
        m_backend.commit();
        m_inTransaction = false;
    }

    ResultSet result() const { return m_last; }

  private:
    // Savepoints live in the session's open transaction; without one there is nothing to mark
    // or go back to.
    void savepoint(const Step& s) {
        if (m_inTransaction || !m_backend.inTransaction())
            throw DatabaseError(
                QStringLiteral("ORA-01086: savepoint '%1' never established in this session or "
                               "is invalid (no open transaction)")
                    .arg(s.savepoint));
        const QString name = QStringLiteral("ORA_SP_") + s.savepoint;
        if (s.kind == Step::Savepoint) {
            m_backend.execNative(QStringLiteral("SAVEPOINT ") + name, {});
            return;
        }
        try {
            m_backend.execNative(QStringLiteral("ROLLBACK TO SAVEPOINT ") + name, {});
        } catch (const DatabaseError&) {
            throw DatabaseError(
                QStringLiteral(
                    "ORA-01086: savepoint '%1' never established in this session or is invalid")
                    .arg(s.savepoint));
        }
    }

    void checkRole(const QString& role, const QString& password) {
        if (m_backend.dialect() == Dialect::Sqlite) {
            sqlite::checkRolePassword(m_backend, role, password);
            return;
        }
#ifdef PESAGEM_HAVE_PG
        if (m_backend.dialect() == Dialect::Postgres) {
            pg::checkRolePassword(m_backend, role, password);
            return;
        }
#endif
        throw DatabaseError(QStringLiteral("SET ROLE is not available on this database"));
    }

    Backend& m_backend;
    const NamedValues& m_values;
    ResultSet m_last;
    bool m_inTransaction = false;
};

}  // namespace

QString sqlFor(const Statement& st, const QList<Value>& bound) {
    if (st.comparedSql.isEmpty()) return st.sql;
    QString out;
    bool changed = false;
    const QString& t = st.comparedSql;
    out.reserve(t.size() + 32);
    for (qsizetype i = 0; i < t.size(); ++i) {
        if (t[i] != QChar(0x1)) {
            out += t[i];
            continue;
        }
        const qsizetype end = t.indexOf(QChar(0x2), i);
        const QStringView k = QStringView(t).mid(i + 1, end - i - 1);
        const int index = k.toInt() - 1;
        if (index >= 0 && index < bound.size() && isNumber(bound[index])) {
            out += QStringLiteral("CAST(?");
            out += k;
            out += QStringLiteral(" AS NUMERIC)");
            changed = true;
        } else {
            out += u'?';
            out += k;
        }
        i = end;
    }
    return changed ? out : st.sql;
}

ResultSet runProgram(Backend& backend, const Program& program, const NamedValues& values) {
    if (!program.isBlock) {
        ResultSet rs = exec(backend, program.statement, values);
        const Statement& st = program.statement;
        const int k = st.rowNumberColumn;
        if (rs.isQuery && k >= 0 && !st.rowNumberName.isEmpty() && k <= rs.columns.size()) {
            rs.columns.insert(k, Column{st.rowNumberName, FieldType::Integer});
            rs.rows.numberRows(k, true);
        } else if (rs.isQuery && k >= 0 && k < rs.columns.size()) {
            rs.columns[k].type = FieldType::Integer;
            rs.rows.numberRows(k, false);
        }
        return rs;
    }
    ResultSet result;
    {
        BlockRun run(backend, values);
        run.run(program.steps);
        run.finish();
        // A block returns no rows, like a PL/SQL block; only its changed-row count goes back.
        result.rowsAffected = run.result().rowsAffected;
    }
    if (program.catalogChanged) {
        if (RoutineCatalog* r = backend.routines()) r->invalidate();
        backend.clearCaches();
    }
    return result;
}

}  // namespace db::oracle
