/*
 * Loads one station's scale and peripheral parameters from the plant database into a
 * TParametrizacaoPeriferico record. selectStatement builds a single SELECT from four column lists:
 * columns where the item row overrides the station header, columns where the item overrides the
 * scale model, item-only columns and header-only columns, plus the model's name and routine.
 * CarregarParametrizacaoPeriferico resets the record, binds station, company and item, opens the
 * query and, when a row comes back, copies each column through the local Row reader, which
 * converts by column name. ParidadeDeTexto and ControleFluxoDeTexto turn the text of parity and
 * flow-control columns into their enums.
 */
#include "scale/parametrizacao_periferico.h"

#include <QStringList>

#include "platform/db/query.h"

namespace {

// Columns read "item, else header": the item's value when not null, the header's otherwise.
const char* const kItemElseHeader[] = {"ARMAZENA_BUFFER",
                                       "PORTA",
                                       "SLEEP",
                                       "CARACTER_ESTAB",
                                       "CARACTER_ZERADA",
                                       "MASCARA_STRING_PESO",
                                       "UTILIZA_ESTABILIZACAO_BALANCA",
                                       "TAMANHO_STRING",
                                       "NUMERO_DECIMAIS",
                                       "INICIO_STRING",
                                       "FIM_STRING",
                                       "POSICOES_PESO",
                                       "POSICOES_ESTAB",
                                       "QUANTIDADE_VERIFICACAO_PESO",
                                       "VARIACAO_VERIFICACAO_PESO",
                                       "BITS_SEGUNDOS",
                                       "BITS_DADOS",
                                       "BITS_PARADA",
                                       "PARIDADE",
                                       "CONTROLE_FLUXO",
                                       "INTERVALO_PESO"};
// Columns where the item's value wins when not null and the scale model's (B) fills in otherwise;
// they feed FormaEnvioPeso and the weighing indicator's start and size.
const char* const kItemElseModel[] = {"FORMA_ENVIO_PESO", "POSICAO_INICIO_SEQ_PESAGEM",
                                      "TAMANHO_SEQ_PESAGEM"};
// Columns read from the item alone; with ITEM_BALANCA 0, a header without any item still yields a
// row because PBI.PADRAO IS NULL also matches the nulls of the outer join, and these columns then
// come back null.
const char* const kItemOnly[] = {
    "TAMANHO_BUFFER", "COMANDO_LEITURA_BALANCA", "PROTOCOLO_CAPTURA_PESO",   "COMUNICACAO", "IP",
    "IP_PORTA",       "DETECTAR_PORTA_SERIAL",   "ID_PARAMETRO_BALANCA_ITEM"};
// Columns taken only from the station header (P), whatever item is selected.
const char* const kHeaderOnly[] = {"ID_PARAMETRO_BALANCA",
                                   "UTILIZA_ESTABILIZACAO_BALANCAO",
                                   "PORTA_LEITOR",
                                   "TIPO_LEITOR",
                                   "STRING_INICIO_LEITOR",
                                   "STRING_FIM_LEITOR",
                                   "BITS_SEGUNDOS_LEITOR",
                                   "BITS_DADOS_LEITOR",
                                   "BITS_PARADA_LEITOR",
                                   "PARIDADE_LEITOR",
                                   "CONTROLE_FLUXO_LEITOR",
                                   "ENVIAR_FEEDBACK_LEITOR_SERIAL",
                                   "ATIVA_LEITOR_2",
                                   "PORTA_LEITOR_2",
                                   "TIPO_LEITOR_2",
                                   "STRING_INICIO_LEITOR_2",
                                   "STRING_FIM_LEITOR_2",
                                   "BITS_SEGUNDOS_LEITOR_2",
                                   "BITS_DADOS_LEITOR_2",
                                   "BITS_PARADA_LEITOR_2",
                                   "PARIDADE_LEITOR_2",
                                   "CONTROLE_FLUXO_LEITOR_2",
                                   "ENV_FEEDBACK_LEITOR_SERIAL_2",
                                   "PORTA_LEITOR_PH",
                                   "TIPO_LEITOR_PH",
                                   "BITS_SEGUNDOS_LEITOR_PH",
                                   "BITS_DADOS_LEITOR_PH",
                                   "BITS_PARADA_LEITOR_PH",
                                   "PARIDADE_LEITOR_PH",
                                   "CONTROLE_FLUXO_LEITOR_PH",
                                   "UTILIZA_LEITOR_PH",
                                   "STRING_INICIO_LEITOR_PH",
                                   "STRING_FIM_LEITOR_PH",
                                   "TAMANHO_MEDICAO_PH",
                                   "POSICAO_INICIO_MEDICAO_PH",
                                   "NUMERO_DECIMAIS_MEDICAO_PH",
                                   "USA_SPOOL_IMPRESSAO_ETIQUETA",
                                   "TERMINAL_SEM_PORTA_SERIAL",
                                   "UTILIZA_RFID",
                                   "EQUIP_CLAS_CONFIRMACAO_AUTO",
                                   "EQUIP_CLAS_CARC_INI_STR",
                                   "EQUIP_CLAS_CARC_FIM_STR",
                                   "EQUIP_CLAS_PORTA",
                                   "EQUIP_CLAS_BITS_SEGUNDOS",
                                   "EQUIP_CLAS_BITS_DADOS",
                                   "EQUIP_CLAS_BITS_PARADA",
                                   "EQUIP_CLAS_PARIDADE",
                                   "EQUIP_CLAS_CONTROLE_FLUXO",
                                   "EQUIP_CLAS_INICIO_TOUCINHO",
                                   "EQUIP_CLAS_TAMANHO_TOUCINHO",
                                   "EQUIP_CLAS_INICIO_LOMBO",
                                   "EQUIP_CLAS_TAMANHO_LOMBO",
                                   "EQUIP_CLAS_INICIO_PCM",
                                   "EQUIP_CLAS_TAMANHO_PCM",
                                   "TROCAR_PROD_BALANCA_ZERADA",
                                   "PORTA_IMPRESSORA_1",
                                   "PORTA_IMPRESSORA_2",
                                   "TERMINAL_DIF"};

// Each name fills %1 twice, so "PORTA" becomes "NVL(PBI.PORTA, P.PORTA) AS PORTA" and the alias
// equals the bare name that Row looks up later. The WHERE picks the given item when ITEM_BALANCA
// is non-zero; with 0 it picks items marked PADRAO = 1 or with PADRAO null, and more than one such
// item gives more than one row.
QString selectStatement() {
    QStringList cols;
    for (const char* c : kItemElseHeader) cols << QStringLiteral("NVL(PBI.%1, P.%1) AS %1").arg(c);
    for (const char* c : kItemElseModel) cols << QStringLiteral("NVL(PBI.%1, B.%1) AS %1").arg(c);
    for (const char* c : kItemOnly) cols << QStringLiteral("PBI.%1").arg(c);
    for (const char* c : kHeaderOnly) cols << QStringLiteral("P.%1").arg(c);
    // BALANCA prefers the model's name over the header's text; ROTINA exists only on the model and
    // is null when the item has no model.
    cols << QStringLiteral("NVL(B.NOME_MODELO_BALANCA, P.BALANCA) AS BALANCA")
         << QStringLiteral("B.ROTINA");
    // The columns are joined with a comma, a newline and an indent so the statement stays readable
    // in logs and tracing.
    return QStringLiteral(
               "SELECT %1\n"
               "  FROM KORVA_PCP.PARAMETRO_BALANCA P\n"
               "  LEFT OUTER JOIN KORVA_PCP.PARAMETRO_BALANCA_ITEM PBI\n"
               "    ON PBI.ID_PARAMETRO_BALANCA = P.ID_PARAMETRO_BALANCA\n"
               "  LEFT OUTER JOIN KORVA_PCP.BALANCA B ON B.ID_BALANCA = PBI.ID_BALANCA\n"
               " WHERE P.ESTACAO = :NOME_ESTACAO\n"
               "   AND P.CODIGO_EMPRESA = :CODIGO_EMPRESA\n"
               "   AND ((:ITEM_BALANCA <> 0 AND PBI.ID_PARAMETRO_BALANCA_ITEM = :ITEM_BALANCA)\n"
               "     OR (:ITEM_BALANCA = 0 AND (PBI.PADRAO = 1 OR PBI.PADRAO IS NULL)))")
        .arg(cols.join(QStringLiteral(",\n       ")));
}

// Reads the current row's fields by name.
class Row {
  public:
    // Keeps a reference to the query, so a Row must not outlive it; every accessor looks the field
    // up by name again on each call and reads whatever row is current.
    explicit Row(db::Query& q) : m_q(q) {}
    QString str(const char* name) const { return m_q.fieldByName(QLatin1String(name)).asString(); }
    QString upper(const char* name) const { return str(name).toUpper(); }
    int integer(const char* name) const {
        return static_cast<int>(m_q.fieldByName(QLatin1String(name)).asInteger());
    }
    // Narrows with a plain cast; used for the record's qint16 fields.
    qint16 small(const char* name) const { return static_cast<qint16>(integer(name)); }
    double real(const char* name) const { return m_q.fieldByName(QLatin1String(name)).asFloat(); }
    // True only for exactly 1; 0, 2 or -1 all read as false.
    bool one(const char* name) const { return integer(name) == 1; }
    // Keeps at most the first character; an empty column stays empty.
    QString firstChar(const char* name) const { return str(name).left(1); }
    TParidadePeriferico parity(const char* name) const { return ParidadeDeTexto(str(name)); }
    TControleFluxo flow(const char* name) const { return ControleFluxoDeTexto(str(name)); }

