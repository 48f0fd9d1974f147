/*
 * Runs translated Oracle programs on a backend. A single statement has its named values matched to
 * placeholders, its compared placeholders rewritten by sqlFor, and is executed, with a row-number
 * column filled in afterwards. A block is walked step by step by BlockRun, which keeps its own
 * copy of the named values that the block's variables are added to. BlockRun opens one transaction
 * at the first statement and commits it in finish(), and its destructor rolls that transaction
 * back if an exception left it open. Errors travel as DatabaseError messages that carry ORA codes,
 * which oracleCode reads back so that handlers can match them. A program that changes the catalog
 * drops cached translations once it has run.
 */
#include "platform/db/oracle/runner.h"

#include <QVarLengthArray>
#include <cmath>

#include "platform/db/sqlite/catalog.h"
#include "platform/db/sqlite/decimal.h"
#ifdef PESAGEM_HAVE_PG
#include "platform/db/pg/plant_settings.h"
#endif
#include "platform/errors.h"

namespace db::oracle {

namespace {

// Returns one value per placeholder, in the order of st.params, so a name that appears twice gets
// the same value twice. Named values that no placeholder uses are ignored, and the first
// placeholder left without a value throws ORA-01008.
QList<Value> bindValues(const Statement& st, const NamedValues& values) {
    // A few values are matched to the placeholders by walking them and comparing names: Qt's
    // seeded hash of a name shorter than eight characters (":E", ":ID") costs about half a
    // microsecond, where comparing two names costs a few nanoseconds.
    const qsizetype n = st.params.size();
    // Both paths give the same list; the size of the map only decides which is faster. Each named
    // value is compared with every placeholder, and bound[] records which placeholders are filled.
    if (values.size() <= 64) {
        QList<Value> out(n);
        QVarLengthArray<bool, 64> bound(n, false);
        for (auto it = values.cbegin(); it != values.cend(); ++it)
            for (qsizetype i = 0; i < n; ++i)
                if (!bound[i] && st.params[i] == it.key()) {
                    out[i] = it.value();
                    bound[i] = true;
                }
        // For example, with params [ID, E] and only ID given, this throws "ORA-01008: not all
        // variables bound (:E)".
        for (qsizetype i = 0; i < n; ++i)
            if (!bound[i])
                throw DatabaseError(
                    QStringLiteral("ORA-01008: not all variables bound (:%1)").arg(st.params[i]));
        return out;
    }
    // With a larger map, one hash lookup per placeholder is cheaper than the nested scan.
    QList<Value> out;
    out.reserve(n);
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
    // A null counts as no number, whatever its type, so sqlFor never casts a null.
    if (v.isNull()) return false;
    const FieldType t = typeOf(v);
    return t == FieldType::Integer || t == FieldType::Float;
}

// A bound text that could be a date in a format other than the engine's own: it starts with a
// digit and has at least two of a date's separators (02/03/2024, 02-MAR-24). Anything else is
// bound as it is, so a comparison keeps its index.
bool mayBeDateText(const Value& v) {
    if (v.typeId() != QMetaType::QString) return false;
    const QString s = v.toString();
    // Only text is considered; empty text, text over 40 characters and text not starting with a
    // digit are bound as they are.
    if (s.isEmpty() || s.size() > 40 || !s[0].isDigit()) return false;
    int separators = 0;
    for (const QChar c : s)
        if (c == u'/' || c == u'-' || c == u'.') ++separators;
    // For example, "02/03/2024" has two separators and goes on to the parse, while "12.5" has one
    // and is rejected here.
    if (separators < 2) return false;
    QDateTime stored;
    // True only when the engine's own date parser rejects the text, so a date already in the
    // engine's format is compared directly.
    return !parseDateTimeText(s, &stored);
}

ResultSet exec(Backend& backend, const Statement& st, const NamedValues& values) {
    // Each index in st.storedParams must be a valid position in the bound list.
    QList<Value> bound = bindValues(st, values);
    // The double is replaced before sqlFor runs, so sqlFor sees text at these placeholders and
    // does not cast them to NUMERIC.
    for (const int k : st.storedParams)
        if (bound[k].typeId() == QMetaType::Double)
            bound[k] = Value(sqlite::oracleNumberText(bound[k].toDouble()));
    return backend.execNative(sqlFor(st, bound), bound);
}

// Where a step leaves its block: on to the next, out of the loop, out of the routine.
enum class Flow { Next, Exit, Return };

// The Oracle error code of a message (ORA-01403: ... is 1403), the engines' own words for a
// duplicate key and a division by zero included; 0 when there is none.
int oracleCode(const QString& message) {
    // For example, "ORA-01403: no data found" gives mid(4, 5) = "01403", which is 1403. Five
    // characters that are not a number give 0.
    if (message.startsWith(u"ORA-") && message.size() >= 9) return message.mid(4, 5).toInt();
    // A duplicate key from either engine maps to 1, the code that handles() pairs with
    // DUP_VAL_ON_INDEX.
    if (message.contains(u"UNIQUE constraint failed") ||
        message.contains(u"duplicate key value violates unique constraint"))
        return 1;
    if (message.contains(u"division by zero")) return 1476;
    return 0;
}

// A declared exception raised and not handled: Oracle's ORA-06510 names it.
const QString kUserException =
    QStringLiteral("ORA-06510: PL/SQL: unhandled user-defined exception ");

// OTHERS matches any error. A user-defined exception matches only its declared name, which is the
// text after kUserException. An engine error matches only a name whose code in the table equals
// oracleCode(message), so a WHEN ZERO_DIVIDE handler catches an "ORA-01476 ..." message.
bool handles(const Handler& h, const QString& message) {
    static const QHash<QString, int> codes = {{"NO_DATA_FOUND", 1403},  {"TOO_MANY_ROWS", 1422},
                                              {"ZERO_DIVIDE", 1476},    {"DUP_VAL_ON_INDEX", 1},
                                              {"INVALID_NUMBER", 1722}, {"VALUE_ERROR", 6502}};
    const bool user = message.startsWith(kUserException);
    for (const QString& name : h.names) {
        if (name == u"OTHERS") return true;
        if (user && message.mid(kUserException.size()) == name) return true;
        if (!user && codes.contains(name) && codes.value(name) == oracleCode(message)) return true;
    }
    return false;
}

class BlockRun {
  public:
    // The copy is seeded so a block can read SQLCODE and SQLERRM before any error. SQL%ROWCOUNT
    // stays null until the first Exec or SelectInto.
    BlockRun(Backend& backend, const NamedValues& values) : m_backend(backend), m_values(values) {
        m_values.insert(QStringLiteral("SQLCODE"), Value(qint64(0)));
        m_values.insert(QStringLiteral("SQLERRM"),
                        Value(QStringLiteral("ORA-0000: normal, successful completion")));
        m_values.insert(QStringLiteral("SQL%ROWCOUNT"), Value());
    }

