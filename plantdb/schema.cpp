/*
 * Tells whether a database holds a plant database, nothing of its own, or tables of something
 * else, and creates a plant database from scripts embedded as Qt resources. inspectSqliteFile and
 * inspect gather table names and hand them to classify. For PostgreSQL, and for dialects other
 * than SQLite, inspect decides only from the marker table. createSchema refuses unless the state
 * is Empty. It then splits the scripts with the tokenizer-based splitScript and runs them in one
 * transaction, with the change log installed last before the commit.
 */
#include "plantdb/schema.h"

#include <sqlite3.h>

#include <QFile>
#include <QTemporaryDir>
#include <QUrl>

#include "plantdb/change_log.h"
#include "platform/db/database.h"
#include "platform/db/tokenizer.h"
#include "platform/errors.h"

#ifdef PESAGEM_HAVE_PG
#include "platform/db/pg/dialect_functions.h"
#endif

namespace plantdb {

namespace {

// The presence of this table alone makes a database Plant, even when other tables sit beside it.
const QString kMarkerTable = QStringLiteral("KORVA.PLANTDB_INFO");

bool isInternalName(const QString& name) {
    // SQLite's own tables and the dictionary tables of the Oracle dialect (ORA$...).
    return name.startsWith(u"sqlite_", Qt::CaseInsensitive) ||
           name.startsWith(u"ORA$", Qt::CaseInsensitive);
}

// Tables that the SQLite backend creates by itself in a new file (its own catalogs); they do not
// make a file foreign.
const QStringList& backendTables() {
    // Built once per process by creating a throwaway SQLite file in a temporary folder and listing
    // its tables; the connection name uses the folder object's address to stay distinct. If no
    // temporary folder can be made the list stays empty, and such tables would then count as
    // foreign.
    static const QStringList names = [] {
        QStringList out;
        QTemporaryDir dir;
        if (!dir.isValid()) return out;
        db::Database probe(
            QStringLiteral("plantdb_probe_%1").arg(reinterpret_cast<quintptr>(&dir)));
        probe.setParams({QStringLiteral("DATABASE NAME=") + dir.filePath(QStringLiteral("p.db"))});
        probe.openCreating();
        const db::ResultSet rs = probe.backend().execNative(
            QStringLiteral("SELECT name FROM sqlite_master WHERE type = 'table'"), {});
        for (const auto& row : rs.rows) out.append(row.value(0).toString());
        probe.close();
        return out;
    }();
    return names;
}

// The marker wins over everything: {PLANTDB_INFO, X} is Plant and foreignTables is left untouched,
// while {X, sqlite_sequence} is Foreign with foreignTables set to ["X"].
FileState classify(const QStringList& tables, QStringList* foreignTables) {
    bool plant = false;
    QStringList foreign;
    for (const QString& t : tables) {
        if (t.compare(kMarkerTable, Qt::CaseInsensitive) == 0) {
            plant = true;
            continue;
        }
        if (isInternalName(t) || backendTables().contains(t, Qt::CaseInsensitive)) continue;
        foreign.append(t);
    }
    if (plant) return FileState::Plant;
    if (foreignTables) *foreignTables = foreign;
    return foreign.isEmpty() ? FileState::Empty : FileState::Foreign;
}

// Reads at most four word tokens, skipping blanks and stopping at the first non-word; missing
// words read as empty strings. "CREATE OR REPLACE PACKAGE" gives true, "CREATE TABLE" false.
bool startsRoutine(const db::Tokens& tokens, qsizetype from) {
    QStringList words;
    for (qsizetype i = from; i < tokens.size() && words.size() < 4; ++i) {
        if (tokens[i].isBlank()) continue;
        if (tokens[i].kind != db::Token::Word) break;
        words.append(tokens[i].text.toUpper());
    }
    if (words.value(0) != u"CREATE") return false;
    qsizetype k = 1;
    if (words.value(1) == u"OR" && words.value(2) == u"REPLACE") k = 3;
    const QString kind = words.value(k);
    return kind == u"PROCEDURE" || kind == u"FUNCTION" || kind == u"PACKAGE";
}

// A '/' alone on its line.
bool isSlashLine(const db::Tokens& tokens, qsizetype i) {
    if (!tokens[i].isSymbol(QLatin1StringView("/"))) return false;
    // Before the slash there must be the start of the script or a whitespace token holding a
    // newline, and after it the end or such a token; "END; /" on one line does not qualify.
    const bool before =
        i == 0 || (tokens[i - 1].kind == db::Token::Space && tokens[i - 1].text.contains(u'\n'));
    const bool after = i + 1 >= tokens.size() || (tokens[i + 1].kind == db::Token::Space &&
                                                  tokens[i + 1].text.contains(u'\n'));
    return before && after;
}

// A slice made only of comments becomes an empty string, which splitScript then drops.
QString statementText(const db::Tokens& tokens, qsizetype from, qsizetype to) {
    db::Tokens part;
    for (qsizetype i = from; i < to; ++i)
        if (tokens[i].kind != db::Token::Comment) part.append(tokens[i]);
    return db::joinTokens(part).trimmed();
}

}  // namespace

// Whether a statement is a routine is decided once at its start, so semicolons inside a routine
// body do not split it. The terminator token itself is skipped by start = i + 1. Text after the
// last terminator is still returned, and a routine with no closing slash line runs to the end of
// the script.
QStringList splitScript(const QString& script) {
    const db::Tokens tokens = db::tokenize(script);
    QStringList out;
    qsizetype start = 0;
    while (start < tokens.size()) {
        const bool routine = startsRoutine(tokens, start);
        qsizetype i = start;
        for (; i < tokens.size(); ++i) {
            if (routine ? isSlashLine(tokens, i) : tokens[i].isSymbol(QLatin1StringView(";")))
                break;
        }
        const QString text = statementText(tokens, start, i);
        if (!text.isEmpty()) out.append(text);
        start = i + 1;
    }
    return out;
}

QString scriptText(const QString& resourcePath) {
    QFile f(resourcePath);
    if (!f.open(QIODevice::ReadOnly))
        throw Error(QStringLiteral("Plant database script %1 is missing from the program")
                        .arg(resourcePath));
    return QString::fromUtf8(f.readAll());
}

// A missing path is reported Empty without any file being created.
FileState inspectSqliteFile(const QString& path, QStringList* foreignTables) {
    if (!QFile::exists(path)) return FileState::Empty;
    sqlite3* raw = nullptr;
    // A plant file is kept in write-ahead-log mode. A read-only look at one that nothing has
    // open would leave the log's side files behind, so it is read as a file that does not
    // change; while another session has it open, its side files are there already.
    const bool emUso = QFile::exists(path + QStringLiteral("-wal")) ||
                       QFile::exists(path + QStringLiteral("-shm"));
    // The immutable flag is only read from a file: URI, so the path is turned into a
    // percent-encoded URL; the plain path is used when the side files exist.
    const QByteArray nome =
        emUso ? path.toUtf8()
              : QUrl::fromLocalFile(path).toString(QUrl::FullyEncoded).toUtf8() + "?immutable=1";
    const int rc =
        sqlite3_open_v2(nome.constData(), &raw, SQLITE_OPEN_READONLY | SQLITE_OPEN_URI, nullptr);
    // The handle is owned from here, so it is closed even when the open fails; sqlite3_errmsg
    // still needs it before that.
    std::unique_ptr<sqlite3, int (*)(sqlite3*)> handle(raw, &sqlite3_close);
    if (rc != SQLITE_OK)
        throw Error(
            QStringLiteral("Cannot read %1: %2").arg(path, QString::fromUtf8(sqlite3_errmsg(raw))));
    sqlite3_stmt* st = nullptr;
    // A file that is not a SQLite database is usually first noticed here, when the header is read;
    // views count alongside tables.
    if (sqlite3_prepare_v2(raw, "SELECT name FROM sqlite_master WHERE type IN ('table', 'view')",
                           -1, &st, nullptr) != SQLITE_OK)
        throw Error(QStringLiteral("%1 is not a SQLite database file: %2")
                        .arg(path, QString::fromUtf8(sqlite3_errmsg(raw))));
    QStringList tables;
    int step = SQLITE_ROW;
    while ((step = sqlite3_step(st)) == SQLITE_ROW)
        tables.append(QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(st, 0))));
    sqlite3_finalize(st);
    // Any ending other than SQLITE_DONE is a read error in mid-listing, reported with the same
    // message.
    if (step != SQLITE_DONE)
        throw Error(QStringLiteral("%1 is not a SQLite database file: %2")
                        .arg(path, QString::fromUtf8(sqlite3_errmsg(raw))));
    return classify(tables, foreignTables);
}

