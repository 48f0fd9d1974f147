#pragma once

#include "traceability/lista_de_dados_para_json.h"

// Mapping lists of the traceability messages, built once when the library loads.
struct TMapeamentosEcoTrace {
    TListaDeDadosParaJSON AtualizaPeso;
    TListaDeDadosParaJSON AtualizaPesoResgate;
    TListaDeDadosParaJSON CancelaPeso;
    TListaDeDadosParaJSON SolicitaCodigoBarras;
    TListaDeDadosParaJSON CorrelacionamentoAbate;
    TListaDeDadosParaJSON ClassificacaoAbate;
    TListaDeDadosParaJSON EscalaAbate;
    TListaDeDadosParaJSON NotasFiscais;
};

// Called by the library's start routine and by its exit; a second start is harmless.
void IniciarMapeamentosEcoTrace();
void LiberarMapeamentosEcoTrace();
// The lists; built on first use when the start routine did not run (tools, tests).
const TMapeamentosEcoTrace& MapeamentosEcoTrace();