  private:
    db::Query& m_q;
};

}  // namespace

// Compares the upper-cased text, so "par" and "Par" both give ppPar; any text not listed,
// including an empty one, falls through to ppEspaco rather than ppNenhum.
TParidadePeriferico ParidadeDeTexto(const QString& texto) {
    const QString t = texto.toUpper();
    if (t == QStringLiteral("NENHUM")) return ppNenhum;
    if (t == QStringLiteral("PAR")) return ppPar;
    // Only the accented spelling matches; "IMPAR" without the accent ends up as ppEspaco.
    if (t == QStringLiteral("ÍMPAR")) return ppImpar;
    if (t == QStringLiteral("MARCA")) return ppMarca;
    return ppEspaco;
}

// Upper-cases before comparing; empty or unknown text gives cfNenhum.
TControleFluxo ControleFluxoDeTexto(const QString& texto) {
    const QString t = texto.toUpper();
    if (t == QStringLiteral("HARDWARE")) return cfHardware;
    if (t == QStringLiteral("SOFTWARE")) return cfSoftware;
    return cfNenhum;
}

// Item 0 selects the station's default item.
void CarregarParametrizacaoPeriferico(db::Database& base, int codigoEmpresa,
                                      const QString& nomeEstacao,
                                      TParametrizacaoPeriferico& parametros) {
    CarregarParametrizacaoPeriferico(base, codigoEmpresa, nomeEstacao, 0, parametros);
}

