#pragma once

#include <QDate>
#include <QString>
#include <functional>
#include <memory>

#include "platform/db/value.h"

namespace db {
class Query;
class DataSet;
}  // namespace db
class TRastreabilidadePesagem;
namespace audit {
class StationJournal;
}

// Reversal of the newest weighing of the slaughter day: the half's weight is removed and the
// half returns to the queue, the carcass is reclassified on what remains, an orphaned product
// current-account entry is deleted, and the cancellation for the traceability service is
// handed to its backlog in the reversal's own transaction.
class TEstornoPesagem {
  public:
    // The half a reversal takes back, as the operator is told of it.
    struct MetadeEstornada {
        QString lote;
        qint64 sequencia = 0;
        QString banda;
        double peso = 0;
        QString texto() const;  // "Lote 12, sequência 45, banda A: 131,5 kg"
    };

    // The window's pieces the reversal works with.
    struct Janela {
        std::function<void()> PararPesagem;  // the start button's stop branch, when weighing
        std::function<void()> AtualizarProximaCarcaca;
        std::function<void()> ReabrirGridPrincipal;  // Q_GridPrincipal for vDataAbate
        std::function<void(bool)> setPausaLeitura;
        std::function<void(bool)> setConfirmouPesagem;
        std::function<QDate()> vDataAbate;
        std::function<qint64()> vCodigoEmpresa;
        TRastreabilidadePesagem* rastreabilidade = nullptr;     // none: no integration
        std::function<audit::StationJournal*()> diario;         // null: no weighing journal
        std::function<void(const MetadeEstornada&)> Estornada;  // after the reversal landed
    };

    // Q_UltimoPeso and Q_ClassifPeso: the window's datasets; a query without a statement gets
    // this class's, and a null one is replaced by one of its own.
    explicit TEstornoPesagem(Janela janela, db::Query* Q_UltimoPeso = nullptr,
                             db::Query* Q_ClassifPeso = nullptr);
    ~TEstornoPesagem();
    TEstornoPesagem(const TEstornoPesagem&) = delete;
    TEstornoPesagem& operator=(const TEstornoPesagem&) = delete;

    // The button's work. The closing step (queue, weighed grid, reading unpaused) runs in every
    // case; an error is raised again after it.
    void btnEstornarClick();

    static double BuscarContaCorrente(qint64 idCarcacaPesagem);
    static void ExcluirContaCorrente(double sequencia);

    db::Query& Q_UltimoPeso() { return *m_ultimoPeso; }

    static QStringList UltimoPesoSql();
    // The newest weighing's row of Q_UltimoPeso as the operator is told of it.
    static MetadeEstornada Descrever(db::DataSet& ultimo);
    static QStringList ClassifPesoSql();

  private:
    void estornar();
    void fechar();
    double contaDaBanda(qint64 idCarcacaPesagem, int banda) const;

    Janela m_janela;
    std::unique_ptr<db::Query> m_ultimoPesoProprio;
    std::unique_ptr<db::Query> m_classifPesoProprio;
    db::Query* m_ultimoPeso;
    db::Query* m_classifPeso;
};
