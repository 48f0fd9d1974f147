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

struct Step;

// An exception handler of a PL/SQL block: WHEN name [OR name ...] THEN body.
struct Handler {
    QStringList names;  // NO_DATA_FOUND, OTHERS, ... or a declared exception's name
    QList<Step> body;
};

// A block step: a statement, a role check, transaction control, or PL/SQL's control flow.
// Variables are parameters of the block's statements, named by their declaration's key.
struct Step {
    enum Kind {
        Exec,
        IfNoRowsChanged,  // IF SQL%ROWCOUNT = 0 THEN body [ELSE elseBody]
        Commit,
        SetRole,
        Rollback,
        Savepoint,
        RollbackTo,
        Assign,      // target := statement's one value (a null without a statement)
        If,          // statement's value is 1: body, else elseBody
        Loop,        // body again and again (WHILE: while statement's value is 1)
        Exit,        // leaves the loop (EXIT WHEN: when statement's value is 1)
        ForRange,    // target from statement's value to statement2's (reverse: down)
        ForCursor,   // the rows of statement, each column as target + "." + column name
        SelectInto,  // statement's one row into targets (ORA-01403, ORA-01422)
        Raise,       // a declared exception (target), or the one being handled again
        Block,       // body with handlers; a routine's body stops a RETURN
        Return,
    };
    Kind kind = Exec;
    Statement statement;      // Exec, Assign, If, Loop, Exit, ForRange, ForCursor, SelectInto
    Statement statement2;     // ForRange: the upper bound
    QList<Step> body;         // IfNoRowsChanged, If, Loop, ForRange, ForCursor, Block
    QList<Step> elseBody;     // IfNoRowsChanged, If
    QStringList targets;      // Assign, ForRange, ForCursor, SelectInto, Raise
    QList<Handler> handlers;  // Block
    struct Limit {
        int length = 0;  // VARCHAR2(n): at most n characters (ORA-06502)
        int digits = 0;  // NUMBER(p,s): at most p - s digits before the point (ORA-06502)
        int scale = -1;  // NUMBER(p,s): rounded to s places
    };
    QList<Limit> limits;    // Assign (one), SelectInto (one per target)
    bool reverse = false;   // ForRange
    bool routine = false;   // Block
    QString role;           // SetRole
    QString passwordParam;  // SetRole: the password is bound as this internal parameter
    QString password;       // SetRole: literal password when written in the text
    QString savepoint;      // Savepoint, RollbackTo: the savepoint's name
};

// The translation of one Oracle text: a single statement, or a block run as one transaction.
struct Program {
    bool isBlock = false;
    Statement statement;  // when !isBlock
    QList<Step> steps;    // when isBlock
    bool catalogChanged =
        false;  // creates or drops routines or tables: cached translations go stale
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
    // The declared type (upper case) of a column of a table as the engine names the table;
    // empty when either is unknown.
    virtual QString columnType(const QString& /*table*/, const QString& /*column*/) { return {}; }
    // Forgets cached entries after routines were created or dropped.
    virtual void invalidate() {}
};

// Translates Oracle text for a dialect. Throws DatabaseError naming the construct it cannot
// handle; never returns text that would do something else.
Program translate(const QString& oracleSql, Dialect dialect, RoutineCatalog* routines);

}  // namespace db::oracle
