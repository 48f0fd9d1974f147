/*
 * Tests the database layer from its parts to whole datasets. It covers SQL parameter scanning and
 * tokenizing, day-number dates, and the chunked Table row store: typed cells, copies that share
 * until changed, dropped rows giving back their chunk, and the bulk Builder. Against a temporary
 * database it covers Query parameter binding and field typing, and cached updates applied through
 * insert, update and delete SQL keyed by old values. It also covers result reuse on reopen across
 * backends, adopting a host's SQLite handle, statements bound to a session rather than an alias,
 * and MemDataSet rows taken out and put back, checked against a plain list. The DbLayer fixture
 * creates the ITEM table in a fresh TempDb before each of its tests. Queries reach that database
 * through the alias "Data_Base", spelled in any case.
 */
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <functional>
#include <random>
#include <utility>

#include "platform/db/database.h"
#include "platform/db/query.h"
#include "platform/db/tokenizer.h"
#include "platform/errors.h"
#include "support/backend_db.h"
#include "support/temp_db.h"

using db::Value;

// Each colon inside the quoted literal, the double-quoted name "a:b", the line comment and the
// block comment is skipped, and so is the ":=" assignment. ":Empresa" and ":empresa" count as one
// parameter, and ":2" counts as a parameter name.
TEST(Tokenizer, FindsParametersOutsideLiteralsNamesAndComments) {
    const QString sql = QStringLiteral(
        "select to_char(d, 'hh24:mi:ss') \"a:b\", :Empresa -- :no\n"
        "from t where x = :empresa and y = :2 /* :nope */ and z := 1");
    // The names come in first-seen order, and a later spelling that differs only in case adds
    // nothing.
    EXPECT_EQ(db::findParams(sql), (QStringList{"Empresa", "2"}));
    // Joining the tokens must give back the exact source text, so tokenizing drops no whitespace,
    // comment or quote.
    EXPECT_EQ(db::joinTokens(db::tokenize(sql)), sql);
}

TEST(DayNumber, RoundTripsDatesAndTimes) {
    // Day zero is 1899-12-30, and 3:00 is 3/24 = 0.125 of a day.
    EXPECT_DOUBLE_EQ(db::toDayNumber(QDateTime(QDate(1899, 12, 30), QTime(3, 0))), 0.125);
    const QDateTime dt(QDate(2026, 12, 15), QTime(13, 45, 10));
    // The conversion must be exact to the second both ways, not just close.
    EXPECT_EQ(db::fromDayNumber(db::toDayNumber(dt)), dt);
}

// The compact rows behind the datasets give back each value as it was put in, in its type.
TEST(Table, CellsReadBackAsPutAndCopiesShareUntilChanged) {
    // Cells are added row by row in column order; with 4 columns set, every fourth add starts a
    // new row.
    db::Table t;
    t.setColumnCount(4);
    const QDateTime when(QDate(2026, 12, 15), QTime(5, 4, 3, 250));
    for (int r = 0; r < 3; ++r) {
        // -9000000000 is outside 32-bit range, so the read-back checks that the 64-bit value
        // survives.
        t.addInteger(-9000000000LL + r);
        t.addReal(r + 0.25);
        // Row 1 gets a null date, and the other rows get a time shifted by r seconds.
        r == 1 ? t.addNull() : t.addDateTime(when.date(), when.time().addSecs(r));
        t.addText(r == 2 ? QStringLiteral("bife") : QStringLiteral("ção"));
    }
    ASSERT_EQ(t.size(), 3);
    ASSERT_EQ(t.columnCount(), 4);
    EXPECT_EQ(t[0][0].typeId(), QMetaType::LongLong);
    // -9000000000 + 2 = -8999999998.
    EXPECT_EQ(t[2][0].toLongLong(), -8999999998LL);
    EXPECT_EQ(t[1][1].typeId(), QMetaType::Double);
    // r = 1 gives 1 + 0.25.
    EXPECT_DOUBLE_EQ(t[1][1].toDouble(), 1.25);
    // The 250 ms of the time must be kept.
    EXPECT_EQ(t[0][2].toDateTime(), when);
    EXPECT_TRUE(t[1][2].isNull());
    EXPECT_EQ(t[1][3].toString(), QStringLiteral("ção"));
    EXPECT_EQ(t[2][3].toString(), QStringLiteral("bife"));
    EXPECT_TRUE(t.value(3).value(0).isNull());
    EXPECT_TRUE(t[0].value(4).isNull());
    EXPECT_EQ(t.value(3).size(), 0);

    // Numbered rows: a column put in front, or one replaced.
    db::Table numbered = t;
    // Inserts a new column 0 holding 1-based row numbers, so row 2 gets 3 and the old columns move
    // right by one, with the text going from 3 to 4.
    numbered.numberRows(0, true);
    EXPECT_EQ(numbered.columnCount(), 5);
    EXPECT_EQ(numbered[2][0].toLongLong(), 3);
    EXPECT_EQ(numbered[2][4].toString(), QStringLiteral("bife"));
    EXPECT_EQ(t.columnCount(), 4);  // the copy changed alone
    db::Table replaced = t;
    // With false, column 1 (the reals) is overwritten by the numbers: row 1 gets 2, and column 0
    // stays as it was.
    replaced.numberRows(1, false);
    EXPECT_EQ(replaced[1][1].toLongLong(), 2);
    EXPECT_EQ(replaced[1][0], t[1][0]);

    db::Table grown = t;
    // A whole row can also be appended as one list, with a default Value giving a null cell.
    grown.append({Value(qint64(1)), Value(2.5), Value(), Value(QStringLiteral("x"))});
    EXPECT_EQ(grown.size(), 4);
    EXPECT_EQ(t.size(), 3);
    QList<QList<Value>> rows;
    // Iterating a Table yields each row as a list of Values.
    for (const auto& row : t) rows.append(row);
    EXPECT_EQ(rows.size(), 3);
    EXPECT_EQ(rows[2], t.rowValues(2));
}

