// Contracts of the plant database's routines on a fresh database.
#include <gtest/gtest.h>

#include "plantdb/fixture.h"
#include "plantdb/role.h"
#include "plantdb/schema.h"
#include "platform/db/database.h"
#include "platform/errors.h"
#include "support/temp_db.h"

namespace {

db::Value scalar(db::Database& d, const QString& sql, const db::NamedValues& values = {}) {
    const db::ResultSet rs = d.execute(sql, values);
    return rs.rows.value(0).value(0);
}

// Each test starts from a fresh temporary file with the plant schema created in SetUp; d() is
// short for that connection.
class Routines : public ::testing::Test {
  protected:
    void SetUp() override { plantdb::createSchema(*t.db); }
    db::Database& d() { return *t.db; }
    TempDb t;
};

TEST_F(Routines, CurrentCompanyIsKeptPerSession) {
    // Before any SET_EMPRESA the session has no company.
    EXPECT_TRUE(scalar(d(), QStringLiteral("select KORVA.PKG_KORVA.Get_Empresa EMPRESA from dual"))
                    .isNull());

    db::Database other(QStringLiteral("Other_Session"));
    // The second connection opens the same file through t.path. It shares the data with the first
    // connection but keeps its own session state.
    other.setParams({QStringLiteral("DATABASE NAME=") + t.path});
    other.open();
    d().execute(QStringLiteral("BEGIN KORVA.PKG_KORVA.SET_EMPRESA(:empresa); END;"),
                {{"EMPRESA", 3}});
    // This call uses different case, another bind name, a trailing space after END; and a double
    // 5.0, and it still sets company 5.
    other.execute(QStringLiteral("BEGIN korva.pkg_korva.Set_Empresa(:codigo_empresa); END; "),
                  {{"CODIGO_EMPRESA", 5.0}});
    EXPECT_EQ(
        scalar(d(), QStringLiteral("select KORVA.PKG_KORVA.Get_Empresa EMPRESA from dual")).toInt(),
        3);
    EXPECT_EQ(scalar(other, QStringLiteral("select KORVA.PKG_KORVA.Get_Empresa EMPRESA from dual"))
                  .toInt(),
              5);

    // The NLS procedure runs and leaves the company alone.
    d().execute(QStringLiteral("BEGIN KORVA.SET_NLS_PARAMETERS; END;"));
    EXPECT_EQ(scalar(d(), QStringLiteral("select KORVA.PKG_KORVA.Get_Empresa from dual")).toInt(),
              3);
}

TEST_F(Routines, ErrorMessageTurnsPatternsIntoOperatorText) {
    // Adds a pattern with priority 1, so a message that also matches the built-in unique-violation
    // pattern resolves to this text.
    d().execute(QStringLiteral(
        "INSERT INTO KORVA.ERRO_MENSAGEM (ID_ERRO_MENSAGEM, PADRAO, MENSAGEM, PRIORIDADE) "
        "VALUES (100, 'SEM_PESO', 'Peso não informado!', 1)"));
    const QString sql =
        QStringLiteral("select KORVA.pkg_erro.mensagem_erro(:1) mensagem from dual");
    // QVariant fields let a case carry a null input and a null expected result.
    struct Case {
        QVariant message;
        QVariant expected;
    };
    const Case cases[] = {
        {QStringLiteral("ORA-00001: unique constraint (KORVA_PEC.PK_X) violated"),
         QStringLiteral("Registro já cadastrado! Verifique os dados informados.")},
        {QStringLiteral("UNIQUE constraint failed: KORVA_PEC.CARCACA_PESAGEM.ID"),
         QStringLiteral("Registro já cadastrado! Verifique os dados informados.")},
        // Two patterns match: the lower priority decides.
        {QStringLiteral("ORA-00001 SEM_PESO"), QStringLiteral("Peso não informado!")},
        {QStringLiteral("Mensagem que nenhum padrão conhece"),
         QStringLiteral("Mensagem que nenhum padrão conhece")},
        {QVariant(), QVariant()},
    };
    for (const Case& c : cases) {
        const db::Value v = scalar(d(), sql, {{"1", c.message}});
        // Null and non-null are compared separately, because a null QVariant's toString() is empty
        // and the string check alone would not catch the difference.
        EXPECT_EQ(v.isNull(), c.expected.isNull()) << c.message.toString().toStdString();
        EXPECT_EQ(v.toString(), c.expected.toString());
    }
}

TEST_F(Routines, AccountingInconsistenciesAreRecordedThenCleared) {
    const auto count = [&](const char* table) {
        return scalar(d(),
                      QStringLiteral("SELECT COUNT(*) FROM %1").arg(QString::fromLatin1(table)))
            .toInt();
    };
    // The clear block runs zera_inconsistencia and then deletes the recorded table inside the same
    // block.
    const QString record =
        QStringLiteral("BEGIN  KORVA_FIS.PKG_INCONSISTENCIA_CONTABIL.grava_inconsistencia;END;");
    const QString clear = QStringLiteral(
        "BEGIN  KORVA_FIS.PKG_INCONSISTENCIA_CONTABIL.zera_inconsistencia;  DELETE "
        "KORVA_FIS.INCONSISTENCIA_CONTABILIZACAO;END;");
    // Nothing pending: nothing recorded.
    d().execute(record);
    // With nothing pending, recording writes no rows.
    EXPECT_EQ(count("KORVA_FIS.INCONSISTENCIA_CONTABILIZACAO"), 0);

    // Two pending rows are added, differing only in CHAVE, 1 and 2.
    for (int i = 1; i <= 2; ++i)
        d().execute(QStringLiteral(
                        "INSERT INTO KORVA_FIS.INCONSISTENCIA_CONTABIL_PEND (CODIGO_EMPRESA, DATA, "
                        "CHAVE, ESPECIE, DOCUMENTO, DESCRICAO_ERRO) VALUES (1, SYSDATE, :C, 'NF', "
                        "'123', 'Conta contábil não informada')"),
                    {{"C", i}});
    d().execute(record);
    EXPECT_EQ(count("KORVA_FIS.INCONSISTENCIA_CONTABILIZACAO"), 2);
    // Recording moves the pending rows: two appear in the recorded table and the pending table
    // ends empty.
    EXPECT_EQ(count("KORVA_FIS.INCONSISTENCIA_CONTABIL_PEND"), 0);
    d().execute(clear);
    EXPECT_EQ(count("KORVA_FIS.INCONSISTENCIA_CONTABILIZACAO"), 0);
}

TEST_F(Routines, AnimalsOfALotAreTheSumOfItsPens) {
    plantdb::Fixture f(d());
    // Pens of 3 and 2 make a lot of 5 animals.
    const plantdb::LotIds lot = f.lot(plantdb::LotSpec().withPens({3, 2}));
    const QString sql = QStringLiteral(
        "select KORVA_PEC.pkg_lote_abate.quantidade_animais_lote(:id) QTD from dual");
    EXPECT_EQ(scalar(d(), sql, {{"ID", lot.lot}}).toInt(), 5);
    // An unknown id and a null id both give 0 rather than null.
    EXPECT_EQ(scalar(d(), sql, {{"ID", 999999}}).toInt(), 0);
    EXPECT_EQ(scalar(d(), sql, {{"ID", QVariant()}}).toInt(), 0);
}

TEST_F(Routines, LayoutUseIsStampedWithTheServerTime) {
    plantdb::Fixture f(d());
    f.labelLayouts(QStringLiteral("/dev/null"));
    // The block carries leading spaces and newlines, and the id is bound as a double; the routine
    // accepts both.
    const QString block = QStringLiteral(
        " begin \n   korva_ven.pkg_layout_exp.setar_data_utilizacao(:id_layout_exp); \n end; ");
    d().execute(block, {{"ID_LAYOUT_EXP", 1.0}});
    // This call names an id with no layout row; the test goes on normally after it.
    d().execute(block, {{"ID_LAYOUT_EXP", 4242.0}});  // unknown layout: nothing to stamp
    const QDateTime used =
        scalar(d(), QStringLiteral("SELECT DATA_UTILIZACAO FROM KORVA_VEN.LAYOUT_EXP "
                                   "WHERE ID_LAYOUT_EXP = 1"))
            .toDateTime();
    // Nothing set a clock offset here, so the stamp must lie within 5 seconds of the local clock.
    EXPECT_LE(qAbs(used.secsTo(QDateTime::currentDateTime())), 5);
    // Layout 2 stays null, so only the layout named in the call is stamped.
    EXPECT_TRUE(scalar(d(), QStringLiteral("SELECT DATA_UTILIZACAO FROM KORVA_VEN.LAYOUT_EXP "
                                           "WHERE ID_LAYOUT_EXP = 2"))
                    .isNull());
}

TEST_F(Routines, IntegrationLogWritesOneEntryPerCall) {
    // Arguments in the order the client lists them.
    const QString call = QStringLiteral(
        "BEGIN korva_mat.pkg_integracao_log.inserir_log_ecotrace(:id_integracao_recurso, "
        ":datahora, "
        ":identificador, :chave, :situacao, :json_envio, :json_retorno, :mensagem_retorno); END;");
    // Two identical calls must give two rows, and their ids must increase.
    for (int i = 0; i < 2; ++i)
        d().execute(call,
                    {{"ID_INTEGRACAO_RECURSO", 7},
                     {"DATAHORA", QStringLiteral("14/03/2024  08:15:00")},
                     {"IDENTIFICADOR", QStringLiteral("Lote 4711-3 - Banda 2 - Sequência 57")},
                     {"CHAVE", 7},
                     {"SITUACAO", QStringLiteral("Executada")},
                     {"JSON_ENVIO", QStringLiteral("{\"peso\":131.5}")},
                     {"JSON_RETORNO", QStringLiteral("{\"msg\":\"ok\",\"success\":true}")},
                     {"MENSAGEM_RETORNO", QStringLiteral("ok")}});
    const db::ResultSet rs =
        d().execute(QStringLiteral("SELECT ID_INTEGRACAO_LOG, ID_INTEGRACAO_RECURSO, DATAHORA, "
                                   "IDENTIFICADOR, CHAVE, SITUACAO, "
                                   "JSON_ENVIO, MENSAGEM_RETORNO, DATA_REGISTRO FROM "
                                   "KORVA_MAT.INTEGRACAO_LOG ORDER BY ID_INTEGRACAO_LOG"));
    ASSERT_EQ(rs.rows.size(), 2);
    EXPECT_LT(rs.rows[0][0].toLongLong(), rs.rows[1][0].toLongLong());
    EXPECT_EQ(rs.rows[0][1].toInt(), 7);
    // DATAHORA reads back exactly as the bound text, double space included.
    EXPECT_EQ(rs.rows[0][2].toString(), QStringLiteral("14/03/2024  08:15:00"));
    EXPECT_EQ(rs.rows[0][3].toString(), QStringLiteral("Lote 4711-3 - Banda 2 - Sequência 57"));
    EXPECT_EQ(rs.rows[0][5].toString(), QStringLiteral("Executada"));
    EXPECT_EQ(rs.rows[0][6].toString(), QStringLiteral("{\"peso\":131.5}"));
    EXPECT_EQ(rs.rows[0][7].toString(), QStringLiteral("ok"));
    // DATA_REGISTRO is filled in by the routine even though the call never passes it.
    EXPECT_FALSE(rs.rows[0][8].isNull());
}

TEST_F(Routines, SequencesGiveIncreasingValues) {
    const QString sql =
        QStringLiteral("SELECT KORVA_PEC.SQ_CARCACA_PESAGEM.NEXTVAL SEQUENCIAL FROM DUAL");
    const qint64 first = scalar(d(), sql).toLongLong();
    // Each NEXTVAL is exactly one more than the previous one.
    EXPECT_EQ(scalar(d(), sql).toLongLong(), first + 1);
    EXPECT_GT(scalar(d(), QStringLiteral("SELECT korva_pec.sq_carcaca_pesagem_log_balanca.NEXTVAL "
                                         "SEQUENCIAL FROM DUAL"))
                  .toLongLong(),
              0);
}

TEST_F(Routines, RolePasswordIsCheckedAndStoredOnlyAsAHash) {
    const QString password = QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZ123");
    plantdb::setRolePassword(d(), password);
    // The password is placed in the statement text rather than bound, so the test uses one made of
    // letters and digits only.
    d().execute(QStringLiteral("SET ROLE KORVA_USER IDENTIFIED BY ") + password);
    EXPECT_THROW(d().execute(QStringLiteral("SET ROLE KORVA_USER IDENTIFIED BY WRONG0PASSWORD")),
                 DatabaseError);
    QFile file(t.path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    // The raw bytes of the database file are searched for the UTF-8 password; not finding it shows
    // that only a hash is stored.
    EXPECT_FALSE(file.readAll().contains(password.toUtf8()));
}

TEST_F(Routines, ServerClockRunsAtTheConfiguredOffset) {
    // With a +3 h offset, SYSDATE runs three hours ahead of the local clock within 5 seconds; the
    // -3 h case shows that negative offsets work too.
    plantdb::setClockOffset(d(), 3 * 3600);
    const QDateTime server =
        scalar(d(), QStringLiteral("SELECT SYSDATE \"Data\" FROM DUAL")).toDateTime();
    EXPECT_NEAR(QDateTime::currentDateTime().secsTo(server), 3 * 3600, 5);
    plantdb::setClockOffset(d(), -3 * 3600);
    const QDateTime behind = scalar(d(), QStringLiteral("SELECT SYSDATE FROM DUAL")).toDateTime();
    EXPECT_NEAR(QDateTime::currentDateTime().secsTo(behind), -3 * 3600, 5);
}

}  // namespace
