/*
 * Translates Oracle SQL and PL/SQL text into a Program for either SQLite or PostgreSQL. The text
 * is tokenized with blank tokens dropped, and parentheses and CASE ... END are folded into a Node
 * tree. translate dispatches on the first word: DDL builders, transaction control and SET ROLE
 * make their own Programs, and queries and DML go through statement(). statement() rewrites stored
 * values, then calls level(), which turns one tree level into Items with items() (recursing into
 * nested groups), runs a fixed chain of passes over them and joins the text. PL/SQL blocks become
 * Step trees: declared names live in a stack of scopes (m_scopes) and are read as named
 * parameters, stored functions are inlined as expressions and stored procedures as steps.
 * statement() resets the per-statement members (NEXTVAL, comparison marks, row numbering) before
 * each level() run.
 */
#include "platform/db/oracle/translator.h"

#include <QHash>
#include <QSet>
#include <functional>

#include "platform/db/sqlite/catalog_tables.h"
#include "platform/db/sqlite/decimal.h"
#include "platform/db/tokenizer.h"
#include "platform/errors.h"

namespace db::oracle {

namespace {

// Checked by buildTree, level and stepsUntil, so nesting that is too deep fails with an
// Oracle-style error before the recursion grows the stack any further.
constexpr int kMaxDepth = 150;       // nesting of parentheses, CASE and routine bodies
// Counted by bindArgs on the Translator's m_expansions. A routine that calls itself therefore
// stops with ORA-00036 after 200 inlinings instead of recursing without end.
constexpr int kMaxExpansions = 200;  // routine bodies expanded in one translation

// Every translation error is a DatabaseError carrying an Oracle-style code and text. createRoutine
// relies on this when it tells a PLS-00201 message apart from other failures.
[[noreturn]] void fail(const QString& msg) {
    throw DatabaseError(msg);
}
// Prefixes the construct's name so the message reads, for example, "unsupported Oracle construct:
// CONNECT BY".
[[noreturn]] void unsupported(const QString& what) {
    fail(QStringLiteral("unsupported Oracle construct: %1").arg(what));
}

// ---- syntax tree: parentheses and CASE ... END become one node ---------------------------------

struct Node {
    // Tok is one token. Group is a parenthesized list whose kids exclude the parentheses
    // themselves. Case holds what stands between CASE and its END, both words excluded.
    enum Kind { Tok, Group, Case };
    Kind kind = Tok;
    // Group and Case nodes keep this blank token. The kind == Tok tests in the helpers below make
    // word and symbol checks false on them.
    Token tok{Token::Space, QString(), 0};
    QList<Node> kids;

    // These helpers let callers test any node without checking its kind first. A Group or Case
    // node never matches a word or a symbol.
    bool isWord(QLatin1StringView w) const { return kind == Tok && tok.isWord(w); }
    bool isSymbol(QLatin1StringView s) const { return kind == Tok && tok.isSymbol(s); }
    // Keywords count as names here too. Callers that want only identifiers also check keywords()
    // themselves.
    bool isName() const {
        return kind == Tok && (tok.kind == Token::Word || tok.kind == Token::QuotedName);
    }
    // An empty text for Group and Case nodes means a comparison with any keyword fails for them.
    QString upper() const { return kind == Tok ? tok.text.toUpper() : QString(); }
};
using Nodes = QList<Node>;

// The kept tokens still carry their positions in the original text. createRoutine uses those
// positions to cut a routine body out of the SQL exactly as written.
Tokens significant(const QString& sql) {
    Tokens out;
    for (const Token& t : tokenize(sql))
        if (!t.isBlank()) out.append(t);
    return out;
}

// closer: 0 top level, 1 ')', 2 END of CASE.
Nodes buildTree(const Tokens& t, int& i, int closer, int depth) {
    // i is a cursor shared with the recursive calls. When a level returns, i stands just past its
    // closing token. Example: "a (b, c) d" becomes Tok a, Group[b , c], Tok d. END closes only a
    // CASE level, so at top level or inside parentheses it stays a plain token, which PL/SQL
    // blocks rely on. A ")" that closes nothing fails with ORA-00933.
    if (depth > kMaxDepth) fail(QStringLiteral("ORA-00131: statement nested too deeply"));
    Nodes out;
    while (i < t.size()) {
        const Token& tk = t[i];
        if (tk.isSymbol(QLatin1StringView("("))) {
            ++i;
            Node n;
            n.kind = Node::Group;
            n.kids = buildTree(t, i, 1, depth + 1);
            out.append(n);
            continue;
        }
        if (tk.isSymbol(QLatin1StringView(")"))) {
            if (closer == 1) {
                ++i;
                return out;
            }
            fail(QStringLiteral("ORA-00933: SQL command not properly ended"));
        }
        if (tk.isWord(QLatin1StringView("CASE"))) {
            ++i;
            Node n;
            n.kind = Node::Case;
            n.kids = buildTree(t, i, 2, depth + 1);
            out.append(n);
            continue;
        }
        if (closer == 2 && tk.isWord(QLatin1StringView("END"))) {
            ++i;
            return out;
        }
        Node n;
        n.tok = tk;
        out.append(n);
        ++i;
    }
    // Tokens ran out while a ")" or an END was still owed, so the opening parenthesis or CASE is
    // unmatched.
    if (closer == 1) fail(QStringLiteral("ORA-00907: missing right parenthesis"));
    if (closer == 2) fail(QStringLiteral("ORA-00905: missing keyword (CASE without END)"));
    return out;
}

// The depth argument lets a routine body that is parsed during an expansion count toward
// kMaxDepth.
Nodes tree(const Tokens& t, int depth = 0) {
    int i = 0;
    return buildTree(t, i, 0, depth);
}

// Commas inside nested groups are not separators, since they sit in the kids. The result always
// has at least one part: empty input gives one empty part, and "a,,b" gives an empty middle part.
QList<Nodes> splitOn(const Nodes& nodes, QLatin1StringView sym) {
    QList<Nodes> parts(1);
    for (const Node& n : nodes) {
        if (n.isSymbol(sym))
            parts.append(Nodes{});
        else
            parts.last().append(n);
    }
    return parts;
}

// Replaces :PARAM nodes of a routine body by the argument expressions, in parentheses. In a
// function's RETURN expression (bareNames) a parameter may also be written by its name, as
// PL/SQL writes it; inside a subquery a bare name stays a column, as Oracle resolves it there.
Nodes substitute(const Nodes& body, const QHash<QString, Nodes>& args, bool bareNames = false) {
    // Each replacement is wrapped in a Group, which keeps the argument's own precedence. Example:
    // with body :X * 2 and argument a + b, the result is (a + b) * 2, not a + b * 2. A bare word
    // counts as a parameter only when no "." stands before or after it and no argument list
    // follows it. So T.X, X.Y and X(...) stay as written.
    Nodes out;
    for (qsizetype i = 0; i < body.size(); ++i) {
        const Node& n = body[i];
        QString name;
        if (n.kind == Node::Tok && n.tok.kind == Token::Param) name = n.tok.paramName().toUpper();
        if (bareNames && n.kind == Node::Tok && n.tok.kind == Token::Word &&
            !(i > 0 && body[i - 1].isSymbol(QLatin1StringView("."))) &&
            !(i + 1 < body.size() &&
              (body[i + 1].isSymbol(QLatin1StringView(".")) || body[i + 1].kind == Node::Group)))
            name = n.tok.text.toUpper();
        if (!name.isEmpty()) {
            const auto it = args.constFind(name);
            if (it != args.constEnd()) {
                Node g;
                g.kind = Node::Group;
                g.kids = *it;
                out.append(g);
                continue;
            }
        }
        Node c = n;
        // Inside a subquery, bare-name matching is switched off for all deeper levels. Only :NAME
        // parameters are replaced there.
        const bool query = n.kind == Node::Group && !n.kids.isEmpty() &&
                           (n.kids[0].isWord(QLatin1StringView("SELECT")) ||
                            n.kids[0].isWord(QLatin1StringView("WITH")));
        if (n.kind != Node::Tok) c.kids = substitute(n.kids, args, bareNames && !query);
        out.append(c);
    }
    return out;
}

// ---- items: one level of a statement after names, calls and literals are rewritten
// ---------------

struct Item {
    // Atom is a value already in target-engine text. Op is + - * / or ||. Kw is a keyword. Comma
    // is a list separator. Other is every other symbol, comparison operators included. The later
    // passes dispatch on these kinds.
    enum Kind { Atom, Op, Kw, Comma, Other };
    Kind kind = Other;
    QString text;
    QString key;  // keyword or operator (upper case), or the called function's Oracle name
    // Set on a ROWNUM standing in WHERE. applyRownum must consume it, turning it into a LIMIT.
    bool rownum = false;
    bool rowNumber = false;  // ROWNUM in a select list, numbered by a window function
    // 1-based position in Ctx::params. markComparisons reads it and resets it to 0 once the
    // parameter is marked.
    int param = 0;           // a bare :name: its placeholder number
    // markComparisons clears this once it has wrapped the literal in CAST, so the same literal is
    // not wrapped twice.
    bool number = false;     // a numeric literal
    bool string = false;     // a text literal
    char type = 0;           // what the value is when known here: 'N'umber, 'S'tring, 'D'ate
};

// SQLite holds a number as a 64-bit integer or a double: a literal with more significant digits
// than a double keeps would lose them without a word.
void checkExactLiteral(const QString& text) {
    // An integer that fits in 64 bits is accepted as it is. Otherwise only the significant
    // mantissa digits are counted. Examples: "1234567890.1234567" has 17 and fails; "0.000125" has
    // 3 (leading and trailing zeros dropped) and passes; "1e20" has 1 and passes. An integer too
    // large for 64 bits, such as one with 20 nines, fails.
    bool whole = false;
    text.toLongLong(&whole);
    if (whole) return;
    QString mantissa = text.section(u'e', 0, 0, QString::SectionCaseInsensitiveSeps);
    mantissa.remove(u'.');
    qsizetype b = 0, e = mantissa.size();
    while (b < e && mantissa[b] == u'0') ++b;
    while (e > b && mantissa[e - 1] == u'0') --e;
    if (e - b > 15)
        fail(QStringLiteral(
                 "ORA-01426: numeric overflow: %1 has more than 15 significant digits, which this "
                 "database does not keep exactly")
                 .arg(text));
}

// The type of what an Oracle function returns, when it is always the same.
char resultType(const QString& up) {
    // A name not listed here returns 0 (unknown). checkSetTypes then treats that column as
    // compatible with any other.
    static const QHash<QString, char> k = {
        {"TO_CHAR", 'S'}, {"UPPER", 'S'},    {"LOWER", 'S'},     {"SUBSTR", 'S'},
        {"RPAD", 'S'},    {"LPAD", 'S'},     {"TRIM", 'S'},      {"LTRIM", 'S'},
        {"RTRIM", 'S'},   {"REPLACE", 'S'},  {"CONCAT", 'S'},    {"TO_NUMBER", 'N'},
        {"LENGTH", 'N'},  {"INSTR", 'N'},    {"COUNT", 'N'},     {"MOD", 'N'},
        {"TO_DATE", 'D'}, {"LAST_DAY", 'D'}, {"ADD_MONTHS", 'D'}};
    return k.value(up, 0);
}

// All other Item fields keep their defaults: no flags and no known type.
Item atom(const QString& text, const QString& key = QString()) {
    return Item{Item::Atom, text, key, false};
}
Item kw(const QString& key) {
    return Item{Item::Kw, key, key, false};
}

// Words in this set become Kw items in items(). Several callers also use it to reject a word as a
// table or column alias.
const QSet<QString>& keywords() {
    static const QSet<QString> k = {
        "SELECT",  "FROM",    "WHERE",     "AND",     "OR",         "NOT",        "IN",
        "IS",      "LIKE",    "BETWEEN",   "ESCAPE",  "EXISTS",     "GROUP",      "BY",
        "HAVING",  "ORDER",   "ASC",       "DESC",    "NULLS",      "FIRST",      "LAST",
        "UNION",   "ALL",     "INTERSECT", "EXCEPT",  "MINUS",      "DISTINCT",   "AS",
        "ON",      "JOIN",    "LEFT",      "RIGHT",   "INNER",      "OUTER",      "CROSS",
        "FULL",    "NATURAL", "USING",     "INSERT",  "INTO",       "VALUES",     "UPDATE",
        "SET",     "DELETE",  "CREATE",    "TABLE",   "INDEX",      "VIEW",       "UNIQUE",
        "DROP",    "PRIMARY", "KEY",       "FOREIGN", "REFERENCES", "CONSTRAINT", "CHECK",
        "DEFAULT", "WITH",    "WHEN",      "THEN",    "ELSE",       "OVER",       "PARTITION",
        "ANY",     "SOME",    "ROWS",      "RANGE",   "CASCADE",    "OR"};
    return k;
}

// These words mark the current clause in items(). fromTables stops at them, and markComparisons
// switches in and out of SET-assignment mode on them.
const QSet<QString>& clauseKeywords() {
    static const QSet<QString> k = {"SELECT",    "FROM",   "WHERE",  "GROUP", "HAVING",
                                    "ORDER",     "SET",    "VALUES", "INTO",  "UNION",
                                    "INTERSECT", "EXCEPT", "ON",     "USING"};
    return k;
}

// Oracle functions whose SQLite counterpart has another name or other semantics.
const QHash<QString, QString>& sqliteFunctions() {
    // Used only for SQLite (items(), where each call's name is looked up). A function not listed
    // keeps the name it was written with. The ora_* names must be functions that the SQLite
    // connection provides.
    static const QHash<QString, QString> m = {{"NVL", "COALESCE"},
                                              {"ROUND", "ora_round"},
                                              {"MOD", "ora_mod"},
                                              {"TRIM", "ora_trim"},
                                              {"LTRIM", "ora_ltrim"},
                                              {"RTRIM", "ora_rtrim"},
                                              {"RPAD", "ora_rpad"},
                                              {"LPAD", "ora_lpad"},
                                              {"TO_CHAR", "ora_to_char"},
                                              {"TO_DATE", "ora_to_date"},
                                              {"TO_NUMBER", "ora_to_number"},
                                              {"TRUNC", "ora_trunc"},
                                              {"DECODE", "ora_decode"},
                                              {"UPPER", "ora_upper"},
                                              {"LOWER", "ora_lower"},
                                              {"SUBSTR", "ora_substr"},
                                              {"INSTR", "ora_instr"},
                                              {"LENGTH", "ora_length"},
                                              {"REPLACE", "ora_replace"},
                                              {"NVL2", "ora_nvl2"},
                                              {"CONCAT", "ora_concat"},
                                              {"GREATEST", "ora_greatest"},
                                              {"LEAST", "ora_least"},
                                              {"CHR", "char"},
                                              {"ASCII", "unicode"},
                                              {"ADD_MONTHS", "ora_add_months"},
                                              {"SUM", "ora_sum"},
                                              {"AVG", "ora_avg"},
                                              {"LAST_DAY", "ora_last_day"}};
    return m;
}

// Doubles any embedded quote: a"b becomes "a""b". SQLite keeps every schema in one file, so
// callers quote a dotted plant name such as S.T as one identifier, "S.T".
QString quoteIdent(const QString& name) {
    QString q = name;
    q.replace(u'"', QStringLiteral("\"\""));
    return u'"' + q + u'"';
}

QString unquoted(const Token& t) {
    // An unquoted word becomes upper case, as Oracle folds it. A quoted name keeps its case and
    // has doubled quotes undone. So nome and NOME are the same name, and "nome" is a different
    // one.
    if (t.kind != Token::QuotedName) return t.text.toUpper();
    QString s = t.text.mid(1, t.text.size() - 2);
    return s.replace(QStringLiteral("\"\""), QStringLiteral("\""));
}

// Oracle folds unquoted names to upper case, PostgreSQL to lower case: a quoted name written in
// one case is the other engine's folded name, so on PostgreSQL its case is swapped ("NOME" is
// nome there). Mixed-case names stay as they are.
QString pgQuotedName(const QString& quoted) {
    // Examples: "A1" becomes "a1", "nome" becomes "NOME", "Nome" stays as it is, and "_1" (no
    // letters, so upper equals lower) stays as well. The inner text is not unescaped, so doubled
    // quotes pass through unchanged.
    QString inner = quoted.mid(1, quoted.size() - 2);
    const QString up = inner.toUpper();
    const QString low = inner.toLower();
    if (inner == up && inner != low)
        inner = low;
    else if (inner == low && inner != up)
        inner = up;
    return u'"' + inner + u'"';
}

// PostgreSQL's spelling of an Oracle-dialect routine name: KORVA.PKG_KORVA.GET_EMPRESA ->
// korva.pkg_korva__get_empresa (a package is not a namespace there).
QString pgRoutineName(const QStringList& upperNames) {
    // A two-part name S.F becomes s.f, and a one-part name is just lowered. Only a three-part name
    // gets the "__" join.
    if (upperNames.size() == 3)
        return (upperNames[0] + u'.' + upperNames[1] + QStringLiteral("__") + upperNames[2])
            .toLower();
    return upperNames.join(u'.').toLower();
}

// The clock of the plant database: local time in whole seconds, moved by the database's
// clock offset setting (seconds) when it has one.
const QString kPgSysdate = QStringLiteral(
    "(LOCALTIMESTAMP(0) + make_interval(secs => COALESCE(NULLIF(current_setting("
    "'pesagem.clock_offset', true), ''), '0')::int))");

// A TO_CHAR format literal that formats a date (PostgreSQL's own to_char reads those alike).
bool isDateFormat(const Nodes& arg) {
    // A literal with a 9 or a 0 is taken as a number model, even when it also has date codes.
    // Examples: 'DD/MM/YYYY' is a date format, 'FM990D00' is not. The test finds the codes as
    // substrings in any case, and a bare parameter or an expression is never a date format here.
    if (arg.size() != 1 || arg[0].kind != Node::Tok || arg[0].tok.kind != Token::String)
        return false;
    const QString f = arg[0].tok.text.toLower();
    if (f.contains(u'9') || f.contains(u'0')) return false;
    for (const char* code : {"dd", "mm", "yy", "hh", "mi", "ss"})
        if (f.contains(QLatin1StringView(code))) return true;
    return false;
}

// A date model of only YYYY, MM, DD, HH24, MI, SS and separators: PostgreSQL's to_char and
// to_timestamp read it as Oracle does.
bool plainDateModel(const QString& literal) {
    // The literal still has its quotes, so they are cut off first. The longest codes are tried
    // first at each position. Examples: 'DD/MM/YYYY HH24:MI:SS' passes. 'DD-MON-YY' fails at MON,
    // 'HH' alone fails because it is not HH24, and quoted text inside the model fails.
    const QString f = literal.mid(1, literal.size() - 2).toUpper();
    for (qsizetype i = 0; i < f.size();) {
        bool known = false;
        for (const char* e : {"YYYY", "HH24", "MM", "DD", "MI", "SS"}) {
            const QLatin1StringView ev(e);
            if (QStringView(f).mid(i).startsWith(ev)) {
                i += ev.size();
                known = true;
                break;
            }
        }
        if (known) continue;
        if (f[i].isLetterOrNumber() || f[i] == u'"') return false;
        ++i;
    }
    return true;
}

// Declared here because items() calls it while the definition follows the grouping checks further
// down.
bool scalarAt(const QList<Item>& before, const Node* next, int depth);

// The tables named in this level's FROM clause: (the table as the catalog names it, alias).
QList<std::pair<QString, QString>> fromTables(const Nodes& nodes) {
    // Only this level is scanned, from its first FROM. A subquery in FROM is a Group, not a name,
    // so it yields no pair. Scanning ends at the first clause keyword, and ON is one, so only the
    // tables before a join's first ON are listed. LEFT, INNER and similar keywords are skipped
    // while a table name is still expected.
    QList<std::pair<QString, QString>> out;
    qsizetype i = 0;
    while (i < nodes.size() && !nodes[i].isWord(QLatin1StringView("FROM"))) ++i;
    bool expect = true;
    for (++i; i < nodes.size(); ++i) {
        const Node& n = nodes[i];
        if (n.kind == Node::Tok && n.tok.kind == Token::Word &&
            (clauseKeywords().contains(n.upper()) || n.upper() == u"CONNECT" ||
             n.upper() == u"START"))
            break;
        if (n.isSymbol(QLatin1StringView(",")) || n.isWord(QLatin1StringView("JOIN"))) {
            expect = true;
            continue;
        }
        if (!expect || !n.isName() || keywords().contains(n.upper())) continue;
        // Only the first name after FROM, a comma or JOIN is a table. What follows it is the alias
        // or the join condition.
        expect = false;
        QStringList names{unquoted(n.tok)};
        while (i + 2 < nodes.size() && nodes[i + 1].isSymbol(QLatin1StringView(".")) &&
               nodes[i + 2].isName()) {
            names.append(unquoted(nodes[i + 2].tok));
            i += 2;
        }
        // Without an alias the table is known by its last name part, the same default that items()
        // gives a table reference.
        QString alias = names.last();
        qsizetype a = i + 1;
        if (a < nodes.size() && nodes[a].isWord(QLatin1StringView("AS"))) ++a;
        if (a < nodes.size() && nodes[a].isName() && !keywords().contains(nodes[a].upper()))
            alias = unquoted(nodes[a].tok);
        // A plant schema keeps the qualified name, which is how the catalog names such a table.
        // Any other qualifier is dropped.
        out.append({isPlantSchema(names[0]) ? names.join(u'.') : names.last(), alias});
    }
    return out;
}

// One translator, two rule sets: SQLite (registered functions, one file for all schemas) and
// PostgreSQL (real schemas, built-in functions, a few SQL functions of the plant database).
class Translator {
  public:
    // routines may be null. Then routine() and columnKind find nothing: no stored routine is
    // inlined and no column type is known.
    Translator(RoutineCatalog* routines, Dialect dialect)
        : m_routines(routines), m_pg(dialect == Dialect::Postgres) {}

    // Called once per Translator. The free translate() at the end of the file builds a new
    // Translator for every call, so all counters start at zero.
    Program translate(const QString& sql);

  private:
    // The placeholder number of a parameter is its index here plus one, and a name seen again
    // reuses its slot. Each statement() call starts a fresh Ctx, so numbering restarts per
    // statement.
    struct Ctx {
        QStringList params;
    };

    Statement statement(const Nodes& nodes);
    QString level(const Nodes& nodes, Ctx& ctx, int depth);
    QList<Item> items(const Nodes& nodes, Ctx& ctx, int depth);
    QString placeholder(Ctx& ctx, const QString& name);
    QString expandFunction(const Routine& r, const Node* args, Ctx& ctx, int depth);
    QHash<QString, Nodes> bindArgs(const Routine& r, const Node* args);
    std::optional<Routine> routine(const QString& name);

  public:
    // A name a PL/SQL block declares.
    struct Var {
        // Value is a scalar read as a parameter. Record is a FOR loop's row, whose fields are
        // parameters named KEY.COLUMN. Exception is a declared exception name. Cursor holds a
        // declared query.
        enum Kind { Value, Record, Exception, Cursor };
        Kind kind = Value;
        // For a declared variable this is NAME$n, with n taken from m_variables. A nested
        // declaration of the same name therefore gets its own parameter. A stored procedure's
        // parameter, as seen when createRoutine checks the body, has no '$', and the assignment
        // check in stepsUntil refuses it as a target.
        QString key;      // the parameter (Value) or the fields' prefix (Record)
        QString convert;  // TO_NUMBER, TO_CHAR, TO_DATE: an assigned value becomes its type
        // Applied by valueStatement as ROUND(value, scale). It is -1 when the type does not round.
        int scale = -1;   // NUMBER(p,s), INTEGER: rounded to s places
        int digits = 0;   // NUMBER(p,s): at most p - s digits before the point
        int length = 0;   // VARCHAR2(n)
        char type = 0;    // 'N'umber, 'S'tring, 'D'ate, or 0 when unknown
        Nodes query;      // Cursor
        // When set, each read of the name is replaced by this node list in parentheses, and
        // assignment to the name is refused.
        Nodes alias;      // a procedure's parameter given a literal or a bound value: that value
    };