// Only the SQLite branch can report Foreign and fill foreignTables; the other branches answer
// Plant or Empty.
FileState inspect(db::Database& database, QStringList* foreignTables) {
    db::Backend& backend = database.backend();
    if (backend.dialect() == db::oracle::Dialect::Sqlite) {
        const db::ResultSet rs = backend.execNative(
            QStringLiteral("SELECT name FROM sqlite_master WHERE type IN ('table', 'view')"), {});
        QStringList tables;
        for (const auto& row : rs.rows) tables.append(row.value(0).toString());
        return classify(tables, foreignTables);
    }
    // PostgreSQL: the marker table decides. Asked through the catalog, since a failed probe
    // would spoil a transaction the caller holds open.
    if (backend.dialect() == db::oracle::Dialect::Postgres) {
        const db::ResultSet rs = backend.execNative(
            QStringLiteral("SELECT to_regclass('korva.plantdb_info') IS NOT NULL"), {});
        return rs.rows.value(0).value(0).toLongLong() ? FileState::Plant : FileState::Empty;
    }
    // On other dialects any DatabaseError while counting the marker table is taken as meaning it
    // does not exist.
    try {
        database.execute(QStringLiteral("SELECT COUNT(*) FROM KORVA.PLANTDB_INFO"));
        return FileState::Plant;
    } catch (const DatabaseError&) {
        return FileState::Empty;
    }
}

