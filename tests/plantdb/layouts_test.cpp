// The demo label layouts' stored queries run on the plant database as the label code binds them.
#include <gtest/gtest.h>

#include "plantdb/fixture.h"
#include "platform/db/database.h"
#include "support/temp_db.h"

namespace {

// Each test gets a fresh temporary database holding the demo label layouts, one lot with a single
// pen entry of 2, and one animal whose halves weigh 130.5 and 128.25 and whose badge code is
// "00421".
class Layouts : public ::testing::Test {
  protected:
    void SetUp() override {
        f.labelLayouts(QStringLiteral("/dev/null"));
        lot = f.lot(plantdb::LotSpec().withPens({2}));
        animal =
            f.animal(lot, plantdb::AnimalSpec().weighA(130.5).weighB(128.25).badgeCode("00421"));
    }
    // Reads the stored SQL text of layout `layout` from LAYOUT_EXP, puts it into `wrap` at %1 and
    // runs the result with `values` bound. The default "%1" runs the stored query as it is, while
    // a wrap such as "SELECT * FROM (%1) WHERE ..." filters its rows.
    db::ResultSet run(int layout, const db::NamedValues& values,
                      const QString& wrap = QStringLiteral("%1")) {
        const db::ResultSet sql = t.db->execute(
            QStringLiteral("SELECT SQL FROM KORVA_VEN.LAYOUT_EXP WHERE ID_LAYOUT_EXP = :ID"),
            {{"ID", layout}});
        return t.db->execute(wrap.arg(sql.rows.value(0).value(0).toString()), values);
    }
    TempDb t;
    // f is declared after t, so it is built only once t.db exists; swapping these two members
    // would hand the fixture a database that is not yet set up.
    plantdb::Fixture f{*t.db};
    plantdb::LotIds lot;
    plantdb::AnimalIds animal;
};

TEST_F(Layouts, SlaughterLabelShowsTheHalfAndItsWeight) {
    const db::ResultSet a =
        run(plantdb::ref::kLayoutAbateZpl, {{"ID_CARCACA_PESAGEM", animal.carcass}, {"BANDA", 1}});
    ASSERT_EQ(a.rows.size(), 1);
    QStringList names;
    // Column names are upper-cased so that the lookups below do not depend on the case the stored
    // query gives its aliases.
    for (const db::Column& c : a.columns) names.append(c.name.toUpper());
    EXPECT_EQ(a.rows[0][names.indexOf("BANDA")].toString(), QStringLiteral("A"));
    EXPECT_EQ(a.rows[0][names.indexOf("PESO")].toString(), QStringLiteral("130.5"));
    const db::ResultSet b =
        run(plantdb::ref::kLayoutAbateZpl, {{"ID_CARCACA_PESAGEM", animal.carcass}, {"BANDA", 2}});
    ASSERT_EQ(b.rows.size(), 1);
    // Half 2 weighs 128.25 but the label shows "128.3", so this layout prints the weight with one
    // decimal; 130.5 above comes out unchanged.
    EXPECT_EQ(b.rows[0][names.indexOf("PESO")].toString(), QStringLiteral("128.3"));

    const db::ResultSet fields =
        run(plantdb::ref::kLayoutCampos, {{"ID_CARCACA_PESAGEM", animal.carcass}, {"BANDA", 2}});
    ASSERT_EQ(fields.rows.size(), 1);
    // The fields layout returns the same half's weight as a number in its third column, 128.25,
    // without the rounding.
    EXPECT_DOUBLE_EQ(fields.rows[0][2].toDouble(), 128.25);
}

TEST_F(Layouts, ClassificationLabelGivesOneRowPerPieceOfTheBadge) {
    const db::NamedValues v{{"CRACHA", QStringLiteral("00421")},
                            {"DATA_ABATE", QDateTime(f.day(), QTime(0, 0))},
                            {"EMPRESA_CONECTADA", f.company()},
                            {"BANDA", 2}};
    // Badge "00421" with this day, company and half 2 gives three rows, one for each piece of the
    // badge.
    EXPECT_EQ(run(plantdb::ref::kLayoutClassificacao, v).rows.size(), 3);
    const db::ResultSet some = run(plantdb::ref::kLayoutClassificacao, v,
                                   QStringLiteral("SELECT * FROM (%1) WHERE ORIGEM IN (1,3)"));
    ASSERT_EQ(some.rows.size(), 2);
    db::NamedValues other = v;
    // Only EMPRESA_CONECTADA changes here, and no rows come back, so the stored query filters on
    // the connected company.
    other.insert("EMPRESA_CONECTADA", f.company() + 1);
    EXPECT_EQ(run(plantdb::ref::kLayoutClassificacao, other).rows.size(), 0);
}

}  // namespace
