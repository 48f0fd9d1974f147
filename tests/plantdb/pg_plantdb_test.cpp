// The plant database on a private PostgreSQL server: created from the same schema source, the
// PL/pgSQL routines' contracts, the role password, a seeded day.
#include <gtest/gtest.h>

#include "plantdb/role.h"
#include "plantdb/schema.h"
#include "plantdb/seed.h"
#include "platform/db/database.h"
#include "platform/errors.h"
#include "support/pg_server.h"

namespace {

// Returns the first column of the first row, reading through value() rather than indexing the rows
// directly.
db::Value scalar(db::Database& d, const QString& sql, const db::NamedValues& values = {}) {
    return d.execute(sql, values).rows.value(0).value(0);
}

// SetUp returns at once when the base class has skipped the test; then m_db stays unset and the
// test body does not run.
class PgPlantDb : public PgDatabaseTest {
  protected:
    void SetUp() override {
        PgDatabaseTest::SetUp();
        if (IsSkipped()) return;
        // The main connection uses the alias "Data_Base". The schema is created once for each
        // test, so every test starts from a plant database that was just created.
        m_db = std::make_unique<db::Database>(QStringLiteral("Data_Base"));
        m_db->setParams(m_server->params(m_dbName));
        m_db->open();
        plantdb::createSchema(*m_db);
    }
    // Opens a further connection to the same server database under another alias, for checks that
    // some state belongs to one session only.
    std::unique_ptr<db::Database> session(const QString& alias) {
        auto d = std::make_unique<db::Database>(alias);
        d->setParams(m_server->params(m_dbName));
        d->open();
        return d;
    }
    std::unique_ptr<db::Database> m_db;
};

TEST_F(PgPlantDb, CreatedOnceFromTheSameSchemaSource) {
    EXPECT_EQ(plantdb::inspect(*m_db), plantdb::FileState::Plant);
    // A second createSchema on a database that already holds the plant schema throws instead of
    // running the script again.
    EXPECT_THROW(plantdb::createSchema(*m_db), Error);
    EXPECT_EQ(scalar(*m_db, QStringLiteral("SELECT VERSAO FROM KORVA.PLANTDB_INFO")).toInt(), 1);
}

TEST_F(PgPlantDb, CurrentCompanyIsKeptPerSession) {
    // Before any Set_Empresa call the session has no company, so the function returns null.
    EXPECT_TRUE(
        scalar(*m_db, QStringLiteral("select KORVA.PKG_KORVA.Get_Empresa EMPRESA from dual"))
            .isNull());
    auto other = session(QStringLiteral("Other_Session"));
    m_db->execute(QStringLiteral("BEGIN KORVA.PKG_KORVA.SET_EMPRESA(:empresa); END;"),
                  {{"EMPRESA", 3}});
    // The second session spells the routine in different case, uses another bind name and passes
    // 5.0 as a double. It still reads back 5, and the first session keeps its 3, so the value is
    // held per session.
    other->execute(QStringLiteral("BEGIN korva.pkg_korva.Set_Empresa(:codigo); END;"),
                   {{"CODIGO", 5.0}});
    EXPECT_EQ(scalar(*m_db, QStringLiteral("select KORVA.PKG_KORVA.Get_Empresa from dual")).toInt(),
              3);
    EXPECT_EQ(
        scalar(*other, QStringLiteral("select KORVA.PKG_KORVA.Get_Empresa from dual")).toInt(), 5);
}

TEST_F(PgPlantDb, RoutinesKeepTheirContracts) {
    const QString msg = QStringLiteral("select KORVA.pkg_erro.mensagem_erro(:1) from dual");
    // The known unique-violation text is turned into the operator message. Unknown text comes back
    // unchanged, and a null argument gives null.
    EXPECT_EQ(scalar(*m_db, msg, {{"1", QStringLiteral("ORA-00001: unique constraint violated")}})
                  .toString(),
              QStringLiteral("Registro já cadastrado! Verifique os dados informados."));
    EXPECT_EQ(scalar(*m_db, msg, {{"1", QStringLiteral("nothing known")}}).toString(),
              QStringLiteral("nothing known"));
    EXPECT_TRUE(scalar(*m_db, msg, {{"1", db::Value()}}).isNull());
    // An unknown lot id, 999, gives a count of 0 rather than null.
    EXPECT_EQ(scalar(*m_db,
                     QStringLiteral(
                         "select KORVA_PEC.PKG_LOTE_ABATE.QUANTIDADE_ANIMAIS_LOTE(:L) from dual"),
                     {{"L", 999}})
                  .toInt(),
              0);
    // The block commits on its own. JR is bound to a null QString, and the check below finds
    // JSON_RETORNO stored as NULL.
    m_db->execute(QStringLiteral("BEGIN KORVA_MAT.PKG_INTEGRACAO_LOG.INSERIR_LOG_ECOTRACE(:R, :DH, "
                                 ":ID, :CH, :S, :JE, :JR, :M); "
                                 "COMMIT; END;"),
                  {{"R", 1},
                   {"DH", QStringLiteral("2024-03-05 10:00:00")},
                   {"ID", QStringLiteral("BR123")},
                   {"CH", 77},
                   {"S", QStringLiteral("E")},
                   {"JE", QStringLiteral("{}")},
                   {"JR", QString()},
                   {"M", QStringLiteral("ok")}});
    EXPECT_EQ(scalar(*m_db, QStringLiteral(
                                "SELECT COUNT(*) FROM KORVA_MAT.INTEGRACAO_LOG WHERE CHAVE = 77 "
                                "AND JSON_RETORNO IS NULL"))
                  .toInt(),
              1);
}

TEST_F(PgPlantDb, RolePasswordIsCheckedAgainstTheStoredHash) {
    // Once the password is set, SET ROLE succeeds with it and throws DatabaseError with any other
    // value.
    plantdb::setRolePassword(*m_db, QStringLiteral("pw-123"));
    const QString setRole = QStringLiteral("SET ROLE KORVA_USER IDENTIFIED BY :P");
    EXPECT_NO_THROW(m_db->execute(setRole, {{"P", QStringLiteral("pw-123")}}));
    EXPECT_THROW(m_db->execute(setRole, {{"P", QStringLiteral("other")}}), DatabaseError);
}

TEST_F(PgPlantDb, ADaySeedsThroughTheDialect) {
    // Seeds a day with the default options; only the existence of lots is checked, so the report
    // is not used.
    const plantdb::SeedReport report = plantdb::seedDay(*m_db);
    (void)report;
    EXPECT_GT(scalar(*m_db, QStringLiteral("SELECT COUNT(*) FROM KORVA_PEC.LOTE_ABATE")).toInt(),
              0);
}

}  // namespace