// A result read from an engine keeps every text as it came, whether it repeats down its column,
// looks like another (same length, same first, middle and last letters) or never repeats; a
// builder told to expect more rows than came leaves a table of the rows that did.
TEST(Table, BuilderKeepsEveryTextAsRead) {
    db::Table t;
    QList<QList<QString>> expected;
    {
        // Built for 3 columns with 700 rows announced, but only 600 rows are fed.
        db::Table::Builder b(t, 3, 700);  // rows over three chunks
        for (int r = 0; r < 600; ++r) {
            // The first column cycles through three texts of equal length with the same first,
            // middle and last characters, so whatever reuses repeated texts must still tell them
            // apart. The second column never repeats, and the third alternates an empty string
            // with a repeated word.
            const QList<QString> row = {QString::fromUtf8(r % 3 == 0   ? "axcxa"
                                                          : r % 3 == 1 ? "aycya"
                                                                       : "açcça"),
                                        QStringLiteral("crachá %1").arg(r),
                                        r % 2 ? QStringLiteral("Boi") : QString()};
            for (const QString& text : row) {
                const QByteArray bytes = text.toUtf8();
                // The builder takes a UTF-8 pointer and byte length, as an engine hands them; "ç"
                // is two bytes, so the byte count exceeds the character count.
                b.addText(bytes.constData(), bytes.size());
            }
            expected.append(row);
        }
        // finish runs inside the scope, before the builder is destroyed, leaving only the 600 rows
        // that came.
        b.finish();
    }
    ASSERT_EQ(t.size(), 600);
    for (int r = 0; r < 600; ++r)
        for (int c = 0; c < 3; ++c) EXPECT_EQ(t[r][c].toString(), expected[r][c]) << r << ',' << c;
}

// A list that takes rows out over a day gives their memory back a chunk at a time; the row
// added last is taken off at once; a copy keeps reading what it shared.
TEST(Table, DroppedRowsAreGivenBackWithTheirChunk) {
    // Two full chunks plus 40 rows, so the rows span three chunks with the last one partly filled.
    const qsizetype n = 2 * db::Table::kChunkRows + 40;
    // Built at run time so its string data lives on the heap; isDetached then shows whether the
    // table still holds a reference to it.
    const QString probe = QStringLiteral("probe %1").arg(7);  // held in the first chunk only
    db::Table t;
    t.setColumnCount(3);
    for (qsizetype r = 0; r < n; ++r) {
        t.addInteger(r);
        t.addText(r == 0 ? probe : QStringLiteral("row %1").arg(r));
        t.addText(QStringLiteral("BOVINO"));  // repeated down the column
    }
    // The copy shares t's chunks, so dropping rows in t must not change what the copy reads.
    db::Table copy = t;
    EXPECT_FALSE(probe.isDetached());
    // Drops every row of the first chunk, which lets that chunk be released from t.
    for (qsizetype r = 0; r < db::Table::kChunkRows; ++r) t.dropRow(r);
    EXPECT_TRUE(t.isDropped(0));
    EXPECT_FALSE(t.isDropped(db::Table::kChunkRows));
    EXPECT_EQ(t.size(), n) << "the rows keep their numbers";
    EXPECT_EQ(t[db::Table::kChunkRows][1].toString(),
              QStringLiteral("row %1").arg(db::Table::kChunkRows));
    EXPECT_EQ(t[n - 1][2].toString(), QStringLiteral("BOVINO"));
    EXPECT_EQ(copy[0][1].toString(), probe) << "the copy keeps reading what it shared";
    EXPECT_EQ(copy.size(), n);
    // The copy was the last holder of the first chunk; once it goes, only probe itself references
    // its text.
    copy = db::Table();
    EXPECT_TRUE(probe.isDetached()) << "the dropped chunk was given back";
    // Rows after the dropped chunk still read at their original indexes.
    EXPECT_EQ(t[db::Table::kChunkRows + 1][0].toLongLong(), db::Table::kChunkRows + 1);

    // The last chunk, filled and emptied: rows added last are taken off, texts included.
    db::Table last;
    last.setColumnCount(2);
    last.append({Value(qint64(1)), Value(QStringLiteral("BOVINO"))});
    last.append({Value(qint64(2)), Value(probe)});
    // Dropping the last row removes it outright (size 2 becomes 1), unlike dropping a row before
    // the end.
    last.dropRow(1);
    EXPECT_EQ(last.size(), 1);
    EXPECT_TRUE(probe.isDetached()) << "the row's own texts went with it";
    last.append({Value(qint64(3)), Value(QStringLiteral("BOVINO"))});
    last.append({Value(qint64(4)), Value(QStringLiteral("BUBALINO"))});
    // The next append takes index 1 again, and the repeated text reads back correctly.
    EXPECT_EQ(last.rowValues(1), (QList<Value>{Value(qint64(3)), Value(QStringLiteral("BOVINO"))}));
    EXPECT_EQ(last[2][1].toString(), QStringLiteral("BUBALINO"));
    // Row 0 is not last, so it is only marked dropped.
    last.dropRow(0);
    last.dropRow(0);  // twice changes nothing
    EXPECT_TRUE(last.isDropped(0));
    EXPECT_EQ(last[1][0].toLongLong(), 3);
    // Every row of the last chunk dropped, then more added: the texts seen before are gone.
    last.dropRow(1);
    last.append({Value(qint64(5)), Value(QStringLiteral("OVINO"))});
    last.dropRow(3);  // taken off
    last.dropRow(2);  // the chunk goes
    for (qsizetype r = 0; r < 3; ++r) EXPECT_TRUE(last.isDropped(r)) << r;
    last.append({Value(qint64(6)), Value(QStringLiteral("BOVINO"))});
    last.append({Value(qint64(7)), Value(QStringLiteral("BUBALINO"))});
    // The two new rows land at indexes 3 and 4 after the three dropped ones.
    EXPECT_EQ(last.size(), 5);
    EXPECT_TRUE(last.isDropped(2));
    EXPECT_EQ(last.rowValues(3), (QList<Value>{Value(qint64(6)), Value(QStringLiteral("BOVINO"))}));
    EXPECT_EQ(last[4][1].toString(), QStringLiteral("BUBALINO"));
}

