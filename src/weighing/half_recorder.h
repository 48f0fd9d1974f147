#pragma once

#include <QDate>
#include <QDateTime>
#include <QString>
#include <exception>

#include "platform/db/value.h"
#include "weighing/half_capture.h"

namespace db {
class Database;
class DataSet;
}  // namespace db
class TRastreabilidadePesagem;
namespace audit {
class StationJournal;
struct JournalEntry;
}  // namespace audit

// The queue's first half, read once into a value when a half is taken: the recording works on
// this and never on a dataset that a refresh may move meanwhile.
struct MetadeDaFila {
    db::Value idRegistro;
    db::Value idCarcaca;  // the carcass row the record linked to when read (null: none yet)
    db::Value idLote;
    db::Value idEspecie;
    db::Value idGrupoEspecie;
    db::Value idIdade;
    db::Value idTipificacaoCarcaca;
    db::Value idTipificacaoGado;
    db::Value idQualidade;
    db::Value idEndereco;
    QString numeroLote;
    qint64 sequencia = 0;
    QString banda;
    QString cracha;
    QString sexo;
    double pesoMinimo = 0;

    bool bandaB() const { return banda == QLatin1String("B"); }
    int numeroBanda() const { return bandaB() ? 2 : 1; }
    // The current row of the queue's dataset.
    static MetadeDaFila de(db::DataSet& fila);
    // "Lote 12, sequência 45, banda A", as the operator and the log are told.
    QString texto() const;
};

// Records one half in one explicit transaction: the carcass weighing row (created or updated),
// the slaughter record's stamp (only while the half is still unweighed and linked as read), the
// half's scale frames and, with the EcoTrace integration, the weight for the backlog. Nothing of
// it stays unless all of it commits. The outcome says what the caller can do.
class HalfRecorder {
  public:
    struct Contexto {
        QString nomeTerminal;
        qint64 codigoEmpresa = 0;
        QDate dataAbate;
        double percentualDesconto = 0;  // PERC_DESCONTO_ACERTO_PRECO
        bool descontoPadrao = false;    // UTILIZA_DESCONTO_DEFAULT_PRECO = 1
        // The weight goes to the EcoTrace backlog in the same commit (none: integration off).
        TRastreabilidadePesagem* rastreabilidade = nullptr;
        // The weighing journal gets the half's entry in the same commit (none: no journal).
        audit::StationJournal* diario = nullptr;
    };

    struct Resultado {
        enum class Tipo {
            Gravada,           // committed and linked to the slaughter record
            SemClassificacao,  // no weight class covers the total: nothing written
            AbaixoDoMinimo,    // 0 < weight <= the species' minimum: nothing written
            SemVinculo,        // committed but the record does not link to it: taken out again
            OutraEstacao,      // the half was weighed or changed by another station: nothing
            Bloqueada,         // another session holds the database: nothing written
            BancoPerdido,      // the connection is gone: nothing written
            EmDuvida,          // the connection broke in the commit: read it back later
            Falhou,            // any other error (a trigger, a constraint): nothing written
        };
        Tipo tipo = Tipo::Falhou;
        db::Value idCarcaca;
        db::Value idRegistro;
        qint64 numero = 0;  // the half's number in the lot
        double peso = 0;
        QString erro;                // the error's text, when there was one
        std::exception_ptr excecao;  // the error itself, for the database watch
        bool gravada() const { return tipo == Tipo::Gravada; }
    };

    explicit HalfRecorder(db::Database& base);

    Resultado record(const MetadeDaFila& metade, const HalfCapture::MetadeEstavel& peso,
                     const Contexto& ctx);

    // Texts of the outcomes without an operator dialog of their own.
    static QString descrever(Resultado::Tipo tipo);

  private:
    struct Linha;
    void gravarNaTransacao(const MetadeDaFila& metade, const HalfCapture::MetadeEstavel& peso,
                           const Contexto& ctx, Linha& linha, Resultado& r);
    void gravarJunto(const MetadeDaFila& metade, const HalfCapture::MetadeEstavel& peso,
                     const Contexto& ctx, const Resultado& r);
    static audit::JournalEntry entradaDoDiario(const MetadeDaFila& metade, const Contexto& ctx,
                                               const db::Value& idCarcaca);
    void desfazerSemVinculo(const MetadeDaFila& metade, const Contexto& ctx,
                            const db::Value& idCarcaca);

    db::Database& m_base;
};
