#pragma once

#include <QDate>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>

#include "platform/devices/http_client.h"
#include "traceability/db_acesso.h"

namespace db {
class DataSet;
class Database;
}  // namespace db

class TFMXRecursosAPI;
class TFMXAutenticacao;

// Kind of the traceability operation in progress.
enum class TIntegracao {
    tiCorrelacionamento,
    tiClassificacaoAbate,
    tiCodigoDeBarra,
    tiPesoResgate,
    tiEscalaAbate,
    tiCancelaPeso,
    tiCancelaPesoMorto,
    tiAtualizaPeso,
    tiConsultaSequencialIA
};

// Why the last operation did not get through: nothing, something a later try may mend (the
// service down, slow or answering what is not its answer, a server error, a token refused), or
// the service's own refusal of the message (a validation error), which no retry mends.
enum class TFalhaEnvio { Nenhuma, Transitoria, Recusada };

// A text cut to fit a column of `bytes` (UTF-8, so it fits whether the column counts characters
// or bytes), ending with a mark that says it was cut; a text that fits is unchanged.
QString cortarParaCaber(const QString& texto, int bytes);

// One entry of the integration log, as handed to the database procedure.
struct TRegistroLogIntegracao {
    int idIntegracaoRecurso = 0;
    QString datahora;
    QString identificador;
    int chave = 0;
    QString situacao;
    QString jsonEnvio;
    QString jsonRetorno;
    QString mensagemRetorno;
};

// Client of the EcoTrace traceability service: each operation builds its JSON message from
// plant rows, sends it with a fresh token, tries up to three times and logs every attempt.
class TFMXEcoTrace {
  public:
    TFMXEcoTrace(const QString& ABaseURL, int APorta);
    ~TFMXEcoTrace();
    TFMXEcoTrace(const TFMXEcoTrace&) = delete;
    TFMXEcoTrace& operator=(const TFMXEcoTrace&) = delete;

    // Properties.
    const QString& Identificador() const { return m_identificador; }
    void setIdentificador(const QString& v) { m_identificador = v; }
    const QString& DataBaseNameLog() const { return m_db.alias(); }
    void setDataBaseNameLog(const QString& alias);
    db::Database* SQLConexao() const { return m_db.conexao(); }
    void setSQLConexao(db::Database* conexao);
    bool IsDBX() const { return m_db.conexao() != nullptr; }
    int CodigoEmpresaAutenticacao() const { return m_codigoEmpresa; }
    void setCodigoEmpresaAutenticacao(int v) { m_codigoEmpresa = v; }
    int IdApiIntegracao() const { return m_idApi; }
    void setIdApiIntegracao(int v) { m_idApi = v; }
    const QString& MSGRetorno() const { return m_msgRetorno; }
    const QString& SeqCodBarras() const { return m_seqCodBarras; }
    const QString& LoteCodBarras() const { return m_loteCodBarras; }
    const QString& BandaCodBarras() const { return m_bandaCodBarras; }
    bool verificaAPIECOTRace() const { return m_verificaApi; }
    void setverificaAPIECOTRace(bool v) { m_verificaApi = v; }
    const QString& JSONEnvio() const { return m_jsonEnvio; }
    void setJSONEnvio(const QString& v) { m_jsonEnvio = v; }
    TFMXRecursosAPI* recursos() const { return m_recursos.get(); }
    // Outcome of the last operation that used the attempt pattern, and its last error text.
    TFalhaEnvio UltimaFalha() const { return m_ultimaFalha; }
    const QString& UltimoErro() const { return m_ultimoErro; }

    // Time-outs and CA file of the plain client (defaults 1000 ms / 1000 ms) and of the REST
    // path of the sequential-query service.
    void setHttpOptions(const HttpClient::Options& o);
    void setRestOptions(const HttpClient::Options& o) { m_rest.setOptions(o); }

    // Where log entries go; by default the integration log procedure of the plant database.
    std::function<void(const TRegistroLogIntegracao&)> logWriter;