// Each test gets a fresh temporary database holding the empty ITEM table.
class DbLayer : public ::testing::Test {
  protected:
    void SetUp() override {
        // Oracle-style types and a schema-qualified name are accepted by the temporary database;
        // NUMBER(10) later reads as Integer and NUMBER(12,3) as Float.
        t.db->execute(QStringLiteral(
            "CREATE TABLE KORVA_PEC.ITEM (ID NUMBER(10) PRIMARY KEY, NOME VARCHAR2(40), "
            "PESO NUMBER(12,3), DATA DATE)"));
    }
    // t.db is the open database that the queries reach through their alias, and t.path is its
    // file, used to open a second connection.
    TempDb t;
};

TEST_F(DbLayer, RepeatedParameterTakesOneValue) {
    // :id appears twice but is one parameter, so a single value fills both places: with 4, PESO
    // becomes 4 * 2 = 8.
    db::Query ins(
        QStringLiteral("DATA_BASE"),
        QStringLiteral("insert into korva_pec.item (id, nome, peso) values (:id, :nome, :id * 2)"));
    // Parameter lookup ignores case, so "ID" finds :id.
    ins.paramByName(QStringLiteral("ID")).setAsInteger(4);
    // A colon inside a bound value is data, not a parameter.
    ins.paramByName(QStringLiteral("nome")).setAsString(QStringLiteral("a:b"));
    ins.execSQL();
    EXPECT_EQ(ins.rowsAffected(), 1);

    db::Query q(QStringLiteral("data_base"),
                QStringLiteral("select ID, NOME, PESO, ID from KORVA_PEC.ITEM where ID = :id"));
    q.paramByName(QStringLiteral("id")).setAsInteger(4);
    q.open();
    ASSERT_EQ(q.recordCount(), 1);
    EXPECT_EQ(q.fieldByName(QStringLiteral("nome")).asString(), QStringLiteral("a:b"));
    EXPECT_DOUBLE_EQ(q.fieldByName(QStringLiteral("PESO")).asFloat(), 8.0);
    EXPECT_EQ(q.fieldByName(QStringLiteral("PESO")).dataType(), db::FieldType::Float);
    EXPECT_EQ(q.fieldByName(QStringLiteral("ID")).dataType(), db::FieldType::Integer);
    // A repeated column name gets a suffix, so the second ID is ID_1.
    EXPECT_EQ(q.fieldNames(), (QStringList{"ID", "NOME", "PESO", "ID_1"}));
}

TEST_F(DbLayer, DatesRoundTripAndCompareWithBoundValues) {
    db::Query ins(QStringLiteral("Data_Base"),
                  QStringLiteral("insert into korva_pec.item (id, data) values (:id, :d)"));
    const QDateTime when(QDate(2026, 3, 9), QTime(8, 5, 7));
    // Inserts ids 1 to 3 dated one to three days after when; the query from when + 2 days matches
    // ids 2 and 3, and descending order puts id 3 first.
    for (int i = 1; i <= 3; ++i) {
        ins.paramByName(QStringLiteral("id")).setAsInteger(i);
        ins.paramByName(QStringLiteral("d")).setAsDateTime(when.addDays(i));
        ins.execSQL();
    }
    db::Query q(
        QStringLiteral("Data_Base"),
        QStringLiteral("select id, data from korva_pec.item where data >= :d order by data desc"));
    q.paramByName(QStringLiteral("d")).setAsDateTime(when.addDays(2));
    q.open();
    ASSERT_EQ(q.recordCount(), 2);
    EXPECT_EQ(q.fieldByName(QStringLiteral("id")).asInteger(), 3);
    EXPECT_EQ(q.fieldByName(QStringLiteral("data")).asDateTime(), when.addDays(3));
}

