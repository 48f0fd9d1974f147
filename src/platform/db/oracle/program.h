#pragma once

#include <QList>
#include <QString>
#include <QStringList>
#include <optional>

#include "platform/db/value.h"

namespace db {
class Backend;
struct ResultSet;
}  // namespace db

namespace db::oracle {

enum class Dialect { Sqlite, Postgres };

// One statement in the backend's own SQL.
struct Statement {
    QString sql;               // placeholders ?1..?n (SQLite) or $1..$n (PostgreSQL)
    QStringList params;        // upper-case parameter name bound to each placeholder, in order
    int rowNumberColumn = -1;  // a column selected as NULL that the runner numbers 1..n
    QString rowNumberName{};   // when set, the runner inserts that column under this name
    // SQLite: the text with each parameter that is compared with something written as
    // \x01k\x02. A number bound there is compared as a number (Oracle converts the text it
    // meets), so the runner writes CAST(?k AS NUMERIC) for it. Empty when there is none.
    QString comparedSql{};
    // Parameters written as they are into a column: a fractional number bound there is bound as
    // Oracle's text of it, which a text column keeps and a number column converts back.
    QList<int> storedParams{};
};

// The statement's SQL for these bound values (see Statement::comparedSql).
QString sqlFor(const Statement& st, const QList<Value>& bound);

// A block step: a statement, or IF SQL%ROWCOUNT = 0 THEN ... END IF, or a role check.
struct Step {
    enum Kind { Exec, IfNoRowsChanged, Commit, SetRole, Rollback, Savepoint, RollbackTo };
    Kind kind = Exec;
    Statement statement;    // Exec
    QList<Step> body;       // IfNoRowsChanged
    QString role;           // SetRole
    QString passwordParam;  // SetRole: the password is bound as this internal parameter
    QString password;       // SetRole: literal password when written in the text
    QString savepoint;      // Savepoint, RollbackTo: the savepoint's name
};

// The translation of one Oracle text: a single statement, or a block run as one transaction.
struct Program {
    bool isBlock = false;
    Statement statement;          // when !isBlock
    QList<Step> steps;            // when isBlock
    bool catalogChanged = false;  // creates or drops stored routines: cached translations go stale
};

// A routine stored in the plant database: parameters and body in Oracle dialect.
struct Routine {
    enum Kind { Procedure, Function };
    Kind kind = Procedure;
    QString name;        // upper-case, dotted (KORVA.PKG_KORVA.SET_EMPRESA)
    QStringList params;  // upper-case names, referenced in the body as :NAME
    QString body;        // procedure: statements separated by ';'; function: one scalar expression
};

class RoutineCatalog {
  public:
    virtual ~RoutineCatalog() = default;
    virtual std::optional<Routine> find(const QString& upperName) = 0;
    // Forgets cached entries after routines were created or dropped.
    virtual void invalidate() {}
};

// Translates Oracle text for a dialect. Throws DatabaseError naming the construct it cannot
// handle; never returns text that would do something else.
Program translate(const QString& oracleSql, Dialect dialect, RoutineCatalog* routines);

}  // namespace db::oracle