  private:
    // Searches from the innermost scope outward, so an inner declaration hides an outer one of the
    // same name.
    const Var* variable(const QString& upper) const;
    // Names in columns are left as written: they are table columns in that statement, not
    // variables.
    Nodes withVariables(const Nodes& nodes, const QSet<QString>& columns = {}) const;
    QSet<QString> columnsNamedLikeVariables(const Nodes& statement);
    // The form used for SQL statements inside a block. Variables that share a name with a column
    // of a table the statement touches are left to the column.
    Nodes sqlWithVariables(const Nodes& statement) {
        return withVariables(statement, columnsNamedLikeVariables(statement));
    }
    Node variableNode(const QString& key, char type) const;
    Statement valueStatement(const Nodes& expr, const Var* to);
    Statement conditionStatement(const Nodes& cond);
    QList<Step> declarations(const Nodes& n, int& i, int depth);
    QList<Step> declaredBlock(const Nodes& n, int& i, int depth);
    Step blockStep(const Nodes& n, int& i, int depth);
    Step ifStep(const Nodes& n, int& i, int depth);
    Step forStep(const Nodes& n, int& i, int depth);
    Step procedureSteps(const Routine& r, const Node* args, int depth);
    QList<Step> stepsUntil(const Nodes& n, int& i, const QStringList& stops, int depth);
    // One hash for each open DECLARE section or FOR loop, innermost last. procedureSteps swaps the
    // whole stack for the procedure's own scope while it parses the body, then puts the caller's
    // back.
    QList<QHash<QString, Var>> m_scopes;
    // Only ever increases during one translation, so every NAME$n key is unique across all blocks
    // and inlined procedures.
    int m_variables = 0;

    Program createStatement(const Tokens& t, const QString& sql);
    Program createTable(const Tokens& t);
    Program createSequence(const Tokens& t, int i);
    Program createRoutine(const Tokens& t, int i, bool orReplace, const QString& sql);
    Program dropStatement(const Tokens& t);
    Program setRole(const Tokens& t);

    QString singleRow(const Nodes& query, Ctx& ctx, int depth);
    char columnKind(const Nodes& ref, const Nodes& level);
    Statement applicationError(const Node* args);
    QString pgCall(const QString& up, const QString& name, const Node& call, Ctx& ctx, int depth);
    QString pgType(const Node& type, const Node* size);

    // A name token as this engine spells it.
    QString nameText(const Token& t) const {
        // On PostgreSQL a quoted name has its case swapped as pgQuotedName does. Unquoted words
        // and all SQLite names pass through unchanged.
        return m_pg && t.kind == Token::QuotedName ? pgQuotedName(t.text) : t.text;
    }

    RoutineCatalog* m_routines;
    bool m_pg = false;
    // Shared by every bindArgs call in this translation and never reset, so the kMaxExpansions
    // limit is per translation, not per statement.
    int m_expansions = 0;
    // Numbers the aliases items() gives to unnamed FROM subqueries on PostgreSQL, which keeps them
    // distinct within the translation.
    int m_subqueries = 0;
    // Written by level() at depth 0 on SQLite only. statement() copies it into
    // Statement::rowNumberColumn.
    int m_rowNumberColumn = -1;
    bool m_marked = false;         // the statement has compared parameters
    bool m_nextvalAllowed = true;  // NEXTVAL may stand here (not in a subquery or a condition)
    bool m_nextvalUsed = false;
    QSet<QString> m_drawn;    // sequences whose NEXTVAL the statement already draws
    QString m_rowNumberName;  // set when the runner adds the numbered column itself
};

// A declared column type as 'N'umber, 'D'ate or 'S'tring (SQLite's and PostgreSQL's names).
char typeKind(const QString& type) {
    // Matches upper-case substrings of the declared type. Text and date words are tested before
    // the number words, and the order matters: VARCHAR2 must be 'S' before anything else is
    // checked. Examples: NUMBER(10,2) gives 'N', TIMESTAMP(0) gives 'D', and BLOB gives 0.
    if (type.contains(u"CHAR") || type.contains(u"TEXT")) return 'S';
    if (type.contains(u"DATE") || type.contains(u"TIMESTAMP")) return 'D';
    for (const char* n : {"INT", "NUM", "REAL", "DOUBLE", "FLOAT", "DEC"})
        if (type.contains(QLatin1StringView(n))) return 'N';
    return 0;
}

// What a column named in this level holds, from its table's declared type: 'N'umber, 'D'ate,
// 'S'tring, or 0 when it is not a column of a table named there.
char Translator::columnKind(const Nodes& ref, const Nodes& level) {
    // Only COL or ALIAS.COL (one or three nodes) is looked up. Two nodes would be a name followed
    // by a dot. Each FROM table whose alias matches is consulted, and a column found with two
    // different kinds gives 0. Example: NVL(QTD, 0), where QTD is NUMBER in the only FROM table,
    // gives 'N'.
    if (!m_routines || ref.isEmpty() || ref.size() > 3 || ref.size() == 2) return 0;
    for (const Node& n : ref)
        if (!(n.isName() || n.isSymbol(QLatin1StringView(".")))) return 0;
    const QString column = unquoted(ref.last().tok);
    const QString alias = ref.size() == 3 ? unquoted(ref[0].tok) : QString();
    char kind = 0;
    for (const auto& [table, name] : fromTables(level)) {
        // The alias is compared both as written and upper-cased, so an unquoted alias and a quoted
        // upper-case one both match.
        if (!alias.isEmpty() && alias != name.toUpper() && alias != name) continue;
        const QString type = m_routines->columnType(table, column);
        if (type.isEmpty()) continue;
        const char k = typeKind(type);
        if (kind && k != kind) return 0;  // the same name in two tables
        kind = k;
    }
    return kind;
}

std::optional<Routine> Translator::routine(const QString& name) {
    // Without a catalog nothing counts as a routine. Dotted names then fall through to the table
    // and column branches of items().
    if (!m_routines) return std::nullopt;
    return m_routines->find(name);
}

QString Translator::placeholder(Ctx& ctx, const QString& name) {
    // A name used twice gets one number. :A + :A becomes ?1 + ?1 on SQLite and $1 + $1 on
    // PostgreSQL, and the runner binds the value once.
    const QString up = name.toUpper();
    qsizetype k = ctx.params.indexOf(up);
    if (k < 0) {
        ctx.params.append(up);
        k = ctx.params.size() - 1;
    }
    return (m_pg ? u'$' : u'?') + QString::number(k + 1);
}

QHash<QString, Nodes> Translator::bindArgs(const Routine& r, const Node* args) {
    QList<Nodes> list;
    // Missing parentheses and an empty "()" both count as zero arguments. The count must then
    // match the routine's parameters exactly; no defaults are applied.
    if (args && !args->kids.isEmpty()) list = splitOn(args->kids, QLatin1StringView(","));
    if (list.size() != r.params.size())
        fail(QStringLiteral("PLS-00306: wrong number or types of arguments in call to '%1'")
                 .arg(r.name));
    // Named notation (p => v) is refused because arguments are bound only by position.
    for (const Nodes& a : list)
        if (!a.isEmpty() && a.size() >= 2 && a[1].isSymbol(QLatin1StringView("=>")))
            unsupported(QStringLiteral("named argument"));
    if (++m_expansions > kMaxExpansions)
        fail(QStringLiteral("ORA-00036: maximum number of recursive SQL levels exceeded"));
    QHash<QString, Nodes> map;
    // Keys are the parameter names in upper case, the form substitute and procedureSteps look them
    // up in.
    for (int k = 0; k < list.size(); ++k) map.insert(r.params[k].toUpper(), list[k]);
    return map;
}

QString Translator::expandFunction(const Routine& r, const Node* args, Ctx& ctx, int depth) {
    // A procedure cannot stand inside an expression. Only a stored function, whose stored body is
    // a single RETURN expression, can be inlined.
    if (r.kind != Routine::Function)
        fail(QStringLiteral("PLS-00222: no function with name '%1' exists in this scope")
                 .arg(r.name));
    const auto map = bindArgs(r, args);
    // bareNames is true, so the function's parameters may be written either as :P or as P in its
    // RETURN expression. The body is parsed one level deeper, so long chains of nested calls still
    // meet kMaxDepth.
    const Nodes body = substitute(tree(significant(r.body), depth + 1), map, true);
    // The outer parentheses make the inlined expression one operand wherever the call stood.
    // Example: F(:X) with body P * 2 becomes ((:X) * 2) before the arithmetic is rewritten.
    return u'(' + level(body, ctx, depth + 1) + u')';
}

QList<Item> Translator::items(const Nodes& nodes, Ctx& ctx, int depth) {
    // One pass, left to right, over a single level. clause remembers the latest clause keyword and
    // verb the level's first keyword. Nested groups are translated through level() or singleRow(),
    // so their items never mix with this level's.
    QList<Item> out;
    QString clause, verb;
    const int n = static_cast<int>(nodes.size());
    // True when the item last emitted is the keyword k. It is how a name's position in the
    // statement is judged.
    auto prevKw = [&](QLatin1StringView k) {
        return !out.isEmpty() && out.last().kind == Item::Kw && out.last().key == k;
    };
    // True when nodes[j] can be an alias: a non-keyword word or a quoted name.
    auto aliasAt = [&](int j) {
        return j < n && nodes[j].kind == Node::Tok &&
               ((nodes[j].tok.kind == Token::Word && !keywords().contains(nodes[j].upper())) ||
                nodes[j].tok.kind == Token::QuotedName);
    };
    // A table reference gets an alias named after the table, so T.COL keeps working, and
    // UPDATE/DELETE aliases get the AS that SQLite requires there.
    auto tableAlias = [&](int next, const QString& alias) -> QString {
        // Examples: FROM S.T WHERE ... gets "T" appended. UPDATE S.T X SET ... gets AS before X.
        // DELETE FROM S.T WHERE ... gets AS "T". A reference followed by AS already has its alias
        // and gets nothing.
        const bool target = prevKw(QLatin1StringView("UPDATE")) ||
                            (prevKw(QLatin1StringView("FROM")) && verb == u"DELETE");
        const bool fromList =
            prevKw(QLatin1StringView("FROM")) || prevKw(QLatin1StringView("JOIN")) ||
            (!out.isEmpty() && out.last().kind == Item::Comma && clause == u"FROM");
        if (next < n && nodes[next].isWord(QLatin1StringView("AS"))) return QString();
        if (target) return aliasAt(next) ? QStringLiteral(" AS") : " AS " + quoteIdent(alias);
        if (fromList && !aliasAt(next)) return u' ' + quoteIdent(alias);
        return QString();
    };

    // A handler that takes a call's argument list advances i past it, so the loop never sees that
    // group a second time.
    for (int i = 0; i < n; ++i) {
        const Node& nd = nodes[i];
        if (nd.kind == Node::Group) {
            // A group holding only "+" is the old outer-join mark, which has no translation.
            if (nd.kids.size() == 1 && nd.kids[0].isSymbol(QLatin1StringView("+")))
                unsupported(QStringLiteral("(+) outer join"));
            // PostgreSQL 15 wants a name for a subquery in FROM; Oracle does not.
            const bool fromItem =
                prevKw(QLatin1StringView("FROM")) || prevKw(QLatin1StringView("JOIN")) ||
                (!out.isEmpty() && out.last().kind == Item::Comma && clause == u"FROM");
            // Only a group that begins with SELECT or WITH counts as a query. Any other group is
            // an expression or a list.
            const bool subquery =
                !nd.kids.isEmpty() && (nd.kids[0].isWord(QLatin1StringView("SELECT")) ||
                                       nd.kids[0].isWord(QLatin1StringView("WITH")));
            // The flag is saved and restored around the nested level. Inside a subquery, or a
            // group outside SELECT, VALUES or SET, NEXTVAL is refused. Example: VALUES (S.NEXTVAL)
            // is allowed, WHERE X = (S.NEXTVAL) is not.
            const bool allowed = m_nextvalAllowed;
            m_nextvalAllowed = allowed && !subquery &&
                               (clause == u"SELECT" || clause == u"VALUES" || clause == u"SET");
            QString text;
            // SQLite only: a query in a single-value position goes through singleRow, so a second
            // row is an error instead of being silently ignored.
            if (!m_pg && subquery && !fromItem &&
                scalarAt(out, i + 1 < n ? &nodes[i + 1] : nullptr, depth))
                text = singleRow(nd.kids, ctx, depth);
            else
                text = u'(' + level(nd.kids, ctx, depth + 1) + u')';
            m_nextvalAllowed = allowed;
            // Each unnamed derived table gets its own numbered alias, since PostgreSQL refuses a
            // subquery in FROM without one.
            if (m_pg && fromItem && subquery && !aliasAt(i + 1) &&
                !(i + 1 < n && nodes[i + 1].isWord(QLatin1StringView("AS"))))
                text += QStringLiteral(" AS pesagem_sub%1").arg(++m_subqueries);
            out.append(atom(text));
            continue;
        }
        if (nd.kind == Node::Case) {
            // The CASE body is one nested level, so WHEN, THEN and ELSE are keywords there and the
            // branches' expressions are rewritten like any other.
            out.append(atom("CASE " + level(nd.kids, ctx, depth + 1) + " END"));
            continue;
        }
        const Token& t = nd.tok;
        switch (t.kind) {
            case Token::Param: {
                Item it = atom(placeholder(ctx, t.paramName()));
                // Taken after placeholder() has added the name, so the index always exists. It is
                // 1-based, and markComparisons treats 0 as "no parameter".
                it.param = static_cast<int>(ctx.params.indexOf(t.paramName().toUpper())) + 1;
                out.append(it);
                continue;
            }
            case Token::String: {
                // Oracle treats the empty literal as NULL. It becomes NULL and is not flagged as a
                // string, so no padding, date marking or type check treats it as text.
                Item it = atom(t.text == u"''" ? QStringLiteral("NULL") : t.text);
                it.string = t.text != u"''";
                it.type = it.string ? 'S' : 0;
                out.append(it);
                continue;
            }
            case Token::Number: {
                // Only SQLite rejects inexact literals; PostgreSQL's numeric type keeps every
                // digit.
                if (!m_pg) checkExactLiteral(t.text);
                Item it = atom(t.text);
                it.number = true;
                it.type = 'N';
                out.append(it);
                continue;
            }
            case Token::Symbol: {
                // Comparison symbols fall into the last branch as Other items, which is the kind
                // markComparisons, markDateTexts and applyRownum look for.
                const QString& s = t.text;
                if (s == u",")
                    out.append(Item{Item::Comma, s, s, false});
                else if (s == u"+" || s == u"-" || s == u"*" || s == u"/" || s == u"||")
                    out.append(Item{Item::Op, s, s, false});
                else if (s == u";")
                    fail(QStringLiteral("ORA-00911: invalid character"));
                else if (s == u":=" || s == u"=>" || s == u"%" || s == u"@" || s == u"**")
                    unsupported(s);
                else
                    out.append(Item{Item::Other, s, s, false});
                // Symbols are one token each, so the loop goes straight on to the next node.
                continue;
            }
            // Words and quoted names fall through to the name handling below.
            default:
                break;
        }

        // Names: a dotted chain, maybe followed by an argument list.
        QList<Token> parts{t};
        // j ends on the last node of the chain NAME(.NAME | .*)*. Branches that use the whole
        // chain set i = j before continuing.
        int j = i;
        while (j + 2 < n && nodes[j + 1].isSymbol(QLatin1StringView(".")) &&
               nodes[j + 2].kind == Node::Tok &&
               (nodes[j + 2].isName() || nodes[j + 2].isSymbol(QLatin1StringView("*")))) {
            parts.append(nodes[j + 2].tok);
            j += 2;
        }
        // A group directly after the chain makes the whole chain a call, or a table with a column
        // list (see tableWithColumns).
        const Node* call =
            (j + 1 < n && nodes[j + 1].kind == Node::Group) ? &nodes[j + 1] : nullptr;
        const QString up = t.text.toUpper();

        if (parts.size() == 1 && t.kind == Token::Word) {
            if (keywords().contains(up)) {
                // MINUS becomes EXCEPT, and the clause is set to EXCEPT, so the branch that
                // follows is parsed like any other set-operation branch.
                if (up == u"MINUS") {
                    out.append(kw(QStringLiteral("EXCEPT")));
                    clause = QStringLiteral("EXCEPT");
                    continue;
                }
                // verb is set only by the level's first item, so DELETE is recognized only as the
                // statement's own verb.
                if (out.isEmpty()) verb = up;
                if (clauseKeywords().contains(up)) clause = up;
                out.append(kw(up));
                // Oracle allows DELETE table without FROM, while both engines require FROM. The
                // FROM is also what tableAlias keys on for the alias.
                if (up == u"DELETE" &&
                    !(i + 1 < n && nodes[i + 1].isWord(QLatin1StringView("FROM"))))
                    out.append(kw(QStringLiteral("FROM")));  // Oracle allows DELETE table
                continue;
            }
            // Features that have no translation here fail by name, instead of being passed through
            // as unknown words.
            if (up == u"CONNECT" || up == u"PRIOR" || up == u"PIVOT" || up == u"UNPIVOT" ||
                up == u"RETURNING" || up == u"INTERVAL" || up == u"MERGE" || up == u"SIBLINGS" ||
                up == u"LEVEL")
                unsupported(up == u"CONNECT" ? QStringLiteral("CONNECT BY") : up);
            if (up == u"START" && i + 1 < n && nodes[i + 1].isWord(QLatin1StringView("WITH")))
                unsupported(QStringLiteral("START WITH"));
            if (up == u"FOR" && i + 1 < n && nodes[i + 1].isWord(QLatin1StringView("UPDATE")))
                unsupported(QStringLiteral("FOR UPDATE"));
            // Emitted as an atom, not a keyword, so NULL is an operand for foldChains and for
            // comparisons.
            if (up == u"NULL") {
                out.append(atom(QStringLiteral("NULL")));
                continue;
            }
            if (!call) {
                // Every Oracle clock word maps to the same clock expression. The 'D' type lets
                // checkSetTypes compare it with other dates.
                if (up == u"SYSDATE" || up == u"SYSTIMESTAMP" || up == u"CURRENT_DATE" ||
                    up == u"CURRENT_TIMESTAMP" || up == u"LOCALTIMESTAMP") {
                    // On PostgreSQL, kPgSysdate turns an unset or empty clock offset setting into
                    // an offset of 0.
                    Item it = atom(m_pg ? kPgSysdate : QStringLiteral("ora_sysdate()"));
                    it.type = 'D';
                    out.append(it);
                    continue;
                }
                if (up == u"USER") {
                    out.append(atom(m_pg ? QStringLiteral("upper(current_user)")
                                         : QStringLiteral("ora_user()")));
                    continue;
                }
                // In the select list ROWNUM becomes a window row number, flagged rowNumber for
                // level() and rowNumberColumn. In WHERE it stays literally ROWNUM, flagged for
                // applyRownum, which must turn it into a LIMIT or fail.
                if (up == u"ROWNUM") {
                    if (clause == u"SELECT") {
                        Item it = atom(QStringLiteral("row_number() OVER ()"));
                        it.rowNumber = true;
                        out.append(it);
                    } else if (clause == u"WHERE") {
                        Item it = atom(QStringLiteral("ROWNUM"));
                        it.rownum = true;
                        out.append(it);
                    } else {
                        unsupported(QStringLiteral("ROWNUM outside the select list and WHERE"));
                    }
                    continue;
                }
                // Without PostgreSQL, ROWID passes through as a plain word.
                if (up == u"ROWID" && m_pg) {
                    // Oracle's row address is the tuple id here; standing alone in the select
                    // list it keeps Oracle's column name.
                    const bool alone =
                        clause == u"SELECT" &&
                        (prevKw(QLatin1StringView("SELECT")) ||
                         (!out.isEmpty() && out.last().kind == Item::Comma)) &&
                        (i + 1 == n || nodes[i + 1].isSymbol(QLatin1StringView(",")) ||
                         nodes[i + 1].isWord(QLatin1StringView("FROM")));
                    out.append(
                        atom(alone ? QStringLiteral("ctid AS ROWID") : QStringLiteral("ctid")));
                    continue;
                }
                // DUAL becomes a one-row derived table. Example: SELECT 1 FROM DUAL becomes SELECT
                // 1 FROM (SELECT 'X' AS DUMMY) "DUAL". tableAlias adds the name only where a table
                // reference stands.
                if (up == u"DUAL") {
                    out.append(
                        atom("(SELECT 'X' AS DUMMY)" + tableAlias(i + 1, QStringLiteral("DUAL"))));
                    continue;
                }
                if (up == u"DATE" && i + 1 < n && nodes[i + 1].kind == Node::Tok &&
                    nodes[i + 1].tok.kind == Token::String) {
                    // The literal includes its quotes.
                    QString lit = nodes[i + 1].tok.text;  // DATE 'YYYY-MM-DD'
                    // A ten-character date text plus its two quotes is 12 characters. ' 00:00:00'
                    // is inserted before the closing quote, so the literal carries midnight as a
                    // time.
                    if (lit.size() == 12) lit.insert(11, QStringLiteral(" 00:00:00"));
                    Item it = atom(m_pg ? "TIMESTAMP " + lit : lit);
                    it.type = 'D';
                    out.append(it);
                    // Skips the string token that has just been consumed.
                    ++i;
                    continue;
                }
                // A plain name keeps the case it was written in; both engines match unquoted names
                // without regard to case.
                out.append(atom(t.text));
                continue;
            }
            // Function call.
            const bool tableWithColumns = prevKw(QLatin1StringView("INTO")) ||
                                          prevKw(QLatin1StringView("TABLE")) ||
                                          prevKw(QLatin1StringView("REFERENCES"));
            // After INTO, TABLE or REFERENCES the group is a column list, such as INSERT INTO T
            // (A, B). The name is then kept as written and no function mapping applies.
            QString name = t.text;
            if (!tableWithColumns) {
                if (m_pg || up == u"GREATEST" || up == u"LEAST") {
                    // Oracle compares as the first argument's type: text when it is a text.
                    const QList<Nodes> args = splitOn(call->kids, QLatin1StringView(","));
                    // Only a first argument that is a single text literal triggers this. Every
                    // argument is then converted with ora_to_char, on both engines, so the
                    // comparison is textual.
                    if ((up == u"GREATEST" || up == u"LEAST") && !args.isEmpty() &&
                        args[0].size() == 1 && args[0][0].kind == Node::Tok &&
                        args[0][0].tok.kind == Token::String) {
                        QStringList a;
                        for (const Nodes& x : args)
                            a.append("ora_to_char(" + level(x, ctx, depth + 1) + u')');
                        Item it = atom((up == u"GREATEST" ? QStringLiteral("ora_greatest(")
                                                          : QStringLiteral("ora_least(")) +
                                           a.join(QStringLiteral(", ")) + u')',
                                       up);
                        it.type = 'S';
                        out.append(it);
                        ++i;
                        continue;
                    }
                }
                if (up == u"NVL" && !m_pg) {
                    // The first argument's type is NVL's: the second is converted to it, so a
                    // text that is no number fails (ORA-01722) where SQLite would answer it.
                    const QList<Nodes> args = splitOn(call->kids, QLatin1StringView(","));
                    char kind = 0;
                    // A numeric first literal, or a column whose declared type is a number or a
                    // date, fixes the kind. Example: NVL(QTD, 'x'), with QTD a NUMBER column,
                    // becomes COALESCE(QTD, ora_to_number('x')).
                    if (args.size() == 2 && args[0].size() == 1 && args[0][0].kind == Node::Tok &&
                        args[0][0].tok.kind == Token::Number)
                        kind = 'N';
                    else if (args.size() == 2)
                        kind = columnKind(args[0], nodes);
                    // A text column or an unknown kind falls through to the plain COALESCE
                    // mapping.
                    if (kind == 'N' || kind == 'D') {
                        Item it = atom("COALESCE(" + level(args[0], ctx, depth + 1) +
                                           (kind == 'N' ? ", ora_to_number(" : ", ora_to_date(") +
                                           level(args[1], ctx, depth + 1) + "))",
                                       up);
                        it.type = kind;
                        out.append(it);
                        ++i;
                        continue;
                    }
                }
                // Only TRIM(x) and TRIM(x, set) are translated. The LEADING/TRAILING/BOTH ... FROM
                // form is refused.
                if (up == u"TRIM")
                    for (const Node& k : call->kids)
                        if (k.isWord(QLatin1StringView("FROM")) ||
                            k.isWord(QLatin1StringView("LEADING")) ||
                            k.isWord(QLatin1StringView("TRAILING")) ||
                            k.isWord(QLatin1StringView("BOTH")))
                            unsupported(QStringLiteral("TRIM(... FROM ...)"));
                if (m_pg) {
                    // pgCall builds the whole call text. ++i then skips the argument group, which
                    // pgCall has already read.
                    Item it = atom(pgCall(up, t.text, *call, ctx, depth), up);
                    it.type = resultType(up);
                    out.append(it);
                    ++i;
                    continue;
                }
                // The Oracle name maps to its SQLite counterpart, or the name stays as written
                // when none is listed.
                name = sqliteFunctions().value(up, t.text);
            }
            // The arguments are translated as one nested level, so commas inside them stay commas.
            Item it = atom(name + u'(' + level(call->kids, ctx, depth + 1) + u')', up);
            if (!tableWithColumns) it.type = resultType(up);
            out.append(it);
            ++i;
            continue;
        }
        if (parts.size() == 1) {  // quoted name
            // A lone quoted name is a column or table, spelled for the target engine.
            out.append(atom(nameText(t)));
            continue;
        }

        QStringList names;
        // Compared without quotes, in upper case for words. A quoted "NEXTVAL" therefore matches
        // as well.
        for (const Token& p : parts) names.append(unquoted(p));
        QString last = names.last();
        if (last == u"NEXTVAL" || last == u"CURRVAL") {
            // Oracle has no S.NEXTVAL(...), so a call form is refused.
            if (call) unsupported(last + u'(');
            names.removeLast();
            // Oracle draws one number per row wherever a sequence's NEXTVAL stands, and only
            // in a top-level select list, VALUES or SET.
            if (last == u"NEXTVAL") {
                // A VALUES (...) list is a nested level whose clause starts empty, which is why an
                // empty clause passes here. The outer context reaches it through m_nextvalAllowed.
                if (!m_nextvalAllowed || !(clause.isEmpty() || clause == u"SELECT" ||
                                           clause == u"VALUES" || clause == u"SET"))
                    fail(QStringLiteral("ORA-02287: sequence number not allowed here"));
                m_nextvalUsed = true;
                // A second NEXTVAL of the same sequence in one statement reads CURRVAL, as Oracle
                // draws once per row. Example: VALUES (S.NEXTVAL, S.NEXTVAL) stores the same
                // number twice.
                if (m_drawn.contains(names.join(u'.'))) last = QStringLiteral("CURRVAL");
                m_drawn.insert(names.join(u'.'));
            }
            if (m_pg) {
                // PostgreSQL gets the sequence name as a lower-case text literal, such as
                // nextval('s.seq'), matching its folded names.
                out.append(atom(
                    (last == u"NEXTVAL" ? QStringLiteral("nextval(") : QStringLiteral("currval(")) +
                    sqlLiteral(names.join(u'.').toLower()) + u')'));
                i = j;
                continue;
            }
            const QString fn =
                last == u"NEXTVAL" ? QStringLiteral("ora_nextval") : QStringLiteral("ora_currval");
            out.append(atom(fn + u'(' + sqlLiteral(names.join(u'.')) + u')'));
            i = j;
            continue;
        }
        const QString full = names.join(u'.');
        // A call, or any plant-schema name of up to three parts, is looked up in the routine
        // catalog. A stored function found there is inlined in place, and i skips both the chain
        // and its argument group.
        if (t.kind == Token::Word && parts.size() <= 3 && (isPlantSchema(names[0]) || call)) {
            if (const auto r = routine(full)) {
                out.append(atom(expandFunction(*r, call, ctx, depth)));
                i = call ? j + 1 : j;
                continue;
            }
        }
        if (m_pg && t.kind == Token::Word && isPlantSchema(names[0]) && parts.size() <= 3) {
            // After these keywords a dotted plant name is a table being written or indexed, not a
            // routine call.
            const bool tableWithColumns =
                prevKw(QLatin1StringView("INTO")) || prevKw(QLatin1StringView("TABLE")) ||
                prevKw(QLatin1StringView("REFERENCES")) || prevKw(QLatin1StringView("ON")) ||
                prevKw(QLatin1StringView("VIEW"));
            // The plant's packages are all named PKG_...: SCHEMA.PKG_X.NAME is a routine even
            // without parentheses, SCHEMA.TABLE.COLUMN is not.
            const bool isRoutine = (parts.size() == 3 && (call || names[1].startsWith(u"PKG"))) ||
                                   (parts.size() == 2 && call && !tableWithColumns);
            // Examples: S.PKG_X.F and S.PKG_X.F(1) become s.pkg_x__f(...). S.F(1) becomes s.f(1)
            // unless it follows INTO, TABLE, REFERENCES, ON or VIEW. S.T.C stays a column.
            if (isRoutine) {
                out.append(atom(pgRoutineName(names) + u'(' +
                                (call ? level(call->kids, ctx, depth + 1) : QString()) + u')'));
                i = call ? j + 1 : j;
                continue;
            }
            // Not a routine, so the name is kept part by part, with quoted parts case-swapped for
            // PostgreSQL.
            QStringList texts;
            for (const Token& p : parts) texts.append(nameText(p));
            out.append(atom(texts.join(u'.')));
            i = j;
            continue;
        }
        if (t.kind == Token::Word && isPlantSchema(names[0])) {
            // Oracle has at most SCHEMA.TABLE.COLUMN, so a longer chain is an invalid identifier.
            if (parts.size() > 3)
                fail(QStringLiteral("ORA-00904: \"%1\": invalid identifier").arg(full));
            const bool tableWithColumns =
                prevKw(QLatin1StringView("INTO")) || prevKw(QLatin1StringView("TABLE")) ||
                prevKw(QLatin1StringView("REFERENCES")) || prevKw(QLatin1StringView("ON")) ||
                prevKw(QLatin1StringView("VIEW"));
            // The routine lookup above found nothing, so a call here names an unknown routine.
            // Only a two-part table with a column list, such as INSERT INTO S.T (A), is let
            // through.
            if (call && (parts.size() == 3 || !tableWithColumns))
                fail(QStringLiteral("PLS-00201: identifier '%1' must be declared").arg(full));
            if (parts.size() == 3) {  // SCHEMA.TABLE.COLUMN
                // SQLite keeps every schema in one file, so SCHEMA.TABLE is one quoted identifier,
                // "S.T", and the column follows it.
                out.append(atom(quoteIdent(names[0] + u'.' + names[1]) + u'.' + parts[2].text));
            } else {
                // The alias is the table's own name, so later S.T.COL and T.COL references still
                // resolve.
                out.append(atom(quoteIdent(full) + tableAlias(j + 1, names[1])));
            }
            i = j;
            continue;
        }
        // alias.column, alias.*
        QStringList texts;
        // On PostgreSQL, alias.ROWID becomes alias.ctid; other parts are spelled by nameText.
        for (const Token& p : parts)
            texts.append(m_pg && p.kind == Token::Word && p.text.toUpper() == u"ROWID"
                             ? QStringLiteral("ctid")
                             : nameText(p));
        out.append(atom(texts.join(u'.')));
        i = j;
    }
    return out;
}

// ---- checks Oracle makes where the other engines would answer anyway ---------------------------

bool isAggregateName(const QString& up) {
    // hasAggregate, GroupingCheck and checkGrouping decide by these names alone, whatever the
    // arguments are.
    static const QSet<QString> k = {"COUNT",  "SUM",      "AVG",        "MIN",
                                    "MAX",    "STDDEV",   "VARIANCE",   "LISTAGG",
                                    "MEDIAN", "GROUPING", "STDDEV_POP", "VAR_POP"};
    return k.contains(up);
}

// An aggregate call anywhere in these nodes, subqueries aside.
bool hasAggregate(const Nodes& nodes) {
    // A name followed by an argument list and then OVER is a window function, not an aggregate.
    // Groups that begin with SELECT are skipped, since a subquery has its own grouping. Groups and
    // CASE bodies are searched recursively.
    for (qsizetype i = 0; i < nodes.size(); ++i) {
        const Node& n = nodes[i];
        if (n.kind == Node::Tok && n.tok.kind == Token::Word && isAggregateName(n.upper()) &&
            i + 1 < nodes.size() && nodes[i + 1].kind == Node::Group &&
            !(i + 2 < nodes.size() && nodes[i + 2].isWord(QLatin1StringView("OVER"))))
            return true;
        if (n.kind == Node::Group && !n.kids.isEmpty() &&
            n.kids[0].isWord(QLatin1StringView("SELECT")))
            continue;
        if (n.kind != Node::Tok && hasAggregate(n.kids)) return true;
    }
    return false;
}

QString nodesKey(const Nodes& nodes) {
    // Builds a comparison key for an expression. Words are upper-cased, strings kept verbatim, and
    // every token is followed by one space. Example: t.a and T . A both give "T . A ", so a select
    // item matches its GROUP BY expression despite case and spacing.
    QString k;
    for (const Node& n : nodes) {
        if (n.kind == Node::Group)
            k += u'(' + nodesKey(n.kids) + u')';
        else if (n.kind == Node::Case)
            k += "CASE " + nodesKey(n.kids) + " END";
        else
            k += (n.tok.kind == Token::String ? n.tok.text : n.tok.text.toUpper()) + u' ';
    }
    return k;
}

bool isSetOperator(const Node& n) {
    // MINUS is listed because these checks read the tree before items() turns MINUS into EXCEPT.
    return n.isWord(QLatin1StringView("UNION")) || n.isWord(QLatin1StringView("INTERSECT")) ||
           n.isWord(QLatin1StringView("MINUS")) || n.isWord(QLatin1StringView("EXCEPT"));
}

// Words that stand for a value without being a column.
bool isValueWord(const QString& up) {
    // These words, and every keyword, are skipped in a select list, since they are not columns the
    // grouping could reject.
    static const QSet<QString> k = {"NULL",
                                    "SYSDATE",
                                    "SYSTIMESTAMP",
                                    "USER",
                                    "ROWNUM",
                                    "CURRENT_DATE",
                                    "DATE",
                                    "LOCALTIMESTAMP",
                                    "CURRENT_TIMESTAMP",
                                    "TRUE",
                                    "FALSE",
                                    "LEVEL",
                                    "INTERVAL",
                                    "DAY",
                                    "SECOND"};
    return k.contains(up) || keywords().contains(up);
}

// The select list of a grouped query names only grouped expressions, aggregates and constants:
// SQLite would take the value of some row of the group.
class GroupingCheck {
  public:
    // m_keys holds the key of each GROUP BY expression. m_lastNames holds the last name of each
    // expression that ends in a name, so GROUP BY T.A also accepts a bare A in the select list.
    GroupingCheck(const Nodes& groupBy, bool grouped) : m_grouped(grouped) {
        for (const Nodes& g : splitOn(groupBy, QLatin1StringView(","))) {
            m_keys.insert(nodesKey(g));
            if (!g.isEmpty() && g.last().isName()) m_lastNames.insert(unquotedName(g.last()));
        }
    }
    void item(const Nodes& nodes) {
        // A whole select item equal to a grouped expression passes without looking inside it.
        if (m_keys.contains(nodesKey(nodes))) return;
        for (qsizetype i = 0; i < nodes.size(); ++i) {
            const Node& n = nodes[i];
            const bool called = i + 1 < nodes.size() && nodes[i + 1].kind == Node::Group;
            // A subquery is left out of the check, and any other group is checked as its own
            // expression.
            if (n.kind == Node::Group) {
                if (!n.kids.isEmpty() && (n.kids[0].isWord(QLatin1StringView("SELECT")) ||
                                          n.kids[0].isWord(QLatin1StringView("WITH"))))
                    continue;
                item(n.kids);
                continue;
            }
            if (n.kind == Node::Case) {
                item(n.kids);
                continue;
            }
            if (!n.isName()) continue;
            // Examples, with GROUP BY T.A: SUM(B) passes, since an aggregate's arguments are not
            // checked. UPPER(B) fails, because the walk reaches B inside UPPER's argument group. A
            // bare B fails with ORA-00979. Without a GROUP BY but with an aggregate in the list,
            // the failure is ORA-00937.
            if (n.tok.kind == Token::Word && called) {
                const Nodes call = nodes.mid(i, 2);
                if (isAggregateName(n.upper())) {
                    i += 1;
                    // For an aggregate used with OVER, i skips both OVER and its window group.
                    if (i + 2 < nodes.size() && nodes[i + 1].isWord(QLatin1StringView("OVER")))
                        i += 2;
                    continue;
                }
                if (m_keys.contains(nodesKey(call))) {
                    i += 1;
                    continue;
                }
                // Only the function's name is skipped. The loop reaches its argument group next
                // and checks it as an expression.
                continue;  // a function: its arguments are checked as the group comes
            }
            if (n.tok.kind == Token::Word && isValueWord(n.upper())) continue;
            // A column, maybe qualified: TABLE.COLUMN.
            qsizetype j = i;
            // The dotted chain is taken as one column reference.
            while (j + 2 < nodes.size() && nodes[j + 1].isSymbol(QLatin1StringView(".")) &&
                   nodes[j + 2].isName())
                j += 2;
            const Nodes ref = nodes.mid(i, j - i + 1);
            const QString lastPart = unquotedName(nodes[j]);
            // j - i == 4 means three names, such as S.PKG.F, which is a routine of a plant schema,
            // not a column.
            if ((j + 1 < nodes.size() && nodes[j + 1].kind == Node::Group) ||
                lastPart == u"NEXTVAL" || lastPart == u"CURRVAL" ||
                (j - i == 4 && isPlantSchema(unquotedName(nodes[i])))) {
                i = j;  // a routine's call or a sequence
                continue;
            }
            if (!m_keys.contains(nodesKey(ref)) && !m_lastNames.contains(unquotedName(nodes[j])))
                fail(m_grouped ? QStringLiteral("ORA-00979: not a GROUP BY expression")
                               : QStringLiteral("ORA-00937: not a single-group group function"));
            i = j;
        }
    }

