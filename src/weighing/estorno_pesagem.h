#pragma once

#include <QDate>
#include <QString>
#include <exception>
#include <optional>

#include "platform/db/value.h"

namespace db {
class Database;
class DataSet;
}  // namespace db
class TRastreabilidadePesagem;
namespace audit {
class StationJournal;
}

// Reversal of the newest weighing of the slaughter day: the half's weight is removed and the
// half returns to the queue, the carcass is reclassified on what remains, an orphaned product
// current-account entry is deleted, and the cancellation for the traceability service is
// handed to its backlog, all in one transaction. No widgets and no dialogs: the station drives
// it and the window tells the operator the outcome.
class TEstornoPesagem {
  public:
    // The half a reversal takes back, read once before the operator is asked.
    struct MetadeEstornada {
        QString lote;
        qint64 sequencia = 0;
        QString banda;
        double peso = 0;
        qint64 idCarcaca = 0;
        double pesoTotal = 0;
        qint64 especie = 0;
        bool duasBandas = false;
        int numeroBanda() const { return banda == QLatin1String("A") ? 1 : 2; }
        QString texto() const;  // "Lote 12, sequência 45, banda A: 131,5 kg"
    };

    struct Contexto {
        QDate dataAbate;
        qint64 codigoEmpresa = 0;
        TRastreabilidadePesagem* rastreabilidade = nullptr;  // none: no integration
        audit::StationJournal* diario = nullptr;             // none: no weighing journal
    };

    struct Resultado {
        enum class Tipo {
            Estornada,         // committed: weight gone, cancellation in the backlog
            Cancelada,         // the operator said no: nothing changed
            NadaAEstornar,     // no weighing on the day: nothing changed
            SemClassificacao,  // no class for what remains: nothing changed
            Bloqueada,         // another session holds the database: nothing changed
            BancoPerdido,      // the connection is gone: nothing changed
            EmDuvida,          // the connection broke in the commit: read it back later
            Falhou,            // any other error (a trigger, a constraint): nothing changed
        };
        Tipo tipo = Tipo::Falhou;
        MetadeEstornada metade;
        QString erro;
        std::exception_ptr excecao;
        bool estornada() const { return tipo == Tipo::Estornada; }
    };

    explicit TEstornoPesagem(db::Database& base);

    // The newest weighed half of the day; none when nothing was weighed.
    std::optional<MetadeEstornada> ultima(const QDate& dataAbate);
    // Reverses `metade` (as ultima() read it) in one transaction.
    Resultado estornar(const MetadeEstornada& metade, const Contexto& ctx);
    // Whether the half's weighing time is gone from its slaughter record: a reversal cut off in
    // its commit, read back.
    bool desfeita(const MetadeEstornada& metade);

    double BuscarContaCorrente(qint64 idCarcacaPesagem) const;
    void ExcluirContaCorrente(double sequencia) const;

    static QStringList UltimoPesoSql();
    // The newest weighing's row of Q_UltimoPeso as the operator is told of it.
    static MetadeEstornada Descrever(db::DataSet& ultimo);
    static QStringList ClassifPesoSql();
    // The operator's text of an outcome without a dialog of its own in the window.
    static QString descrever(const Resultado& r);

  private:
    void estornarNaTransacao(const MetadeEstornada& metade, const Contexto& ctx);
    double contaDaBanda(qint64 idCarcacaPesagem, int banda) const;

    db::Database& m_base;
};
