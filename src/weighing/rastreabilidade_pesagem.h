#pragma once

#include <QDate>
#include <QString>
#include <functional>
#include <memory>

#include "platform/db/dataset.h"
#include "platform/db/value.h"

namespace db {
class Database;
class Query;
}  // namespace db

class TFMXAutenticacao;
class TFMXEcoTrace;
namespace ecotrace {
class OutboxSender;
}

// The lot a traceability record belongs to: the current lot's purchase order and its sequence
// in the day.
struct TLoteRastreabilidade {
    db::Value ordemCompra;  // ID_ORDEM_COMPRA_GADO
    db::Value sequencia;    // SEQUENCIA
};

// The weighing window's side of the EcoTrace integration: whether it is on, the second
// connection that carries the client's log, the client objects, and the one-record datasets of
// a weight update and of a cancellation.
class TRastreabilidadePesagem {
  public:
    // principal: the shared connection whose parameters the second connection copies.
    TRastreabilidadePesagem(db::Database* principal, qint64 codigoEmpresa);
    ~TRastreabilidadePesagem();
    TRastreabilidadePesagem(const TRastreabilidadePesagem&) = delete;
    TRastreabilidadePesagem& operator=(const TRastreabilidadePesagem&) = delete;

    // Supplied by the window: the current lot and the slaughter day at the moment of a call.
    std::function<TLoteRastreabilidade()> LoteAtual;
    std::function<QDate()> DataAbate;

    // Sets up the second connection and the client when the plant has an ECOTRACE integration.
    void IniciarRastreabilidade();
    // After-connect step of DBEcotrace: role, national-language settings, company.
    void DBEcotraceAfterConnect(db::Database& sender);
    static void PrepararSessaoRastreabilidade(const QString& databaseName, qint64 codigoEmpresa);

    bool IntegracaoPesoAtiva(qint64 modoClassificacaoFinal) const;
    bool IntegracaoConfigurada() const;

    // identificador (the carcass weighing row) is not part of the message.
    void PrepararAtualizacaoPeso(int banda, const db::Value& identificador, qint64 sequencia,
                                 double peso);
    // True when the service took the record; false when every attempt failed (each is logged).
    bool EnviarAtualizacaoPeso(db::DataSet* dataSet);
    void PrepararCancelamentoPeso(int banda, qint64 sequencia);
    bool EnviarCancelamentoPeso();

    // The weight update of a recorded half, when the integration is on. Returns the text the
    // operator must see when the service did not take it, empty otherwise.
    QString EnviarPesoGravado(qint64 modoClassificacaoFinal, int banda,
                              const db::Value& identificador, qint64 sequencia, double peso);

    // The weight of a recorded half, or the cancellation of a reversed one, handed to the
    // backlog on the recording's (reversal's) connection, inside its transaction: it is sent
    // exactly when that transaction commits. AvisarEnvio() after the commit wakes the sender.
    void RegistrarAtualizacaoPeso(db::Database& base, int banda, const db::Value& identificador,
                                  qint64 sequencia, double peso);
    void RegistrarCancelamentoPeso(db::Database& base, int banda, const db::Value& identificador,
                                   qint64 sequencia);
    void AvisarEnvio();
    // The sender draining the backlog off the window's thread; none without the integration.
    ecotrace::OutboxSender* Envio() const { return m_envio.get(); }
    // The service's part of the status strip: backlog, last accepted, last failure.
    static QString TextoEstadoEnvio(int pesos, int cancelamentos, int recusados,
                                    const QDateTime& ultimoAceito, const QString& falha);

    // "4711-3": the current lot's purchase order and sequence.
    QString IdLoteEcotrace() const;
    // "Lote 4711-3 - Banda 2 - Sequência 57" of a dataset's current record.
    static QString RotuloRegistro(db::DataSet& dataSet);
    // The current row of a lots dataset (Q_LoteAbate); empty values when it has none.
    static TLoteRastreabilidade LoteDe(db::DataSet& lotes);

    // Texts shown when the service did not take a message; the weight stays recorded.
    static QString FalhaAtualizacao(const QString& rotulo);

    std::unique_ptr<db::Query> Q_TestaMetodo;
    std::unique_ptr<db::Database> DBEcotrace;
    std::unique_ptr<TFMXAutenticacao> oFMXAutenticacao;
    std::unique_ptr<TFMXEcoTrace> oLEcoTrace;
    db::MemDataSet CDS_AtualizaPesoResgate;
    db::MemDataSet CDS_CancelaPeso;

  private:
    static void declararCampos(db::MemDataSet& ds, bool comPeso);
    void registrar(db::Database& base, bool peso, int banda, const db::Value& identificador,
                   qint64 sequencia, double kg);
    QDateTime dataAbate() const;

    db::Database* m_principal;
    qint64 m_codigoEmpresa;
    std::unique_ptr<ecotrace::OutboxSender> m_envio;
};