    ~BlockRun() {
        // The block's transaction is still open here only when an exception left run() before
        // finish(). Commit and Rollback steps clear the flag, so after them nothing is undone
        // here.
        if (!m_inTransaction) return;
        try {
            m_backend.rollback();
        } catch (...) {  // the original error is the one worth reporting
        }
    }

    Flow run(const QList<Step>& steps) {
        // Stops at the first flow that is not Next and passes it up, so Exit and Return unwind
        // through nested bodies until a loop or routine takes them.
        for (const Step& s : steps) {
            const Flow f = step(s);
            if (f != Flow::Next) return f;
        }
        return Flow::Next;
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
    void open() {
        // The transaction is opened lazily at the first statement, and opened again after a Commit
        // or Rollback step has cleared the flag.
        if (m_inTransaction) return;
        m_backend.begin();
        m_inTransaction = true;
    }

    // A statement of the block. Inside an exception handler's reach it undoes only itself when
    // it fails, as Oracle's statements do, so the handler finds the block's earlier work.
    ResultSet statement(const Statement& st) {
        open();
        // Outside any handler's reach, the statement runs directly in the block's transaction.
        if (m_guarded == 0) return exec(m_backend, st, m_values);
        m_backend.begin();
        try {
            ResultSet rs = exec(m_backend, st, m_values);
            m_backend.commit();
            return rs;
        } catch (const ConnectionError&) {
            throw;
        } catch (const DatabaseError&) {
            m_backend.rollback();
            throw;
        }
    }

    Value value(const Statement& st) {
        const ResultSet rs = statement(st);
        // Takes the first column of the first row; a statement with no rows or no columns gives a
        // null.
        return rs.rows.isEmpty() || rs.rows.first().isEmpty() ? Value() : rs.rows.first().first();
    }

    // A condition holds only when its value converts to 1; a null, 0 or any other value counts as
    // false.
    bool holds(const Statement& st) { return value(st).toLongLong() == 1; }

    void assign(const QString& key, Value v, const Step::Limit& limit) {
        // The steps run in a fixed order: rounding, then the length check, then the digit check.
        // With scale 0, 2.6 is rounded and stored as an integer; when |r| is 9e15 or more it stays
        // a double.
        if (limit.scale >= 0 && v.typeId() == QMetaType::Double) {
            const double r = sqlite::roundDecimal(v.toDouble(), limit.scale);
            v = limit.scale == 0 && std::abs(r) < 9e15 ? Value(qint64(r)) : Value(r);
        }
        // Length is measured on the value's text form, so the number 12345 fails a VARCHAR2(4)
        // limit.
        if (limit.length > 0 && !v.isNull() && valueToString(v).size() > limit.length)
            throw DatabaseError(QStringLiteral(
                "ORA-06502: PL/SQL: numeric or value error: character string buffer too small"));
        // The check runs after rounding: with digits 3 and scale 0, 999.7 rounds to 1000, which is
        // not below 10^3, so it throws.
        if (limit.digits > 0 && !v.isNull() &&
            std::abs(v.toDouble()) >= std::pow(10.0, limit.digits))
            throw DatabaseError(QStringLiteral(
                "ORA-06502: PL/SQL: numeric or value error: number precision too large"));
        m_values.insert(key, v);
    }

    Flow step(const Step& s) {
        switch (s.kind) {
            case Step::Exec:
                m_last = statement(s.statement);
                // SQL%ROWCOUNT is refreshed after every Exec so that later statements can bind it.
                m_values.insert(QStringLiteral("SQL%ROWCOUNT"), Value(m_last.rowsAffected));
                return Flow::Next;
            case Step::IfNoRowsChanged:
                // Only Exec sets m_last, so this reads the row count of the latest Exec and not
                // that of an Assign or SELECT INTO.
                return run(m_last.rowsAffected == 0 ? s.body : s.elseBody);
            case Step::If:
                return run(holds(s.statement) ? s.body : s.elseBody);
            case Step::Assign: {
                Value v;
                try {
                    if (!s.statement.sql.isEmpty()) v = value(s.statement);
                } catch (const ConnectionError&) {
                    throw;
                } catch (const DatabaseError& e) {
                    // A value that does not convert to the variable's type.
                    const int code = oracleCode(e.message());
                    // Only these conversion codes are reported as ORA-06502, keeping the first
                    // line of the engine's message; every other error is rethrown unchanged.
                    if (code != 1722 && code != 1858 && code != 1843 && code != 1847 &&
                        code != 1830)
                        throw;
                    throw DatabaseError(
                        QStringLiteral("ORA-06502: PL/SQL: numeric or value error: ") +
                        e.message().section(u'\n', 0, 0));
                }
                // limits.value(0) gives a default Limit, which checks nothing, when the step
                // declares no limit.
                assign(s.targets.first(), v, s.limits.value(0));
                return Flow::Next;
            }
            case Step::SelectInto: {
                const ResultSet rs = statement(s.statement);
                // Zero rows throw ORA-01403 and more than one throw ORA-01422; both are catchable
                // by NO_DATA_FOUND and TOO_MANY_ROWS.
                if (rs.rows.isEmpty())
                    throw DatabaseError(QStringLiteral("ORA-01403: no data found"));
                if (rs.rows.size() > 1)
                    throw DatabaseError(QStringLiteral(
                        "ORA-01422: exact fetch returns more than requested number of rows"));
                const auto& row = rs.rows.first();
                if (row.size() != s.targets.size())
                    throw DatabaseError(row.size() < s.targets.size()
                                            ? QStringLiteral("ORA-00947: not enough values")
                                            : QStringLiteral("ORA-00913: too many values"));
                for (qsizetype k = 0; k < s.targets.size(); ++k)
                    assign(s.targets[k], row[k], s.limits.value(k));
                m_values.insert(QStringLiteral("SQL%ROWCOUNT"), Value(qint64(1)));
                return Flow::Next;
            }
            case Step::Loop:
                // A plain LOOP (empty statement) ends only through Exit, Return or an error; a
                // WHILE condition is evaluated again before each pass.
                while (s.statement.sql.isEmpty() || holds(s.statement)) {
                    const Flow f = run(s.body);
                    // An Exit ends only this loop and turns into Next here; a Return keeps going
                    // up.
                    if (f == Flow::Exit) break;
                    if (f == Flow::Return) return f;
                }
                return Flow::Next;
            case Step::Exit:
                // An Exit with no condition, or one that holds, rises through run() to the nearest
                // Loop, ForRange or ForCursor.
                return s.statement.sql.isEmpty() || holds(s.statement) ? Flow::Exit : Flow::Next;
            case Step::Return:
                return Flow::Return;
            case Step::ForRange: {
                // Both bounds are evaluated once before the loop and truncated to integers by
                // toLongLong.
                const Value low = value(s.statement), high = value(s.statement2);
                if (low.isNull() || high.isNull())
                    throw DatabaseError(QStringLiteral(
                        "ORA-06502: PL/SQL: numeric or value error: NULL loop bound"));
                const qint64 a = low.toLongLong(), b = high.toLongLong();
                // With a = 1 and b = 3, the loop runs 1, 2, 3, or 3, 2, 1 when reversed; with a
                // greater than b it runs zero times. The loop variable keeps its last value in
                // m_values afterwards.
                for (qint64 k = s.reverse ? b : a; s.reverse ? k >= a : k <= b;
                     s.reverse ? --k : ++k) {
                    m_values.insert(s.targets.first(), Value(k));
                    const Flow f = run(s.body);
                    if (f == Flow::Exit) break;
                    if (f == Flow::Return) return f;
                }
                return Flow::Next;
            }
            case Step::ForCursor: {
                // All rows are fetched before the body runs. For target R and column id, each row
                // overwrites the key "R.ID".
                const ResultSet rs = statement(s.statement);
                const QString prefix = s.targets.first() + u'.';
                for (const auto& row : rs.rows) {
                    for (qsizetype c = 0; c < rs.columns.size(); ++c)
                        m_values.insert(prefix + rs.columns[c].name.toUpper(), row[c]);
                    const Flow f = run(s.body);
                    if (f == Flow::Exit) break;
                    if (f == Flow::Return) return f;
                }
                return Flow::Next;
            }
            case Step::Raise:
                // A target beginning with ORA- is raised as that message; any other name gets the
                // kUserException prefix, so handles() and block() can recognise it.
                if (!s.targets.isEmpty())
                    throw DatabaseError(s.targets.first().startsWith(u"ORA-")
                                            ? s.targets.first()
                                            : kUserException + s.targets.first());
                if (m_handling.isEmpty())
                    throw DatabaseError(QStringLiteral(
                        "PLS-00367: a RAISE statement with no exception name must be inside an "
                        "exception handler"));
                // A bare RAISE throws again the error of the innermost handler that is running.
                throw DatabaseError(m_handling.last());
            case Step::Block:
                return block(s);
            case Step::Commit:
                // As in Oracle: the whole session, whatever the caller had open.
                m_backend.commitSession();
                // Clearing the flag makes the next statement open a new transaction, and makes
                // finish() and the destructor do nothing until then.
                m_inTransaction = false;
                return Flow::Next;
            case Step::Rollback:
                // The whole session's work, the caller's open transaction included.
                while (m_backend.inTransaction()) m_backend.rollback();
                m_inTransaction = false;
                return Flow::Next;
            case Step::Savepoint:
            case Step::RollbackTo:
                savepoint(s);
                return Flow::Next;
            case Step::SetRole: {
                QString password = s.password;
                // A password bound as a parameter takes precedence over the literal one.
                if (!s.passwordParam.isEmpty()) {
                    const auto it = m_values.constFind(s.passwordParam);
                    if (it == m_values.constEnd())
                        throw DatabaseError(QStringLiteral("ORA-01008: not all variables bound"));
                    password = valueToString(*it);
                }
                checkRole(s.role, password);
                return Flow::Next;
            }
        }
        return Flow::Next;
    }

    // A block with exception handlers: an error its handlers name runs the handler (with
    // SQLCODE and SQLERRM set), the block's work before the error kept; any other goes on out.
    Flow block(const Step& s) {
        // Without handlers, errors pass straight through; a Return stops here only when this block
        // is a routine's body.
        if (s.handlers.isEmpty()) {
            const Flow f = run(s.body);
            return f == Flow::Return && s.routine ? Flow::Next : f;
        }
        Flow f = Flow::Next;
        QString error;
        // While the body runs, its statements are counted as guarded, so each one undoes only
        // itself on failure. The count is lowered before the handler runs, so the handler body is
        // not guarded by this block.
        ++m_guarded;
        try {
            f = run(s.body);
        } catch (const ConnectionError&) {
            --m_guarded;
            throw;
        } catch (const DatabaseError& e) {
            error = e.message();
        }
        --m_guarded;
        if (!error.isEmpty()) {
            const Handler* h = nullptr;
            for (const Handler& x : s.handlers)
                if (!h && handles(x, error)) h = &x;
            if (!h) throw DatabaseError(error);
            const bool user = error.startsWith(kUserException);
            const int code = oracleCode(error);
            // A user-defined exception gives 1, ORA-01403 gives 100, and any other error gives its
            // code negated: ORA-01476 gives -1476 and a duplicate key gives -1.
            m_values.insert(QStringLiteral("SQLCODE"), Value(qint64(user           ? 1
                                                                    : code == 1403 ? 100
                                                                                   : -code)));
            m_values.insert(QStringLiteral("SQLERRM"),
                            Value(user ? QStringLiteral("User-Defined Exception") : error));
            // The error is pushed so that a bare RAISE in the handler can find it, and popped
            // whether the handler ends normally or throws.
            m_handling.append(error);
            try {
                f = run(h->body);
            } catch (...) {
                m_handling.removeLast();
                throw;
            }
            m_handling.removeLast();
        }
        return f == Flow::Return && s.routine ? Flow::Next : f;
    }

  private:
    // Savepoints live in the session's open transaction; without one there is nothing to mark
    // or go back to.
    void savepoint(const Step& s) {
        // A savepoint needs a transaction that the caller opened. It is refused when the block has
        // opened its own transaction, or when no transaction is open at all.
        if (m_inTransaction || !m_backend.inTransaction())
            throw DatabaseError(
                QStringLiteral("ORA-01086: savepoint '%1' never established in this session or "
                               "is invalid (no open transaction)")
                    .arg(s.savepoint));
        // The ORA_SP_ prefix keeps the block's savepoint names apart from names used in native
        // SQL.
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
        // Checks the role's password with the check belonging to the backend's dialect; any other
        // dialect throws.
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
    NamedValues m_values;  // the caller's values and the block's variables
    ResultSet m_last;
    bool m_inTransaction = false;
    int m_guarded = 0;       // blocks with handlers around the running step
    QStringList m_handling;  // errors whose handlers are running (RAISE; raises the last)
};

void forgetTranslations(Backend& backend) {
    // Both the routine catalog's entries and the backend's caches are dropped, so later texts are
    // translated against the changed catalog.
    if (RoutineCatalog* r = backend.routines()) r->invalidate();
    backend.clearCaches();
}

}  // namespace

QString sqlFor(const Statement& st, const QList<Value>& bound) {
    // Walks comparedSql and copies it, rewriting markers of the form "?k" or "?k\x03column". For
    // example, "?2" with a number as its second value becomes "CAST(?2 AS NUMERIC)", and "$1\x03d"
    // with "02/03/2024" becomes "ora_date_or_text(d, $1::text)".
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
        // \x01 placeholder [\x03 the column it is compared with] \x02
        const qsizetype end = t.indexOf(QChar(0x2), i);
        QStringView k = QStringView(t).mid(i + 1, end - i - 1);
        QStringView column;
        if (const qsizetype c = k.indexOf(QChar(0x3)); c >= 0) {
            column = k.mid(c + 1);
            k = k.left(c);
        }
        // mid(1) skips the '?' or '$', and the placeholders count from 1.
        const int index = k.mid(1).toInt() - 1;
        const bool known = index >= 0 && index < bound.size();
        // The number test comes first, so a numeric value never gets the date wrapper, and CAST is
        // only written for SQLite '?' placeholders.
        if (known && k.startsWith(u'?') && isNumber(bound[index])) {
            out += QStringLiteral("CAST(");
            out += k;
            out += QStringLiteral(" AS NUMERIC)");
            changed = true;
        } else if (known && !column.isEmpty() && mayBeDateText(bound[index])) {
            // Oracle reads a text compared with a date by the session's NLS date format.
            out += QStringLiteral("ora_date_or_text(");
            out += column;
            out += QStringLiteral(", ");
            out += k;
            if (k.startsWith(u'$')) out += QStringLiteral("::text");
            out += u')';
            changed = true;
        } else {
            out += k;
        }
        // Moving to the \x02 lets the loop's increment step past it.
        i = end;
    }
    // When no marker was rewritten, st.sql is returned unchanged instead of the copy that was
    // built.
    return changed ? out : st.sql;
}

ResultSet runProgram(Backend& backend, const Program& program, const NamedValues& values) {
    if (!program.isBlock) {
        ResultSet rs = exec(backend, program.statement, values);
        // The caches are dropped only after exec has succeeded; a statement that throws leaves
        // them as they are.
        if (program.catalogChanged) forgetTranslations(backend);
        const Statement& st = program.statement;
        const int k = st.rowNumberColumn;
        // With a name set, a new Integer column is inserted at k, and k may equal the column
        // count. Without a name, the column at k that was selected as NULL is retyped and
        // numbered.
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
        // The scope destroys BlockRun before the caches are dropped. If run() or finish() throws,
        // the destructor rolls back and the catalog caches are kept.
        BlockRun run(backend, values);
        run.run(program.steps);
        run.finish();
        // A block returns no rows, like a PL/SQL block; only its changed-row count goes back.
        result.rowsAffected = run.result().rowsAffected;
    }
    if (program.catalogChanged) forgetTranslations(backend);
    return result;
}

}  // namespace db::oracle
