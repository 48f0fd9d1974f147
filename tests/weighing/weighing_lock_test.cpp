// Another program holds the plant database while a half is weighed.
#include <QLabel>

#include "weighing/weighing_fixture.h"
#include "weighing/window_access.h"

using plantdb::LotSpec;
using plantdb::StationSpec;

namespace {

class LockedDatabase : public WeighingTest {};

INSTANTIATE_TEST_SUITE_P(Backends, LockedDatabase, TEST_BACKENDS);

}  // namespace

// The recording waits for the lock only briefly, leaves nothing behind, tells the operator the
// database is locked and which one (the state and the message band, no dialog), lists the half
// to weigh again, and the next weighing records once the lock is gone, without a button.
TEST_P(LockedDatabase, IsReportedNothingIsHalfWrittenAndTheNextWeighingRecords) {
    fixture->station(StationSpec::tcp(kEstacao, 1));
    const auto lot = fixture->lot(LotSpec().withPens({4}));
    fixture->animal(lot);
    fixture->animal(lot);
    const bool pg = backendDb.isPostgres();
    const QString nome = db::valueToString(
        database->backend()
            .execNative(pg ? QStringLiteral("SELECT current_database()")
                           : QStringLiteral("SELECT file FROM pragma_database_list "
                                            "WHERE name = 'main'"),
                        {})
            .rows.first()
            .value(0));
    struct Trava {
        const char* nome;
        QStringList tomar;
    };
    const QList<Trava> travas =
        pg ? QList<Trava>{{"writes to the carcass table held",
                           {QStringLiteral("BEGIN"),
                            QStringLiteral("LOCK TABLE korva_pec.carcaca_pesagem IN EXCLUSIVE "
                                           "MODE")}},
                          {"the queue's table held for reading too",
                           {QStringLiteral("BEGIN"),
                            QStringLiteral("LOCK TABLE korva_pec.registro_abate IN ACCESS "
                                           "EXCLUSIVE MODE")}}}
           : QList<Trava>{{"a write lock", {QStringLiteral("BEGIN IMMEDIATE")}},
                          {"an exclusive lock", {QStringLiteral("BEGIN EXCLUSIVE")}}};

    TF_PesagemAbateNovo& w = abrir();
    const std::unique_ptr<db::Database> outro = backendDb.session(QStringLiteral("OUTRO_PROGRAMA"));
    // Halves weighed: the slaughter records' stamps.
    auto pesadas = [this] {
        return contar(QStringLiteral("SELECT COUNT(*) FROM KORVA_PEC.REGISTRO_ABATE WHERE "
                                     "DATA_PESAGEM_BANDA_A IS NOT NULL")) +
               contar(QStringLiteral("SELECT COUNT(*) FROM KORVA_PEC.REGISTRO_ABATE WHERE "
                                     "DATA_PESAGEM_BANDA_B IS NOT NULL"));
    };
    double kg = 100.0;
    qint64 gravadas = 0;
    qsizetype perdidas = 0;
    for (const Trava& t : travas) {
        SCOPED_TRACE(t.nome);
        const qint64 carcacas =
            contar(QStringLiteral("SELECT COUNT(*) FROM KORVA_PEC.CARCACA_PESAGEM"));
        for (const QString& sql : t.tomar) outro->backend().execNative(sql, {});
        dialogs->clear();
        pesar(kg);
        // The operator is told that the database is locked, and which one; weighing goes on.
        EXPECT_TRUE(dialogs->entries().isEmpty()) << textos().join(u'|').toStdString();
        EXPECT_EQ(ver(w).lblSituacaoPeso->text(), QStringLiteral("BANCO BLOQUEADO"));
        EXPECT_EQ(ver(w).estacao->perdidas().size(), ++perdidas);
        EXPECT_TRUE(ver(w).pesando());
        const QString texto = ver(w).lblMensagem->text();
        EXPECT_TRUE(texto.contains(QStringLiteral("bloqueado"))) << texto.toStdString();
        EXPECT_TRUE(texto.contains(nome)) << texto.toStdString();
        EXPECT_FALSE(texto.contains(QStringLiteral("não existe"))) << texto.toStdString();
        outro->backend().execNative(QStringLiteral("ROLLBACK"), {});

        // Nothing of the failed recording is in the database.
        EXPECT_EQ(contar(QStringLiteral("SELECT COUNT(*) FROM KORVA_PEC.CARCACA_PESAGEM")),
                  carcacas);
        EXPECT_EQ(pesadas(), gravadas);
        EXPECT_EQ(
            contar(QStringLiteral("SELECT COUNT(*) FROM KORVA_PEC.CARCACA_PESAGEM_LOG_BALANCA")),
            gravadas);

        // The lock is gone: the next half hung on the hook is recorded.
        pesar(kg);
        EXPECT_EQ(ver(w).lblSituacaoPeso->text(), QStringLiteral("GRAVADO"));
        ++gravadas;
        EXPECT_TRUE(dialogs->entries().isEmpty()) << textos().join(u'|').toStdString();
        EXPECT_EQ(pesadas(), gravadas);
        EXPECT_EQ(
            contar(QStringLiteral("SELECT COUNT(*) FROM KORVA_PEC.CARCACA_PESAGEM_LOG_BALANCA")),
            gravadas);
        EXPECT_EQ(contar(QStringLiteral("SELECT COUNT(*) FROM KORVA_PEC.CARCACA_PESAGEM WHERE "
                                        "PESO1 = %1 OR PESO2 = %1")
                             .arg(kg - 2.5)),
                  1);
        kg += 10;
    }
}
