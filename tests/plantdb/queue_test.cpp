// The seeded day and the fixture give the weighing queue the halves they meant.
#include <gtest/gtest.h>

#include "plantdb/fixture.h"
#include "plantdb/seed.h"
#include "platform/db/database.h"
#include "platform/errors.h"
#include "queue_sql.h"
#include "support/temp_db.h"

namespace {

// Counts of queued A and B halves, plus every queue row in the order it came back.
struct Queue {
    int a = 0;
    int b = 0;
    QList<QPair<int, QString>> rows;  // (SEQUENCIA_ABATE, BANDA) in queue order
};

// Runs the queue query for the given day at midnight and the given company. The bind names are
// upper-case while the SQL text writes them in lower case. Columns are found by name without
// regard to case.
Queue readQueue(db::Database& d, const QDate& day, int company) {
    const db::ResultSet rs = d.execute(
        queueSql(), {{"DATA_ABATE", QDateTime(day, QTime(0, 0))}, {"CODIGO_EMPRESA", company}});
    int seq = -1, banda = -1, linha = -1;
    for (int i = 0; i < rs.columns.size(); ++i) {
        if (rs.columns[i].name.compare(u"SEQUENCIA_ABATE", Qt::CaseInsensitive) == 0) seq = i;
        if (rs.columns[i].name.compare(u"BANDA", Qt::CaseInsensitive) == 0) banda = i;
        if (rs.columns[i].name.compare(u"LINHA", Qt::CaseInsensitive) == 0) linha = i;
    }
    Queue q;
    for (const auto& row : rs.rows) {
        const QString half = row.value(banda).toString();
        (half == u"A" ? q.a : q.b)++;
        q.rows.append({row.value(seq).toInt(), half});
        // After the append, the list size is this row's 1-based position, so LINHA must match the
        // order in which rows arrive.
        EXPECT_EQ(row.value(linha).toInt(), q.rows.size());
    }
    return q;
}

// Runs once with per-half declassification off and once with it on, through ::testing::Bool().
class SeededDay : public ::testing::TestWithParam<bool> {};

TEST_P(SeededDay, QueueHoldsTheHalvesTheGeneratorMeant) {
    TempDb t;
    plantdb::SeedOptions o;
    o.date = QDate(2026, 3, 14);
    o.animals = 400;
    o.company = 2;
    o.station = QStringLiteral("pc-teste");
    o.perHalfDeclassification = GetParam();
    const plantdb::SeedReport r = plantdb::seedDay(*t.db, o);

    EXPECT_EQ(r.animals, 400);
    // The report's states split the animals so that each one is in exactly one bucket.
    EXPECT_EQ(r.bothWeighed + r.onlyAWeighed + r.waiting + r.dif + r.notClassified, r.animals);
    EXPECT_GT(r.halfBDeclassified, 0);
    EXPECT_GT(r.dif, 0);
    EXPECT_GT(r.rendering, 0);
    EXPECT_GT(r.onlyAWeighed, 0);

    const Queue q = readQueue(*t.db, o.date, o.company);
    EXPECT_EQ(q.a, r.queueA);
    EXPECT_EQ(q.b, r.queueB);
    // B halves wait for animals with only A weighed and for animals still waiting. With the flag
    // on, declassified B halves drop out, because that branch needs CLASSIFICADO_BANDA_B = 1. For
    // example, 30 only-A plus 50 waiting with 10 declassified gives 80 without the flag and 70
    // with it.
    EXPECT_EQ(q.b, r.onlyAWeighed + r.waiting - (GetParam() ? r.halfBDeclassified : 0));
    // The animal on the scale has half A weighed: its half B comes first.
    ASSERT_FALSE(q.rows.isEmpty());
    EXPECT_EQ(q.rows.first().second, QStringLiteral("B"));
    // Another company or day sees nothing.
    EXPECT_EQ(readQueue(*t.db, o.date, 1).rows.size(), 0);
    EXPECT_EQ(readQueue(*t.db, o.date.addDays(1), o.company).rows.size(), 0);

    // Binds D to the seeded day at midnight; statements that do not use D get the binding all the
    // same.
    const auto count = [&](const QString& sql) {
        return t.db->execute(sql, {{"D", QDateTime(o.date, QTime(0, 0))}})
            .rows.value(0)
            .value(0)
            .toInt();
    };
    // COUNT(column) counts only values that are not null, so the sum is the number of halves with
    // a weighing time.
    EXPECT_EQ(count(QStringLiteral(
                  "SELECT COUNT(DATA_PESAGEM_BANDA_A) + COUNT(DATA_PESAGEM_BANDA_B) FROM "
                  "KORVA_PEC.REGISTRO_ABATE WHERE DATA_ABATE = :D")),
              r.weighedHalves);
    // Every weighed carcass has a weight class, and pens hold exactly the lot's animals.
    EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM KORVA_PEC.CARCACA_PESAGEM WHERE "
                                   "ID_CLASSIFICACAO_PESAGEM IS NULL")),
              0);
    EXPECT_EQ(
        count(QStringLiteral("SELECT SUM(QUANTIDADE) FROM KORVA_PEC.LOTE_ABATE_CURRAL C, "
                             "KORVA_PEC.LOTE_ABATE L WHERE L.ID_LOTE_ABATE = C.ID_LOTE_ABATE AND "
                             "L.DATA_ABATE = :D")),
        r.animals);
    // The station was given as "pc-teste" and is found as 'PC-TESTE', so seeding stores it in
    // upper case.
    EXPECT_EQ(count(QStringLiteral(
                  "SELECT COUNT(*) FROM KORVA_PCP.PARAMETRO_BALANCA WHERE ESTACAO = 'PC-TESTE'")),
              1);
    EXPECT_EQ(count(QStringLiteral(
                  "SELECT COUNT(*) FROM KORVA_MAT.INTEGRACAO_API WHERE NOME = 'ECOTRACE'")),
              1);

    // The same day again is refused without a change.
    EXPECT_THROW(plantdb::seedDay(*t.db, o), Error);
    // The row count is unchanged, which shows that the refused second seed wrote nothing.
    EXPECT_EQ(count(QStringLiteral(
                  "SELECT COUNT(*) FROM KORVA_PEC.REGISTRO_ABATE WHERE DATA_ABATE = :D")),
              r.animals);
}

