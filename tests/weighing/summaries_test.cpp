// The lot summaries of a random seeded slaughter day: every figure the same on both engines to
// the last digit, and the average per head and its arroba equal to the figures worked out here
// in whole thousandths of a kilogram.
#include <gtest/gtest.h>

#include <QMap>
#include <QRandomGenerator>

#include "plantdb/fixture.h"
#include "plantdb/schema.h"
#include "platform/db/database.h"
#include "support/backend_db.h"
#include "weighing/pesagem_sql.h"

namespace {

constexpr quint32 kSeed = 20241215;
constexpr int kLots = 40;

// Per species: the carcasses' totals in thousandths of a kilogram.
using Totals = QMap<int, QList<qint64>>;

struct Day {
    QList<qint64> lots;
    QList<Totals> totals;  // per lot
};

// Small lots of a few carcasses each, halves weighed to 5 g: the averages then often end in an
// exact half, the case a binary sum gets wrong.
Day seedDay(plantdb::Fixture& f) {
    QRandomGenerator random(kSeed);
    const int species[] = {plantdb::ref::kBoi, plantdb::ref::kVaca, plantdb::ref::kNovilha};
    Day day;
    for (int l = 0; l < kLots; ++l) {
        const int heads = 1 + static_cast<int>(random.bounded(4));
        const plantdb::LotIds lot = f.lot(plantdb::LotSpec().withPens({heads}));
        Totals totals;
        for (int a = 0; a < heads; ++a) {
            const qint64 halfA = 5 * (18000 + static_cast<qint64>(random.bounded(14000)));
            const qint64 halfB = 5 * (18000 + static_cast<qint64>(random.bounded(14000)));
            const int kind = species[random.bounded(3)];
            f.animal(lot, plantdb::AnimalSpec()
                              .ofSpecies(kind)
                              .weighA(static_cast<double>(halfA) / 1000)
                              .weighB(static_cast<double>(halfB) / 1000));
            totals[kind].append(halfA + halfB);
        }
        day.lots.append(lot.lot);
        day.totals.append(totals);
    }
    return day;
}

// round(n / d, 2) with halves away from zero, in hundredths (n, d > 0).
qint64 hundredths(qint64 n, qint64 d) {
    return (200 * n + d) / (2 * d);
}

// n / d ends in an exact half of a hundredth: the figure a binary sum may round down.
bool exactHalf(qint64 n, qint64 d) {
    return (200 * n) % (2 * d) == d;
}

// Every figure of every summary of every lot, as text.
QStringList figures(db::Database& database, const Day& day) {
    const QList<QStringList> summaries = {pesagem_sql::totalLote(), pesagem_sql::tipificacao(),
                                          pesagem_sql::classificacao(), pesagem_sql::media(),
                                          pesagem_sql::mediaSexo()};
    QStringList out;
    for (const qint64 lot : day.lots)
        for (const QStringList& sql : summaries) {
            const db::ResultSet rs =
                database.execute(sql.join(u'\n'), {{QStringLiteral("ID_LOTE_ABATE"), lot}});
            for (const auto& row : rs.rows) {
                QStringList cells;
                for (const db::Value& v : row.toList()) cells.append(db::valueToString(v));
                out.append(QString::number(lot) + u':' + cells.join(u'|'));
            }
        }
    return out;
}

class Summaries : public ::testing::Test {
  protected:
    // The day's figures on one engine; checks the averages against exact ones on the way.
    QStringList dayOn(TestBackend engine) {
        BackendDb backendDb;
        backendDb.open(engine);
        if (!backendDb.db) {
            skipped = backendDb.skipReason;
            return {};
        }
        db::Database& database = *backendDb.db;
        plantdb::createSchema(database);
        plantdb::Fixture fixture(database);
        database.execute(QStringLiteral("BEGIN KORVA.PKG_KORVA.SET_EMPRESA(1); END;"));
        const Day day = seedDay(fixture);

        QHash<QString, int> speciesId;
        for (const auto& row :
             database
                 .execute(QStringLiteral(
                     "SELECT DESCRICAO, ID_ESPECIE_GADO FROM KORVA_PEC.ESPECIE_GADO"))
                 .rows)
            speciesId.insert(row[0].toString(), row[1].toInt());
        int checked = 0;
        int halves = 0;
        for (qsizetype l = 0; l < day.lots.size(); ++l) {
            const db::ResultSet rs = database.execute(
                pesagem_sql::media().join(u'\n'), {{QStringLiteral("ID_LOTE_ABATE"), day.lots[l]}});
            for (const auto& row : rs.rows) {
                QList<qint64> carcasses;
                if (speciesId.contains(row[0].toString()))
                    carcasses = day.totals[l].value(speciesId.value(row[0].toString()));
                else
                    for (const auto& list : day.totals[l]) carcasses += list;
                qint64 sum = 0;
                for (const qint64 t : carcasses) sum += t;
                const qint64 n = carcasses.size();
                EXPECT_EQ(row[1].toDouble(), hundredths(sum, 1000 * n) / 100.0)
                    << "KG of " << row[0].toString().toStdString() << " in lot " << day.lots[l];
                EXPECT_EQ(row[2].toDouble(), hundredths(sum, 15000 * n) / 100.0)
                    << "@ of " << row[0].toString().toStdString() << " in lot " << day.lots[l];
                ++checked;
                halves += exactHalf(sum, 1000 * n) + exactHalf(sum, 15000 * n);
            }
        }
        EXPECT_GE(checked, kLots * 2);
        EXPECT_GE(halves, 10) << "the day should hold the figures that show the fault";
        return figures(database, day);
    }

    QString skipped;
};

TEST_F(Summaries, RandomDayIsExactAndTheSameOnBothEngines) {
    const QStringList sqlite = dayOn(TestBackend::Sqlite);
    ASSERT_FALSE(sqlite.isEmpty());
    const QStringList pg = dayOn(TestBackend::Postgres);
    if (!skipped.isEmpty()) GTEST_SKIP() << skipped.toStdString();
    ASSERT_EQ(sqlite.size(), pg.size());
    for (qsizetype i = 0; i < sqlite.size(); ++i) EXPECT_EQ(sqlite[i], pg[i]);
}

}  // namespace
