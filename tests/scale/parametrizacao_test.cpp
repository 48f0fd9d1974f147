/*
 * Tests CarregarParametrizacaoPeriferico and the text-to-value parsers against a temporary plant
 * database. The fixture creates the schema and two scale models: one fully described, and one
 * whose name and routine are NULL. Each test adds a header for company 7, optionally adds items,
 * loads the parameters for a station, and checks whether each field came from the item, the header
 * or the model. Lower-case inputs show which fields the loader upper-cases. The last test checks
 * how parity and flow-control texts are matched.
 */
#include <gtest/gtest.h>

#include "plantdb/schema.h"
#include "scale/parametrizacao_periferico.h"
#include "support/temp_db.h"

namespace {

// A plant database holding the three parameter tables' rows a case states.
class Parametros : public ::testing::Test {
  protected:
    void SetUp() override {
        qputenv("PESAGEM_ROLE_PASSWORD", "test-role-password");
        plantdb::createSchema(*m_db.db);
        // Model 901 supplies a name, a routine, a send mode, and a sequence position of 4 with
        // length 3. Model 902 has no name or routine, so loading falls back to GENERICA and G.
        exec(
            "INSERT INTO KORVA_PCP.BALANCA (ID_BALANCA, NOME_MODELO_BALANCA, ROTINA, "
            "FORMA_ENVIO_PESO, POSICAO_INICIO_SEQ_PESAGEM, TAMANHO_SEQ_PESAGEM) "
            "VALUES (901, 'toledo 9091', 'g', 1, 4, 3)");
        exec(
            "INSERT INTO KORVA_PCP.BALANCA (ID_BALANCA, NOME_MODELO_BALANCA, ROTINA) "
            "VALUES (902, NULL, NULL)");
    }
    void exec(const char* sql) { m_db.db->execute(QString::fromUtf8(sql)); }
    // A header of company 7 with the serial and frame settings every case shares.
    void header(int id, const char* station) {
        m_db.db->execute(
            QStringLiteral("INSERT INTO KORVA_PCP.PARAMETRO_BALANCA (ID_PARAMETRO_BALANCA, "
                           "CODIGO_EMPRESA, ESTACAO, BALANCA, PORTA, SLEEP, CARACTER_ESTAB, "
                           "UTILIZA_ESTABILIZACAO_BALANCA, UTILIZA_ESTABILIZACAO_BALANCAO, "
                           "TAMANHO_STRING, NUMERO_DECIMAIS, INICIO_STRING, POSICOES_PESO, "
                           "BITS_SEGUNDOS, BITS_PARADA, PARIDADE, CONTROLE_FLUXO, "
                           "PORTA_LEITOR, PARIDADE_LEITOR, PORTA_IMPRESSORA_1, TERMINAL_DIF, "
                           "EQUIP_CLAS_BITS_PARADA, USA_SPOOL_IMPRESSAO_ETIQUETA) "
                           "VALUES (:id, 7, :st, 'generica', 'com1', 250, 'EST', 1, 0, 6, 1, 2, "
                           "2, 9600, 1.5, 'par', NULL, 'ttyusb0', 'MARCA', 'LPT1', 1, 2, 1)"),
            {{QStringLiteral("ID"), id}, {QStringLiteral("ST"), QString::fromUtf8(station)}});
    }
    TempDb m_db;
};

TEST_F(Parametros, DefaultItemOverridesTheHeaderColumnByColumn) {
    header(10, "PC01");
    // Item 20 is the default (PADRAO 1). Where it has a value, that value replaces the header's,
    // and its sequence position of 9 is used instead of the model's 4.
    exec(
        "INSERT INTO KORVA_PCP.PARAMETRO_BALANCA_ITEM (ID_PARAMETRO_BALANCA_ITEM, "
        "ID_PARAMETRO_BALANCA, ID_BALANCA, PADRAO, PORTA, TAMANHO_BUFFER, PARIDADE, "
        "CONTROLE_FLUXO, COMUNICACAO, IP, IP_PORTA, PROTOCOLO_CAPTURA_PESO, "
        "POSICAO_INICIO_SEQ_PESAGEM) "
        "VALUES (20, 10, 901, 1, '/dev/ttyusb1', 16, 'ímpar', 'hardware', 'I', '127.0.0.1', 4001, "
        "2, 9)");
    exec(
        "INSERT INTO KORVA_PCP.PARAMETRO_BALANCA_ITEM (ID_PARAMETRO_BALANCA_ITEM, "
        "ID_PARAMETRO_BALANCA, ID_BALANCA, PADRAO, SLEEP, COMUNICACAO) "
        "VALUES (21, 10, 902, 0, 500, 'S')");

    TParametrizacaoPeriferico p;
    CarregarParametrizacaoPeriferico(*m_db.db, 7, QStringLiteral("PC01"), p);
    ASSERT_TRUE(p.Parametrizado);
    // Item values where the item has them, upper-cased where the record says so.
    EXPECT_EQ(p.PortaComunicacao, QStringLiteral("/DEV/TTYUSB1"));
    EXPECT_EQ(p.TamanhoBuffer, 16);
    EXPECT_EQ(p.Paridade, ppImpar);
    EXPECT_EQ(p.ControleFluxo, cfHardware);
    EXPECT_EQ(p.balancaComunicacao, QStringLiteral("I"));
    EXPECT_EQ(p.balancaIP, QStringLiteral("127.0.0.1"));
    EXPECT_EQ(p.balancaIpPorta, 4001);
    EXPECT_EQ(p.protocoloCapturaPeso, 2);
    // Both protocol fields read 2, the item's PROTOCOLO_CAPTURA_PESO.
    EXPECT_EQ(p.protocoloBalancaPrix, 2);
    // Header values where the item is null.
    EXPECT_EQ(p.TempoEspera, 250);
    EXPECT_EQ(p.CaracterEstab, QStringLiteral("E"));
    EXPECT_EQ(p.TamanhoString, 6);
    EXPECT_EQ(p.CaracterInicio, 2);
    EXPECT_EQ(p.BitsSegundos, 9600);
    EXPECT_DOUBLE_EQ(p.BitsParada, 1.5);
    EXPECT_EQ(p.UtilizaEstabilizacaoBalancao, 0);
    // Model values, the item's own sequence position first.
    EXPECT_EQ(p.Balanca, QStringLiteral("TOLEDO 9091"));
    EXPECT_EQ(p.TipoRotinaBalanca, QStringLiteral("G"));
    EXPECT_EQ(p.FormaEnvioPeso, 1);
    EXPECT_EQ(p.PosicaoInicioIndicadorPesagem, 9);
    EXPECT_EQ(p.TamanhoIndicadorPesagem, 3);
    // Header-only columns.
    EXPECT_EQ(p.PortaComunicacaoLeitor, QStringLiteral("TTYUSB0"));
    EXPECT_EQ(p.ParidadeLeitor, ppMarca);
    // The header's second reader parity is NULL, which maps to ppEspaco, just as an empty text
    // does.
    EXPECT_EQ(p.ParidadeLeitor2, ppEspaco);  // null parity
    EXPECT_EQ(p.ControleFluxoLeitor, cfNenhum);
    EXPECT_EQ(p.portaImpressora1, QStringLiteral("LPT1"));
    EXPECT_EQ(p.terminalDIF, 1);
    EXPECT_TRUE(p.UsaSpoolImpressaoEtiqueta);
    EXPECT_DOUBLE_EQ(p.EquipClasBitsParada, 2);
    EXPECT_EQ(p.id_parametro_balanca.toDouble(), 10.0);
    EXPECT_EQ(p.id_parametro_balanca_item.toDouble(), 20.0);

    // A chosen item, whatever its PADRAO; its model has no name or routine.
    CarregarParametrizacaoPeriferico(*m_db.db, 7, QStringLiteral("PC01"), 21, p);
    ASSERT_TRUE(p.Parametrizado);
    EXPECT_EQ(p.TempoEspera, 500);
    EXPECT_EQ(p.balancaComunicacao, QStringLiteral("S"));
    EXPECT_EQ(p.Balanca, QStringLiteral("GENERICA"));
    EXPECT_EQ(p.TipoRotinaBalanca, QStringLiteral("G"));
    EXPECT_EQ(p.Paridade, ppPar);  // header's "par", any capitalisation
    // Neither item 21 nor the header supplies a buffer size, so it stays 0.
    EXPECT_EQ(p.TamanhoBuffer, 0);
}

TEST_F(Parametros, HeaderWithoutItemsStillLoads) {
    header(11, "PC02");
    TParametrizacaoPeriferico p;
    // A header with no items still loads. Fields taken only from items or from the model stay
    // empty or 0.
    CarregarParametrizacaoPeriferico(*m_db.db, 7, QStringLiteral("PC02"), p);
    ASSERT_TRUE(p.Parametrizado);
    EXPECT_EQ(p.PortaComunicacao, QStringLiteral("COM1"));
    EXPECT_EQ(p.Balanca, QStringLiteral("GENERICA"));
    EXPECT_EQ(p.TipoRotinaBalanca, QStringLiteral("G"));
    EXPECT_EQ(p.TamanhoBuffer, 0);
    EXPECT_EQ(p.FormaEnvioPeso, 0);
    EXPECT_TRUE(p.balancaComunicacao.isEmpty());
    EXPECT_TRUE(p.balancaIP.isEmpty());
    EXPECT_EQ(p.balancaIpPorta, 0);
    EXPECT_EQ(p.protocoloCapturaPeso, 0);
}

TEST_F(Parametros, NoRowKeepsTheDefaults) {
    header(12, "PC03");
    // The only item for this header is not the default, and unlike a header with no items, loading
    // PC03 then sets nothing.
    exec(
        "INSERT INTO KORVA_PCP.PARAMETRO_BALANCA_ITEM (ID_PARAMETRO_BALANCA_ITEM, "
        "ID_PARAMETRO_BALANCA, PADRAO) VALUES (30, 12, 0)");
    // Three failing lookups: the header with no default item, an unknown station, and the right
    // station under another company.
    for (const auto& [company, station] :
         {std::pair{7, "PC03"}, std::pair{7, "NOWHERE"}, std::pair{8, "PC03"}}) {
        TParametrizacaoPeriferico p;
        // After loading, this reads 0, showing that the loader resets p before querying rather
        // than leaving earlier values.
        p.TempoEspera = 99;  // reset before the query
        CarregarParametrizacaoPeriferico(*m_db.db, company, QString::fromUtf8(station), p);
        EXPECT_FALSE(p.Parametrizado) << station;
        EXPECT_EQ(p.TempoEspera, 0);
        // With no row found, both stabilisation flags keep their default of 1 and the parity keeps
        // ppNenhum.
        EXPECT_EQ(p.UtilizaEstabilizacaoBalanca, 1);
        EXPECT_EQ(p.UtilizaEstabilizacaoBalancao, 1);
        EXPECT_TRUE(p.TipoRotinaBalanca.isEmpty());
        EXPECT_EQ(p.Paridade, ppNenhum);
    }
}

TEST(ParidadeDeTexto, AnyCapitalisation) {
    EXPECT_EQ(ParidadeDeTexto(QStringLiteral("nenhum")), ppNenhum);
    // Case is ignored, but the accent counts: "impar" without it gives ppEspaco, the same as an
    // empty text.
    EXPECT_EQ(ParidadeDeTexto(QStringLiteral("Ímpar")), ppImpar);
    EXPECT_EQ(ParidadeDeTexto(QStringLiteral("impar")), ppEspaco);  // without the accent
    EXPECT_EQ(ParidadeDeTexto(QString()), ppEspaco);
    EXPECT_EQ(ControleFluxoDeTexto(QStringLiteral("software")), cfSoftware);
    // An unrecognised flow-control text gives cfNenhum.
    EXPECT_EQ(ControleFluxoDeTexto(QStringLiteral("xon")), cfNenhum);
}

}  // namespace