  private:
    // Like unquoted(), except that doubled quotes inside a quoted name are left as they are.
    static QString unquotedName(const Node& n) {
        return n.tok.kind == Token::QuotedName ? n.tok.text.mid(1, n.tok.text.size() - 2)
                                               : n.tok.text.toUpper();
    }
    // Chooses the error message: ORA-00979 for a grouped query, ORA-00937 for an aggregate without
    // GROUP BY.
    bool m_grouped;
    QSet<QString> m_keys;
    QSet<QString> m_lastNames;
};

// The select list without a trailing alias (expr [AS] name).
Nodes withoutAlias(const Nodes& item) {
    // Examples: A AS X gives A, COUNT(*) N gives COUNT(*), and 'x' N gives 'x'. T.A is unchanged
    // because a dot precedes A. A DESC is unchanged because DESC is a keyword.
    const qsizetype n = item.size();
    if (n >= 2 && item[n - 2].isWord(QLatin1StringView("AS"))) return item.mid(0, n - 2);
    if (n >= 2 && item[n - 1].isName() &&
        !(item[n - 1].tok.kind == Token::Word && keywords().contains(item[n - 1].upper())) &&
        !item[n - 2].isSymbol(QLatin1StringView(".")) &&
        (item[n - 2].kind != Node::Tok || item[n - 2].isName() ||
         item[n - 2].tok.kind == Token::String || item[n - 2].tok.kind == Token::Number ||
         item[n - 2].tok.kind == Token::Param))
        return item.mid(0, n - 1);
    return item;
}

// Each SELECT of this level (the branches of a set operation).
void checkGrouping(const Nodes& nodes) {
    // The loop runs once past the end (i == size) to close the last branch. Each branch starting
    // with SELECT is checked; a branch without FROM is not. Nested queries are checked when
    // level() reaches them, since every level calls this.
    qsizetype start = 0;
    for (qsizetype i = 0; i <= nodes.size(); ++i) {
        if (i < nodes.size() && !isSetOperator(nodes[i])) continue;
        const Nodes branch = nodes.mid(start, i - start);
        start = i + 1;
        if (branch.isEmpty() || !branch[0].isWord(QLatin1StringView("SELECT"))) continue;
        // The GROUP BY expressions run up to HAVING or ORDER, or to the end of the branch.
        qsizetype from = -1, group = -1, groupEnd = branch.size();
        for (qsizetype k = 1; k < branch.size(); ++k) {
            if (from < 0 && branch[k].isWord(QLatin1StringView("FROM"))) from = k;
            if (group < 0 && branch[k].isWord(QLatin1StringView("GROUP")) &&
                k + 1 < branch.size() && branch[k + 1].isWord(QLatin1StringView("BY")))
                group = k + 2;
            else if (group >= 0 && groupEnd == branch.size() &&
                     (branch[k].isWord(QLatin1StringView("HAVING")) ||
                      branch[k].isWord(QLatin1StringView("ORDER"))))
                groupEnd = k;
        }
        if (from < 0) continue;
        Nodes list = branch.mid(1, from - 1);
        // A leading DISTINCT, UNIQUE or ALL is not part of any select item.
        if (!list.isEmpty() && (list[0].isWord(QLatin1StringView("DISTINCT")) ||
                                list[0].isWord(QLatin1StringView("UNIQUE")) ||
                                list[0].isWord(QLatin1StringView("ALL"))))
            list.removeFirst();
        // A list with neither GROUP BY nor an aggregate has no grouping to check.
        if (group < 0 && !hasAggregate(list)) continue;
        GroupingCheck check(group < 0 ? Nodes{} : branch.mid(group, groupEnd - group), group >= 0);
        for (const Nodes& item : splitOn(list, QLatin1StringView(","))) {
            // A bare * cannot name only grouped columns.
            if (item.size() == 1 && item[0].isSymbol(QLatin1StringView("*")))
                fail(QStringLiteral("ORA-00979: not a GROUP BY expression"));
            check.item(withoutAlias(item));
        }
    }
}

// A parenthesized query stands for one value unless it follows IN, EXISTS, ANY/SOME/ALL or a
// set operator, follows a name (a call's or a table's list), or is a side of a set operation.
bool scalarAt(const QList<Item>& before, const Node* next, int depth) {
    // Examples: X = (SELECT ...) is single-valued because the last item is "=". IN (SELECT ...) is
    // not. (SELECT ...) UNION ... is not, because a set operator follows. A query opening a nested
    // level, such as NVL's first argument in NVL((SELECT ...), 0), is single-valued when depth >
    // 0.
    if (next && (isSetOperator(*next) || next->isWord(QLatin1StringView("ORDER")))) return false;
    if (before.isEmpty()) return depth > 0;
    const Item& last = before.last();
    // An atom before the group means the group is a call's argument list or a table's column list.
    if (last.kind == Item::Atom) return false;
    if (last.kind == Item::Kw) {
        static const QSet<QString> k = {"IN",    "EXISTS", "ANY",    "SOME",      "ALL",
                                        "UNION", "EXCEPT", "MINUS",  "INTERSECT", "AS",
                                        "FROM",  "JOIN",   "INTO",   "TABLE",     "VIEW",
                                        "USING", "WITH",   "VALUES", "ON"};
        return !k.contains(last.key);
    }
    return true;
}

// Oracle compares two text literals blank-padded: 'ab' = 'ab  '.
void padLiteralComparisons(QList<Item>& items) {
    // Only literal compared with literal is rewritten, since padding a column's value cannot be
    // done in the text. Example: 'ab  ' = 'ab' becomes 'ab' = 'ab'.
    static const QSet<QString> ops = {"=", "<>", "!=", "^=", "<", ">", "<=", ">="};
    for (qsizetype i = 1; i + 1 < items.size(); ++i) {
        if (items[i].kind != Item::Other || !ops.contains(items[i].key) || !items[i - 1].string ||
            !items[i + 1].string)
            continue;
        for (const qsizetype k : {i - 1, i + 1}) {
            QString& t = items[k].text;
            // e stops at index 1 at the lowest, so the opening quote always stays.
            qsizetype e = t.size() - 1;  // the closing quote
            while (e > 1 && t[e - 1] == u' ') --e;
            t = t.left(e) + u'\'';
            if (t == u"''") t = QStringLiteral("' '");  // blanks only: equal to one blank
        }
    }
}

// A set operation's branches must agree on each column's type where it is known here
// (literals, conversions): PostgreSQL would convert one side, SQLite mix them.
void checkSetTypes(const QList<Item>& items) {
    // Runs after foldChains, so each select item with an expression is already one atom. An item's
    // type is known only when it is exactly one typed atom, and an untyped atom right after it
    // counts as its alias. Example: SELECT 1 FROM DUAL UNION SELECT 'a' FROM DUAL fails with
    // ORA-01790 (N against S). NULL and unknown types match anything.
    QList<QList<char>> branches;
    QList<char> cur;
    bool inList = false;
    bool any = false;
    char itemType = 0;
    int itemAtoms = 0;
    auto endItem = [&]() {
        cur.append(itemAtoms == 1 ? itemType : char(0));
        itemType = 0;
        itemAtoms = 0;
    };
    for (const Item& x : items) {
        if (x.kind == Item::Kw && x.key == u"SELECT") {
            inList = true;
            cur.clear();
            continue;
        }
        if (x.kind == Item::Kw &&
            (x.key == u"UNION" || x.key == u"INTERSECT" || x.key == u"EXCEPT")) {
            any = true;
            continue;
        }
        if (!inList) continue;
        if (x.kind == Item::Kw && x.key == u"FROM") {
            endItem();
            branches.append(cur);
            inList = false;
        } else if (x.kind == Item::Comma) {
            endItem();
        } else if (x.kind == Item::Kw &&
                   (x.key == u"DISTINCT" || x.key == u"ALL" || x.key == u"AS")) {
        } else if (x.kind == Item::Atom && itemAtoms == 1 && itemType != 0 && x.type == 0 &&
                   !x.string) {
            // an alias after the value
        } else {
            itemType = x.type;
            ++itemAtoms;
        }
    }
    // Without a set operator, or with fewer than two branches seen at this level, there is nothing
    // to compare.
    if (!any || branches.size() < 2) return;
    for (qsizetype b = 1; b < branches.size(); ++b) {
        // Branches with different column counts are skipped here.
        if (branches[b].size() != branches[0].size()) continue;
        for (qsizetype k = 0; k < branches[0].size(); ++k) {
            const char x = branches[0][k], y = branches[b][k];
            if (x && y && x != y)
                fail(QStringLiteral(
                    "ORA-01790: expression must have same datatype as corresponding expression"));
        }
    }
}

// Oracle's || skips nulls, and an empty result is null.
QString concatenation(const QStringList& parts, bool pg) {
    // On SQLite the whole chain is one ora_concat call. On PostgreSQL, A || B becomes
    // NULLIF(COALESCE(ora_to_char(A), '') || COALESCE(ora_to_char(B), ''), ''), so the null parts
    // drop out and an all-null chain yields NULL.
    if (!pg) return "ora_concat(" + parts.join(QStringLiteral(", ")) + u')';
    QStringList texts;
    for (const QString& p : parts) texts.append("COALESCE(ora_to_char(" + p + "), '')");
    return "NULLIF(" + texts.join(QStringLiteral(" || ")) + ", '')";
}

// Oracle gives + - || one precedence, left to right; * and / bind tighter. Chains become
// function calls with Oracle's semantics (null-safe concatenation, date and decimal arithmetic,
// real division).
void foldChains(QList<Item>& items, bool pg) {
    // Parses expression = term ((+ | - | ||) term)*, term = factor ((* | /) factor)*, factor =
    // unary sign* atom. On SQLite, A + B * C becomes ora_add(A, ora_mul(B, C)), and A || B + 1
    // becomes ora_add(ora_concat(A, B), 1), left to right. On PostgreSQL, A - B becomes ora_days(A
    // - B) and A / B becomes (A)::numeric / (B).
    QList<Item> out;
    const int n = static_cast<int>(items.size());
    int i = 0;
    // Only + and - can be unary signs; * and / always need a left operand.
    auto isUnary = [&](int k) {
        return k < n && items[k].kind == Item::Op && (items[k].key == u"-" || items[k].key == u"+");
    };
    // An operator is taken only when a factor follows it, so a trailing or doubled operator is
    // left for the engine to report.
    auto factorStarts = [&](int k) {
        while (isUnary(k)) ++k;
        return k < n && items[k].kind == Item::Atom;
    };
    // Set when any factor of the current expression is ROWNUM. The folded atom carries it, and
    // applyRownum then refuses ROWNUM inside an expression because the text is no longer plain
    // ROWNUM.
    bool rownum = false;
    auto factor = [&](int& k) {
        QString prefix;
        while (isUnary(k)) prefix += items[k++].text;
        rownum = rownum || items[k].rownum;
        return prefix + items[k++].text;
    };
    auto term = [&](int& k) {
        QString acc = factor(k);
        while (k < n && items[k].kind == Item::Op &&
               (items[k].key == u"*" || items[k].key == u"/") && factorStarts(k + 1)) {
            const QString op = items[k++].key;
            const QString f = factor(k);
            if (pg)
                acc = op == u"/" ? "(" + acc + ")::numeric / (" + f + u')' : acc + " * " + f;
            else
                acc = (op == u"/" ? QStringLiteral("ora_div(") : QStringLiteral("ora_mul(")) + acc +
                      ", " + f + u')';
        }
        return acc;
    };
    while (i < n) {
        // A sign is unary only when the previous output item is not an operand. A + B therefore
        // leaves + to the chain loop rather than starting a new factor.
        const bool unaryOk = out.isEmpty() || out.last().kind != Item::Atom;
        // Keywords, commas, comparison operators and the like are copied unchanged.
        if (!(items[i].kind == Item::Atom || (unaryOk && isUnary(i))) || !factorStarts(i)) {
            out.append(items[i++]);
            continue;
        }
        rownum = false;
        const int start = i;
        QString acc = term(i);
        QStringList concat;
        bool chained = false;
        while (i < n && items[i].kind == Item::Op &&
               (items[i].key == u"+" || items[i].key == u"-" || items[i].key == u"||") &&
               factorStarts(i + 1)) {
            const QString op = items[i++].key;
            const QString t = term(i);
            chained = true;
            if (op == u"||") {
                if (concat.isEmpty()) concat.append(acc);
                concat.append(t);
                continue;
            }
            if (!concat.isEmpty()) {
                acc = concatenation(concat, pg);
                concat.clear();
            }
            if (pg && op == u"-")  // a date minus a date is a number of days, as in Oracle
                acc = "ora_days(" + acc + " - " + t + u')';
            else if (pg)
                acc = acc + u' ' + op + u' ' + t;
            else
                acc = (op == u"+" ? QStringLiteral("ora_add(") : QStringLiteral("ora_sub(")) + acc +
                      ", " + t + u')';
        }
        if (!concat.isEmpty()) acc = concatenation(concat, pg);
        // A lone operand keeps its flags (number, string, param, type) for the later passes. A
        // signed or chained operand becomes a plain atom without them, so -5 carries no number
        // flag.
        if (i - start == 1 && !chained) {
            out.append(items[start]);  // a lone operand keeps what it was
            continue;
        }
        Item it = atom(acc);
        it.rownum = rownum;
        out.append(it);
    }
    items = out;
}

// a [NOT] LIKE b [ESCAPE c] -> [NOT] ora_like(a, b[, c]): Oracle's LIKE is case-sensitive.
void foldLike(QList<Item>& items) {
    // Runs after foldChains, so both sides of LIKE are single atoms. Example: A NOT LIKE 'x%'
    // ESCAPE '!' becomes NOT ora_like(A, 'x%', '!').
    QList<Item> out;
    for (int i = 0; i < items.size(); ++i) {
        if (!(items[i].kind == Item::Kw && items[i].key == u"LIKE")) {
            out.append(items[i]);
            continue;
        }
        bool negate = false;
        // The NOT is taken back out of the output and put in front of the call.
        if (!out.isEmpty() && out.last().kind == Item::Kw && out.last().key == u"NOT") {
            negate = true;
            out.removeLast();
        }
        if (out.isEmpty() || out.last().kind != Item::Atom || i + 1 >= items.size() ||
            items[i + 1].kind != Item::Atom)
            unsupported(QStringLiteral("LIKE in this form"));
        const QString left = out.takeLast().text;
        QString call = "ora_like(" + left + ", " + items[i + 1].text;
        i += 1;
        if (i + 2 < items.size() && items[i + 1].kind == Item::Kw &&
            items[i + 1].key == u"ESCAPE" && items[i + 2].kind == Item::Atom) {
            call += ", " + items[i + 2].text;
            i += 2;
        }
        if (negate) out.append(kw(QStringLiteral("NOT")));
        out.append(atom(call + u')'));
    }
    items = out;
}

// Looks only at this level's items; keywords inside subqueries are folded into atoms and are not
// seen.
bool hasKw(const QList<Item>& items, QLatin1StringView k) {
    for (const Item& it : items)
        if (it.kind == Item::Kw && it.key == k) return true;
    return false;
}

// WHERE ... ROWNUM <= n with nothing that Oracle would apply after the numbering becomes LIMIT n.
QString applyRownum(QList<Item>& items) {
    // Examples: WHERE ROWNUM <= 10 drops WHERE and the condition and adds LIMIT 10. WHERE A = 1
    // AND ROWNUM < :N keeps WHERE A = 1 and adds LIMIT (?1) - 1. Keywords that order, group, merge
    // or alternate the rows at this level are refused, because LIMIT would apply after them.
    int k = -1;
    for (int i = 0; i < items.size(); ++i)
        if (items[i].rownum) {
            if (k >= 0) unsupported(QStringLiteral("ROWNUM used twice at one level"));
            k = i;
        }
    if (k < 0) return QString();
    if (items[k].text != u"ROWNUM") unsupported(QStringLiteral("ROWNUM inside an expression"));
    for (const char* bad : {"ORDER", "GROUP", "UNION", "INTERSECT", "EXCEPT", "DISTINCT", "OR"})
        if (hasKw(items, QLatin1StringView(bad)))
            unsupported(
                QStringLiteral("ROWNUM with %1 at the same level").arg(QLatin1StringView(bad)));
    // The aggregate test reads the key that items() stores on function-call atoms.
    for (const Item& it : items)
        if (it.kind == Item::Atom && (it.key == u"COUNT" || it.key == u"SUM" || it.key == u"AVG" ||
                                      it.key == u"MIN" || it.key == u"MAX"))
            unsupported(QStringLiteral("ROWNUM with an aggregate at the same level"));
    const int n = static_cast<int>(items.size());
    int start = -1, end = -1;
    QString op, value;
    bool valueIsNumber = false;
    auto isCmp = [&](int i) { return i >= 0 && i < n && items[i].kind == Item::Other; };
    // ROWNUM op value is the first form tried. Otherwise value op ROWNUM is read with the operator
    // mirrored.
    if (k + 2 < n && isCmp(k + 1) && items[k + 2].kind == Item::Atom) {
        op = items[k + 1].key;
        value = items[k + 2].text;
        start = k;
        end = k + 2;
    } else if (k >= 2 && isCmp(k - 1) && items[k - 2].kind == Item::Atom) {
        // Only >=, > and = have mirrors. Any other operator in the value op ROWNUM form leaves op
        // empty, which fails below. Example: 5 > ROWNUM reads as ROWNUM < 5 and gives LIMIT 4.
        static const QHash<QString, QString> mirror = {{">=", "<="}, {">", "<"}, {"=", "="}};
        op = mirror.value(items[k - 1].key);
        value = items[k - 2].text;
        start = k - 2;
        end = k;
    }
    bool isInt = false;
    const qint64 num = value.toLongLong(&isInt);
    valueIsNumber = isInt;
    QString limit;
    // Examples: ROWNUM = 1 gives LIMIT 1. ROWNUM = 2 gives LIMIT 0, since Oracle numbers a row
    // only once an earlier one was kept. ROWNUM < n gives n - 1. ROWNUM > n and = with a
    // non-integer fail.
    if (op == u"<=")
        limit = value;
    else if (op == u"<")
        limit = valueIsNumber ? QString::number(num - 1) : "(" + value + ") - 1";
    else if (op == u"=" && valueIsNumber)
        limit = num == 1 ? QStringLiteral("1") : QStringLiteral("0");
    else
        unsupported(QStringLiteral("ROWNUM in this condition"));

    // The condition is removed with one neighbouring AND, or with WHERE when it stands alone. OR
    // was refused above, so removing one AND leaves the rest of the condition intact.
    if (start > 0 && items[start - 1].kind == Item::Kw && items[start - 1].key == u"AND") {
        --start;
    } else if (end + 1 < n && items[end + 1].kind == Item::Kw && items[end + 1].key == u"AND") {
        ++end;
    } else if (start > 0 && items[start - 1].kind == Item::Kw && items[start - 1].key == u"WHERE") {
        --start;
    } else {
        unsupported(QStringLiteral("ROWNUM in this condition"));
    }
    items.remove(start, end - start + 1);
    return limit;
}

// Where a text meets a number, Oracle compares numbers (CRACHA = 251 finds '00251'); SQLite
// would compare texts. A numeric literal compared with something gets NUMERIC affinity, which
// makes SQLite convert the other side; a compared parameter is marked, and the runner gives it
// the same cast when its value is a number (see Statement::comparedSql).
const QChar kParamMark(0x1);
// Control characters embedded in the SQL text: MARK, the placeholder, optionally COLUMN and the
// compared column's text, then END. Example: X = ?1 becomes X = \x01?1\x03X\x02. statement()
// strips the marks to build the plain sql and keeps the marked text as comparedSql.
const QChar kParamMarkEnd(0x2);
const QChar kParamColumn(0x3);

// A text literal that could be a date: digits and a date's separators.
bool mayBeDate(const QString& literal) {
    // The quotes are scanned too, but they are neither digits nor separators. Examples: '10/05'
    // may be a date; 'abc' and '12' may not.
    bool digit = false, sep = false;
    for (const QChar c : literal) {
        digit = digit || c.isDigit();
        sep = sep || c == u'/' || c == u'-' || c == u'.';
    }
    return digit && sep;
}

// Accepts a plain, possibly qualified or quoted, name. Call texts with "(" and SQLite's "?n"
// placeholders are rejected.
bool isColumnRef(const QString& text) {
    for (const QChar c : text)
        if (!(c.isLetterOrNumber() || c == u'_' || c == u'.' || c == u'"' || c == u'$' ||
              c == u'#'))
            return false;
    return !text.isEmpty() && !text[0].isDigit();
}

// A text literal compared with a column that holds a date is, in Oracle, that date in the
// session's NLS format; the engines would compare texts (SQLite) or read it by their own
// date style (PostgreSQL). Only texts that could be dates are looked at.
void markDateTexts(QList<Item>& items) {
    // Example: a text such as '1/2' compared with column DT becomes ora_date_or_text(DT, '1/2'),
    // so the column's value decides how the text is read. The string flag is cleared, so no later
    // pass treats the result as a literal. It runs after padLiteralComparisons, which needs the
    // flag.
    static const QSet<QString> ops = {"=", "<>", "!=", "^=", "<", ">", "<=", ">="};
    for (qsizetype i = 1; i + 1 < items.size(); ++i) {
        if (items[i].kind != Item::Other || !ops.contains(items[i].key)) continue;
        for (const qsizetype k : {i - 1, i + 1}) {
            Item& x = items[k];
            const Item& other = items[k == i - 1 ? i + 1 : i - 1];
            if (!x.string || !mayBeDate(x.text) || other.kind != Item::Atom ||
                !isColumnRef(other.text))
                continue;
            x.text = "ora_date_or_text(" + other.text + ", " + x.text + u')';
            x.string = false;
        }
    }
}

// Inside an UPDATE's SET list, "=" is an assignment and is left alone until the next clause
// keyword, such as WHERE. On SQLite, CRACHA = 251 becomes CRACHA = CAST(251 AS NUMERIC). A
// parameter compared with anything is marked, carrying the column's text when the other side is a
// column; on PostgreSQL only a parameter compared with a column is marked.
void markComparisons(QList<Item>& items, bool* marked, bool pg) {
    static const QSet<QString> ops = {"=", "<>", "!=", "^=", "<", ">", "<=", ">="};
    const qsizetype n = items.size();
    bool assignments = false;  // SET a = 1 assigns
    for (qsizetype i = 1; i + 1 < n; ++i) {
        // The mode changes only right after a clause keyword, so it holds through the whole SET
        // list and ends at WHERE.
        if (items[i - 1].kind == Item::Kw && clauseKeywords().contains(items[i - 1].key))
            assignments = items[i - 1].key == u"SET";
        if (assignments || items[i].kind != Item::Other || !ops.contains(items[i].key)) continue;
        for (const qsizetype k : {i - 1, i + 1}) {
            Item& x = items[k];
            if (x.kind != Item::Atom) continue;
            if (x.number && !pg) {
                x.text = "CAST(" + x.text + " AS NUMERIC)";
                x.number = false;
            } else if (x.param > 0) {
                // The column it meets goes with the mark: a text bound there is read as a date
                // when the column holds one.
                const Item& other = items[k == i - 1 ? i + 1 : i - 1];
                const bool column = other.kind == Item::Atom && isColumnRef(other.text);
                if (pg && !column) continue;  // PostgreSQL compares numbers as numbers
                x.text = kParamMark + x.text;
                if (column) x.text += kParamColumn + other.text;
                x.text += kParamMarkEnd;
                // Cleared so the same parameter is not marked twice when it touches two operators.
                x.param = 0;
                *marked = true;
            }
        }
    }
}

// Oracle sorts nulls last ascending and first descending; SQLite the other way round.
void applyNullsOrder(QList<Item>& items) {
    // Each ORDER BY key without its own NULLS clause gets one, chosen by a trailing DESC. Example:
    // ORDER BY A DESC, B becomes ORDER BY A DESC NULLS FIRST, B NULLS LAST. A window's ORDER BY is
    // its own nested level and is handled there; ROWS or RANGE ends the list of keys.
    QList<Item> out;
    const int n = static_cast<int>(items.size());
    for (int i = 0; i < n; ++i) {
        out.append(items[i]);
        if (!(items[i].kind == Item::Kw && items[i].key == u"BY" && i > 0 &&
              items[i - 1].kind == Item::Kw && items[i - 1].key == u"ORDER"))
            continue;
        int j = i + 1;
        while (j <= n) {
            int e = j;
            bool hasNulls = false;
            while (e < n && items[e].kind != Item::Comma &&
                   !(items[e].kind == Item::Kw &&
                     (items[e].key == u"ROWS" || items[e].key == u"RANGE"))) {
                if (items[e].kind == Item::Kw && items[e].key == u"NULLS") hasNulls = true;
                ++e;
            }
            for (int k = j; k < e; ++k) out.append(items[k]);
            if (e > j && !hasNulls) {
                const bool desc = items[e - 1].kind == Item::Kw && items[e - 1].key == u"DESC";
                out.append(kw(desc ? QStringLiteral("NULLS FIRST") : QStringLiteral("NULLS LAST")));
            }
            if (e < n && items[e].kind == Item::Comma) {
                out.append(items[e]);
                j = e + 1;
                continue;
            }
            // The outer loop resumes at the item that ended the list. A ROWS or RANGE item is
            // therefore copied as usual.
            i = e - 1;
            break;
        }
    }
    items = out;
}

// SQLite copies every row into a temporary table to evaluate row_number() OVER (), which made
// large numbered lists several times slower. When the outermost query is a plain SELECT with
// ROWNUM as a whole select item and nothing that reorders, groups or merges rows after the
// numbering, the column is selected as NULL and the runner numbers the rows as it returns them.
// Returns the item's position in the select list, or -1 (the window function stays).
int rowNumberColumn(QList<Item>& items) {
    // Example: SELECT A, ROWNUM, B FROM T returns 1, and the ROWNUM item's text becomes NULL. Any
    // second SELECT, ORDER, GROUP, HAVING, DISTINCT or set operator at this level keeps the window
    // function. So does ROWNUM used inside an expression, outside the select list, or more than
    // once.
    if (items.isEmpty() || items.first().kind != Item::Kw || items.first().key != u"SELECT")
        return -1;
    int column = 0;
    int found = -1;
    bool inSelectList = true;
    for (qsizetype i = 1; i < items.size(); ++i) {
        const Item& x = items[i];
        if (x.kind == Item::Kw) {
            if (x.key == u"FROM") inSelectList = false;
            if (x.key == u"ORDER" || x.key == u"GROUP" || x.key == u"HAVING" ||
                x.key == u"DISTINCT" || x.key == u"UNION" || x.key == u"INTERSECT" ||
                x.key == u"EXCEPT" || x.key == u"MINUS" || x.key == u"SELECT")
                return -1;
        }
        if (x.rowNumber) {
            // level() has already added the "ROWNUM" alias after an unnamed item, so the item is
            // followed by an atom, not an operator, and still counts as alone.
            const bool alone = (items[i - 1].kind == Item::Comma || i == 1) &&
                               (i + 1 == items.size() || items[i + 1].kind != Item::Op);
            if (!inSelectList || !alone || found >= 0) return -1;
            found = column;
        }
        // Columns are counted by the commas of the select list. Commas inside groups are nested
        // and are not seen here.
        if (inSelectList && x.kind == Item::Comma) ++column;
    }
    if (found < 0) return -1;
    for (Item& x : items)
        if (x.rowNumber) x.text = QStringLiteral("NULL");
    return found;
}

// The numbered list's usual shape, SELECT ROWNUM name, Q.* FROM (subquery) Q: SQLite would run
// the subquery as a co-routine and copy every value of every row into the outer query. The
// subquery alone is run instead and the runner puts the numbered column in front. Returns the
// subquery's text (without its parentheses) and the column's name, or an empty text.
QString numberedSubquery(const QList<Item>& items, QString* columnName) {
    // SELECT, ROWNUM [name], ",", [Q.]*, FROM, (subquery) [Q]
    qsizetype i = 1;
    // Only called when the ROWNUM column is the first one. Example: SELECT ROWNUM N, Q.* FROM
    // (SELECT ...) Q returns the inner "SELECT ..." and sets *columnName to N.
    if (items.size() < 6 || items[0].key != u"SELECT" || !items[i].rowNumber) return {};
    QString name = QStringLiteral("ROWNUM");
    ++i;
    if (items[i].kind == Item::Kw && items[i].key == u"AS") ++i;
    // level() has already inserted the ROWNUM alias when none was written, so a name atom is
    // always present here.
    if (i < items.size() && items[i].kind == Item::Atom) name = items[i++].text;
    if (i + 3 > items.size() || items[i].kind != Item::Comma) return {};
    const QString star = items[i + 1].text;
    if (items[i + 1].kind != Item::Atom || !star.endsWith(u'*') || items[i + 2].key != u"FROM")
        return {};
    i += 3;
    if (i >= items.size() || items[i].kind != Item::Atom) return {};
    const QString sub = items[i].text;
    // A subquery that begins with WITH does not qualify, only one that begins with SELECT.
    if (!sub.startsWith(QLatin1StringView("(SELECT ")) || !sub.endsWith(u')')) return {};
    ++i;
    QString alias;
    if (i < items.size() && items[i].kind == Item::Atom) alias = items[i++].text;
    if (i != items.size()) return {};
    // The star must be * or the subquery's own alias followed by .*, so the outer query adds no
    // column of its own.
    if (star != u"*" && star != alias + QStringLiteral(".*")) return {};
    // Only a plain name can be given back as the column's name as SQLite would spell it.
    for (const QChar c : name)
        if (!c.isLetterOrNumber() && c != u'_') return {};
    *columnName = name;
    // The parentheses are cut off, so the runner runs the inner query as a statement of its own.
    return sub.mid(1, sub.size() - 2);
}

// The passes run in a required order. Grouping is checked on the tree before items() exists.
// foldChains must run before checkSetTypes, LIKE folding, ROWNUM and comparison marks, which all
// need whole-expression atoms. padLiteralComparisons runs before markDateTexts, which clears the
// string flags. m_nextvalUsed is also set by nested levels, so the check at depth 0 covers the
// whole statement.
QString Translator::level(const Nodes& nodes, Ctx& ctx, int depth) {
    if (depth > kMaxDepth) fail(QStringLiteral("ORA-00131: statement nested too deeply"));
    if (!m_pg) checkGrouping(nodes);
    QList<Item> it = items(nodes, ctx, depth);
    foldChains(it, m_pg);
    checkSetTypes(it);
    padLiteralComparisons(it);
    if (depth == 0 && m_nextvalUsed)
        for (const char* k : {"DISTINCT", "ORDER", "GROUP", "UNION", "INTERSECT", "EXCEPT"})
            if (hasKw(it, QLatin1StringView(k)))
                fail(QStringLiteral("ORA-02287: sequence number not allowed here"));
    if (!m_pg) foldLike(it);  // PostgreSQL's LIKE is case-sensitive already
    // Must run before the alias insertion below. The WHERE ROWNUM item carries the rownum flag,
    // not rowNumber, so the two cannot be confused.
    const QString limit = applyRownum(it);
    // Oracle names an unaliased ROWNUM column ROWNUM, whatever stands in for it here.
    for (qsizetype i = 0; i < it.size(); ++i) {
        if (!it[i].rowNumber) continue;
        // A ROWNUM item followed by an alias, AS or an operator is left as it is. Any other ROWNUM
        // item gets the alias ROWNUM. Example: SELECT ROWNUM, A becomes SELECT row_number() OVER
        // () ROWNUM, A.
        const bool named =
            i + 1 < it.size() && (it[i + 1].kind == Item::Atom || it[i + 1].kind == Item::Op ||
                                  (it[i + 1].kind == Item::Kw && it[i + 1].key == u"AS"));
        if (!named) it.insert(i + 1, atom(QStringLiteral("ROWNUM")));
    }
    markDateTexts(it);
    markComparisons(it, &m_marked, m_pg);
    if (!m_pg) applyNullsOrder(it);  // PostgreSQL sorts nulls as Oracle does
    // Only the outermost level of a SQLite statement can hand row numbering to the runner.
    if (!m_pg && depth == 0) {
        m_rowNumberColumn = rowNumberColumn(it);
        if (m_rowNumberColumn == 0) {
            const QString sub = numberedSubquery(it, &m_rowNumberName);
            // The inner subquery text replaces the whole level, and a LIMIT from WHERE ROWNUM is
            // kept on it.
            if (!sub.isEmpty()) return sub + (limit.isEmpty() ? QString() : " LIMIT " + limit);
        }
    }
    QString s;
    // Items are joined by single spaces, with no space before a comma.
    for (const Item& x : it) {
        if (!s.isEmpty() && x.kind != Item::Comma) s += u' ';
        s += x.text;
    }
    if (!limit.isEmpty()) s += " LIMIT " + limit;
    return s;
}

// A scalar subquery: Oracle fails when it returns a second row (ORA-01427), SQLite would take the
// first. Unless one row is certain (an aggregate without GROUP BY, ROWNUM), the value passes
// through ora_single, which fails on a second row; LIMIT 2 stops the search there.
QString Translator::singleRow(const Nodes& q, Ctx& ctx, int depth) {
    // A WITH query, a query using ROWNUM, a query without FROM, a list of more than one item, *,
    // and an aggregate without GROUP BY or a set operation all stay plain. Example: (SELECT NOME
    // FROM T WHERE ID = 1) becomes (SELECT ora_single("ORA$V") FROM (SELECT NOME AS "ORA$V" FROM T
    // WHERE ID = 1 LIMIT 2)).
    auto plain = [&] { return u'(' + level(q, ctx, depth + 1) + u')'; };
    if (q.isEmpty() || !q[0].isWord(QLatin1StringView("SELECT"))) return plain();
    qsizetype from = -1;
    bool grouped = false, compound = false;
    for (qsizetype k = 1; k < q.size(); ++k) {
        if (q[k].isWord(QLatin1StringView("ROWNUM"))) return plain();
        compound = compound || isSetOperator(q[k]);
        if (from < 0 && q[k].isWord(QLatin1StringView("FROM"))) from = k;
        if (q[k].isWord(QLatin1StringView("GROUP"))) grouped = true;
    }
    if (from < 0) return plain();
    // A set operation takes its column's name from its first SELECT, which gets the alias.
    qsizetype b = 1;
    if (q[b].isWord(QLatin1StringView("DISTINCT")) || q[b].isWord(QLatin1StringView("UNIQUE"))) ++b;
    // Any alias the item had is dropped, since "ORA$V" replaces it.
    const Nodes item = withoutAlias(q.mid(b, from - b));
    if (item.isEmpty() || splitOn(item, QLatin1StringView(",")).size() != 1 ||
        item.last().isSymbol(QLatin1StringView("*")) ||
        (!grouped && !compound && hasAggregate(item)))
        return plain();
    Nodes wrapped = q.mid(0, b) + item;
    Node as, name;
    as.tok = Token{Token::Word, QStringLiteral("AS"), 0};
    name.tok = Token{Token::QuotedName, QStringLiteral("\"ORA$V\""), 0};
    wrapped << as << name;
    // Everything from FROM on is kept, set-operation branches included, after the renamed first
    // item.
    wrapped += q.mid(from);
    return "(SELECT ora_single(\"ORA$V\") FROM (" + level(wrapped, ctx, depth + 1) + " LIMIT 2))";
}

// An Oracle function call in PostgreSQL's terms (design table of the dialect rules).
QString Translator::pgCall(const QString& up, const QString& name, const Node& call, Ctx& ctx,
                           int depth) {
    // Each argument is translated as its own level. a[k] is argument k in PostgreSQL text, and
    // parts[k] is its tree, for the checks on literal kinds.
    const QList<Nodes> parts =
        call.kids.isEmpty() ? QList<Nodes>{} : splitOn(call.kids, QLatin1StringView(","));
    QStringList a;
    for (const Nodes& p : parts) a.append(level(p, ctx, depth + 1));
    const qsizetype n = a.size();
    // fail never returns, so wrong() can stand in either branch of ?: even though it is declared
    // to return a string.
    auto wrong = [&]() -> QString {
        fail(QStringLiteral("ORA-00909: invalid number of arguments (%1)").arg(up));
    };
    // Oracle's text of any value: numbers without trailing zeros (1.50 is 1.5, 0.5 is .5),
    // dates in the session's NLS format.
    auto text = [&](qsizetype k) { return "ora_to_char(" + a[k] + u')'; };
    // Oracle has no empty text, so the text functions map an empty result to NULL with this.
    auto emptyIsNull = [](const QString& e) { return "NULLIF(" + e + ", '')"; };
    // No type alignment is done for PostgreSQL, unlike the SQLite NVL path in items().
    if (up == u"NVL") return n == 2 ? "COALESCE(" + a[0] + ", " + a[1] + u')' : wrong();
    if (up == u"ROUND" || up == u"TRUNC") {
        // A date is rounded or cut by ora_trunc/ora_round of the plant database; numbers as
        // decimals, halves away from zero (PostgreSQL's round(float8) rounds half to even).
        if (n < 1 || n > 2) wrong();
        // The ora_ functions are the plant database's, used for dates; plain round and trunc
        // handle numbers.
        const QString fn =
            up == u"ROUND" ? QStringLiteral("ora_round") : QStringLiteral("ora_trunc");
        // A text literal as second argument is a date model, such as ROUND(D, 'MM').
        if (n == 2 && parts[1].size() == 1 && parts[1][0].kind == Node::Tok &&
            parts[1][0].tok.kind == Token::String)
            return fn + u'(' + a[0] + ", " + a[1] + u')';
        // TRUNC with one argument is left to the overloads, since it may be a date or a number.
        if (n == 1 && up == u"TRUNC") return "ora_trunc(" + a[0] + u')';
        // ROUND(date) or ROUND(number): the plant database's overloads tell them apart; a bare
        // parameter or a literal is a number.
        const bool plainNumber =
            parts[0].size() == 1 && parts[0][0].kind == Node::Tok &&
            (parts[0][0].tok.kind == Token::Param || parts[0][0].tok.kind == Token::Number);
        // ROUND(x) on an expression is also left to the overloads. Example: ROUND(:P, 2) becomes
        // round(($1)::numeric, (2)::int), and ROUND(2.5) becomes round((2.5)::numeric), which is
        // 3.
        if (n == 1 && !plainNumber) return "ora_round(" + a[0] + u')';
        return QStringLiteral("%1((%2)::numeric%3)")
            .arg(up == u"ROUND" ? QStringLiteral("round") : QStringLiteral("trunc"), a[0],
                 n == 2 ? ", (" + a[1] + ")::int" : QString());
    }
    // The divisor is compared as a number: a bare parameter there would otherwise be typed
    // integer by "= 0" and refuse a fractional value.
    if (up == u"MOD")
        return n == 2 ? QStringLiteral(
                            "CASE WHEN (%2)::numeric = 0 THEN (%1) ELSE mod((%1)::numeric, "
                            "(%2)::numeric) END")
                            .arg(a[0], a[1])
                      : wrong();
    // Example: TRIM('   ') yields NULL, as in Oracle, because the empty result becomes NULL. The
    // first argument is converted to text first.
    if (up == u"TRIM" || up == u"LTRIM" || up == u"RTRIM") {
        if (n < 1 || n > 2) wrong();
        return emptyIsNull(up.toLower() + u'(' + text(0) + (n == 2 ? ", " + a[1] : QString()) +
                           u')');
    }
    // The length is cast to int because PostgreSQL's lpad and rpad take an integer length.
    if (up == u"RPAD" || up == u"LPAD") {
        if (n < 2 || n > 3) wrong();
        return emptyIsNull(up.toLower() + u'(' + text(0) + ", (" + a[1] + ")::int" +
                           (n == 3 ? ", " + a[2] : QString()) + u')');
    }
    // Up to three arguments are accepted, and everything other than a plain date model goes to
    // ora_to_char with all its arguments.
    if (up == u"TO_CHAR") {
        if (n < 1 || n > 3) wrong();
        // PostgreSQL's to_char reads the plain numeric models of dates as Oracle does; FM,
        // RR and the rest go through the plant database's conversion.
        if (n == 2 && isDateFormat(parts[1]) && plainDateModel(parts[1][0].tok.text))
            return "to_char(" + a[0] + ", " + a[1] + u')';
        return "ora_to_char(" + a.join(QStringLiteral(", ")) + u')';
    }
    // Example: TO_DATE(:D, 'DD/MM/YYYY') becomes to_timestamp(($1)::text,
    // 'DD/MM/YYYY')::timestamp(0). A model such as 'DD/MM' leaves the year to default and goes to
    // ora_to_date.
    if (up == u"TO_DATE") {
        if (n < 1 || n > 2) wrong();
        if (n == 1) return "ora_to_date(" + a[0] + u')';
        // A model with the whole date (day, month, four-digit year) leaves nothing to default.
        if (isDateFormat(parts[1]) && plainDateModel(parts[1][0].tok.text)) {
            const QString f = parts[1][0].tok.text.toUpper();
            if (f.contains(QLatin1StringView("YYYY")) && f.contains(QLatin1StringView("MM")) &&
                f.contains(QLatin1StringView("DD")))
                return "to_timestamp((" + a[0] + ")::text, " + a[1] + ")::timestamp(0)";
        }
        return "ora_to_date(" + a[0] + ", " + a[1] + u')';
    }
    // A format argument is refused with ORA-00909, since only the one-argument form is translated.
    if (up == u"TO_NUMBER") return n == 1 ? "(" + a[0] + ")::numeric" : wrong();
    // Arguments after the first are taken in search/result pairs. IS NOT DISTINCT FROM makes NULL
    // match NULL, as DECODE does. Example: DECODE(A, 1, 'x', 'y') becomes CASE WHEN (A) IS NOT
    // DISTINCT FROM (1) THEN 'x' ELSE 'y' END. A leftover single argument is the default.
    if (up == u"DECODE") {
        if (n < 3) wrong();
        QString c = QStringLiteral("CASE");
        qsizetype k = 1;
        for (; k + 1 < n; k += 2)
            c += " WHEN (" + a[0] + ") IS NOT DISTINCT FROM (" + a[k] + ") THEN " + a[k + 1];
        if (k < n) c += " ELSE " + a[k];
        return c + " END";
    }
    if (up == u"NVL2")
        return n == 3
                   ? "CASE WHEN (" + a[0] + ") IS NOT NULL THEN " + a[1] + " ELSE " + a[2] + " END"
                   : wrong();
    // Only the two-argument CONCAT is accepted, and it gets the same null-skipping as ||.
    if (up == u"CONCAT") return n == 2 ? concatenation(a, true) : wrong();
    // The argument is converted to Oracle's text first, so LENGTH of a number counts the
    // characters Oracle would print.
    if (up == u"UPPER" || up == u"LOWER" || up == u"LENGTH")
        return n == 1 ? up.toLower() + u'(' + text(0) + u')' : wrong();
    if (up == u"SUBSTR") {
        if (n < 2 || n > 3) wrong();
        return "ora_substr(" + text(0) + ", (" + a[1] + ")::numeric" +
               (n == 3 ? ", (" + a[2] + ")::numeric" : QString()) + u')';
    }
    // strpos has no start position or occurrence arguments, so only the two-argument INSTR is
    // translated.
    if (up == u"INSTR") {
        if (n != 2) unsupported(QStringLiteral("INSTR with a start position"));
        return "strpos(" + text(0) + ", " + text(1) + u')';
    }
    // A missing replacement becomes '', so REPLACE(s, x) removes x. A NULL search text becomes '',
    // which replaces nothing. An empty result is NULL.
    if (up == u"REPLACE") {
        if (n < 2 || n > 3) wrong();
        return emptyIsNull("replace(" + text(0) + ", COALESCE(" + text(1) + ", ''), COALESCE(" +
                           (n == 3 ? text(2) : QStringLiteral("NULL")) + ", ''))");
    }
    // The month count is cast to int for ora_add_months.
    if (up == u"ADD_MONTHS")
        return n == 2 ? "ora_add_months(" + a[0] + ", (" + a[1] + ")::int)" : wrong();
    if (up == u"LAST_DAY") return n == 1 ? "ora_last_day(" + a[0] + u')' : wrong();
    // Without the CASE, PostgreSQL would ignore a NULL argument; with it any NULL argument gives
    // NULL.
    if (up == u"GREATEST" || up == u"LEAST") {
        // Oracle's answer is null when any argument is; PostgreSQL's skips nulls.
        if (n < 1) wrong();
        QStringList nulls;
        for (const QString& x : a) nulls.append("(" + x + ") IS NULL");
        return "CASE WHEN " + nulls.join(QStringLiteral(" OR ")) + " THEN NULL ELSE " + up + u'(' +
               a.join(QStringLiteral(", ")) + ") END";
    }
    // Other functions keep the name they were written with and get their arguments translated.
    return name + u'(' + a.join(QStringLiteral(", ")) + u')';
}

// Oracle's text of a number literal: 0.5 is .5, 1.50 is 1.5, 1e3 is 1000.
QString oracleLiteralText(const QString& literal) {
    // Examples: 0.5 gives .5, 1.50 gives 1.5, 1e3 gives 1000, 1.5e-3 gives .0015, and 007 gives 7.
    // A sign is not handled; storedValue takes a leading minus off first.
    const QString m = literal.section(u'e', 0, 0, QString::SectionCaseInsensitiveSeps);
    const int exp = literal.section(u'e', 1, 1, QString::SectionCaseInsensitiveSeps).toInt();
    const QString intPart = m.section(u'.', 0, 0);
    QString digits = intPart + m.section(u'.', 1, 1);
    // point is the decimal point's position in the plain digit string. A negative exponent can
    // move it before the first digit, which the zero padding below makes up for.
    qsizetype point = intPart.size() + exp;
    if (point < 0) {
        digits.prepend(QString(-point, u'0'));
        point = 0;
    }
    if (point > digits.size()) digits += QString(point - digits.size(), u'0');
    QString ip = digits.left(point), fp = digits.mid(point);
    while (!ip.isEmpty() && ip[0] == u'0') ip.remove(0, 1);
    while (!fp.isEmpty() && fp.endsWith(u'0')) fp.chop(1);
    if (fp.isEmpty()) return ip.isEmpty() ? QStringLiteral("0") : ip;
    return ip + u'.' + fp;
}

// A value written as it is into a column. Oracle converts a number stored into a text column
// with its own text (0.5 is '.5'); the engines would write 0.5. A number literal whose text
// differs becomes that text (a number column converts it back), a parameter is noted for the
// runner, which does the same with a fractional number bound there.
void storedValue(Nodes& value, QSet<QString>& params, const QString& computed) {
    // Three cases. An expression is wrapped in computed(...) when a conversion is named. A lone
    // parameter is recorded in params. A number literal is rewritten when Oracle's text of it
    // differs: 0.5 becomes '.5', -0.50 becomes '-.5', and 10 stays. DEFAULT, sequence values and
    // SYSDATE or USER alone are never wrapped.
    qsizetype k = 0;
    // k = 1 skips a leading minus, so -literal counts as a single value.
    if (value.size() == 2 && value[0].isSymbol(QLatin1StringView("-"))) k = 1;
    const bool single = value.size() == k + 1 && value[k].kind == Node::Tok;
    // A sequence value written as S.NEXTVAL ends in NEXTVAL, which is what this checks for.
    const QString lastWord = value.isEmpty() ? QString() : value.last().upper();
    if (!computed.isEmpty() && !value.isEmpty() && !value[0].isWord(QLatin1StringView("DEFAULT")) &&
        lastWord != u"NEXTVAL" && lastWord != u"CURRVAL" &&
        !(value.size() == 1 && (lastWord == u"SYSDATE" || lastWord == u"USER")) &&
        !(single &&
          (value[k].tok.kind == Token::String || value[k].tok.kind == Token::Number ||
           value[k].tok.kind == Token::Param || value[k].isWord(QLatin1StringView("NULL"))))) {
        // Anything else that may be a number (an expression, a column, a subquery): the engines
        // would keep their own text of a fraction in a text column; `computed` gives Oracle's
        // (ora_stored on SQLite, TO_CHAR for a text column on PostgreSQL).
        Node fn, args;
        fn.tok = Token{Token::Word, computed, value[0].tok.pos};
        args.kind = Node::Group;
        args.kids = value;
        value = Nodes{fn, args};
        return;
    }
    if (!single) return;
    Token& t = value[k].tok;
    // A negated parameter (-:P) is not recorded; only a bare :P is.
    if (t.kind == Token::Param && k == 0) params.insert(t.paramName().toUpper());
    if (t.kind != Token::Number) return;
    const QString text = oracleLiteralText(t.text);
    if (text == t.text) return;
    Token lit{Token::String, sqlLiteral((k ? QStringLiteral("-") : QString()) + text), t.pos};
    value = Nodes{};
    Node n;
    n.tok = lit;
    value.append(n);
}

// Used to put back the commas that splitOn removed when a list is rebuilt.
Node symbolNode(const QString& symbol) {
    Node n;
    n.tok = Token{Token::Symbol, symbol, 0};
    return n;
}

// INSERT ... VALUES (...), INSERT ... SELECT ... and UPDATE ... SET c = v, ...: each value stored
// as it is; `computed` names the function that converts a value that is not a literal or a
// parameter for its column (upper-case name; empty when it needs none).
using ComputedFor = std::function<QString(const QString& column)>;
// For INSERT, the column list is the first group before VALUES or SELECT, and value p goes to
// column p (empty when unknown). INSERT ... SELECT is rewritten only for one plain branch without
// DISTINCT or UNIQUE. For UPDATE, each SET item's value is what follows its first "=", and the
// name just before it is the column.
Nodes withStoredValues(const Nodes& nodes, QSet<QString>& params, const ComputedFor& computedFor) {
    if (nodes.isEmpty()) return nodes;
    Nodes out = nodes;
    if (nodes[0].isWord(QLatin1StringView("INSERT"))) {
        // The columns written, in order, when the statement lists them.
        QStringList columns;
        // The loop ends as soon as the first group has given the column names.
        for (qsizetype k = 1; k < out.size() && columns.isEmpty(); ++k) {
            if (out[k].isWord(QLatin1StringView("VALUES")) ||
                out[k].isWord(QLatin1StringView("SELECT")))
                break;
            if (out[k].kind == Node::Group)
                for (const Nodes& c : splitOn(out[k].kids, QLatin1StringView(",")))
                    columns.append(c.isEmpty() || !c.last().isName() ? QString()
                                                                     : unquoted(c.last().tok));
        }
        // computedFor is asked even when the column is unknown, with an empty name. Each caller's
        // function decides what that means.
        auto computed = [&](qsizetype p) {
            return computedFor(p < columns.size() ? columns[p] : QString());
        };
        // INSERT INTO t [(columns)] SELECT a, b FROM ...: the top-level select list.
        qsizetype sel = 1;
        while (sel < out.size() && !out[sel].isWord(QLatin1StringView("SELECT")) &&
               !out[sel].isWord(QLatin1StringView("VALUES")))
            ++sel;
        qsizetype from = sel + 1;
        while (from < out.size() && !out[from].isWord(QLatin1StringView("FROM"))) ++from;
        // from < size ensures sel + 1 exists. An INSERT ... SELECT without FROM is left as it is.
        if (sel < out.size() && out[sel].isWord(QLatin1StringView("SELECT")) && from < out.size() &&
            !out[sel + 1].isWord(QLatin1StringView("DISTINCT")) &&
            !out[sel + 1].isWord(QLatin1StringView("UNIQUE"))) {
            bool plain = true;  // a set operation keeps its branches as they are
            for (qsizetype k = from; k < out.size(); ++k) plain = plain && !isSetOperator(out[k]);
            if (plain) {
                Nodes list;
                const QList<Nodes> parts =
                    splitOn(out.mid(sel + 1, from - sel - 1), QLatin1StringView(","));
                for (qsizetype p = 0; p < parts.size(); ++p) {
                    const Nodes bare = withoutAlias(parts[p]);
                    Nodes v = bare;
                    storedValue(v, params, computed(p));
                    if (p > 0) list.append(symbolNode(QStringLiteral(",")));
                    // Any alias that followed the value is put back after the converted value.
                    list += v + parts[p].mid(bare.size());
                }
                out = out.mid(0, sel + 1) + list + out.mid(from);
            }
        }
        // Each VALUES group is rewritten item by item, with the commas put back between them.
        for (qsizetype i = 0; i + 1 < out.size(); ++i) {
            if (!out[i].isWord(QLatin1StringView("VALUES")) || out[i + 1].kind != Node::Group)
                continue;
            Nodes kids;
            const QList<Nodes> parts = splitOn(out[i + 1].kids, QLatin1StringView(","));
            for (qsizetype p = 0; p < parts.size(); ++p) {
                Nodes v = parts[p];
                storedValue(v, params, computed(p));
                if (p > 0) kids.append(symbolNode(QStringLiteral(",")));
                kids += v;
            }
            out[i + 1].kids = kids;
        }
    } else if (nodes[0].isWord(QLatin1StringView("UPDATE"))) {
        qsizetype set = 0;
        while (set < out.size() && !out[set].isWord(QLatin1StringView("SET"))) ++set;
        qsizetype end = set + 1;
        while (end < out.size() && !out[end].isWord(QLatin1StringView("WHERE"))) ++end;
        // An UPDATE without SET is returned as it is.
        if (set >= out.size()) return out;
        Nodes rebuilt = out.mid(0, set + 1);
        const QList<Nodes> parts = splitOn(out.mid(set + 1, end - set - 1), QLatin1StringView(","));
        for (qsizetype p = 0; p < parts.size(); ++p) {
            Nodes a = parts[p];
            qsizetype eq = 0;
            while (eq < a.size() && !a[eq].isSymbol(QLatin1StringView("="))) ++eq;
            if (eq < a.size()) {
                Nodes v = a.mid(eq + 1);
                // SET (a, b) = (SELECT ...) assigns several columns: left as it is.
                storedValue(v, params,
                            eq > 0 && a[0].kind == Node::Tok && a[eq - 1].isName()
                                ? computedFor(unquoted(a[eq - 1].tok))
                                : QString());
                // The text up to and including "=" is kept; only the value is replaced.
                a = a.mid(0, eq + 1) + v;
            }
            if (p > 0) rebuilt.append(symbolNode(QStringLiteral(",")));
            rebuilt += a;
        }
        rebuilt += out.mid(end);
        out = rebuilt;
    }
    return out;
}

// Turns one SQL statement tree into a Statement. It is called for every SQL statement a block
// contains, as well as for top-level ones.
Statement Translator::statement(const Nodes& input) {
    Ctx ctx;
    Statement st;
    QSet<QString> stored;
    // The table written, for its columns' types (PostgreSQL).
    QString target;
    // The target table is only needed on PostgreSQL, to decide which columns hold text. It is the
    // name at index 2 after INSERT INTO and at index 1 after UPDATE, with dotted parts joined.
    if (m_pg && m_routines && input.size() > 2 &&
        (input[0].isWord(QLatin1StringView("INSERT")) ||
         input[0].isWord(QLatin1StringView("UPDATE")))) {
        qsizetype k = input[0].isWord(QLatin1StringView("INSERT")) ? 2 : 1;
        QStringList names;
        while (k < input.size() && input[k].isName()) {
            names.append(unquoted(input[k].tok));
            if (k + 1 < input.size() && input[k + 1].isSymbol(QLatin1StringView(".")))
                k += 2;
            else
                break;
        }
        target = names.join(u'.');
    }
    // SQLite always wraps computed stored values in ora_stored. PostgreSQL uses TO_CHAR only for a
    // known text column of a known target table.
    const Nodes nodes = withStoredValues(input, stored, [&](const QString& column) {
        if (!m_pg) return QStringLiteral("ora_stored");
        if (target.isEmpty() || column.isEmpty()) return QString();
        return typeKind(m_routines->columnType(target, column)) == 'S' ? QStringLiteral("TO_CHAR")
                                                                       : QString();
    });
    // Resets the per-statement members that level() writes and that are read just below. Without
    // this, one statement's NEXTVAL draws or row numbering would leak into the next statement of a
    // block.
    m_rowNumberColumn = -1;
    m_rowNumberName.clear();
    m_marked = false;
    m_nextvalAllowed = true;
    m_nextvalUsed = false;
    m_drawn.clear();
    st.sql = level(nodes, ctx, 0);
    // In the plain sql, the MARK characters are dropped, and everything from COLUMN up to END is
    // dropped. Example: \x01?1\x03X\x02 becomes ?1.
    if (m_marked) {
        st.comparedSql = st.sql;
        st.sql.clear();
        bool column = false;
        for (const QChar c : std::as_const(st.comparedSql)) {
            if (c == kParamMark)
                continue;
            else if (c == kParamColumn || c == kParamMarkEnd)
                column = c == kParamColumn;
            else if (!column)
                st.sql += c;
        }
    }
    st.params = ctx.params;
    // The stored parameters, by 0-based index into st.params, so the runner can apply Oracle's
    // number text to the values bound there.
    for (const QString& name : std::as_const(stored))
        if (const qsizetype k = ctx.params.indexOf(name); k >= 0) st.storedParams.append(int(k));
    st.rowNumberColumn = m_rowNumberColumn;
    st.rowNumberName = m_rowNumberName;
    return st;
}

// Wraps one statement as a plain Exec step.
Step execStep(const Statement& st) {
    Step s;
    s.kind = Step::Exec;
    s.statement = st;
    return s;
}

// For fixed DDL and catalog statements: the statement has no parameters.
Step execStep(const QString& sql) {
    return execStep(Statement{sql, {}});
}

// Returns an empty text as soon as a group or CASE node appears, so only flat token runs compare
// equal. Example: SQL % ROWCOUNT = 0 gives SQL%ROWCOUNT=0.
QString joinedText(const Nodes& nodes) {
    QString s;
    for (const Node& n : nodes) {
        if (n.kind != Node::Tok) return QString();
        s += n.tok.text.toUpper();
    }
    return s;
}

// RAISE_APPLICATION_ERROR(-20nnn, text): the block fails with ORA-20nnn and the text as it is,
// so a routine's message reaches the operator.
Statement Translator::applicationError(const Node* args) {
    // The code must be written as tokens that read as an integer, such as "-" followed by 20001,
    // between -20999 and -20000. The message may be any expression, and a third argument is
    // accepted and not used. Example: code -20010 produces SELECT ora_raise('ORA-20010: ' ||
    // (message)) FROM DUAL.
    const QList<Nodes> a = args ? splitOn(args->kids, QLatin1StringView(",")) : QList<Nodes>{};
    if (a.size() < 2 || a.size() > 3)
        fail(QStringLiteral(
            "PLS-00306: wrong number or types of arguments in call to 'RAISE_APPLICATION_ERROR'"));
    QString code;
    for (const Node& x : a[0]) code += x.kind == Node::Tok ? x.tok.text : QStringLiteral("?");
    bool ok = false;
    const int number = code.toInt(&ok);
    if (!ok || number > -20000 || number < -20999)
        fail(QStringLiteral("ORA-21000: error number argument to raise_application_error of %1 "
                            "is out of range")
                 .arg(code));
    Node message;
    message.kind = Node::Group;
    message.kids = a[1];
    // The template is parsed like user SQL, and the placeholder word X inside ora_raise's argument
    // group is replaced by the message's group. The result then goes through statement(), as any
    // SQL does.
    Nodes call = tree(
        significant(QStringLiteral("SELECT ora_raise('ORA-%1: ' || X) FROM DUAL").arg(-number)));
    // X stands for the message's expression.
    for (Node& g : call)
        if (g.kind == Node::Group)
            for (Node& x : g.kids)
                if (x.isWord(QLatin1StringView("X"))) x = message;
    return statement(call);
}

// ---- PL/SQL blocks
// --------------------------------------------------------------------------------

Node wordNode(const QString& word) {
    // wordNode, groupNode, symbolNode and paramNode build tree nodes directly, so generated SQL
    // goes through the same translation as user SQL. Their positions are 0.
    Node n;
    n.tok = Token{Token::Word, word, 0};
    return n;
}

Node groupNode(const Nodes& kids) {
    Node n;
    n.kind = Node::Group;
    n.kids = kids;
    return n;
}

// The key becomes the parameter's name, so a NAME$n variable is bound by the runner under that
// exact name.
Node paramNode(const QString& key) {
    Node n;
    n.tok = Token{Token::Param, u':' + key, 0};
    return n;
}

// The exceptions PL/SQL names, by the Oracle error each one stands for.
const QHash<QString, QString>& predefinedExceptions() {
    // RAISE of one of these names stores the message itself as its target. A handler may also name
    // them, with OTHERS and declared exceptions.
    static const QHash<QString, QString> k = {
        {"NO_DATA_FOUND", "ORA-01403: no data found"},
        {"TOO_MANY_ROWS", "ORA-01422: exact fetch returns more than requested number of rows"},
        {"ZERO_DIVIDE", "ORA-01476: divisor is equal to zero"},
        {"DUP_VAL_ON_INDEX", "ORA-00001: unique constraint violated"},
        {"INVALID_NUMBER", "ORA-01722: invalid number"},
        {"VALUE_ERROR", "ORA-06502: PL/SQL: numeric or value error"},
    };
    return k;
}

// The pointer points into m_scopes and is only good until a scope is pushed, popped or added to.
// Callers copy what they need before changing the scopes.
const Translator::Var* Translator::variable(const QString& upper) const {
    for (qsizetype k = m_scopes.size() - 1; k >= 0; --k) {
        const auto it = m_scopes[k].constFind(upper);
        if (it != m_scopes[k].constEnd()) return &*it;
    }
    return nullptr;
}

// A variable where a statement reads it. PostgreSQL is told its type where it is known, as an
// expression of parameters alone (v + i) gives it none to infer.
Node Translator::variableNode(const QString& key, char type) const {
    // Example on PostgreSQL: key X$1 of type 'N' becomes (:X$1 :: numeric). On SQLite, or when the
    // type is unknown, it is just the parameter.
    if (!m_pg || !type) return paramNode(key);
    return groupNode(Nodes{paramNode(key), symbolNode(QStringLiteral("::")),
                           wordNode(type == 'N'   ? QStringLiteral("numeric")
                                    : type == 'D' ? QStringLiteral("timestamp")
                                                  : QStringLiteral("text"))});
}

// A block's variables in its statements: a bare name declared in the block becomes its
// parameter, a cursor record's field R.COL the field's, SQL%ROWCOUNT, SQLCODE and SQLERRM the
// runner's.
Nodes Translator::withVariables(const Nodes& nodes, const QSet<QString>& columns) const {
    // A name after "." is never a variable. A value variable that is called or followed by "." is
    // left alone. Examples: SQL%FOUND becomes (:SQL%ROWCOUNT > 0). A record R's field R.COL
    // becomes :KEY.COL. A procedure parameter bound to a literal becomes that literal in
    // parentheses.
    Nodes out;
    const qsizetype size = nodes.size();
    for (qsizetype i = 0; i < size; ++i) {
        const Node& n = nodes[i];
        if (n.kind != Node::Tok) {
            Node c = n;
            c.kids = withVariables(n.kids, columns);
            out.append(c);
            continue;
        }
        const bool afterDot = i > 0 && nodes[i - 1].isSymbol(QLatin1StringView("."));
        if (n.tok.kind != Token::Word || afterDot) {
            out.append(n);
            continue;
        }
        const QString up = n.upper();
        const bool dotted =
            i + 2 < size && nodes[i + 1].isSymbol(QLatin1StringView(".")) && nodes[i + 2].isName();
        const bool called = i + 1 < size && nodes[i + 1].kind == Node::Group;
        if (up == u"SQL" && i + 2 < size && nodes[i + 1].isSymbol(QLatin1StringView("%"))) {
            const QString attr = nodes[i + 2].upper();
            // Skips "%" and the attribute word, which are consumed here.
            i += 2;
            if (attr == u"ROWCOUNT") {
                out.append(variableNode(QStringLiteral("SQL%ROWCOUNT"), 'N'));
                continue;
            }
            if (attr == u"FOUND" || attr == u"NOTFOUND") {
                Nodes test{variableNode(QStringLiteral("SQL%ROWCOUNT"), 'N')};
                test.append(
                    symbolNode(attr == u"FOUND" ? QStringLiteral(">") : QStringLiteral("=")));
                Node zero;
                zero.tok = Token{Token::Number, QStringLiteral("0"), 0};
                test.append(zero);
                out.append(groupNode(test));
                continue;
            }
            unsupported("SQL%" + attr);
        }
        if ((up == u"SQLCODE" || up == u"SQLERRM") && !called) {
            out.append(variableNode(up, up == u"SQLCODE" ? 'N' : 'S'));
            continue;
        }
        const Var* v = columns.contains(up) ? nullptr : variable(up);
        if (v && v->kind == Var::Value && !v->alias.isEmpty() && !called && !dotted) {
            out.append(groupNode(v->alias));
            continue;
        }
        if (v && v->kind == Var::Value && !called && !dotted) {
            out.append(variableNode(v->key, v->type));
            continue;
        }
        if (v && v->kind == Var::Record && dotted) {
            out.append(paramNode(v->key + u'.' + unquoted(nodes[i + 2].tok)));
            i += 2;
            continue;
        }
        out.append(n);
    }
    return out;
}

// The block's variables whose names are columns of a table the statement reads or writes: as
// in Oracle, the column is meant there.
QSet<QString> Translator::columnsNamedLikeVariables(const Nodes& statement) {
    // Tables are gathered from FROM lists at every nesting level and from UPDATE and INSERT
    // targets. A Value variable in any open scope whose name is a column of one of them is
    // returned. Example: in UPDATE T SET X = 1 WHERE ID = ID, if T has a column ID, both IDs stay
    // columns even though a variable ID is declared.
    QSet<QString> out;
    if (!m_routines || m_scopes.isEmpty()) return out;
    QStringList tables;
    std::function<void(const Nodes&)> collect = [&](const Nodes& nodes) {
        for (const auto& [table, alias] : fromTables(nodes)) tables.append(table);
        qsizetype k = -1;
        if (!nodes.isEmpty() && nodes[0].isWord(QLatin1StringView("UPDATE"))) k = 1;
        if (nodes.size() > 2 && nodes[0].isWord(QLatin1StringView("INSERT"))) k = 2;
        if (k > 0 && k < nodes.size() && nodes[k].isName()) {
            QStringList names{unquoted(nodes[k].tok)};
            if (k + 2 < nodes.size() && nodes[k + 1].isSymbol(QLatin1StringView(".")) &&
                nodes[k + 2].isName())
                names.append(unquoted(nodes[k + 2].tok));
            // As in fromTables, a plant schema keeps the qualified name and any other qualifier is
            // dropped.
            tables.append(isPlantSchema(names[0]) ? names.join(u'.') : names.last());
        }
        for (const Node& n : nodes)
            if (n.kind != Node::Tok) collect(n.kids);
    };
    collect(statement);
    for (const auto& scope : std::as_const(m_scopes))
        for (auto it = scope.constBegin(); it != scope.constEnd(); ++it)
            if (it->kind == Var::Value)
                for (const QString& table : std::as_const(tables))
                    if (!m_routines->columnType(table, it.key()).isEmpty()) out.insert(it.key());
    return out;
}

// SELECT value FROM DUAL for a PL/SQL expression, converted to a variable's type.
Statement Translator::valueStatement(const Nodes& expr, const Var* to) {
    // Example: for a NUMBER(10,2) variable, v := A / 3 becomes SELECT ROUND(TO_NUMBER((A / 3)), 2)
    // FROM DUAL. This is then translated like any statement, so A becomes a parameter when it is a
    // variable. Without a target Var the value is not converted.
    Nodes value{groupNode(withVariables(expr))};
    if (to && !to->convert.isEmpty()) value = Nodes{wordNode(to->convert), groupNode(value)};
    if (to && to->scale >= 0) {
        Node scale;
        scale.tok = Token{Token::Number, QString::number(to->scale), 0};
        value = Nodes{wordNode(QStringLiteral("ROUND")),
                      groupNode(value + Nodes{symbolNode(QStringLiteral(",")), scale})};
    }
    return statement(Nodes{wordNode(QStringLiteral("SELECT"))} + value +
                     Nodes{wordNode(QStringLiteral("FROM")), wordNode(QStringLiteral("DUAL"))});
}

// SELECT 1 when the condition holds (a null condition does not), else 0.
Statement Translator::conditionStatement(const Nodes& cond) {
    // CASE WHEN (cond) THEN 1 ELSE 0 END gives 0 for a NULL condition, since a NULL WHEN is not
    // taken.
    if (cond.isEmpty()) fail(QStringLiteral("PLS-00103: a condition expected"));
    Node c;
    c.kind = Node::Case;
    Node one, zero;
    one.tok = Token{Token::Number, QStringLiteral("1"), 0};
    zero.tok = Token{Token::Number, QStringLiteral("0"), 0};
    c.kids = Nodes{wordNode(QStringLiteral("WHEN")), groupNode(cond),
                   wordNode(QStringLiteral("THEN")), one,
                   wordNode(QStringLiteral("ELSE")), zero};
    return valueStatement(Nodes{c}, nullptr);
}

// The declarations of a DECLARE section (or a routine's, before its BEGIN) into the innermost
// scope; returns the steps that give the variables their first values.
QList<Step> Translator::declarations(const Nodes& n, int& i, int depth) {
    // Reads one declaration per ";" until BEGIN, and consumes the BEGIN. Each value variable gets
    // an Assign step for its first value, in declaration order. The step has no statement when no
    // value was written.
    QList<Step> out;
    const int size = static_cast<int>(n.size());
    while (i < size && !n[i].isWord(QLatin1StringView("BEGIN"))) {
        int e = i;
        while (e < size && !n[e].isSymbol(QLatin1StringView(";"))) ++e;
        if (e >= size) fail(QStringLiteral("PLS-00103: BEGIN expected"));
        const Nodes d = n.mid(i, e - i);
        i = e + 1;
        if (d.isEmpty()) continue;
        if (!d[0].isName()) fail(QStringLiteral("PLS-00103: a declaration expected"));
        const QString name = unquoted(d[0].tok);
        Var v;
        // The cursor's query has its variables resolved now, against the scopes open at the
        // declaration.
        if (name == u"CURSOR") {
            if (d.size() < 4 || !d[1].isName() || !d[2].isWord(QLatin1StringView("IS")) ||
                !d[3].isWord(QLatin1StringView("SELECT")))
                unsupported(QStringLiteral("cursor declaration other than CURSOR c IS SELECT ..."));
            v.kind = Var::Cursor;
            v.query = sqlWithVariables(d.mid(3));
            m_scopes.last().insert(unquoted(d[1].tok), v);
            continue;
        }
        if (name == u"PRAGMA" || name == u"TYPE" || name == u"SUBTYPE" || name == u"PROCEDURE" ||
            name == u"FUNCTION")
            unsupported(name + QStringLiteral(" in a declaration section"));
        if (d.size() < 2) fail(QStringLiteral("PLS-00103: a type expected"));
        // name EXCEPTION declares a name that RAISE and handlers can use; no parameter is made for
        // it.
        if (d.size() == 2 && d[1].isWord(QLatin1StringView("EXCEPTION"))) {
            v.kind = Var::Exception;
            v.key = name;
            m_scopes.last().insert(name, v);
            continue;
        }
        int k = 1;
        // CONSTANT is skipped; no flag of it is kept on the Var.
        if (d[k].isWord(QLatin1StringView("CONSTANT"))) ++k;
        // The type ends at :=, DEFAULT or NOT (as in NOT NULL).
        int typeEnd = k;
        while (typeEnd < d.size() && !d[typeEnd].isSymbol(QLatin1StringView(":=")) &&
               !d[typeEnd].isWord(QLatin1StringView("DEFAULT")) &&
               !d[typeEnd].isWord(QLatin1StringView("NOT")))
            ++typeEnd;
        const Nodes type = d.mid(k, typeEnd - k);
        if (type.isEmpty()) fail(QStringLiteral("PLS-00103: a type expected"));
        const QString t = type[0].upper();
        // name%TYPE: a variable's type is copied with its rules, but v.key is replaced below, so a
        // new parameter is made. With a catalog, SCHEMA.TABLE.COLUMN%TYPE gives only the kind,
        // with no conversion.
        if (type.size() >= 3 && type[type.size() - 2].isSymbol(QLatin1StringView("%"))) {
            const QString attr = type.last().upper();
            if (attr != u"TYPE") unsupported("%" + attr);
            // v2 v1%TYPE takes v1's rules; a column's type gives the value as it is.
            if (const Var* other = variable(t); other && type.size() == 3) {
                v = *other;
            } else if (m_routines && type.size() >= 5) {
                QStringList names;
                for (qsizetype k = 0; k + 2 < type.size(); ++k)
                    if (type[k].isName()) names.append(unquoted(type[k].tok));
                const QString column = names.takeLast();
                v.type = typeKind(m_routines->columnType(names.join(u'.'), column));
            }
        } else if (t == u"NUMBER" || t == u"NUMERIC" || t == u"DECIMAL" || t == u"INTEGER" ||
                   t == u"INT" || t == u"PLS_INTEGER" || t == u"BINARY_INTEGER" ||
                   t == u"SIMPLE_INTEGER" || t == u"NATURAL" || t == u"POSITIVE") {
            // Integer-like names round to 0 places. NUMBER(p,s) rounds to s places with at most p
            // - s digits before the point, and NUMBER(p) means s = 0. A plain NUMBER neither
            // rounds nor limits.
            v.convert = QStringLiteral("TO_NUMBER");
            v.type = 'N';
            QList<int> size;
            // Sizes are read with toInt, so a size that is not a plain number counts as 0.
            if (type.size() > 1 && type[1].kind == Node::Group)
                for (const Nodes& part : splitOn(type[1].kids, QLatin1StringView(",")))
                    size.append(joinedText(part).toInt());
            if (t != u"NUMBER" && t != u"NUMERIC" && t != u"DECIMAL") {
                v.scale = 0;
            } else if (!size.isEmpty() && size[0] > 0) {
                v.scale = size.size() > 1 ? size[1] : 0;
                v.digits = size[0] - v.scale;
            }
        } else if (t == u"VARCHAR2" || t == u"VARCHAR" || t == u"NVARCHAR2" ||
                   ((t == u"CHAR" || t == u"NCHAR") &&
                    (type.size() == 1 || joinedText(type[1].kids) == u"1"))) {
            v.convert = QStringLiteral("TO_CHAR");
            v.type = 'S';
            if (type.size() > 1 && type[1].kind == Node::Group)
                v.length = joinedText(splitOn(type[1].kids, QLatin1StringView(","))[0]).toInt();
        } else if (t == u"DATE") {
            v.convert = QStringLiteral("TO_DATE");
            v.type = 'D';
        } else {
            unsupported(QStringLiteral("variable of type %1").arg(t));
        }
        v.kind = Var::Value;
        // The "$" in the key marks an assignable variable, as checked in stepsUntil.
        v.key = QStringLiteral("%1$%2").arg(name).arg(++m_variables);
        Step init;
        init.kind = Step::Assign;
        init.targets = {v.key};
        // The scale is -1 here because valueStatement already rounds the value in its statement.
        init.limits = {{v.length, v.digits, -1}};  // rounded by its statement
        int value = typeEnd;
        // NOT NULL is skipped; the initial value is what follows := or DEFAULT.
        if (value + 1 < d.size() && d[value].isWord(QLatin1StringView("NOT")) &&
            d[value + 1].isWord(QLatin1StringView("NULL")))
            value += 2;
        if (value < d.size()) {
            if (value + 1 >= d.size()) fail(QStringLiteral("PLS-00103: a value expected"));
            init.statement = valueStatement(d.mid(value + 1), &v);
        }
        // Inserted after the initial value's statement is built. So X NUMBER := X + 1 reads an
        // outer X.
        m_scopes.last().insert(name, v);  // visible from its own declaration on
        out.append(init);
    }
    // The text ran out before a BEGIN was found.
    if (i >= size) fail(QStringLiteral("PLS-00103: BEGIN expected"));
    ++i;  // BEGIN
    (void)depth;
    return out;
}

// After BEGIN: the statements, the EXCEPTION handlers and END [name];
Step Translator::blockStep(const Nodes& n, int& i, int depth) {
    // The body ends at END or EXCEPTION. Each handler is WHEN a [OR b ...] THEN steps, and its
    // names must be predefined, declared exceptions or OTHERS. Then END, an optional name and an
    // optional ";" are consumed.
    Step b;
    b.kind = Step::Block;
    b.body = stepsUntil(n, i, {QStringLiteral("END"), QStringLiteral("EXCEPTION")}, depth + 1);
    if (i < n.size() && n[i].isWord(QLatin1StringView("EXCEPTION"))) {
        ++i;
        while (i < n.size() && n[i].isWord(QLatin1StringView("WHEN"))) {
            ++i;
            Handler h;
            while (i < n.size() && !n[i].isWord(QLatin1StringView("THEN"))) {
                if (!n[i].isWord(QLatin1StringView("OR"))) {
                    const QString name = n[i].upper();
                    const Var* v = variable(name);
                    if (name != u"OTHERS" && !predefinedExceptions().contains(name) &&
                        !(v && v->kind == Var::Exception))
                        fail(QStringLiteral("PLS-00201: identifier '%1' must be declared")
                                 .arg(name));
                    h.names.append(name);
                }
                ++i;
            }
            // A WHEN that reaches the end without THEN, or names no exception, fails.
            if (i >= n.size() || h.names.isEmpty())
                fail(QStringLiteral("PLS-00103: THEN expected"));
            ++i;
            h.body = stepsUntil(n, i, {QStringLiteral("WHEN"), QStringLiteral("END")}, depth + 1);
            b.handlers.append(h);
        }
    }
    if (i >= n.size() || !n[i].isWord(QLatin1StringView("END")))
        fail(QStringLiteral("PLS-00103: END expected"));
    ++i;
    // IF and LOOP are excluded, so END IF and END LOOP are never read as END followed by a block
    // name.
    if (i < n.size() && n[i].isName() && !n[i].isWord(QLatin1StringView("IF")) &&
        !n[i].isWord(QLatin1StringView("LOOP")))
        ++i;  // END name
    if (i < n.size() && n[i].isSymbol(QLatin1StringView(";"))) ++i;
    return b;
}

// A DECLARE ... BEGIN ... END block: its declarations are seen inside it only.
QList<Step> Translator::declaredBlock(const Nodes& n, int& i, int depth) {
    // The scope opens before the declarations and closes after the body, so the names are visible
    // in the initial values, the body and the handlers.
    m_scopes.append(QHash<QString, Var>{});
    QList<Step> out = declarations(n, i, depth);
    out.append(blockStep(n, i, depth));
    m_scopes.removeLast();
    // An exception raised while the declarations take their values is not the block's to handle.
    Step outer;
    // The initial-value steps sit in this outer block, outside the inner block that carries the
    // handlers.
    outer.kind = Step::Block;
    outer.body = out;
    return {outer};
}

// Consumes END followed by the word what, plus an optional ";".
void expectEnd(const Nodes& n, int& i, QLatin1StringView what) {
    if (i + 1 >= n.size() || !n[i].isWord(QLatin1StringView("END")) || !n[i + 1].isWord(what))
        fail(QStringLiteral("PLS-00103: END %1 expected").arg(what));
    i += 2;
    if (i < n.size() && n[i].isSymbol(QLatin1StringView(";"))) ++i;
}

// Nodes from i up to (not including) the word `stop` at this level.
Nodes upTo(const Nodes& n, int& i, QLatin1StringView stop) {
    // Consumes the stop word as well; the returned nodes exclude it.
    int e = i;
    while (e < n.size() && !n[e].isWord(stop)) ++e;
    if (e >= n.size()) fail(QStringLiteral("PLS-00103: %1 expected").arg(stop));
    const Nodes out = n.mid(i, e - i);
    i = e + 1;
    return out;
}

// Stop words are left in place for the caller to read. With no stop words it reads to the end of
// the nodes, which is how a procedure body is read. An IF, a loop, a FOR or a nested block is
// parsed here; any other statement runs to the next ";".
QList<Step> Translator::stepsUntil(const Nodes& n, int& i, const QStringList& stops, int depth) {
    if (depth > kMaxDepth) fail(QStringLiteral("ORA-00036: maximum number of recursive levels"));
    QList<Step> out;
    const int size = static_cast<int>(n.size());
    while (true) {
        if (i >= size) {
            // With stop words, running out of text means a block was not closed.
            if (stops.isEmpty()) return out;
            fail(QStringLiteral("PLS-00103: Encountered the symbol \"end-of-file\""));
        }
        const Node& nd = n[i];
        if (nd.kind == Node::Tok && nd.tok.kind == Token::Word && stops.contains(nd.upper()))
            return out;
        if (nd.isSymbol(QLatin1StringView(";"))) {
            ++i;
            continue;
        }
        const QString word =
            nd.kind == Node::Tok && nd.tok.kind == Token::Word ? nd.upper() : QString();
        // These words belong to an enclosing construct. Seeing them here means they are out of
        // place.
        if (word == u"END" || word == u"EXCEPTION" || word == u"ELSE" || word == u"ELSIF" ||
            word == u"WHEN")
            fail(QStringLiteral("PLS-00103: Encountered the symbol \"%1\"").arg(word));
        if (nd.isSymbol(QLatin1StringView("<")) || nd.isSymbol(QLatin1StringView("<<")))
            unsupported(QStringLiteral("label"));
        if (nd.kind == Node::Case) unsupported(QStringLiteral("PL/SQL CASE statement"));
        if (word == u"DECLARE") {
            ++i;
            out += declaredBlock(n, i, depth);
            continue;
        }
        if (word == u"BEGIN") {
            ++i;
            const Step b = blockStep(n, i, depth);
            // A BEGIN block without handlers is flattened into the enclosing steps, since it adds
            // no scope of its own.
            if (b.handlers.isEmpty())
                out += b.body;
            else
                out.append(b);
            continue;
        }
        if (word == u"IF") {
            ++i;
            out.append(ifStep(n, i, depth));
            continue;
        }
        // WHILE tests its condition through conditionStatement. A plain LOOP has no statement and
        // ends only through EXIT or RETURN steps in its body.
        if (word == u"LOOP" || word == u"WHILE") {
            ++i;
            Step s;
            s.kind = Step::Loop;
            if (word == u"WHILE")
                s.statement = conditionStatement(upTo(n, i, QLatin1StringView("LOOP")));
            else
                s.statement.sql.clear();
            s.body = stepsUntil(n, i, {QStringLiteral("END")}, depth + 1);
            expectEnd(n, i, QLatin1StringView("LOOP"));
            out.append(s);
            continue;
        }
        if (word == u"FOR") {
            ++i;
            out.append(forStep(n, i, depth));
            continue;
        }
        int e = i;
        while (e < size && !n[e].isSymbol(QLatin1StringView(";"))) ++e;
        // At the top of a procedure body the last statement may end without ";".
        if (e >= size && !stops.isEmpty()) fail(QStringLiteral("PLS-00103: ';' expected"));
        const Nodes stmt = n.mid(i, e - i);
        i = e + 1;
        const QString first = stmt[0].upper();
        // NULL; does nothing and adds no step.
        if (stmt.size() == 1 && first == u"NULL") continue;
        // EXIT WHEN cond gets a condition statement. A bare EXIT has none, and a label after EXIT
        // is refused.
        if (first == u"EXIT") {
            Step s;
            s.kind = Step::Exit;
            if (stmt.size() > 1) {
                if (!stmt[1].isWord(QLatin1StringView("WHEN")) || stmt.size() < 3)
                    unsupported(QStringLiteral("EXIT with a label"));
                s.statement = conditionStatement(stmt.mid(2));
            }
            out.append(s);
            continue;
        }
        if (first == u"RETURN") {
            if (stmt.size() > 1)
                unsupported(QStringLiteral("RETURN with a value outside a function's body"));
            Step s;
            s.kind = Step::Return;
            out.append(s);
            continue;
        }
        // A predefined exception stores its Oracle message and a declared one its name. A bare
        // RAISE has no target.
        if (first == u"RAISE") {
            Step s;
            s.kind = Step::Raise;
            if (stmt.size() == 2) {
                const QString name = stmt[1].upper();
                const Var* v = variable(name);
                if (predefinedExceptions().contains(name))
                    s.targets = {predefinedExceptions().value(name)};
                else if (v && v->kind == Var::Exception)
                    s.targets = {name};
                else
                    fail(QStringLiteral("PLS-00201: identifier '%1' must be declared").arg(name));
            } else if (stmt.size() != 1) {
                fail(QStringLiteral("PLS-00103: RAISE name expected"));
            }
            out.append(s);
            continue;
        }
        // The stmt[3] test catches r.f := v, so it is refused as not being a variable instead of
        // being run as SQL.
        if (stmt.size() >= 2 && (stmt[1].isSymbol(QLatin1StringView(":=")) ||
                                 (stmt.size() >= 4 && stmt[3].isSymbol(QLatin1StringView(":="))))) {
            const int at = stmt[1].isSymbol(QLatin1StringView(":=")) ? 1 : 3;
            const Var* v = stmt[0].isName() ? variable(stmt[0].upper()) : nullptr;
            if (!v || v->kind != Var::Value || at != 1)
                fail(QStringLiteral("PLS-00201: identifier '%1' must be declared (a variable)")
                         .arg(stmt[0].upper()));
            // A procedure parameter bound to a literal (alias) or one seen while createRoutine
            // checks the body (a key without "$") cannot be assigned.
            if (!v->alias.isEmpty() || v->key.isEmpty() || v->key.indexOf(u'$') < 0)
                fail(QStringLiteral("PLS-00363: expression '%1' cannot be used as an assignment "
                                    "target")
                         .arg(stmt[0].upper()));
            if (at + 1 >= stmt.size()) fail(QStringLiteral("PLS-00103: a value expected"));
            Step s;
            s.kind = Step::Assign;
            s.targets = {v->key};
            // The scale is -1 because valueStatement rounds the value itself.
            s.limits = {{v->length, v->digits, -1}};
            s.statement = valueStatement(stmt.mid(at + 1), v);
            out.append(s);
            continue;
        }
        for (const char* bad : {"OPEN", "FETCH", "CLOSE", "GOTO", "CASE", "CONTINUE", "EXECUTE",
                                "FORALL", "PIPE", "LOCK"})
            if (first == QLatin1StringView(bad))
                unsupported(QStringLiteral("PL/SQL %1").arg(first));
        // Only COMMIT and COMMIT WORK become a Commit step; any other COMMIT form goes on to the
        // checks below.
        if (first == u"COMMIT" &&
            (stmt.size() == 1 || (stmt.size() == 2 && stmt[1].isWord(QLatin1StringView("WORK"))))) {
            Step s;
            s.kind = Step::Commit;
            out.append(s);
            continue;
        }
        // INTO is the first INTO at this level, and FROM is the first FROM after it. INTO's names
        // must be value variables. Their limits carry the scale, since the query's values are not
        // rounded by valueStatement. INTO and its names are removed from the statement that runs.
        if (first == u"SELECT") {
            qsizetype into = -1, from = -1;
            for (qsizetype k = 0; k < stmt.size(); ++k) {
                if (into < 0 && stmt[k].isWord(QLatin1StringView("INTO"))) into = k;
                if (into >= 0 && stmt[k].isWord(QLatin1StringView("FROM"))) {
                    from = k;
                    break;
                }
            }
            if (into >= 0) {
                if (from < 0)
                    fail(QStringLiteral("ORA-00923: FROM keyword not found where expected"));
                Step s;
                s.kind = Step::SelectInto;
                for (const Nodes& t :
                     splitOn(stmt.mid(into + 1, from - into - 1), QLatin1StringView(","))) {
                    const Var* v =
                        t.size() == 1 && t[0].isName() ? variable(t[0].upper()) : nullptr;
                    if (!v || v->kind != Var::Value)
                        fail(QStringLiteral("PLS-00201: identifier '%1' must be declared")
                                 .arg(t.isEmpty() ? QString() : t[0].upper()));
                    s.targets.append(v->key);
                    s.limits.append({v->length, v->digits, v->scale});
                }
                s.statement = statement(sqlWithVariables(stmt.mid(0, into) + stmt.mid(from)));
                out.append(s);
                continue;
            }
        }
        // Plain SQL runs as one Exec step, with the block's variables bound as parameters.
        if (first == u"SELECT" || first == u"INSERT" || first == u"UPDATE" || first == u"DELETE" ||
            first == u"WITH") {
            out.append(execStep(statement(sqlWithVariables(stmt))));
            continue;
        }
        // Procedure call: NAME[.NAME...] [(args)]
        int k = 0;
        QStringList names;
        if (stmt[0].isName()) {
            names.append(unquoted(stmt[0].tok));
            k = 1;
            while (k + 1 < stmt.size() && stmt[k].isSymbol(QLatin1StringView(".")) &&
                   stmt[k + 1].isName()) {
                names.append(unquoted(stmt[k + 1].tok));
                k += 2;
            }
        }
        const Node* args = (k < stmt.size() && stmt[k].kind == Node::Group) ? &stmt[k] : nullptr;
        if (names.isEmpty() || k + (args ? 1 : 0) != stmt.size())
            unsupported(QStringLiteral("PL/SQL statement %1").arg(first));
        Node boundArgs;
        // The arguments have their variables resolved in the caller's scopes, before
        // procedureSteps swaps in the procedure's own scope.
        if (args) boundArgs = groupNode(withVariables(args->kids));
        const Node* a = args ? &boundArgs : nullptr;
        const QString name = names.join(u'.');
        if (name == u"RAISE_APPLICATION_ERROR") {
            out.append(execStep(applicationError(a)));
            continue;
        }
        // One SELECT calls the routine, with arguments translated in a fresh Ctx. No catalog
        // lookup is made.
        if (m_pg) {
            // Procedures are functions returning void in the plant database.
            Ctx ctx;
            Statement st;
            st.sql = "SELECT " + pgRoutineName(names) + u'(' +
                     (a ? level(a->kids, ctx, depth + 1) : QString()) + u')';
            st.params = ctx.params;
            out.append(execStep(st));
            continue;
        }
        const auto r = routine(name);
        if (!r) fail(QStringLiteral("PLS-00201: identifier '%1' must be declared").arg(name));
        if (r->kind != Routine::Procedure)
            fail(QStringLiteral("PLS-00221: '%1' is not a procedure").arg(name));
        // On SQLite the stored body is inlined as steps.
        out.append(procedureSteps(*r, a, depth));
    }
}

// A stored procedure's body where it is called: its parameters take the arguments' values
// once, by their bare names or as :NAME, and see none of the caller's variables.
Step Translator::procedureSteps(const Routine& r, const Node* args, int depth) {
    // An argument that is a single parameter, number, string or NULL becomes an alias read where
    // it is used. Any other argument is evaluated once into a new NAME$n variable at the call.
    // Only the parameter scope is visible in the body, so the caller's variables cannot be
    // reached.
    const auto map = bindArgs(r, args);
    Step b;
    b.kind = Step::Block;
    b.routine = true;
    QHash<QString, Var> scope;
    for (const QString& p : r.params) {
        Var v;
        const Nodes arg = map.value(p.toUpper());
        if (arg.size() == 1 && arg[0].kind == Node::Tok &&
            (arg[0].tok.kind == Token::Param || arg[0].tok.kind == Token::Number ||
             arg[0].tok.kind == Token::String || arg[0].isWord(QLatin1StringView("NULL")))) {
            v.alias = arg;  // a value that cannot change during the call: read where it is used
            scope.insert(p.toUpper(), v);
            continue;
        }
        v.key = QStringLiteral("%1$%2").arg(p.toUpper()).arg(++m_variables);
        Step init;
        init.kind = Step::Assign;
        init.targets = {v.key};
        init.statement = valueStatement(map.value(p.toUpper()), nullptr);
        b.body.append(init);
        scope.insert(p.toUpper(), v);
    }
    QHash<QString, Nodes> asParams;
    for (auto it = scope.constBegin(); it != scope.constEnd(); ++it)
        asParams.insert(it.key(), it->alias.isEmpty() ? Nodes{paramNode(it->key)} : it->alias);
    // :NAME uses in the body are replaced here. Bare names resolve later through the procedure
    // scope, in withVariables.
    const Nodes body = substitute(tree(significant(r.body), depth + 1), asParams);
    const QList<QHash<QString, Var>> caller = m_scopes;
    m_scopes = {scope};
    int k = 0;
    // createRoutine stores a body that starts with BEGIN or with DECLARE, which it prepends when
    // needed. A BEGIN body is read by stepsUntil as a nested block.
    if (!body.isEmpty() && body[0].isWord(QLatin1StringView("DECLARE"))) ++k;
    b.body += k ? declaredBlock(body, k, depth + 1) : stepsUntil(body, k, {}, depth + 1);
    m_scopes = caller;
    return b;
}

// After IF: condition THEN ... [ELSIF ... | ELSE ...] END IF;
Step Translator::ifStep(const Nodes& n, int& i, int depth) {
    // Exactly IF SQL%ROWCOUNT = 0 THEN becomes IfNoRowsChanged, with no statement. An ELSIF
    // becomes a nested If in elseBody, which consumes the single END IF for the whole chain.
    const Nodes cond = upTo(n, i, QLatin1StringView("THEN"));
    Step s;
    const bool noRows = joinedText(cond) == u"SQL%ROWCOUNT=0";
    s.kind = noRows ? Step::IfNoRowsChanged : Step::If;
    if (!noRows) s.statement = conditionStatement(cond);
    const QStringList stops{QStringLiteral("ELSIF"), QStringLiteral("ELSE"), QStringLiteral("END")};
    s.body = stepsUntil(n, i, stops, depth + 1);
    // stepsUntil has stopped on one of the stop words, so n[i] exists here.
    if (n[i].isWord(QLatin1StringView("ELSIF"))) {
        ++i;
        s.elseBody = {ifStep(n, i, depth + 1)};  // consumes END IF
        return s;
    }
    if (n[i].isWord(QLatin1StringView("ELSE"))) {
        ++i;
        s.elseBody = stepsUntil(n, i, {QStringLiteral("END")}, depth + 1);
    }
    expectEnd(n, i, QLatin1StringView("IF"));
    return s;
}

// After FOR: i IN [REVERSE] a .. b LOOP, or r IN (SELECT ...) | cursor LOOP; ... END LOOP;
Step Translator::forStep(const Nodes& n, int& i, int depth) {
    // The loop variable gets a new NAME$n key in a scope seen only by the body. A declared cursor
    // or an inline (SELECT ...) makes a ForCursor with a record variable. Otherwise a ForRange is
    // read: [REVERSE] a .. b.
    if (i + 2 >= n.size() || !n[i].isName() || !n[i + 1].isWord(QLatin1StringView("IN")))
        fail(QStringLiteral("PLS-00103: FOR name IN expected"));
    const QString name = n[i].upper();
    i += 2;
    Nodes range = upTo(n, i, QLatin1StringView("LOOP"));
    Step s;
    Var v;
    v.key = QStringLiteral("%1$%2").arg(name).arg(++m_variables);
    const Var* cursor =
        range.size() == 1 && range[0].isName() ? variable(range[0].upper()) : nullptr;
    if (cursor && cursor->kind == Var::Cursor) {
        s.kind = Step::ForCursor;
        // A declared cursor's query had its variables resolved at its declaration, so it goes
        // straight to statement().
        s.statement = statement(cursor->query);
        v.kind = Var::Record;
    } else if (range.size() == 1 && range[0].kind == Node::Group && !range[0].kids.isEmpty() &&
               range[0].kids[0].isWord(QLatin1StringView("SELECT"))) {
        s.kind = Step::ForCursor;
        s.statement = statement(sqlWithVariables(range[0].kids));
        v.kind = Var::Record;
    } else {
        s.kind = Step::ForRange;
        if (!range.isEmpty() && range[0].isWord(QLatin1StringView("REVERSE"))) {
            s.reverse = true;
            range.removeFirst();
        }
        // ".." is two "." symbols in a row.
        qsizetype dots = -1;
        for (qsizetype k = 0; k + 1 < range.size(); ++k)
            if (range[k].isSymbol(QLatin1StringView(".")) &&
                range[k + 1].isSymbol(QLatin1StringView("."))) {
                dots = k;
                break;
            }
        // dots == 0 means no lower bound was written before "..".
        if (dots <= 0 || dots + 2 >= range.size())
            fail(QStringLiteral("PLS-00103: a range a .. b expected"));
        Var bound;
        bound.convert = QStringLiteral("TO_NUMBER");
        bound.scale = 0;  // Oracle rounds the bounds to whole numbers
        // Example: FOR i IN 1 .. :N LOOP gives the bounds SELECT ROUND(TO_NUMBER((1)), 0) FROM
        // DUAL and the same form for :N.
        s.statement = valueStatement(range.mid(0, dots), &bound);
        s.statement2 = valueStatement(range.mid(dots + 2), &bound);
        v.kind = Var::Value;
        v.type = 'N';
    }
    s.targets = {v.key};
    m_scopes.append(QHash<QString, Var>{{name, v}});
    s.body = stepsUntil(n, i, {QStringLiteral("END")}, depth + 1);
    m_scopes.removeLast();
    expectEnd(n, i, QLatin1StringView("LOOP"));
    return s;
}

// ---- DDL -------------------------------------------------------------------------------------

// Reads NAME[.NAME...] at t[i]; returns the dotted upper-case name.
QString dottedName(const Tokens& t, int& i) {
    // On return, i stands past the name. A name that does not start with a word or a quoted name
    // fails with ORA-00903.
    if (i >= t.size() || (t[i].kind != Token::Word && t[i].kind != Token::QuotedName))
        fail(QStringLiteral("ORA-00903: invalid table name"));
    QStringList names{unquoted(t[i++])};
    while (i + 1 < t.size() && t[i].isSymbol(QLatin1StringView(".")) &&
           (t[i + 1].kind == Token::Word || t[i + 1].kind == Token::QuotedName)) {
        names.append(unquoted(t[i + 1]));
        i += 2;
    }
    return names.join(u'.');
}

// Example: NUMBER(10,2) becomes REAL, NUMBER(10) or NUMBER(10,0) becomes INTEGER, and NUMBER
// becomes NUMERIC. The scale is read as the tokens' joined text.
QString sqliteType(const Node& type, const Node* size) {
    const QString up = type.upper();
    if (up == u"NUMBER" || up == u"NUMERIC" || up == u"DECIMAL") {
        if (!size) return QStringLiteral("NUMERIC");
        const auto parts = splitOn(size->kids, QLatin1StringView(","));
        QString scale;
        if (parts.size() > 1)
            for (const Node& n : parts[1]) scale += n.kind == Node::Tok ? n.tok.text : QString();
        if (scale.toInt() > 0) return QStringLiteral("REAL");
        return QStringLiteral("INTEGER");
    }
    if (up == u"INTEGER" || up == u"INT" || up == u"SMALLINT") return QStringLiteral("INTEGER");
    if (up == u"FLOAT" || up == u"REAL" || up == u"BINARY_DOUBLE" || up == u"BINARY_FLOAT" ||
        up == u"DOUBLE")
        return QStringLiteral("REAL");
    if (up == u"VARCHAR2" || up == u"VARCHAR" || up == u"NVARCHAR2" || up == u"CHAR" ||
        up == u"NCHAR" || up == u"CLOB" || up == u"NCLOB" || up == u"LONG")
        return QStringLiteral("TEXT");
    if (up == u"DATE" || up == u"TIMESTAMP") return QStringLiteral("DATE");
    if (up == u"BLOB" || up == u"RAW") return QStringLiteral("BLOB");
    unsupported(
        QStringLiteral("column type %1").arg(type.kind == Node::Tok ? type.tok.text : QString()));
}

// Sizes are kept as texts. Example: VARCHAR2(40) becomes varchar(40), CHAR becomes char(1), and
// DATE becomes timestamp(0), which keeps whole seconds only.
QString Translator::pgType(const Node& type, const Node* size) {
    const QString up = type.upper();
    QStringList sz;
    if (size)
        for (const Nodes& part : splitOn(size->kids, QLatin1StringView(","))) {
            QString text;
            for (const Node& n : part) text += n.kind == Node::Tok ? n.tok.text : QString();
            if (!text.isEmpty()) sz.append(text);
        }
    if (up == u"NUMBER" || up == u"NUMERIC" || up == u"DECIMAL") {
        if (sz.isEmpty()) return QStringLiteral("numeric");
        const int precision = sz[0].toInt();
        const int scale = sz.size() > 1 ? sz[1].toInt() : 0;
        // numeric(p) rather than an integer type: it rounds a fraction written there (999.4 is
        // 999) from a literal, a number or a number's text alike, and refuses more than p digits
        // (999.5 rounds to 1000: ORA-01438), as NUMBER(p) does; integer input refuses '999.4'.
        if (scale != 0) return QStringLiteral("numeric(%1,%2)").arg(precision).arg(scale);
        // NUMBER(p) and NUMBER(p,0) both end here as numeric(p).
        return QStringLiteral("numeric(%1)").arg(precision);
    }
    // INTEGER is treated as Oracle's NUMBER(38).
    if (up == u"INTEGER" || up == u"INT" || up == u"SMALLINT")
        return QStringLiteral("numeric(38)");  // Oracle's NUMBER(38)
    if (up == u"FLOAT" || up == u"REAL" || up == u"BINARY_DOUBLE" || up == u"BINARY_FLOAT" ||
        up == u"DOUBLE")
        return QStringLiteral("double precision");
    if (up == u"VARCHAR2" || up == u"VARCHAR" || up == u"NVARCHAR2")
        return sz.isEmpty() ? QStringLiteral("text") : QStringLiteral("varchar(%1)").arg(sz[0]);
    if (up == u"CHAR" || up == u"NCHAR")
        return QStringLiteral("char(%1)").arg(sz.isEmpty() ? QStringLiteral("1") : sz[0]);
    if (up == u"CLOB" || up == u"NCLOB" || up == u"LONG") return QStringLiteral("text");
    if (up == u"DATE") return QStringLiteral("timestamp(0)");
    if (up == u"TIMESTAMP") return QStringLiteral("timestamp");
    if (up == u"BLOB" || up == u"RAW") return QStringLiteral("bytea");
    unsupported(
        QStringLiteral("column type %1").arg(type.kind == Node::Tok ? type.tok.text : QString()));
}

// What Oracle enforces on a column of the embedded engine, read from its declared type:
// NUMBER(p,s) rounds to s places and refuses more than p - s digits before the point, any
// number refuses a text that is not one, VARCHAR2(n) refuses more than n characters.
struct ColumnRule {
    // None means the type carries no rule checked here.
    enum Kind { None, Number, Text };
    Kind kind = None;
    int precision = 0;  // 0: NUMBER without a precision (no rounding, no limit)
    int scale = 0;
    int length = 0;
    // A NUMBER without precision does not round.
    bool rounds() const { return kind == Number && precision > 0; }
};

// Sizes that are not plain integers are dropped. VARCHAR2 without a size has no length rule, CHAR
// without a size has length 1, and INTEGER gets precision 38 with scale 0.
ColumnRule columnRule(const Node& type, const Node* size) {
    const QString up = type.upper();
    QList<int> sz;
    if (size)
        for (const Nodes& part : splitOn(size->kids, QLatin1StringView(","))) {
            QString text;
            for (const Node& n : part) text += n.kind == Node::Tok ? n.tok.text : QString();
            bool ok = false;
            const int v = text.toInt(&ok);
            if (ok) sz.append(v);
        }
    ColumnRule r;
    if (up == u"NUMBER" || up == u"NUMERIC" || up == u"DECIMAL") {
        r.kind = ColumnRule::Number;
        if (!sz.isEmpty()) {
            r.precision = sz[0];
            r.scale = sz.size() > 1 ? sz[1] : 0;
        }
    } else if (up == u"INTEGER" || up == u"INT" || up == u"SMALLINT") {
        r.kind = ColumnRule::Number;
        r.precision = 38;
    } else if ((up == u"VARCHAR2" || up == u"VARCHAR" || up == u"NVARCHAR2" || up == u"CHAR" ||
                up == u"NCHAR") &&
               !sz.isEmpty()) {
        r.kind = ColumnRule::Text;
        r.length = sz[0];
    } else if (up == u"CHAR" || up == u"NCHAR") {
        r.kind = ColumnRule::Text;
        r.length = 1;
    }
    return r;
}

// A Program with isBlock set runs its steps as one block.
Program block(QList<Step> steps) {
    Program p;
    p.isBlock = true;
    p.steps = std::move(steps);
    return p;
}

// The name comes right after CREATE TABLE. PostgreSQL gets it as written; SQLite quotes a
// plant-schema name as one identifier. CREATE TABLE ... AS is translated as a query. Otherwise
// each column becomes name type plus the SQLite check clauses. A NUMBER(p,s) column that rounds
// adds AFTER INSERT and AFTER UPDATE triggers to the block.
Program Translator::createTable(const Tokens& t) {
    int i = 2;
    const QString name = dottedName(t, i);
    const QString ident = m_pg                                      ? name
                          : isPlantSchema(name.section(u'.', 0, 0)) ? quoteIdent(name)
                                                                    : t[2].text;
    const Nodes rest = tree(t.mid(i));
    Ctx ctx;
    Program p;
    QList<std::pair<QString, int>> rounded;  // NUMBER(p,s) columns and their scales
    if (!rest.isEmpty() && rest[0].isWord(QLatin1StringView("AS"))) {
        p.statement = Statement{"CREATE TABLE " + ident + u' ' + level(rest, ctx, 0), {}};
    } else {
        if (rest.size() != 1 || rest[0].kind != Node::Group)
            unsupported(QStringLiteral("table storage clause"));
        QStringList defs;
        for (const Nodes& el : splitOn(rest[0].kids, QLatin1StringView(","))) {
            if (el.isEmpty()) fail(QStringLiteral("ORA-00904: invalid identifier"));
            const QString first = el[0].upper();
            if (first == u"CONSTRAINT" || first == u"PRIMARY" || first == u"UNIQUE" ||
                first == u"FOREIGN" || first == u"CHECK") {
                // Table constraints are translated as they are, at depth 1, so their names and
                // expressions are rewritten.
                defs.append(level(el, ctx, 1));
                continue;
            }
            if (!el[0].isName() || el.size() < 2)
                fail(QStringLiteral("ORA-00902: invalid datatype"));
            int k = 2;
            const Node* size = nullptr;
            if (k < el.size() && el[k].kind == Node::Group) size = &el[k++];
            if (el[1].isWord(QLatin1StringView("DOUBLE")) && k < el.size() &&
                el[k].isWord(QLatin1StringView("PRECISION")))
                ++k;
            // The rule is read from the Oracle type before it is mapped, so the SQLite checks
            // enforce Oracle's limits.
            const ColumnRule rule = columnRule(el[1], size);
            // CHAR(n) pads with blanks on store and compares blank-padded: neither engine does
            // both, so only one character (never padded) is carried.
            if ((el[1].isWord(QLatin1StringView("CHAR")) ||
                 el[1].isWord(QLatin1StringView("NCHAR"))) &&
                rule.length > 1)
                unsupported(QStringLiteral("column type CHAR(%1) (blank-padded); use VARCHAR2")
                                .arg(rule.length));
            // Column names are spelled for the target engine, so quoted names are case-swapped on
            // PostgreSQL.
            QString def =
                nameText(el[0].tok) + u' ' + (m_pg ? pgType(el[1], size) : sqliteType(el[1], size));
            if (!m_pg && (el[1].isWord(QLatin1StringView("DATE")) ||
                          el[1].isWord(QLatin1StringView("TIMESTAMP"))))
                def += sqlite::dateColumnCheck(nameText(el[0].tok));
            if (!m_pg) {
                const QString col = nameText(el[0].tok);
                if (rule.kind == ColumnRule::Number) {
                    def += sqlite::numberColumnChecks(col, rule.precision, rule.scale);
                    if (rule.rounds()) rounded.append({col, rule.scale});
                } else if (rule.kind == ColumnRule::Text) {
                    QStringList parts = name.split(u'.');
                    parts.append(unquoted(el[0].tok));
                    for (QString& part : parts) part = quoteIdent(part);
                    def += sqlite::textColumnCheck(col, rule.length, parts.join(u'.'));
                }
            }
            int d = k;
            while (d < el.size() && !el[d].isWord(QLatin1StringView("DEFAULT"))) ++d;
            // Whatever stands between the type and DEFAULT is passed through, such as NOT NULL or
            // PRIMARY KEY.
            if (d > k) def += u' ' + level(el.mid(k, d - k), ctx, 1);
            if (d < el.size()) {
                int e = d + 1;
                while (e < el.size() && !(el[e].isWord(QLatin1StringView("NOT")) ||
                                          el[e].isWord(QLatin1StringView("NULL")) ||
                                          el[e].isWord(QLatin1StringView("CONSTRAINT")) ||
                                          el[e].isWord(QLatin1StringView("PRIMARY")) ||
                                          el[e].isWord(QLatin1StringView("UNIQUE")) ||
                                          el[e].isWord(QLatin1StringView("CHECK")) ||
                                          el[e].isWord(QLatin1StringView("REFERENCES"))))
                    ++e;
                // DEFAULT NULL keeps NULL as the default itself, instead of ending the expression
                // at the NULL word.
                if (e == d + 1 && e < el.size() && el[e].isWord(QLatin1StringView("NULL"))) ++e;
                def += " DEFAULT (" + level(el.mid(d + 1, e - d - 1), ctx, 1) + u')';
                if (e < el.size()) def += u' ' + level(el.mid(e), ctx, 1);
            }
            defs.append(def);
        }
        p.statement =
            Statement{"CREATE TABLE " + ident + " (" + defs.join(QStringLiteral(", ")) + u')', {}};
    }
    // Fails when any parameter appeared in the definition, for example in a DEFAULT.
    if (!ctx.params.isEmpty())
        fail(
            QStringLiteral("ORA-01027: bind variables not allowed for data definition operations"));
    p.catalogChanged = true;  // translations that read the columns' types
    if (rounded.isEmpty()) return p;
    // SQLite stores what it is given: values with more decimals than their column keeps are
    // rounded right after they are written, in the same statement.
    QStringList when, set, columns;
    // Each rounded column adds a condition that is true when the written value has too many
    // decimals, and an assignment that rounds it.
    for (const auto& [col, scale] : rounded) {
        when.append(sqlite::unroundedCondition(col, scale));
        set.append(col + " = " + sqlite::roundedAssignment(col, scale));
        columns.append(col);
    }
    // Example: for table T the triggers are named "ORA$ROUND_INSERT$T" and "ORA$ROUND_UPDATE$T".
    // The update trigger fires only when one of the rounded columns is written.
    auto trigger = [&](const QString& kind, const QString& event) {
        return execStep(QStringLiteral("CREATE TRIGGER %1 AFTER %2 ON %3 WHEN %4 "
                                       "BEGIN UPDATE %3 SET %5 WHERE rowid = NEW.rowid; END")
                            .arg(quoteIdent("ORA$" + kind + u'$' + name), event, ident,
                                 when.join(QStringLiteral(" OR ")),
                                 set.join(QStringLiteral(", "))));
    };
    Program b = block({execStep(p.statement), trigger(QStringLiteral("ROUND_INSERT"), "INSERT"),
                       trigger(QStringLiteral("ROUND_UPDATE"),
                               "UPDATE OF " + columns.join(QStringLiteral(", ")))});
    b.catalogChanged = true;
    return b;
}

// Reads an optional "-" and then an integer token, advancing past both. Anything else fails with
// ORA-01722.
qint64 signedNumber(const Tokens& t, int& i) {
    bool neg = false;
    if (i < t.size() && t[i].isSymbol(QLatin1StringView("-"))) {
        neg = true;
        ++i;
    }
    bool ok = false;
    const qint64 v = i < t.size() ? t[i].text.toLongLong(&ok) : 0;
    if (!ok) fail(QStringLiteral("ORA-01722: invalid number"));
    ++i;
    return neg ? -v : v;
}

// START WITH and INCREMENT BY skip their second word without checking it. CACHE's value is read
// and not used, and NOCACHE, ORDER and the like are accepted and have no effect. Without START
// WITH, an ascending sequence starts at MINVALUE or 1, and a descending one at MAXVALUE or -1.
Program Translator::createSequence(const Tokens& t, int i) {
    const QString name = dottedName(t, i);
    qint64 start = 1, inc = 1;
    std::optional<qint64> minValue, maxValue;
    bool startGiven = false;
    while (i < t.size()) {
        const QString w = t[i].text.toUpper();
        if (w == u"START" || w == u"INCREMENT") {
            i += 2;  // WITH / BY
            (w == u"START" ? start : inc) = signedNumber(t, i);
            startGiven = startGiven || w == u"START";
        } else if (w == u"MINVALUE" || w == u"MAXVALUE") {
            ++i;
            (w == u"MINVALUE" ? minValue : maxValue) = signedNumber(t, i);
        } else if (w == u"CACHE") {
            ++i;
            signedNumber(t, i);
        } else if (w == u"NOMINVALUE" || w == u"NOMAXVALUE" || w == u"NOCACHE" || w == u"NOCYCLE" ||
                   w == u"ORDER" || w == u"NOORDER") {
            ++i;
        } else {
            unsupported(QStringLiteral("sequence option %1").arg(w));
        }
    }
    if (inc == 0) fail(QStringLiteral("ORA-04002: INCREMENT must be a non-zero integer"));
    // A descending sequence starts at its MAXVALUE, an ascending one at its MINVALUE.
    if (!startGiven && inc > 0 && minValue) start = *minValue;
    // A descending sequence without MAXVALUE starts at -1.
    if (!startGiven && inc < 0) start = maxValue ? *maxValue : -1;
    if (minValue && maxValue && *minValue >= *maxValue)
        fail(QStringLiteral("ORA-04004: MINVALUE must be less than MAXVALUE"));
    if ((minValue && start < *minValue) || (maxValue && start > *maxValue))
        fail(QStringLiteral("ORA-04006: START WITH cannot be less than MINVALUE"));
    auto limit = [](const std::optional<qint64>& v) {
        return v ? QString::number(*v) : QStringLiteral("NULL");
    };
    // PostgreSQL always gets both limits. Ascending defaults are min(start, 1) and the 64-bit
    // maximum; descending defaults are one above the 64-bit minimum and max(start, -1).
    if (m_pg) {
        Program p;
        p.statement.sql =
            QStringLiteral(
                "CREATE SEQUENCE %1 START WITH %2 INCREMENT BY %3 MINVALUE %4 MAXVALUE %5")
                .arg(name)
                .arg(start)
                .arg(inc)
                .arg(minValue ? *minValue : (inc > 0 ? qMin<qint64>(start, 1) : LLONG_MIN + 1))
                .arg(maxValue ? *maxValue : (inc > 0 ? LLONG_MAX : qMax<qint64>(start, -1)));
        return p;
    }
    // The catalog table is created first if needed. VALUE is stored one increment before the
    // start: START WITH 10 INCREMENT BY 5 stores 5.
    return block({execStep(QString::fromLatin1(sqlite::kSequenceTableDdl)),
                  execStep(QStringLiteral("INSERT INTO \"ORA$SEQUENCE\"(NAME, VALUE, INCREMENT, "
                                          "MINVALUE, MAXVALUE) VALUES (%1, %2, %3, %4, %5)")
                               .arg(sqlLiteral(name))
                               .arg(start - inc)
                               .arg(inc)
                               .arg(limit(minValue), limit(maxValue)))});
}

// Parameter names are the first token after "(" or a comma at depth 1, and the types after them
// are skipped. A procedure's whole body is stored and checked once now. A function's body must be
// BEGIN RETURN expr; END, and only expr is stored. Either way a row is written to ORA$ROUTINE,
// replaced when OR REPLACE was given.
Program Translator::createRoutine(const Tokens& t, int i, bool orReplace, const QString& sql) {
    // FUNCTION or PROCEDURE; createStatement sends only these two here.
    const bool isFunction = t[i].isWord(QLatin1StringView("FUNCTION"));
    ++i;
    const QString name = dottedName(t, i);
    QStringList params;
    if (i < t.size() && t[i].isSymbol(QLatin1StringView("("))) {
        ++i;
        bool expectName = true;
        int depth = 1;
        for (; i < t.size() && depth > 0; ++i) {
            if (t[i].isSymbol(QLatin1StringView("("))) ++depth;
            if (t[i].isSymbol(QLatin1StringView(")"))) --depth;
            if (depth == 1 && t[i].isSymbol(QLatin1StringView(","))) {
                expectName = true;
                continue;
            }
            if (depth != 1 || t[i].isSymbol(QLatin1StringView(")"))) continue;
            if (t[i].isWord(QLatin1StringView("OUT"))) unsupported(QStringLiteral("OUT parameter"));
            if (t[i].isWord(QLatin1StringView("DEFAULT")) || t[i].isSymbol(QLatin1StringView(":=")))
                unsupported(QStringLiteral("parameter default"));
            if (expectName) {
                params.append(unquoted(t[i]));
                expectName = false;
            }
        }
    }
    if (isFunction) {
        if (i >= t.size() || !t[i].isWord(QLatin1StringView("RETURN")))
            fail(QStringLiteral("PLS-00103: RETURN expected"));
        // A function's return type is skipped up to AS or IS.
        while (i < t.size() && !t[i].isWord(QLatin1StringView("AS")) &&
               !t[i].isWord(QLatin1StringView("IS")))
            ++i;
    }
    if (i >= t.size() ||
        !(t[i].isWord(QLatin1StringView("AS")) || t[i].isWord(QLatin1StringView("IS"))))
        fail(QStringLiteral("PLS-00103: AS or IS expected"));
    ++i;
    if (!isFunction) {
        // A procedure keeps its whole PL/SQL body, declarations and handlers included; it is
        // parsed where it is called.
        if (i >= t.size()) fail(QStringLiteral("PLS-00103: BEGIN expected"));
        // The body is cut from the original text by token positions, from the first token after
        // AS/IS to the last token, so it keeps its spacing and comments.
        const Token& last = t.last();
        QString body = sql.mid(t[i].pos, last.pos + last.text.size() - t[i].pos);
        if (!t[i].isWord(QLatin1StringView("BEGIN"))) body.prepend(QStringLiteral("DECLARE "));
        const Nodes parsed = tree(significant(body));
        int k = 0;
        // Each parameter is a scope variable whose key is its bare name. Without "$" it cannot be
        // assigned, and reads of it resolve without error while the body is checked.
        m_scopes = {{}};
        for (const QString& p : params) {
            Var v;
            v.key = p;
            m_scopes.last().insert(p, v);
        }
        if (!parsed.isEmpty() && parsed[0].isWord(QLatin1StringView("DECLARE"))) ++k;
        // Checked now rather than at the first call (routines it calls may come later).
        RoutineCatalog* routines = std::exchange(m_routines, nullptr);
        // m_routines is null during the check, so any call to a routine fails with PLS-00201. That
        // error alone is swallowed, since a called routine may be created later. Any other error
        // propagates after the state is restored.
        try {
            if (k) {
                declaredBlock(parsed, k, 0);
            } else {
                ++k;
                blockStep(parsed, k, 0);
            }
            if (k < parsed.size())
                fail(QStringLiteral("PLS-00103: text after the procedure's END"));
        } catch (const DatabaseError& e) {
            m_routines = routines;
            m_scopes.clear();
            if (!e.message().startsWith(u"PLS-00201")) throw;
        }
        m_routines = routines;
        m_scopes.clear();
        Program p = block(
            {execStep(QString::fromLatin1(sqlite::kRoutineTableDdl)),
             execStep(QStringLiteral("INSERT %1INTO \"ORA$ROUTINE\"(NAME, KIND, PARAMS, BODY) "
                                     "VALUES (%2, 'PROCEDURE', %3, %4)")
                          .arg(orReplace ? QStringLiteral("OR REPLACE ") : QString(),
                               sqlLiteral(name), sqlLiteral(params.join(u',')),
                               sqlLiteral(body)))});
        p.catalogChanged = true;
        return p;
    }
    // Only BEGIN ... END bodies are accepted for functions.
    if (i >= t.size() || !t[i].isWord(QLatin1StringView("BEGIN")))
        unsupported(QStringLiteral("a function body other than BEGIN RETURN <expression>; END"));
    const int bodyStart = i + 1;
    int endTok = static_cast<int>(t.size()) - 1;
    while (endTok > bodyStart && !t[endTok].isWord(QLatin1StringView("END"))) --endTok;
    if (endTok <= bodyStart) fail(QStringLiteral("PLS-00103: END expected"));
    // Positions in the original text bound the body between the token after BEGIN and the last
    // END.
    const int from = bodyStart < endTok ? t[bodyStart].pos : t[endTok].pos;
    QString body = sql.mid(from, t[endTok].pos - from).trimmed();
    tree(significant(body));  // rejects unbalanced text now rather than at the first call
    if (isFunction) {
        const Tokens b = significant(body);
        int last = static_cast<int>(b.size()) - 1;
        while (last >= 0 && b[last].isSymbol(QLatin1StringView(";"))) --last;
        // The body must be RETURN followed by an expression, with no inner ";" before the trailing
        // ones.
        bool single = !b.isEmpty() && b[0].isWord(QLatin1StringView("RETURN")) && last >= 1;
        for (int k = 1; single && k <= last; ++k)
            if (b[k].isSymbol(QLatin1StringView(";"))) single = false;
        if (!single) unsupported(QStringLiteral("function body other than RETURN <expression>"));
        // b's positions are relative to the trimmed body, whose first token is RETURN. The cut
        // keeps just the expression text.
        body = body.mid(b[1].pos - b[0].pos, b[last].pos + b[last].text.size() - b[1].pos);
    }
    Program p = block(
        {execStep(QString::fromLatin1(sqlite::kRoutineTableDdl)),
         execStep(QStringLiteral("INSERT %1INTO \"ORA$ROUTINE\"(NAME, KIND, PARAMS, BODY) VALUES "
                                 "(%2, %3, %4, %5)")
                      .arg(orReplace ? QStringLiteral("OR REPLACE ") : QString(), sqlLiteral(name),
                           sqlLiteral(isFunction ? QStringLiteral("FUNCTION")
                                                 : QStringLiteral("PROCEDURE")),
                           sqlLiteral(params.join(u',')), sqlLiteral(body)))});
    p.catalogChanged = true;
    return p;
}

// OR REPLACE is accepted only for views and routines. PostgreSQL refuses CREATE PROCEDURE and
// CREATE FUNCTION here. A view or index is translated as an ordinary statement, since CREATE and
// VIEW pass through items() as keywords.
Program Translator::createStatement(const Tokens& t, const QString& sql) {
    int i = 1;
    bool orReplace = false;
    if (i + 1 < t.size() && t[i].isWord(QLatin1StringView("OR")) &&
        t[i + 1].isWord(QLatin1StringView("REPLACE"))) {
        orReplace = true;
        i += 2;
    }
    if (i >= t.size()) fail(QStringLiteral("ORA-00901: invalid CREATE command"));
    const QString what = t[i].text.toUpper();
    if (what == u"PROCEDURE" || what == u"FUNCTION") {
        if (m_pg)
            unsupported(
                QStringLiteral("CREATE %1 (PostgreSQL keeps its routines in PL/pgSQL)").arg(what));
        return createRoutine(t, i, orReplace, sql);
    }
    if (orReplace && what != u"VIEW") unsupported("CREATE OR REPLACE " + what);
    if (what == u"TABLE") return createTable(t);
    if (what == u"SEQUENCE") return createSequence(t, i + 1);
    if (what == u"VIEW") {
        Tokens rest = t.mid(i);
        rest.prepend(t[0]);
        Program p;
        p.statement = statement(tree(rest));
        if (!orReplace) return p;
        if (m_pg) {
            // " OR REPLACE" goes right after the six letters of CREATE in the translated text.
            p.statement.sql.insert(QStringLiteral("CREATE").size(), QStringLiteral(" OR REPLACE"));
            return p;
        }
        int k = i + 1;
        const QString name = dottedName(t, k);
        const QString ident =
            isPlantSchema(name.section(u'.', 0, 0)) ? quoteIdent(name) : t[i + 1].text;
        // SQLite has no CREATE OR REPLACE VIEW, so the old view is dropped, if it exists, in the
        // same block.
        return block({execStep("DROP VIEW IF EXISTS " + ident), execStep(p.statement)});
    }
    if (what == u"INDEX" || what == u"UNIQUE") {
        Program p;
        Tokens idx = t;
        // PostgreSQL puts an index in its table's schema and takes no schema on its name.
        const int at = what == u"UNIQUE" ? i + 2 : i + 1;
        // Example on PostgreSQL: CREATE INDEX S.IX ON S.T (...) loses "S." in front of the index
        // name, since the index goes in its table's schema.
        if (m_pg && at + 2 < idx.size() && idx[at + 1].isSymbol(QLatin1StringView(".")))
            idx.remove(at, 2);
        p.statement = statement(tree(idx));
        return p;
    }
    unsupported("CREATE " + what);
}

// DROP TABLE takes CASCADE CONSTRAINTS and PURGE and ignores them; any other trailing word is
// refused. On SQLite, sequences and routines are rows in catalog tables. They are deleted there,
// and a raise step fails with Oracle's error when the DELETE removed nothing.
Program Translator::dropStatement(const Tokens& t) {
    if (t.size() < 3) fail(QStringLiteral("ORA-00950: invalid DROP option"));
    const QString what = t[1].text.toUpper();
    int i = 2;
    const QString name = dottedName(t, i);
    const QString ident = m_pg                                      ? name
                          : isPlantSchema(name.section(u'.', 0, 0)) ? quoteIdent(name)
                                                                    : t[2].text;
    if (what == u"TABLE") {
        while (i < t.size() && (t[i].isWord(QLatin1StringView("CASCADE")) ||
                                t[i].isWord(QLatin1StringView("CONSTRAINTS")) ||
                                t[i].isWord(QLatin1StringView("PURGE"))))
            ++i;
    }
    if (i < t.size()) unsupported("DROP " + what + " option " + t[i].text);
    Program p;
    if (what == u"TABLE" || what == u"INDEX" || what == u"VIEW") {
        p.statement = Statement{"DROP " + what + u' ' + ident, {}};
        // Only a dropped table changes the column types other translations read.
        p.catalogChanged = what == u"TABLE";
        return p;
    }
    if (m_pg && what == u"SEQUENCE") {
        p.statement = Statement{"DROP SEQUENCE " + name, {}};
        return p;
    }
    if (m_pg) unsupported("DROP " + what + " (PostgreSQL keeps its routines in PL/pgSQL)");
    // IfNoRowsChanged runs its body only when the statement before it changed no rows.
    auto raise = [](const QString& msg) {
        Step s;
        s.kind = Step::IfNoRowsChanged;
        s.body = {execStep("SELECT ora_raise(" + sqlLiteral(msg) + u')')};
        return s;
    };
    if (what == u"SEQUENCE")
        return block({execStep(QString::fromLatin1(sqlite::kSequenceTableDdl)),
                      execStep("DELETE FROM \"ORA$SEQUENCE\" WHERE NAME = " + sqlLiteral(name)),
                      raise(QStringLiteral("ORA-02289: sequence does not exist"))});
    if (what == u"PROCEDURE" || what == u"FUNCTION") {
        p = block({execStep(QString::fromLatin1(sqlite::kRoutineTableDdl)),
                   execStep("DELETE FROM \"ORA$ROUTINE\" WHERE NAME = " + sqlLiteral(name) +
                            " AND KIND = " + sqlLiteral(what)),
                   raise(QStringLiteral("ORA-04043: object %1 does not exist").arg(name))});
        p.catalogChanged = true;
        return p;
    }
    unsupported("DROP " + what);
}

// SET ROLE ALL or NONE becomes an empty block. Otherwise one role is accepted, with an optional
// IDENTIFIED BY password given as a parameter name, as a quoted name or string (its inner text) or
// as a bare word.
Program Translator::setRole(const Tokens& t) {
    if (t.size() < 3) fail(QStringLiteral("ORA-00922: missing or invalid option"));
    const QString role = unquoted(t[2]);
    if (t.size() == 3 && (role == u"ALL" || role == u"NONE")) return block({});
    Step s;
    s.kind = Step::SetRole;
    s.role = role;
    if (t.size() > 3) {
        if (t.size() != 6 || !t[3].isWord(QLatin1StringView("IDENTIFIED")) ||
            !t[4].isWord(QLatin1StringView("BY")))
            unsupported(QStringLiteral("SET ROLE with more than one role"));
        const Token& pw = t[5];
        if (pw.kind == Token::Param)
            s.passwordParam = pw.paramName().toUpper();
        else if (pw.kind == Token::QuotedName || pw.kind == Token::String)
            s.password = pw.text.mid(1, pw.text.size() - 2);
        else
            s.password = pw.text;
    }
    return block({s});
}

// COMMIT [WORK], ROLLBACK [WORK] [TO [SAVEPOINT] name], SAVEPOINT name: on the session's open
// transaction, as Oracle's (a session whose statements commit on their own has none open).
Program transactionControl(const Tokens& t) {
    // Accepts COMMIT [WORK], ROLLBACK [WORK], ROLLBACK [WORK] TO [SAVEPOINT] name and SAVEPOINT
    // name. A savepoint name must be one word, the last token, and it is kept upper-cased.
    int i = 1;
    if (i < t.size() && t[i].isWord(QLatin1StringView("WORK"))) ++i;
    Step s;
    auto savepointName = [&]() {
        if (i + 1 != t.size() || t[i].kind != Token::Word)
            fail(QStringLiteral("ORA-02181: invalid option to ROLLBACK WORK"));
        return t[i].text.toUpper();
    };
    if (t[0].isWord(QLatin1StringView("COMMIT"))) {
        if (i != t.size()) unsupported("COMMIT " + t[i].text.toUpper());
        s.kind = Step::Commit;
    } else if (t[0].isWord(QLatin1StringView("SAVEPOINT"))) {
        s.kind = Step::Savepoint;
        s.savepoint = savepointName();
    } else if (i == t.size()) {
        s.kind = Step::Rollback;
    } else {
        if (!t[i].isWord(QLatin1StringView("TO")))
            fail(QStringLiteral("ORA-02181: invalid option to ROLLBACK WORK"));
        ++i;
        if (i < t.size() && t[i].isWord(QLatin1StringView("SAVEPOINT"))) ++i;
        s.kind = Step::RollbackTo;
        s.savepoint = savepointName();
    }
    return block({s});
}

// Trailing ";" and "/" are dropped, so a statement ending with a block's terminator is accepted. A
// BEGIN block without handlers is flattened to its steps. Text after a block's END fails.
Program Translator::translate(const QString& sql) {
    Tokens t = significant(sql);
    while (!t.isEmpty() &&
           (t.last().isSymbol(QLatin1StringView(";")) || t.last().isSymbol(QLatin1StringView("/"))))
        t.removeLast();
    if (t.isEmpty()) fail(QStringLiteral("ORA-00900: invalid SQL statement"));
    const QString first = t[0].text.toUpper();
    if (first == u"BEGIN" || first == u"DECLARE") {
        const Nodes n = tree(t);
        int i = 1;
        QList<Step> steps;
        if (first == u"DECLARE") {
            steps = declaredBlock(n, i, 0);
        } else {
            const Step b = blockStep(n, i, 0);
            steps = b.handlers.isEmpty() ? b.body : QList<Step>{b};
        }
        if (i < n.size()) fail(QStringLiteral("PLS-00103: text after the block's END"));
        return block(steps);
    }
    if (first == u"CREATE") return createStatement(t, sql);
    if (first == u"DROP") return dropStatement(t);
    if (first == u"SET" && t.size() > 1 && t[1].isWord(QLatin1StringView("ROLE")))
        return setRole(t);
    if (first == u"COMMIT" || first == u"ROLLBACK" || first == u"SAVEPOINT")
        return transactionControl(t);
    // TRUNCATE TABLE name becomes DELETE FROM name by renaming the first two tokens. Any other
    // shape of TRUNCATE is refused.
    if (first == u"TRUNCATE") {
        int end = 2;
        if (t.size() >= 3) dottedName(t, end);  // TRUNCATE TABLE [SCHEMA.]NAME
        if (t.size() < 3 || !t[1].isWord(QLatin1StringView("TABLE")) || end != t.size())
            unsupported(QStringLiteral("TRUNCATE"));
        Tokens d = t;
        d[0].text = QStringLiteral("DELETE");
        d[1].text = QStringLiteral("FROM");
        Program p;
        p.statement = statement(tree(d));
        return p;
    }
    // Only these statement verbs reach statement(); every other first word is refused by name.
    static const QSet<QString> kStatements = {"SELECT", "INSERT", "UPDATE", "DELETE", "WITH"};
    if (!kStatements.contains(first)) unsupported(first);
    Program p;
    p.statement = statement(tree(t));
    return p;
}

}  // namespace

// Exact upper-case names only. Callers pass names already folded by unquoted().
bool isPlantSchema(const QString& upperName) {
    static const QSet<QString> k = {"KORVA",     "KORVA_PEC", "KORVA_PCP",
                                    "KORVA_VEN", "KORVA_MAT", "KORVA_FIS"};
    return k.contains(upperName);
}

// Doubles single quotes: it's becomes 'it''s'.
QString sqlLiteral(const QString& text) {
    QString s = text;
    s.replace(u'\'', QStringLiteral("''"));
    return u'\'' + s + u'\'';
}

// A new Translator for each call, so the counters and scopes never carry over from one translation
// to the next.
Program translate(const QString& oracleSql, Dialect dialect, RoutineCatalog* routines) {
    return Translator(routines, dialect).translate(oracleSql);
}

}  // namespace db::oracle