TEST_F(DbLayer, CachedUpdatesInsertThenUpdateByOldKey) {
    db::Query q(QStringLiteral("Data_Base"),
                QStringLiteral("select ID, NOME, PESO from KORVA_PEC.ITEM where ID = :id"));
    q.setCachedUpdates(true);
    // The three statements are used in order for inserted, modified and deleted rows; an OLD_
    // prefix binds a field's value as it was read.
    q.setUpdateSql(
        {{QStringLiteral("insert into KORVA_PEC.ITEM (ID, NOME, PESO) values (:ID, :NOME, :PESO)")},
         {QStringLiteral("update KORVA_PEC.ITEM set ID = :ID, NOME = :NOME, PESO = :PESO "
                         "where ID = :OLD_ID")},
         {QStringLiteral("delete from KORVA_PEC.ITEM where ID = :OLD_ID")}});
    q.paramByName(QStringLiteral("id")).setAsInteger(7);
    q.open();
    // No row with id 7 exists yet, so the result is empty.
    EXPECT_TRUE(q.isEmpty());
    int inserted = 0;
    // Counts calls of the afterInsert hook; the check after post expects exactly one for the
    // single append.
    q.afterInsert = [&](db::DataSet&) { ++inserted; };
    q.append();
    q.fieldByName(QStringLiteral("ID")).setAsInteger(7);
    q.fieldByName(QStringLiteral("NOME")).setAsString(QStringLiteral("banda A"));
    q.fieldByName(QStringLiteral("PESO")).setAsFloat(120.5);
    q.post();
    EXPECT_EQ(inserted, 1);
    EXPECT_TRUE(q.updatesPending());
    // Nothing reaches the database before applyUpdates.
    EXPECT_TRUE(t.db->execute(QStringLiteral("select * from korva_pec.item")).rows.isEmpty());
    q.applyUpdates();
    EXPECT_FALSE(q.updatesPending());

    // Rereads with id = 7, now finding the applied row.
    q.refresh();
    ASSERT_EQ(q.recordCount(), 1);
    q.edit();
    // The key itself changes; oldValue keeps 7, so the update's "where ID = :OLD_ID" still finds
    // the stored row.
    q.fieldByName(QStringLiteral("ID")).setAsInteger(8);
    q.fieldByName(QStringLiteral("PESO")).setAsFloat(250.25);
    EXPECT_EQ(q.fieldByName(QStringLiteral("ID")).oldValue().toLongLong(), 7);
    q.post();
    q.applyUpdates();
    const auto rs = t.db->execute(QStringLiteral("select id, peso from korva_pec.item"));
    ASSERT_EQ(rs.rows.size(), 1);
    EXPECT_EQ(rs.rows[0][0].toLongLong(), 8);
    EXPECT_DOUBLE_EQ(rs.rows[0][1].toDouble(), 250.25);
}

TEST_F(DbLayer, FailedApplyChangesNothingAndKeepsChangesPending) {
    t.db->execute(QStringLiteral("insert into korva_pec.item (id, nome) values (1, 'x')"));
    db::Query q(QStringLiteral("Data_Base"), QStringLiteral("select ID, NOME from KORVA_PEC.ITEM"));
    q.setCachedUpdates(true);
    // The empty third entry gives no delete statement; this test deletes nothing.
    q.setUpdateSql({{QStringLiteral("insert into KORVA_PEC.ITEM (ID, NOME) values (:ID, :NOME)")},
                    {QStringLiteral("update KORVA_PEC.ITEM set NOME = :NOME where ID = :OLD_ID")},
                    {}});
    q.open();
    q.edit();
    q.fieldByName(QStringLiteral("NOME")).setAsString(QStringLiteral("changed"));
    q.post();
    q.append();
    // Together with the edit above, two changes are pending; the apply fails on the insert's key
    // clash.
    q.fieldByName(QStringLiteral("ID")).setAsInteger(1);  // duplicate key: the insert fails
    q.post();
    EXPECT_THROW(q.applyUpdates(), DatabaseError);
    EXPECT_TRUE(q.updatesPending());
    // The edited name is not in the table, so neither change took effect.
    const auto rs = t.db->execute(QStringLiteral("select nome from korva_pec.item"));
    ASSERT_EQ(rs.rows.size(), 1);
    EXPECT_EQ(rs.rows[0][0].toString(), QStringLiteral("x"));
    // Discards both cached changes: the appended row goes and the edit is reverted.
    q.cancelUpdates();
    EXPECT_EQ(q.recordCount(), 1);
    EXPECT_EQ(q.fieldByName(QStringLiteral("NOME")).asString(), QStringLiteral("x"));
}

