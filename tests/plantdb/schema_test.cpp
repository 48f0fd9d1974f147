// Creating the plant database: script splitting and refusing files that hold something else.
#include "plantdb/schema.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <QCryptographicHash>
#include <QFile>
#include <QTemporaryDir>

#include "platform/db/database.h"
#include "platform/errors.h"
#include "support/temp_db.h"

namespace {

// Gives the SHA-256 of the file's bytes, or an empty array when the file cannot be opened.
QByteArray digest(const QString& path) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) return {};
    return QCryptographicHash::hash(f.readAll(), QCryptographicHash::Sha256);
}

// Semicolons inside comments and string literals do not split statements. A routine body runs up
// to the lone "/" line and keeps its END;. Plain statements lose their trailing semicolon,
// comments are dropped, and the trailing blank lines give no statement, which makes 3 statements
// in all.
TEST(SplitScript, SeparatesStatementsAndKeepsRoutinesWhole) {
    const QString script = QStringLiteral(
        "-- a comment; with a semicolon\n"
        "CREATE TABLE KORVA.A (X VARCHAR2(5) DEFAULT ';');\n"
        "CREATE OR REPLACE PROCEDURE KORVA.P(A IN NUMBER) AS\nBEGIN\n  DELETE KORVA.A;\n"
        "  UPDATE KORVA.A SET X = '/';\nEND;\n/\n"
        "/* block ; comment */ CREATE INDEX KORVA.IX ON KORVA.A (X);\n\n");
    const QStringList s = plantdb::splitScript(script);
    ASSERT_EQ(s.size(), 3);
    EXPECT_EQ(s[0], QStringLiteral("CREATE TABLE KORVA.A (X VARCHAR2(5) DEFAULT ';')"));
    EXPECT_TRUE(s[1].startsWith(u"CREATE OR REPLACE PROCEDURE KORVA.P"));
    EXPECT_TRUE(s[1].endsWith(u"END;"));
    EXPECT_TRUE(s[1].contains(u"SET X = '/'"));
    EXPECT_EQ(s[2], QStringLiteral("CREATE INDEX KORVA.IX ON KORVA.A (X)"));
}

TEST(CreateSchema, RefusesAFileOfSomethingElseAndChangesNothing) {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("other.db"));
    // The foreign file is written with the raw SQLite API, outside the database layer.
    sqlite3* raw = nullptr;
    ASSERT_EQ(sqlite3_open(path.toUtf8().constData(), &raw), SQLITE_OK);
    sqlite3_exec(raw,
                 "CREATE TABLE clientes(id INTEGER PRIMARY KEY, nome TEXT); "
                 "INSERT INTO clientes VALUES (1, 'Ana');",
                 nullptr, nullptr, nullptr);
    sqlite3_close(raw);
    // Hashing the file before and after inspection shows that inspecting it does not change a
    // byte.
    const QByteArray before = digest(path);

    QStringList foreign;
    // A file with tables that are not the plant's own is reported as Foreign, and their names are
    // returned.
    EXPECT_EQ(plantdb::inspectSqliteFile(path, &foreign), plantdb::FileState::Foreign);
    EXPECT_EQ(foreign, QStringList{QStringLiteral("clientes")});
    EXPECT_EQ(digest(path), before);

    db::Database d(QStringLiteral("other_file"));
    d.setParams({QStringLiteral("DATABASE NAME=") + path});
    d.open();
    // createSchema must throw an Error whose message names the foreign table.
    try {
        plantdb::createSchema(d);
        FAIL() << "created a plant database over another program's file";
    } catch (const Error& e) {
        EXPECT_TRUE(e.message().contains(u"clientes")) << e.message().toStdString();
    }
    // Names starting with ORA$ are left out; after the refused creation, clientes is the only
    // table left.
    const db::ResultSet rs = d.backend().execNative(
        QStringLiteral(
            "SELECT name FROM sqlite_master WHERE type = 'table' AND name NOT LIKE 'ORA$%'"),
        {});
    ASSERT_EQ(rs.rows.size(), 1);
    EXPECT_EQ(rs.rows[0][0].toString(), QStringLiteral("clientes"));
}

TEST(CreateSchema, MakesAPlantDatabaseOnceAndRefusesASecondTime) {
    TempDb t;
    // A fresh temporary file is Empty, becomes Plant after creation and still reads as Plant once
    // the connection is closed and the file is inspected directly.
    EXPECT_EQ(plantdb::inspect(*t.db), plantdb::FileState::Empty);
    plantdb::createSchema(*t.db);
    EXPECT_EQ(plantdb::inspect(*t.db), plantdb::FileState::Plant);
    t.db->close();
    EXPECT_EQ(plantdb::inspectSqliteFile(t.path), plantdb::FileState::Plant);
    t.db->open();
    EXPECT_THROW(plantdb::createSchema(*t.db), Error);
    // The configuration row and the operator texts come with the schema.
    const db::ResultSet rs =
        t.db->execute(QStringLiteral("SELECT COUNT(*) FROM KORVA.CONFIG_KORVA"));
    EXPECT_EQ(rs.rows.value(0).value(0).toInt(), 1);
}

}  // namespace
