#pragma once

#include <QDateTime>
#include <QString>

#include "platform/db/value.h"

namespace db {
class DataSet;
}

// A label request: the layout to print, the port, and the values its query may use. Starts with
// every field empty, zero or false. The window references of other label programs (progress
// and status bars, panels, their queries) carry nothing in this system and are left out.
struct TEtiqueta {
    bool geraLoteEntrada = false;
    bool validaTesteira = false;
    bool seta2ViaImpressa = false;  // register the print as a second copy
    bool atualizaPrateleira = false;
    bool usaSpoolImpressora = false;
    bool imprimeTesteira = false;
    int qtdEtiquetas = 0;
    double sequencialProduto = 0;
    QString codigoProduto;
    QString portaImpressora;
    int qtdPC = 0;
    double taraEmbalagem = 0;
    double taraCaixa = 0;
    double pesoLiquido = 0;
    double pesoBruto = 0;
    QDateTime dataProducao;
    QDateTime dataImpressa;
    QDateTime dataValidade;
    db::Value dataAbate;
    QString numeroCaixa;  // also names the field layout's work file
    double numeroLote = 0;
    db::Value idTabelaPcp;
    db::Value idItemTabelaPcp;
    QString cracha;  // print registration key
    db::Value idCarcacaPesagem;
    db::Value idLoteEntrada;
    int banda = 0;               // 1 half A, 2 half B
    double idLinhaProducao = 0;  // production line whose company is used; 0 none
    db::Value codigoEmpresa;
    db::Value idIdioma;
    double idLayoutImpressao = 0;
    double idLayoutImpressaoSecundaria = 0;
    QString codigoFabricaCodBar;
    QString sqlFixaImpressao;  // replaces the layout's data query when not blank
    db::Value codigoCliente;
    db::Value codigoProdutoSimilar;
    db::Value sequencialProdutoSimilar;
    db::Value idPallet;
    db::Value idGancheira;
    QString rastreabilidade;
    db::DataSet* Q_ParametrosAdicionais = nullptr;  // rows of parametro/valor (template layouts)
    bool etiquetaInterna = false;
    QString dataBaseName;
    bool setaImpressaoClassificacaoFinalRastreabilidade = false;  // field layouts only
    QString codigoBarrasEtiquetaInterna;
};
