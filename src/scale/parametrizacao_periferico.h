#pragma once

#include <QString>
#include <QVariant>

namespace db {
class Database;
}

// Parity and flow control of a peripheral's serial line, in the plant tables' order.
enum TParidadePeriferico { ppNenhum, ppPar, ppImpar, ppMarca, ppEspaco };
enum TControleFluxo { cfNenhum, cfHardware, cfSoftware };

// One station's scale and peripheral parameters, read from KORVA_PCP.PARAMETRO_BALANCA, its
// items and the scale models. Copied by value; the defaults are those of a station without a row.
struct TParametrizacaoPeriferico {
    bool Parametrizado = false;
    bool ArmazenaBuffer = false;
    QString Balanca;
    QString TipoRotinaBalanca;
    QString PortaComunicacao;
    int TempoEspera = 0;
    QString CaracterEstab;
    QString CaracterOsc;
    QString MascaraStringPeso;
    int UtilizaEstabilizacaoBalanca = 1;
    int UtilizaEstabilizacaoBalancao = 1;
    int TamanhoBuffer = 0;
    int TamanhoString = 0;
    int NumeroDecimais = 0;
    int CaracterInicio = 0;
    int CaracterFim = 0;
    int PosicoesInicioPeso = 0;
    int PosicoesInicioEstab = 0;
    int QuantidadeVerificacaoPeso = 0;
    double VariacaoVerificacaoPeso = 0;
    int BitsSegundos = 0;
    int BitsDados = 0;
    double BitsParada = 0;
    TParidadePeriferico Paridade = ppNenhum;
    TControleFluxo ControleFluxo = cfNenhum;
    int IntervaloPeso = 0;
    QString PortaComunicacaoLeitor;
    QString TipoLeitor;
    QString StringInicioLeitor;
    QString StringFimLeitor;
    int BitsSegundosLeitor = 0;
    int BitsDadosLeitor = 0;
    double BitsParadaLeitor = 0;
    TParidadePeriferico ParidadeLeitor = ppNenhum;
    TControleFluxo ControleFluxoLeitor = cfNenhum;
    int EnviarFeedBackLeitorSerial = 0;
    int FormaEnvioPeso = 0;
    int PosicaoInicioIndicadorPesagem = 0;
    int TamanhoIndicadorPesagem = 0;
    int AtivaLeitor2 = 0;
    QString PortaComunicacaoLeitor2;
    QString TipoLeitor2;
    QString StringInicioLeitor2;
    QString StringFimLeitor2;
    int BitsSegundosLeitor2 = 0;
    int BitsDadosLeitor2 = 0;
    double BitsParadaLeitor2 = 0;
    TParidadePeriferico ParidadeLeitor2 = ppNenhum;
    TControleFluxo ControleFluxoLeitor2 = cfNenhum;
    int EnviarFeedBackLeitorSerial2 = 0;
    QString PortaComunicacaoLeitorPH;
    QString TipoLeitorPH;
    int BitsSegundosLeitorPH = 0;
    int BitsDadosLeitorPH = 0;
    double BitsParadaLeitorPH = 0;
    TParidadePeriferico ParidadeLeitorPH = ppNenhum;
    TControleFluxo ControleFluxoLeitorPH = cfNenhum;
    int TerminalPossuiLeitorPH = 0;
    QString StringInicioLeitorPH;
    QString StringFimLeitorPH;
    int TamanhoMedicaoPH = 0;
    int PosicaoInicioMedicaoPH = 0;
    int NumeroDecimaisMedicaoPH = 0;
    bool UsaSpoolImpressaoEtiqueta = false;
    int TerminalSemPortaSerial = 0;
    int utilizaRFID = 0;
    bool EquipClasConfirmacaoAuto = false;
    QString EquipClasCarcIniStr;
    QString EquipClasCarcFimStr;
    QString EquipClasPortaComunicacao;
    int EquipClasBitsSegundos = 0;
    int EquipClasBitsDados = 0;
    double EquipClasBitsParada = 0;
    TParidadePeriferico EquipClasParidade = ppNenhum;
    TControleFluxo EquipClasControleFluxo = cfNenhum;
    qint16 PosicaoInicialToucinho = 0;
    qint16 TamanhoToucinho = 0;
    qint16 PosicaoInicialLombo = 0;
    qint16 TamanhoLombo = 0;
    qint16 PosicaoCarneMagra = 0;
    qint16 TamanhoCarneMagra = 0;
    qint16 ComandoLeituraPrix = 0;
    qint16 protocoloBalancaPrix = 0;
    qint16 trocarProdBalancaZerada = 0;
    qint16 protocoloCapturaPeso = 0;
    QString portaImpressora1;
    QString portaImpressora2;
    QString balancaComunicacao;
    QString balancaIP;
    int balancaIpPorta = 0;  // a TCP port needs the full 1..65535 range
    qint16 terminalDIF = 0;
    qint16 detectar_porta_serial = 0;
    QVariant id_parametro_balanca_item = 0.0;
    QVariant id_parametro_balanca = 0.0;
};

// Text of a parity or flow-control column to its value; upper-cased first (Unicode-aware, so
// "ímpar" matches too).
TParidadePeriferico ParidadeDeTexto(const QString& texto);
TControleFluxo ControleFluxoDeTexto(const QString& texto);

// Loads the station's parameters on the session `base`: the default item (itemBalanca 0) or the
// given item. Without a row the record keeps its defaults. Database errors propagate.
void CarregarParametrizacaoPeriferico(db::Database& base, int codigoEmpresa,
                                      const QString& nomeEstacao,
                                      TParametrizacaoPeriferico& parametros);
void CarregarParametrizacaoPeriferico(db::Database& base, int codigoEmpresa,
                                      const QString& nomeEstacao, int itemBalanca,
                                      TParametrizacaoPeriferico& parametros);