TEST_F(DbLayer, CachedChangeOfARowChangedElsewhereSinceReadWritesNothing) {
    t.db->execute(QStringLiteral("insert into korva_pec.item (id, nome, peso) values (1, 'x', 0)"));
    // A second Database under another alias opens the same file as its own session.
    db::Database outra(QStringLiteral("OUTRA_ESTACAO"));
    outra.setParams({QStringLiteral("DATABASE NAME=") + t.path});
    outra.open();
    for (const bool apaga : {false, true}) {
        SCOPED_TRACE(apaga ? "deleted" : "modified");
        db::Query q(QStringLiteral("Data_Base"),
                    QStringLiteral("select ID, NOME, PESO from KORVA_PEC.ITEM where ID = 1"));
        q.setCachedUpdates(true);
        // There is no insert statement. The update and delete also require the stored PESO to
        // equal the value read, with NVL making null match null, so a weight changed since the
        // read matches no row.
        q.setUpdateSql({{},
                        {QStringLiteral("update KORVA_PEC.ITEM set NOME = :NOME, PESO = :PESO "
                                        "where ID = :OLD_ID and NVL(PESO, 0) = NVL(:OLD_PESO, 0)")},
                        {QStringLiteral("delete from KORVA_PEC.ITEM where ID = :OLD_ID and "
                                        "NVL(PESO, 0) = NVL(:OLD_PESO, 0)")}});
        q.open();
        const QString nome = q.fieldByName(QStringLiteral("NOME")).asString();
        // The other session changes the weight after q read the row (0 becomes 130.5 on the first
        // pass), so OLD_PESO no longer matches.
        outra.execute(QStringLiteral("update korva_pec.item set peso = peso + 130.5"));
        if (apaga) {
            q.deleteRecord();
        } else {
            q.edit();
            q.fieldByName(QStringLiteral("NOME")).setAsString(QStringLiteral("banda B"));
            q.fieldByName(QStringLiteral("PESO")).setAsFloat(98.0);
            q.post();
        }
        try {
            q.applyUpdates();
            ADD_FAILURE() << "the other session's change was overwritten";
        } catch (const DatabaseError& e) {
            // Matching no row must raise a DatabaseError whose message contains the checked word,
            // not pass silently.
            EXPECT_TRUE(e.message().contains(u"alterado")) << e.message().toStdString();
        }
        EXPECT_TRUE(q.updatesPending());
        const auto rs = t.db->execute(QStringLiteral("select nome, peso from korva_pec.item"));
        ASSERT_EQ(rs.rows.size(), 1);
        // The name is still what q read, so nothing was written.
        EXPECT_EQ(rs.rows[0][0].toString(), nome);

        // Read again, the change applies to the fresh row.
        q.cancelUpdates();
        // The refresh reads the current weight, so OLD_PESO matches and the edit applies.
        q.refresh();
        q.edit();
        q.fieldByName(QStringLiteral("NOME")).setAsString(QStringLiteral("lido de novo"));
        q.post();
        q.applyUpdates();
        EXPECT_EQ(t.db->execute(QStringLiteral("select nome from korva_pec.item")).rows[0][0],
                  QStringLiteral("lido de novo"));
    }
}

// A list that takes its last rows again while the database is unchanged must see every kind
// of change made since: another session's commit, this session's rows and the host's on the
// same session, a schema change, a rolled-back transaction, another parameter value.
class ListReadAgain : public ::testing::TestWithParam<TestBackend> {};