void CarregarParametrizacaoPeriferico(db::Database& base, int codigoEmpresa,
                                      const QString& nomeEstacao, int itemBalanca,
                                      TParametrizacaoPeriferico& p) {
    // Reset first so nothing from an earlier load survives and a station without a row keeps the
    // defaults: Parametrizado false and UtilizaEstabilizacaoBalanca 1.
    p = TParametrizacaoPeriferico();
    db::Query q(base, selectStatement());
    q.paramByName(QStringLiteral("NOME_ESTACAO")).setAsString(nomeEstacao);
    q.paramByName(QStringLiteral("CODIGO_EMPRESA")).setAsInteger(codigoEmpresa);
    // 0 means "default item"; any other value must match PARAMETRO_BALANCA_ITEM's id exactly.
    q.paramByName(QStringLiteral("ITEM_BALANCA")).setAsInteger(itemBalanca);
    q.open();
    // No row leaves Parametrizado false; AbrirDispositivo uses that to restore the serial settings
    // saved in PORT.INI instead of applying these fields. With several rows only the one current
    // after open is read.
    if (q.isEmpty()) return;
    const Row r(q);

    p.Parametrizado = true;
    p.ArmazenaBuffer = r.one("ARMAZENA_BUFFER");
    p.Balanca = r.upper("BALANCA");
    // Emptiness is checked on the raw text; a null or empty ROTINA, as when the item has no model,
    // becomes "G".
    p.TipoRotinaBalanca = r.str("ROTINA").isEmpty() ? QStringLiteral("G") : r.upper("ROTINA");
    p.PortaComunicacao = r.upper("PORTA");
    p.TempoEspera = r.integer("SLEEP");
    // Only the first character of the stable and zeroed markers is kept, so "ST" is stored as "S".
    p.CaracterEstab = r.firstChar("CARACTER_ESTAB");
    p.CaracterOsc = r.firstChar("CARACTER_ZERADA");
    p.MascaraStringPeso = r.str("MASCARA_STRING_PESO");
    p.UtilizaEstabilizacaoBalanca = r.integer("UTILIZA_ESTABILIZACAO_BALANCA");
    p.UtilizaEstabilizacaoBalancao = r.integer("UTILIZA_ESTABILIZACAO_BALANCAO");
    p.TamanhoBuffer = r.integer("TAMANHO_BUFFER");
    p.TamanhoString = r.integer("TAMANHO_STRING");
    p.NumeroDecimais = r.integer("NUMERO_DECIMAIS");
    p.CaracterInicio = r.integer("INICIO_STRING");
    p.CaracterFim = r.integer("FIM_STRING");
    p.PosicoesInicioPeso = r.integer("POSICOES_PESO");
    p.PosicoesInicioEstab = r.integer("POSICOES_ESTAB");
    p.QuantidadeVerificacaoPeso = r.integer("QUANTIDADE_VERIFICACAO_PESO");
    p.VariacaoVerificacaoPeso = r.integer("VARIACAO_VERIFICACAO_PESO");
    p.BitsSegundos = r.integer("BITS_SEGUNDOS");
    p.BitsDados = r.integer("BITS_DADOS");
    // Stop bits are read as a real so that 1.5 survives; AbrirDispositivo maps 1.0 and 1.5 exactly
    // and anything else to two stop bits.
    p.BitsParada = r.real("BITS_PARADA");
    p.Paridade = r.parity("PARIDADE");
    p.ControleFluxo = r.flow("CONTROLE_FLUXO");
    p.IntervaloPeso = r.integer("INTERVALO_PESO");

    p.PortaComunicacaoLeitor = r.upper("PORTA_LEITOR");
    p.TipoLeitor = r.str("TIPO_LEITOR");
    p.StringInicioLeitor = r.str("STRING_INICIO_LEITOR");
    p.StringFimLeitor = r.str("STRING_FIM_LEITOR");
    p.BitsSegundosLeitor = r.integer("BITS_SEGUNDOS_LEITOR");
    p.BitsDadosLeitor = r.integer("BITS_DADOS_LEITOR");
    p.BitsParadaLeitor = r.real("BITS_PARADA_LEITOR");
    p.ParidadeLeitor = r.parity("PARIDADE_LEITOR");
    p.ControleFluxoLeitor = r.flow("CONTROLE_FLUXO_LEITOR");
    p.EnviarFeedBackLeitorSerial = r.integer("ENVIAR_FEEDBACK_LEITOR_SERIAL");

    // These three come from the item, else from the scale model, per kItemElseModel.
    p.FormaEnvioPeso = r.integer("FORMA_ENVIO_PESO");
    p.PosicaoInicioIndicadorPesagem = r.integer("POSICAO_INICIO_SEQ_PESAGEM");
    p.TamanhoIndicadorPesagem = r.integer("TAMANHO_SEQ_PESAGEM");

    p.AtivaLeitor2 = r.integer("ATIVA_LEITOR_2");
    p.PortaComunicacaoLeitor2 = r.upper("PORTA_LEITOR_2");
    p.TipoLeitor2 = r.str("TIPO_LEITOR_2");
    p.StringInicioLeitor2 = r.str("STRING_INICIO_LEITOR_2");
    p.StringFimLeitor2 = r.str("STRING_FIM_LEITOR_2");
    p.BitsSegundosLeitor2 = r.integer("BITS_SEGUNDOS_LEITOR_2");
    p.BitsDadosLeitor2 = r.integer("BITS_DADOS_LEITOR_2");
    p.BitsParadaLeitor2 = r.real("BITS_PARADA_LEITOR_2");
    p.ParidadeLeitor2 = r.parity("PARIDADE_LEITOR_2");
    p.ControleFluxoLeitor2 = r.flow("CONTROLE_FLUXO_LEITOR_2");
    p.EnviarFeedBackLeitorSerial2 = r.integer("ENV_FEEDBACK_LEITOR_SERIAL_2");

    p.PortaComunicacaoLeitorPH = r.upper("PORTA_LEITOR_PH");
    p.TipoLeitorPH = r.str("TIPO_LEITOR_PH");
    p.BitsSegundosLeitorPH = r.integer("BITS_SEGUNDOS_LEITOR_PH");
    p.BitsDadosLeitorPH = r.integer("BITS_DADOS_LEITOR_PH");
    p.BitsParadaLeitorPH = r.real("BITS_PARADA_LEITOR_PH");
    p.ParidadeLeitorPH = r.parity("PARIDADE_LEITOR_PH");
    p.ControleFluxoLeitorPH = r.flow("CONTROLE_FLUXO_LEITOR_PH");
    p.TerminalPossuiLeitorPH = r.integer("UTILIZA_LEITOR_PH");
    p.StringInicioLeitorPH = r.str("STRING_INICIO_LEITOR_PH");
    p.StringFimLeitorPH = r.str("STRING_FIM_LEITOR_PH");
    p.TamanhoMedicaoPH = r.integer("TAMANHO_MEDICAO_PH");
    p.PosicaoInicioMedicaoPH = r.integer("POSICAO_INICIO_MEDICAO_PH");
    p.NumeroDecimaisMedicaoPH = r.integer("NUMERO_DECIMAIS_MEDICAO_PH");

    p.UsaSpoolImpressaoEtiqueta = r.one("USA_SPOOL_IMPRESSAO_ETIQUETA");
    p.TerminalSemPortaSerial = r.integer("TERMINAL_SEM_PORTA_SERIAL");
    p.utilizaRFID = r.integer("UTILIZA_RFID");
    p.EquipClasConfirmacaoAuto = r.one("EQUIP_CLAS_CONFIRMACAO_AUTO");
    p.EquipClasCarcIniStr = r.str("EQUIP_CLAS_CARC_INI_STR");
    p.EquipClasCarcFimStr = r.str("EQUIP_CLAS_CARC_FIM_STR");
    p.EquipClasPortaComunicacao = r.upper("EQUIP_CLAS_PORTA");
    p.EquipClasBitsSegundos = r.integer("EQUIP_CLAS_BITS_SEGUNDOS");
    p.EquipClasBitsDados = r.integer("EQUIP_CLAS_BITS_DADOS");
    p.EquipClasBitsParada = r.integer("EQUIP_CLAS_BITS_PARADA");
    p.EquipClasParidade = r.parity("EQUIP_CLAS_PARIDADE");
    p.EquipClasControleFluxo = r.flow("EQUIP_CLAS_CONTROLE_FLUXO");
    p.PosicaoInicialToucinho = r.small("EQUIP_CLAS_INICIO_TOUCINHO");
    p.TamanhoToucinho = r.small("EQUIP_CLAS_TAMANHO_TOUCINHO");
    p.PosicaoInicialLombo = r.small("EQUIP_CLAS_INICIO_LOMBO");
    p.TamanhoLombo = r.small("EQUIP_CLAS_TAMANHO_LOMBO");
    p.PosicaoCarneMagra = r.small("EQUIP_CLAS_INICIO_PCM");
    p.TamanhoCarneMagra = r.small("EQUIP_CLAS_TAMANHO_PCM");
    // PROTOCOLO_CAPTURA_PESO is read here and again at protocoloCapturaPeso, so both fields always
    // hold the same value.
    p.ComandoLeituraPrix = r.small("COMANDO_LEITURA_BALANCA");
    p.protocoloBalancaPrix = r.small("PROTOCOLO_CAPTURA_PESO");
    p.trocarProdBalancaZerada = r.small("TROCAR_PROD_BALANCA_ZERADA");
    p.protocoloCapturaPeso = r.small("PROTOCOLO_CAPTURA_PESO");
    p.portaImpressora1 = r.str("PORTA_IMPRESSORA_1");
    p.portaImpressora2 = r.str("PORTA_IMPRESSORA_2");
    p.balancaComunicacao = r.str("COMUNICACAO");
    p.balancaIP = r.str("IP");
    // Kept as int rather than narrowed through small(), unlike the neighbouring fields.
    p.balancaIpPorta = static_cast<int>(r.integer("IP_PORTA"));
    p.terminalDIF = r.small("TERMINAL_DIF");
    p.detectar_porta_serial = r.small("DETECTAR_PORTA_SERIAL");
    // The ids are read as reals and stored in QVariants that then hold doubles, matching the 0.0
    // defaults.
    p.id_parametro_balanca_item = r.real("ID_PARAMETRO_BALANCA_ITEM");
    p.id_parametro_balanca = r.real("ID_PARAMETRO_BALANCA");
}