    void GravarLogIntegracao(const QString& envio, const QString& retorno);
    // Writes one entry through the integration log procedure on `base`.
    static void EscreverLogEm(db::Database& base, const TRegistroLogIntegracao& r);
    static QString MontarRetornoErro(const QString& mensagem);
    void GravarCodigoBarras(const QString& resposta, qint64 idCarcacaPesagem);

    // Transports: raise an error with the service's or the transport's message on failure.
    bool EnviarHTTP(int tipoToken, const QString& token, QString& retorno, const QString& corpo);
    bool EnviarREST(int tipoToken, const QString& metodo, QString& retorno, const QString& corpo,
                    const QString& token);

    // Tokens.
    QString AutenticacaoEcoTraceMETODO();
    QString AutenticacaoExceptionEcoTraceMETODO();
    QString AutenticacaoExceptionEcoTraceMETODO_IA();

    // Operations.
    bool AtualizaPesoEcotraceMETODO(db::DataSet* ADataSet);
    bool AtualizaPesoResgateEcotraceMETODO(db::DataSet* ADataSet);
    bool CancelaPesoEcotraceMETODO(db::DataSet* ADataSet);
    bool CancelaPesoMortoEcotraceMETODO();
    bool EnviaClassificaoAbateEcotraceMETODO(db::DataSet* ADataSet);
    bool EnviaCorrelacionamentoAbateEcotraceMETODO(db::DataSet* ADataSet);
    bool SolicitaCodigoBarrasEcotraceMETODO(db::DataSet* ADataSet);
    bool EscalaAbateEcotraceMETODO(db::DataSet* ADataSet, db::DataSet* ANotaFiscalDS);
    bool ConsultaSequencialMETODO_IA(const QDate& ADataAbate, const QString& ASequencia, int ABanda,
                                     QString& ARetorno);

    // A query value percent-encoded as a URI query component.
    static QString codificarValorConsulta(const QString& valor);

    // The text with the service password and the tokens this client knows replaced by
    // asterisks, raw and JSON-escaped: for every text that leaves the client (log rows, a
    // tool's output), whatever the service echoed back.
    QString mascarar(QString texto) const;

  private:
    std::unique_ptr<TFMXAutenticacao> credenciais(int idApi);
    void lembrarToken(const QString& token);
    TFMXRecursosAPI& facade();  // throws when no database binding is set
    QString autenticar(bool comPrefixo);
    QString enviarServico(TIntegracao tipo, const QString& endereco, const QString& mensagem,
                          const QString& token, bool rest = false);
    bool tentativas(TIntegracao tipo, const std::function<QString()>& recurso,
                    const QString& mensagem);
    bool pesoComTentativas(TIntegracao tipo, db::DataSet* ds, bool ultimaLinha,
                           const QString& nomeMetodo);
    void escreverLog(const TRegistroLogIntegracao& r);
    QString resolverEndereco(const QString& endereco);
    bool interrompido() const;
    void aceitarResposta(const QString& mensagem);

    bool m_isMsgCodigoBarras = false;
    QString m_seqCodBarras;
    QString m_loteCodBarras;
    QString m_bandaCodBarras;
    QString m_identificador;
    bool m_verificaApi = false;
    HttpClient m_http;
    QString m_jsonEnvio;
    QString m_msgRetorno;
    QString m_servico;
    TDbAcesso m_db;
    std::unique_ptr<TFMXRecursosAPI> m_recursos;
    int m_codigoEmpresa = 0;
    int m_idApi = 0;
    TIntegracao m_integracao = TIntegracao::tiAtualizaPeso;
    HttpClient m_rest;
    QString m_metodo = QStringLiteral("POST");
    QString m_baseUrl;  // of the last token request; resolves addresses stored as paths
    // Masked in anything logged: the passwords seen, and the last tokens (a token is asked for
    // each operation; keeping every one grew the list and each masking over a day).
    QStringList m_segredos;
    QStringList m_tokens;
    TFalhaEnvio m_ultimaFalha = TFalhaEnvio::Nenhuma;
    QString m_ultimoErro;
};