// Runs once per backend in TEST_BACKENDS and skips when that backend is unavailable.
TEST_P(ListReadAgain, SeesEveryChangeSinceItWasRead) {
    BackendDb b;
    BACKEND_DB_OR_SKIP(b, GetParam());
    db::Database& d = *b.db;
    // PostgreSQL needs the schema created natively before the qualified table name can be used.
    if (b.isPostgres()) d.backend().execNative(QStringLiteral("CREATE SCHEMA korva_pec"), {});
    d.execute(
        QStringLiteral("CREATE TABLE KORVA_PEC.ITEM (ID NUMBER(10) PRIMARY KEY, "
                       "NOME VARCHAR2(40))"));
    d.execute(QStringLiteral("insert into korva_pec.item (id, nome) values (1, 'um')"));
    // The view's lower bound %1 is baked in, so recreating it with 3 changes results without
    // changing any table data.
    const QString view = QStringLiteral(
        "create view korva_pec.v_item as select id, nome from korva_pec.item where id >= %1");
    d.execute(view.arg(1));
    const auto outra = b.session(QStringLiteral("OUTRA_ESTACAO"));
    const QString sql = QStringLiteral("select id, nome from korva_pec.v_item where id >= :desde");
    db::Query q(QStringLiteral("Data_Base"), sql);
    // With reuse on, reopening may give back the previous result when nothing changed; each step
    // below checks that the change is noticed.
    q.setReuseUnchangedResult(true);
    q.paramByName(QStringLiteral("desde")).setAsInteger(0);
    q.open();
    // Ids inserted by the other session start after the existing row 1.
    int id = 1;
    const std::pair<const char*, std::function<void()>> changes[] = {
        {"nothing", [] {}},
        {"another session",
         [&] {
             // The bound name "ID" fills :id, since names ignore case.
             outra->execute(QStringLiteral("insert into korva_pec.item (id) values (:id)"),
                            {{QStringLiteral("ID"), ++id}});
         }},
        {"this session",
         [&] { d.execute(QStringLiteral("update korva_pec.item set nome = 'mudou'")); }},
        {"the host on the same session",
         [&] {
             // Runs outside the layer's statements, so only the database itself can show this
             // change. On the other backend the table is one quoted name containing a dot.
             d.backend().execNative(
                 b.isPostgres() ? QStringLiteral("DELETE FROM korva_pec.item WHERE id = 1")
                                : QStringLiteral("DELETE FROM \"KORVA_PEC.ITEM\" WHERE ID = 1"),
                 {});
         }},
        {"the schema",
         [&] {
             // Recreates the view with bound 3, hiding ids below 3 while every table row stays.
             d.execute(QStringLiteral("drop view korva_pec.v_item"));
             d.execute(view.arg(3));
         }},
        {"a rolled-back transaction",
         [&] {
             // tx is destroyed at the end of the lambda without commit, which rolls back row 99
             // after the query has read it.
             db::Database::Transaction tx(d);
             d.execute(QStringLiteral("insert into korva_pec.item (id) values (99)"));
             q.close();
             q.open();  // read while the row is there
             EXPECT_TRUE(q.locate(QStringLiteral("ID"), 99));
         }},
        {"the parameter", [&] { q.paramByName(QStringLiteral("desde")).setAsInteger(4); }},
    };
    for (const auto& [what, change] : changes) {
        SCOPED_TRACE(what);
        change();
        q.close();
        q.open();
        // A query without reuse, given the same parameter value, is the reference that q must
        // match cell for cell.
        db::Query fresh(QStringLiteral("Data_Base"), sql);
        fresh.paramByName(QStringLiteral("desde"))
            .setValue(q.paramByName(QStringLiteral("desde")).value());
        fresh.open();
        ASSERT_EQ(q.recordCount(), fresh.recordCount());
        for (int r = 0; r < q.recordCount(); ++r)
            for (int c = 0; c < 2; ++c) EXPECT_EQ(q.valueAt(r, c), fresh.valueAt(r, c));
    }
}

// One instance per backend listed by TEST_BACKENDS.
INSTANTIATE_TEST_SUITE_P(Backends, ListReadAgain, TEST_BACKENDS);

TEST_F(DbLayer, ErrorsCarryTheDatabaseMessage) {
    try {
        t.db->execute(QStringLiteral("select nope from korva_pec.item"));
        FAIL() << "no error";
    } catch (const DatabaseError& e) {
        // The message carries the engine's text, which names the unknown column.
        EXPECT_TRUE(e.message().contains(QStringLiteral("nope"))) << e.message().toStdString();
    }
    // An alias that no database is registered under fails at open with DatabaseError.
    db::Query q(QStringLiteral("no_such_alias"), QStringLiteral("select 1 from dual"));
    EXPECT_THROW(q.open(), DatabaseError);
}

TEST_F(DbLayer, LocateAndNavigation) {
    t.db->execute(
        QStringLiteral("insert into korva_pec.item (id, nome) select 1, 'Um' from dual union all "
                       "select 2, 'Dois' from dual union all select 3, 'Tres' from dual"));
    db::Query q(QStringLiteral("Data_Base"),
                QStringLiteral("select id, nome from korva_pec.item order by id"));
    q.open();
    int n = 0;
    // first, eof and next walk all three rows once.
    for (q.first(); !q.eof(); q.next()) ++n;
    EXPECT_EQ(n, 3);
    // The third argument true matches without regard to case, so "dois" finds "Dois", and recNo is
    // 1-based; with false, the exact-case match fails.
    EXPECT_TRUE(q.locate(QStringLiteral("NOME"), QStringLiteral("dois"), true));
    EXPECT_EQ(q.recNo(), 2);
    EXPECT_FALSE(q.locate(QStringLiteral("NOME"), QStringLiteral("dois"), false));
    // A double 3.0 matches the integer id 3.
    EXPECT_TRUE(q.locate(QStringLiteral("ID"), 3.0));
    EXPECT_EQ(q.fieldByName(QStringLiteral("nome")).asString(), QStringLiteral("Tres"));
}

TEST(DbHandle, AdoptedHostSessionOutlivesTheLayer) {
    QTemporaryDir dir;
    const QByteArray path = dir.filePath(QStringLiteral("host.db")).toUtf8();
    sqlite3* host = nullptr;
    ASSERT_EQ(sqlite3_open(path.constData(), &host), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(host, "create table t (x integer); insert into t values (41);", nullptr,
                           nullptr, nullptr),
              SQLITE_OK);
    {
        db::Database d(QStringLiteral("Data_Base"));
        // Only kind and session are set; the other members keep their default values.
        db::NativeHandle h;
        h.kind = db::NativeHandle::Sqlite;
        h.session = host;
        d.setHandle(h);
        EXPECT_TRUE(d.connected());
        // The alias resolves to d, which now runs on the host's handle.
        db::Query q(QStringLiteral("Data_Base"), QStringLiteral("select x + 1 y from t"));
        q.open();
        // Field lookup ignores case: "Y" finds the column named y, and 41 + 1 = 42.
        EXPECT_EQ(q.fieldByName(QStringLiteral("Y")).asInteger(), 42);
        // Closing the layer lets go of the handle without closing it, as the checks after the
        // block show.
        d.close();
    }
    // The host's handle still works after the layer let go of it.
    EXPECT_EQ(sqlite3_exec(host, "insert into t values (1)", nullptr, nullptr, nullptr), SQLITE_OK);
    // The host closes its own handle, and must do so only after the layer has let it go.
    EXPECT_EQ(sqlite3_close(host), SQLITE_OK);
}

