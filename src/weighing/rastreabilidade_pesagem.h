#pragma once

#include <QDate>
#include <QPointer>
#include <QString>
#include <functional>
#include <memory>

#include "platform/db/dataset.h"
#include "platform/db/value.h"

namespace db {
class Database;
class Query;
}  // namespace db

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
// connection (the backlog's own session), the backlog entries a recording or a reversal writes
// in its transaction, and the sender that drains them.
class TRastreabilidadePesagem {
  public:
    // principal: the station's session, whose parameters the second connection copies.
    TRastreabilidadePesagem(db::Database& principal, qint64 codigoEmpresa);
    ~TRastreabilidadePesagem();
    TRastreabilidadePesagem(const TRastreabilidadePesagem&) = delete;
    TRastreabilidadePesagem& operator=(const TRastreabilidadePesagem&) = delete;

    // Supplied by the window: the current lot and the slaughter day at the moment of a call.
    std::function<TLoteRastreabilidade()> LoteAtual;
    std::function<QDate()> DataAbate;

    // Sets up the second connection and the backlog's sender when the plant has an ECOTRACE
    // integration; an API row without a usable address fails here, before any weighing.
    void IniciarRastreabilidade();
    // After-connect step of DBEcotrace: role, national-language settings, company.
    void DBEcotraceAfterConnect(db::Database& sender);
    static void PrepararSessaoRastreabilidade(db::Database& base, qint64 codigoEmpresa);

    bool IntegracaoPesoAtiva(qint64 modoClassificacaoFinal) const;
    bool IntegracaoConfigurada() const;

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
    // The current row of a lots dataset (Q_LoteAbate); empty values when it has none.
    static TLoteRastreabilidade LoteDe(db::DataSet& lotes);

    std::unique_ptr<db::Query> Q_TestaMetodo;
    std::unique_ptr<db::Database> DBEcotrace;

  private:
    void registrar(db::Database& base, bool peso, int banda, const db::Value& identificador,
                   qint64 sequencia, double kg);
    QDateTime dataAbate() const;

    QPointer<db::Database> m_principal;
    qint64 m_codigoEmpresa;
    std::unique_ptr<ecotrace::OutboxSender> m_envio;
};
