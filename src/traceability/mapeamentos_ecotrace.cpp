/*
 * Builds the one set of traceability mapping lists and holds it in a file-scope pointer. montar
 * fills each list with Add in a fixed order, and that order is the entry order that Count, Key and
 * Item expose. IniciarMapeamentosEcoTrace builds the set only when none exists, and
 * LiberarMapeamentosEcoTrace drops it. MapeamentosEcoTrace calls the start routine before handing
 * the set out, so the set exists on return even if the start routine never ran.
 */
#include "traceability/mapeamentos_ecotrace.h"

#include <memory>

namespace {

// Null before the first start and after a release; otherwise it owns every list handed out by
// MapeamentosEcoTrace.
std::unique_ptr<TMapeamentosEcoTrace> g_mapeamentos;

using enum TJSONTipoCampo;

// Each list is filled in place; the entries are never removed or reordered afterwards.
void montar(TMapeamentosEcoTrace& m) {
    m.AtualizaPeso.Add(QStringLiteral("DATA_ABATE"), tpDate, QStringLiteral("in_dt_abate"));
    m.AtualizaPeso.Add(QStringLiteral("SEQUENCIA"), tpInteger, QStringLiteral("in_nr_sequencial"));
    m.AtualizaPeso.Add(QStringLiteral("CARCACA"), tpInteger, QStringLiteral("in_nr_banda"));
    m.AtualizaPeso.Add(QStringLiteral("PESO"), tpNumeric, QStringLiteral("in_peso"));

    // The rescue variant has the same four columns as AtualizaPeso, plus the lot, sent as
    // in_nr_lote_abate.
    auto& r = m.AtualizaPesoResgate;
    r.Add(QStringLiteral("DATA_ABATE"), tpDate, QStringLiteral("in_dt_abate"));
    r.Add(QStringLiteral("SEQUENCIA"), tpInteger, QStringLiteral("in_nr_sequencial"));
    r.Add(QStringLiteral("CARCACA"), tpInteger, QStringLiteral("in_nr_banda"));
    r.Add(QStringLiteral("PESO"), tpNumeric, QStringLiteral("in_peso"));
    r.Add(QStringLiteral("ID_LOTE_ECOTRACE"), tpString, QStringLiteral("in_nr_lote_abate"));

    // The cancellation has the rescue's columns without PESO, which is why fillMessageDataSet adds
    // the PESO field only for a weight.
    auto& c = m.CancelaPeso;
    c.Add(QStringLiteral("DATA_ABATE"), tpDate, QStringLiteral("in_dt_abate"));
    c.Add(QStringLiteral("SEQUENCIA"), tpInteger, QStringLiteral("in_nr_sequencial"));
    c.Add(QStringLiteral("CARCACA"), tpInteger, QStringLiteral("in_nr_banda"));
    c.Add(QStringLiteral("ID_LOTE_ECOTRACE"), tpString, QStringLiteral("in_nr_lote_abate"));

    // This list and the ones below use lower-case column names, so the datasets they read from
    // must carry those names.
    auto& b = m.SolicitaCodigoBarras;
    b.Add(QStringLiteral("dt_abate"), tpDate, QStringLiteral("in_dt_abate"));
    b.Add(QStringLiteral("nr_sequencial"), tpInteger, QStringLiteral("in_nr_sequencial"));
    b.Add(QStringLiteral("nr_lote_abate"), tpString, QStringLiteral("in_nr_lote_abate"));
    b.Add(QStringLiteral("nr_lado"), tpInteger, QStringLiteral("in_nr_lado"));

    auto& k = m.CorrelacionamentoAbate;
    k.Add(QStringLiteral("data_abate"), tpDate, QStringLiteral("v_dt_abate"));
    k.Add(QStringLiteral("st_forn_cpf_cnpj"), tpString, QStringLiteral("v_forn_cpf_cnpj"));
    k.Add(QStringLiteral("st_forn_ie"), tpString, QStringLiteral("v_forn_ie"));
    k.Add(QStringLiteral("forn_nfs"), tpString, QStringLiteral("v_forn_nfes"));
    k.Add(QStringLiteral("nr_lote_abate"), tpString, QStringLiteral("v_nr_lote_abate"));
    k.Add(QStringLiteral("nr_sequencial"), tpInteger, QStringLiteral("v_nr_sequencial"));
    k.Add(QStringLiteral("nr_sequencial_final"), tpInteger,
          QStringLiteral("v_nr_sequencial_final"));
    k.Add(QStringLiteral("id_escala_abate"), tpInteger, QStringLiteral("v_nr_escala_abate"));

    // Plain literals keep the two long tables compact; they are all ASCII, so fromLatin1 turns
    // them into the same text QStringLiteral would.
    struct E {
        const char* col;
        TJSONTipoCampo tipo;
        const char* api;
    };
    // Twenty-three entries; in_dif is both the column name and the API name.
    static const E kClassificacao[] = {
        {"id_acabamento", tpInteger, "in_id_acabamento"},
        {"id_conformacao", tpInteger, "in_id_conformacao"},
        {"id_contusao", tpInteger, "in_flag_contusao"},
        {"data_abate", tpDate, "in_dt_abate"},
        {"id_destino_abate", tpInteger, "in_id_destino_abate"},
        {"id_destino_mercado", tpNumeric, "in_id_destino_mercado"},
        {"st_genero_animal", tpString, "in_st_genero_animal"},
        {"st_forn_cpf_cnpj", tpString, "in_st_forn_cpf_cnpj"},
        {"id_escala_abate", tpInteger, "in_nr_escala_abate"},
        {"id_empresa_abate", tpString, "in_id_empresa_abate"},
        {"st_forn_ie", tpString, "in_st_forn_ie"},
        {"id_status_integracao", tpInteger, "in_id_status_integracao"},
        {"nr_banda", tpInteger, "in_nr_banda"},
        {"id_maturidade", tpInteger, "in_id_maturidade"},
        {"nr_lote_abate", tpString, "in_nr_lote_abate"},
        {"id_raca", tpInteger, "in_id_raca"},
        {"nr_sequencial", tpInteger, "in_nr_sequencial"},
        {"nr_sequencial_final", tpInteger, "in_nr_sequencial_final"},
        {"st_sisbov", tpString, "in_st_sisbov"},
        {"st_chip", tpString, "in_st_chip"},
        {"peso", tpNumeric, "in_peso"},
        {"in_dif", tpString, "in_dif"},
        {"cod_barra_ind", tpString, "in_cod_barra_ind"},
    };
    // Entries go in in table order, so ClassificacaoAbate's order is the order of kClassificacao.
    for (const E& e : kClassificacao)
        m.ClassificacaoAbate.Add(QString::fromLatin1(e.col), e.tipo, QString::fromLatin1(e.api));

    // A blank column name is in no dataset, so the field always carries its default.
    static const E kEscala[] = {
        {"NUMERO_ORDEM_PRODUCAO", tpString, "nr_op"},
        {"DATA_ABATE", tpDate, "dt_abate"},
        {"CNPJ_FRIGORIFICO", tpString, "cnpj_emp_destino"},
        {"PROPRIEDADE_RURAL", tpString, "faz_nome"},
        {"NUMERO_CAR", tpString, "faz_num_car"},
        {"INCRA", tpString, "faz_num_incra"},
        {" ", tpString, "faz_num_lar_lau"},
        {" ", tpString, "faz_num_licenca_ambiental"},
        {" ", tpString, "faz_num_licenca_operacao"},
        {"NIRF", tpString, "faz_num_nirf"},
        {" ", tpString, "faz_num_sisbov"},
        {"PROPRIEDADE_ENDERECO", tpString, "faz_endereco"},
        {"PROPRIEDADE_CIDADE", tpString, "faz_cidade"},
        {"PROPRIEDADE_ESTADO", tpString, "faz_estado"},
        {"PROPRIEDADE_CEP", tpString, "faz_cep"},
        {"ID_LOTE_ECOTRACE", tpString, "nr_lote_abate"},
        {"SEQUENCIA", tpString, "nr_escala_abate"},
        {"SEQUENCIA_INICIAL_LOTE", tpString, "nr_seq_abate"},
        {"CURRAIS", tpString, "nr_currais"},
        {"SIGLA", tpString, "mercado"},
        {"QUANTIDADE", tpInteger, "qtde"},
        {"ESPECIE", tpString, "tipo_animal"},
        {"GTAS", tpString, "gtas"},
        {"NOME_PRODUTOR", tpString, "prod_nome_razaosocial"},
        {"CNPJ_PROPRIEDADE", tpString, "prod_cpf_cnpj"},
        {"INSCRICAO_PRODUTOR", tpString, "prod_num_ie"},
        {"NUMERO_RG", tpString, "prod_rg"},
        {"RG_ORGAO_EMISSOR", tpString, "prod_rg_orgaoemissor"},
        {"DATA_NASCIMENTO_FORNECEDOR", tpDate, "prod_dt_nascimento"},
        {"ENDERECO", tpString, "prod_endereco"},
        {"CIDADE", tpString, "prod_cidade"},
        {"UF", tpString, "prod_estado"},
        {"CEP", tpString, "prod_cep"},
        {"E_MAIL", tpString, "prod_email"},
        {" ", tpDate, "dt_alteracao_escala"},
        {"NUMERO_MONITORAMENTO_TAC", tpString, "id_monitoramento"},
    };
    // The five " " rows share one column name but stay five separate entries, because Add never
    // merges duplicates.
    for (const E& e : kEscala)
        m.EscalaAbate.Add(QString::fromLatin1(e.col), e.tipo, QString::fromLatin1(e.api));

    // Three entries: access key, producer's invoice number and series, all sent as strings.
    m.NotasFiscais.Add(QStringLiteral("CHAVE_ACESSO"), tpString, QStringLiteral("chave"));
    m.NotasFiscais.Add(QStringLiteral("NUMERO_NOTA_FISCAL_PRODUTOR"), tpString,
                       QStringLiteral("numero"));
    m.NotasFiscais.Add(QStringLiteral("SERIE"), tpString, QStringLiteral("serie"));
}

}  // namespace

// The set is built in a local and moved in only when complete; if montar throws, g_mapeamentos
// stays null and the next call tries again.
void IniciarMapeamentosEcoTrace() {
    if (g_mapeamentos) return;
    auto m = std::make_unique<TMapeamentosEcoTrace>();
    montar(*m);
    g_mapeamentos = std::move(m);
}

// After this, references returned earlier by MapeamentosEcoTrace must not be used; the next call
// builds a new set.
void LiberarMapeamentosEcoTrace() {
    g_mapeamentos.reset();
}

// The reference stays valid until LiberarMapeamentosEcoTrace runs.
const TMapeamentosEcoTrace& MapeamentosEcoTrace() {
    IniciarMapeamentosEcoTrace();
    return *g_mapeamentos;
}