// A statement given its session keeps to it: a later connection under the same alias (which an
// alias lookup would take) is not used, and a session that has ended is an error, never
// another connection found in its place.
TEST(DbHandle, StatementGivenItsSessionIgnoresTheAliasRegistry) {
    // Held by pointer so it can be destroyed partway through the test.
    auto given = std::make_unique<TempDb>(QStringLiteral("Data_Base"));
    given->db->execute(QStringLiteral("CREATE TABLE T (X NUMBER(5))"));
    given->db->execute(QStringLiteral("INSERT INTO T VALUES (1)"));
    // Registered under the same alias with different data: X is 1 in given and 2 in later.
    TempDb later(QStringLiteral("Data_Base"));
    later.db->execute(QStringLiteral("CREATE TABLE T (X NUMBER(5))"));
    later.db->execute(QStringLiteral("INSERT INTO T VALUES (2)"));

    // Constructed from a Database, the query uses that session directly.
    db::Query q(*given->db, QStringLiteral("SELECT X FROM T"));
    db::Query reused(QStringLiteral("Data_Base"), QStringLiteral("SELECT X FROM T"));
    // setDatabase replaces the alias given at construction with that session.
    reused.setDatabase(*given->db);
    for (db::Query* s : {&q, &reused}) {
        // databaseName reports the given session's alias even though no lookup is done.
        EXPECT_EQ(s->databaseName(), QStringLiteral("Data_Base"));
        s->open();
        EXPECT_EQ(s->fieldByName(QStringLiteral("X")).asInteger(), 1);
        s->close();
    }
    db::Query insert(*given->db, QStringLiteral("INSERT INTO T VALUES (:x)"));
    insert.paramByName(QStringLiteral("x")).setAsInteger(3);
    insert.execSQL();
    // given now has rows 1 and 3 (two rows), while later still has its one row.
    EXPECT_EQ(given->db->execute(QStringLiteral("SELECT COUNT(*) FROM T")).rows[0][0],
              Value(qint64(2)));
    EXPECT_EQ(later.db->execute(QStringLiteral("SELECT COUNT(*) FROM T")).rows[0][0],
              Value(qint64(1)));

    // Ending the given session makes q's open fail and clears its alias rather than falling back
    // to later.
    given.reset();
    EXPECT_THROW(q.open(), DatabaseError);
    EXPECT_TRUE(q.databaseName().isEmpty());
    // Given an alias again, the statement looks it up as before.
    q.setDatabaseName(QStringLiteral("data_base"));
    q.open();
    EXPECT_EQ(q.fieldByName(QStringLiteral("X")).asInteger(), 2);
}

TEST(DbHandle, ParameterListLookupFirstMatchWins) {
    db::Database d(QStringLiteral("x"));
    // Lines are split on CRLF, and keys match without regard to case, so LANGUAGE=2 shadows
    // language=3.
    d.setParamsText(QStringLiteral("USER NAME=ana\r\nLANGUAGE=2\r\nlanguage=3\r\n"));
    EXPECT_EQ(d.param(QStringLiteral("language")), QStringLiteral("2"));
    EXPECT_EQ(d.param(QStringLiteral("USER NAME")), QStringLiteral("ana"));
    EXPECT_TRUE(d.param(QStringLiteral("missing")).isEmpty());
    // The constructor registers d under "x", and find ignores case.
    EXPECT_EQ(db::Database::find(QStringLiteral("X")), &d);
}

namespace {

// A dataset whose rows are taken out and put in place, as a list of the day is kept.
class EditedList : public db::MemDataSet {
  public:
    // The fields must be declared before createDataSet; the rows go in before the dataset becomes
    // active.
    void load(db::Table rows) {
        createDataSet();
        setRows(std::move(rows));
        becomeActive();
    }
    using db::DataSet::putStoredRow;
    using db::DataSet::takeStoredRow;
};

}  // namespace