INSTANTIATE_TEST_SUITE_P(PerHalfDeclassification, SeededDay, ::testing::Bool());

// As in the layout tests, f depends on t being declared first.
class FixtureQueue : public ::testing::Test {
  protected:
    TempDb t;
    plantdb::Fixture f{*t.db};
};

TEST_F(FixtureQueue, StatesOfAnAnimalDecideWhichHalvesWait) {
    using plantdb::AnimalSpec;
    // Two pens of 4 give the lot room for eight animals; the test adds seven.
    const plantdb::LotIds lot = f.lot(plantdb::LotSpec().withPens({4, 4}));
    f.animal(lot, AnimalSpec().classifiedOn(QDateTime(f.day(), QTime(5, 0))));  // 1: A and B
    f.animal(lot, AnimalSpec().notClassified());                                // 2: nothing
    f.animal(lot, AnimalSpec().weighA(130.0));                                  // 3: B
    f.animal(lot, AnimalSpec().weighA(130.0).weighB(128.5));                    // 4: nothing
    f.animal(lot, AnimalSpec().halfBNotClassified());  // 5: A (and B without the flag)
    f.animal(lot, AnimalSpec().difInspection());       // 6: nothing
    f.animal(lot, AnimalSpec().typified(plantdb::ref::kTipGraxaria));  // 7: A and B

    Queue q = readQueue(*t.db, f.day(), f.company());
    // Seven rows follow from the trailing notes: 2 + 0 + 1 + 0 + 2 + 0 + 2, where animal 5 queues
    // both halves while the flag is off.
    EXPECT_EQ(q.rows.size(), 7);
    EXPECT_EQ(q.rows.mid(0, 2),
              (QList<QPair<int, QString>>{{1, "A"}, {1, "B"}}));  // same second: A first
    EXPECT_TRUE(q.rows.contains(QPair<int, QString>(5, "B")));

    // Turning the flag on leaves A for animals 1, 5 and 7 and B for animals 1, 3 and 7; animal 5's
    // B drops out because its half B is not classified.
    f.setParameter(QStringLiteral("UTILIZA_DESCLASSIFICACAO_BANDA"), 1);
    q = readQueue(*t.db, f.day(), f.company());
    EXPECT_EQ(q.a, 3);
    EXPECT_EQ(q.b, 3);
    EXPECT_FALSE(q.rows.contains(QPair<int, QString>(5, "B")));
}

TEST_F(FixtureQueue, WeighedHalvesGetTheirClassAndLotNumbering) {
    const plantdb::LotIds lot = f.lot(plantdb::LotSpec().withPens({3}));
    // The first animal's halves make 95 + 96 = 191 kg in total, and the weight-class checks below
    // use this figure.
    const plantdb::AnimalIds first = f.animal(lot, plantdb::AnimalSpec().weighA(95.0).weighB(96.0));
    const plantdb::AnimalIds second = f.animal(lot, plantdb::AnimalSpec().weighA(130.0));
    const db::ResultSet rs = t.db->execute(QStringLiteral(
        "SELECT C.CARCACA1, C.CARCACA2, CL.PESO_INICIAL, CL.PESO_FINAL FROM "
        "KORVA_PEC.CARCACA_PESAGEM C, KORVA_PEC.CLASSIFICACAO_PESAGEM CL WHERE "
        "CL.ID_CLASSIFICACAO_PESAGEM = C.ID_CLASSIFICACAO_PESAGEM ORDER BY C.ID_CARCACA_PESAGEM"));
    ASSERT_EQ(rs.rows.size(), 2);
    EXPECT_NE(first.carcass, second.carcass);
    // CARCACA1 and CARCACA2 keep counting across the animals of the lot: the first animal gets 1
    // and 2, the second starts at 3.
    EXPECT_EQ(rs.rows[0][0].toInt(), 1);
    EXPECT_EQ(rs.rows[0][1].toInt(), 2);
    EXPECT_EQ(rs.rows[1][0].toInt(), 3);
    // The 191 kg total lies inside the class range [PESO_INICIAL, PESO_FINAL] given to the first
    // carcass.
    EXPECT_LE(rs.rows[0][2].toDouble(), 191.0);  // total 191 kg
    EXPECT_GE(rs.rows[0][3].toDouble(), 191.0);
    // The sequence continues after the fixture's rows.
    const qint64 next =
        t.db->execute(QStringLiteral("SELECT KORVA_PEC.SQ_CARCACA_PESAGEM.NEXTVAL FROM DUAL"))
            .rows.value(0)
            .value(0)
            .toLongLong();
    // The next sequence value is above the fixture's carcass ids, so ids the application takes
    // later will not clash with the fixture's rows.
    EXPECT_GT(next, second.carcass);
}

}  // namespace