void createSchema(db::Database& database) {
    QStringList foreign;
    switch (inspect(database, &foreign)) {
        case FileState::Plant:
            throw Error(
                QStringLiteral("The database already holds a plant database; nothing was "
                               "changed"));
        case FileState::Foreign:
            // Names at most five tables, e.g. seven foreign tables give five names followed by ",
            // ...".
            throw Error(QStringLiteral("The database holds tables that do not belong to a plant "
                                       "database (%1); nothing was changed")
                            .arg(foreign.mid(0, 5).join(QStringLiteral(", ")) +
                                 (foreign.size() > 5 ? QStringLiteral(", ...") : QString())));
        case FileState::Empty:
            break;
    }
    // On SQLite, routines and base rows are appended to the schema statements and all run through
    // execute. On PostgreSQL the schema statements run first, then the routines natively, then the
    // base rows.
    const bool pg = database.backend().dialect() == db::oracle::Dialect::Postgres;
    QStringList statements = splitScript(scriptText(QStringLiteral(":/plantdb/schema.sql")));
    QStringList routines;
    if (pg)
        routines = splitScript(scriptText(QStringLiteral(":/plantdb/routines_pg.sql")));
    else
        statements += splitScript(scriptText(QStringLiteral(":/plantdb/routines_sqlite.sql")));
    const QStringList baseData = splitScript(scriptText(QStringLiteral(":/plantdb/base_data.sql")));
    if (!pg) statements += baseData;

    // A commit in SQLite's write-ahead log costs one sync of the log instead of the rollback
    // journal's several syncs and its deletion; the mode stays with the file.
    if (!pg) database.backend().execNative(QStringLiteral("PRAGMA journal_mode = WAL"), {});
    db::Database::Transaction tx(database);
    if (pg) {
        // Real schemas and the dialect's helper functions come first; the routines are
        // PostgreSQL's own text, run as they are.
#ifdef PESAGEM_HAVE_PG
        for (const char* schema :
             {"korva", "korva_pec", "korva_pcp", "korva_ven", "korva_mat", "korva_fis"})
            database.backend().execNative(
                QStringLiteral("CREATE SCHEMA IF NOT EXISTS %1").arg(QLatin1StringView(schema)),
                {});
        db::pg::installDialectFunctions(database.backend());
#endif
    }
    // A failing statement is rethrown with its first 200 characters and the cause, leaving the
    // transaction uncommitted.
    for (const QString& s : std::as_const(statements)) {
        try {
            database.execute(s);
        } catch (const Error& e) {
            throw Error(QStringLiteral("Creating the plant database failed at\n%1\n%2")
                            .arg(s.left(200), e.message()));
        }
    }
    // Empty on SQLite, where the routines are already among the statements.
    for (const QString& s : std::as_const(routines)) {
        try {
            database.backend().execNative(s, {});
        } catch (const Error& e) {
            throw Error(QStringLiteral("Creating the plant database failed at\n%1\n%2")
                            .arg(s.left(200), e.message()));
        }
    }
    if (pg) {
        for (const QString& s : baseData) {
            try {
                database.execute(s);
            } catch (const Error& e) {
                throw Error(QStringLiteral("Creating the plant database failed at\n%1\n%2")
                                .arg(s.left(200), e.message()));
            }
        }
    }
    // Installed inside the same transaction after every table exists, and committed with them.
    installChangeLog(database);
    tx.commit();
}

}  // namespace plantdb
