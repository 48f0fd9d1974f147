// The label-job record on both engines: this station's halves of the day with no label job
// since their recording are found, others' halves and other days are not, and a half weighed
// again after its label printed needs a new one.
#include "weighing/label_job_record.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "plantdb/fixture.h"
#include "platform/db/database.h"
#include "support/backend_db.h"

namespace {

class LabelJobRecordTest : public ::testing::TestWithParam<TestBackend> {
  protected:
    void SetUp() override { BACKEND_DB_OR_SKIP(plant, GetParam()); }
    BackendDb plant;
};

INSTANTIATE_TEST_SUITE_P(Backends, LabelJobRecordTest, TEST_BACKENDS);

QStringList names(const QList<LabelJobRecord::Half>& halves) {
    QStringList out;
    for (const auto& h : halves) out << h.label();
    return out;
}

TEST_P(LabelJobRecordTest, HalvesOfThisStationWithoutALabelJobAreFound) {
    plantdb::Fixture f(*plant.db);
    const QDate day = f.day();
    // Weighed a while ago, but never before the day began (a run just after midnight).
    const QDateTime now =
        std::max(QDateTime(day, QTime(0, 0)), QDateTime::currentDateTime().addSecs(-600));
    const auto lot = f.lot(plantdb::LotSpec().withPens({4}));
    const auto both =
        f.animal(lot, plantdb::AnimalSpec().weighA(124.5, now).weighB(122, now.addSecs(20)));
    const auto onlyA = f.animal(lot, plantdb::AnimalSpec().weighA(130, now.addSecs(40)));
    f.animal(lot);  // in the queue: nothing recorded
    const auto elsewhere = f.animal(lot, plantdb::AnimalSpec().weighA(110, now.addSecs(60)));
    plant.db->execute(QStringLiteral("UPDATE KORVA_PEC.CARCACA_PESAGEM SET NOME_TERMINAL = "
                                     "'BALANCA02' WHERE ID_CARCACA_PESAGEM = :C"),
                      {{QStringLiteral("C"), elsewhere.carcass}});
    LabelJobRecord::ensureTable(*plant.db);  // already there: nothing happens

    auto missing = [&] {
        return names(LabelJobRecord::missing(*plant.db, QStringLiteral("FIXTURE"), 1, day));
    };
    // Named as on the operator's lists: the lot's number, the animal's sequence, the half.
    auto nome = [&](qint64 seq, const char* rest) {
        return QStringLiteral("Lote %1, sequência %2, %3").arg(lot.number).arg(seq).arg(rest);
    };
    EXPECT_EQ(missing(), (QStringList{nome(both.sequence, "banda A: 124,5 kg"),
                                      nome(both.sequence, "banda B: 122,0 kg"),
                                      nome(onlyA.sequence, "banda A: 130,0 kg")}));

    LabelJobRecord::printed(*plant.db, both.carcass, 1, QStringLiteral("FIXTURE"), day,
                            QStringLiteral("/dev/usb/lp0"));
    LabelJobRecord::printed(*plant.db, onlyA.carcass, 1, QStringLiteral("FIXTURE"), day,
                            QStringLiteral("/dev/usb/lp0"));
    EXPECT_EQ(missing(), QStringList{nome(both.sequence, "banda B: 122,0 kg")});
    // Other days, other companies: nothing.
    EXPECT_TRUE(
        LabelJobRecord::missing(*plant.db, QStringLiteral("FIXTURE"), 1, day.addDays(1)).isEmpty());
    EXPECT_TRUE(LabelJobRecord::missing(*plant.db, QStringLiteral("FIXTURE"), 2, day).isEmpty());
    // Only halves recorded from a moment on.
    EXPECT_TRUE(LabelJobRecord::missing(*plant.db, QStringLiteral("FIXTURE"), 1, day,
                                        QDateTime::currentDateTime().addSecs(60))
                    .isEmpty());

    // Half A of the second animal weighed again (after a reversal) later than its label.
    plant.db->execute(QStringLiteral("UPDATE KORVA_PEC.REGISTRO_ABATE SET DATA_PESAGEM_BANDA_A = "
                                     ":T WHERE ID_REGISTRO_ABATE = :R"),
                      {{QStringLiteral("T"), QDateTime::currentDateTime().addSecs(120)},
                       {QStringLiteral("R"), onlyA.record}});
    EXPECT_EQ(missing().size(), 2);
}

}  // namespace