// Rows read, rows put in place, rows edited and deleted, in a random mix over several chunks:
// the dataset reads as a plain list of rows changed the same way.
TEST(MemDataSet, RowsTakenOutAndPutInPlaceReadAsAPlainList) {
    EditedList ds;
    ds.addField(QStringLiteral("N"), db::FieldType::Integer);
    ds.addField(QStringLiteral("HORA"), db::FieldType::String);
    ds.addField(QStringLiteral("ESPECIE"), db::FieldType::String);
    ds.addField(QStringLiteral("PESO"), db::FieldType::Float);
    QList<QList<Value>> model;
    // Row k has null PESO when k is a multiple of 5, and BUBALINO when k is a multiple of 3, so
    // texts repeat and nulls occur.
    auto row = [](qint64 k) {
        return QList<Value>{Value(k), Value(QStringLiteral("%1:00").arg(k)),
                            Value(k % 3 ? QStringLiteral("BOVINO") : QStringLiteral("BUBALINO")),
                            k % 5 ? Value(k * 0.5) : Value()};
    };
    db::Table read;
    for (qint64 k = 0; k < 700; ++k) {
        read.append(row(k));
        model.append(row(k));
    }
    ds.load(read);
    // A fixed seed makes the random mix, and any failure, repeat exactly.
    std::mt19937 rng(34);
    qint64 next = 1000;
    for (int step = 0; step < 3000; ++step) {
        const int n = static_cast<int>(model.size());
        // A random index into the model, or 0 when it is empty.
        const int at = n ? static_cast<int>(rng() % static_cast<unsigned>(n)) : 0;
        // Of 8 outcomes: 2 take from the front, 1 takes anywhere, 3 put a row in place, 1 edits
        // and 1 deletes.
        switch (rng() % 8) {
            case 0:
            case 1:  // mostly from the front, as a queue is weighed
                if (n) {
                    // One of the first four rows, but never past at.
                    const int front = std::min(at, static_cast<int>(rng() % 4));
                    ds.takeStoredRow(front);
                    model.removeAt(front);
                }
                break;
            case 2:
                if (n) {
                    ds.takeStoredRow(at);
                    model.removeAt(at);
                }
                break;
            case 3:
            case 4:
            case 5:  // put in place
                ds.putStoredRow(at, row(next));
                // next++ only here, so both sides got the same row before next moves on.
                model.insert(at, row(next++));
                break;
            case 6:
                if (n) {
                    // moveTo counts from 1, so at + 1 is the row at model index at.
                    ds.moveTo(at + 1);
                    ds.edit();
                    ds.fieldByName(QStringLiteral("PESO")).setAsFloat(step);
                    ds.post();
                    model[at][3] = Value(double(step));
                }
                break;
            default:
                if (n) {
                    ds.moveTo(at + 1);
                    ds.deleteRecord();
                    model.removeAt(at);
                }
        }
        // Compares every 100 steps and on each of the last nine steps.
        if (step % 100 == 0 || step > 2990) {
            ASSERT_EQ(ds.recordCount(), model.size()) << "step " << step;
            for (int r = 0; r < model.size(); ++r)
                for (int c = 0; c < 4; ++c)
                    ASSERT_EQ(ds.valueAt(r, c), model[r][c]) << "step " << step << " row " << r;
        }
    }

    // Rows taken out of a chunk here and there: once half of it is gone, what is left moves
    // out and the chunk's memory goes back (its texts with it).
    const QString probe = QStringLiteral("probe %1").arg(34);
    db::Table rows;
    for (qint64 k = 0; k < 3 * db::Table::kChunkRows; ++k) {
        QList<Value> r = row(k);
        // The probe text sits only in row 1, inside the first chunk.
        if (k == 1) r[1] = probe;
        rows.append(r);
    }
    ds.load(std::move(rows));
    for (int i = 0; i < db::Table::kChunkRows / 2; ++i) {
        EXPECT_FALSE(probe.isDetached()) << i;
        // After each removal the later rows shift down by one, so taking i + 1 removes original
        // rows 1, 3, 5 and so on, i.e. every odd row of the first chunk.
        ds.takeStoredRow(i + 1);  // every other row of the first chunk, the probe's first
    }
    EXPECT_TRUE(probe.isDetached());
    ASSERT_EQ(ds.recordCount(), 3 * db::Table::kChunkRows - db::Table::kChunkRows / 2);
    for (int r = 0; r < ds.recordCount(); ++r) {
        // The first kChunkRows/2 rows are the even originals 2r, and later rows are shifted by
        // kChunkRows/2. Were kChunkRows 8, r = 0 to 3 reads 0, 2, 4, 6, and r = 4 reads 8.
        const qint64 k = r < db::Table::kChunkRows / 2 ? 2 * r : r + db::Table::kChunkRows / 2;
        ASSERT_EQ(ds.valueAt(r, 0).toLongLong(), k) << r;
        ASSERT_EQ(ds.valueAt(r, 2), row(k)[2]) << r;
    }
}

TEST(MemDataSet, DeclaredFieldsAppendAndPost) {
    db::MemDataSet m;
    m.addField(QStringLiteral("PESO"), db::FieldType::Float);
    m.addField(QStringLiteral("CARCACA"), db::FieldType::Integer);
    // Builds the dataset from the two declared fields; it starts empty.
    m.createDataSet();
    EXPECT_TRUE(m.isEmpty());
    m.append();
    // Field lookup ignores case.
    m.fieldByName(QStringLiteral("peso")).setAsFloat(101.5);
    m.fieldByName(QStringLiteral("carcaca")).setAsInteger(2);
    m.post();
    EXPECT_EQ(m.recordCount(), 1);
    // Without cached updates a post leaves nothing pending.
    EXPECT_FALSE(m.updatesPending());
    EXPECT_DOUBLE_EQ(m.fieldByName(QStringLiteral("PESO")).asFloat(), 101.5);
    // Removes all rows while keeping the fields.
    m.emptyDataSet();
    EXPECT_TRUE(m.isEmpty());
}
