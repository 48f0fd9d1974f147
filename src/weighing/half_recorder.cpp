/*
 * Writes one weighed half into the carcass weighing row. MetadeDaFila reads the half from the
 * queue row. record() calls gravarNaTransacao, which loads any existing row, fills the columns for
 * this half's band, looks up the weight class, and then, in one transaction, writes the row, the
 * stamp on the slaughter record, the scale log, traceability and the journal. After the commit,
 * record() checks that the record points at the row and reverses the weight if it does not. Every
 * outcome is reported in Resultado::tipo instead of being thrown; Recusa is used only internally
 * to abort a recording.
 */
#include "weighing/half_recorder.h"

#include "audit/weighing_journal.h"
#include "common/rotinas_banco.h"
#include "platform/db/database.h"
#include "platform/db/database_errors.h"
#include "platform/db/dataset.h"
#include "platform/db/query.h"
#include "platform/errors.h"
#include "platform/log.h"
#include "traceability/half_name.h"
#include "weighing/pesagem_sql.h"
#include "weighing/rastreabilidade_pesagem.h"
#include "weighing/scale_log.h"

namespace {

QString sql(const QStringList& linhas) {
    return linhas.join(u'\n');
}

// A refusal of the recording that leaves nothing written.
struct Recusa {
    HalfRecorder::Resultado::Tipo tipo;
};

}  // namespace

// Each column is read by name from the current row of the queue dataset. The numeric and text
// fields are converted here, and the ids keep their raw values.
MetadeDaFila MetadeDaFila::de(db::DataSet& fila) {
    auto v = [&](const char* c) { return fila.fieldByName(QLatin1String(c)).value(); };
    MetadeDaFila m;
    m.idRegistro = v("ID_REGISTRO_ABATE");
    m.idCarcaca = v("ID_CARCACA_PESAGEM");
    m.idLote = v("ID_LOTE_ABATE");
    m.idEspecie = v("ID_ESPECIE_GADO");
    m.idGrupoEspecie = v("ID_GRUPO_ESPECIE");
    m.idIdade = v("ID_IDADE");
    m.idTipificacaoCarcaca = v("ID_TIPIFICACAO_CARCACA");
    m.idTipificacaoGado = v("ID_TIPIFICACAO_GADO");
    m.idQualidade = v("ID_QUALIDADE_CARCACA");
    m.idEndereco = v("ID_ENDERECO_ALMOXARIFADO");
    m.numeroLote = db::valueToString(v("NUMERO_LOTE"));
    m.sequencia = db::valueToInt(v("SEQUENCIA_ABATE"));
    m.banda = db::valueToString(v("BANDA"));
    m.cracha = db::valueToString(v("CRACHA"));
    m.sexo = db::valueToString(v("SEXO"));
    m.pesoMinimo = db::valueToDouble(v("PESO_MINIMO"));
    return m;
}

QString MetadeDaFila::texto() const {
    return halfName(numeroLote, sequencia, banda);
}

// The carcass weighing row as it is written: every column of the insert and update statements.
struct HalfRecorder::Linha {
    // The keys are uppercase column names, and they also serve as statement parameter names. nova
    // tells whether the row has to be inserted rather than updated.
    db::NamedValues valores;
    bool nova = true;
};

HalfRecorder::HalfRecorder(db::Database& base) : m_base(base) {}

// Only four outcomes have a text. Gravada, SemVinculo, SemClassificacao, AbaixoDoMinimo and Falhou
// all give an empty string.
QString HalfRecorder::descrever(Resultado::Tipo tipo) {
    using T = Resultado::Tipo;
    switch (tipo) {
        case T::OutraEstacao:
            return QStringLiteral(
                "Esta meia carcaça foi pesada ou alterada em outra estação "
                "desde a leitura; nada foi gravado.");
        case T::Bloqueada:
            return QStringLiteral("Banco de dados bloqueado por outro programa; nada foi gravado.");
        case T::BancoPerdido:
            return QStringLiteral("Banco de dados indisponível; nada foi gravado.");
        case T::EmDuvida:
            return QStringLiteral(
                "A conexão caiu durante a gravação; o peso será conferido "
                "quando o banco voltar.");
        default:
            break;
    }
    return QString();
}

HalfRecorder::Resultado HalfRecorder::record(const MetadeDaFila& metade,
                                             const HalfCapture::MetadeEstavel& peso,
                                             const Contexto& ctx) {
    // The record id and weight are set before the try, so every outcome carries them. The specific
    // database errors are caught before std::exception, and Recusa has no base class, so only its
    // own handler catches it.
    Resultado r;
    r.idRegistro = metade.idRegistro;
    r.peso = peso.peso;
    using T = Resultado::Tipo;
    try {
        Linha linha;
        gravarNaTransacao(metade, peso, ctx, linha, r);
        r.tipo = T::Gravada;
        qCInfo(lcWeighing).noquote()
            << "recorded:" << halfName(metade.numeroLote, metade.sequencia, metade.banda, peso.peso)
            << "(tare" << peso.tara << "kg, carcass id" << db::valueToString(r.idCarcaca)
            << "record id" << db::valueToString(metade.idRegistro) + QStringLiteral(")");
        // The link check of the Part's recording: the record must point at the row written.
        const db::ResultSet vinculo =
            m_base.execute(sql(pesagem_sql::vinculoRegistroAbate()),
                           {{QStringLiteral("ID_CARCACA_PESAGEM"), r.idCarcaca},
                            {QStringLiteral("DATA_ABATE"), QDateTime(ctx.dataAbate, QTime(0, 0))}});
        if (vinculo.rows.isEmpty()) {
            r.tipo = T::SemVinculo;
            desfazerSemVinculo(metade, ctx, r.idCarcaca);
        }
    } catch (const Recusa& recusa) {
        r.tipo = recusa.tipo;
    } catch (const InDoubtCommitError& e) {
        r.tipo = T::EmDuvida;
        r.erro = e.message();
        r.excecao = std::current_exception();
    } catch (const ConnectionError& e) {
        r.tipo = T::BancoPerdido;
        r.erro = e.message();
        r.excecao = std::current_exception();
    } catch (const DatabaseLockedError& e) {
        r.tipo = T::Bloqueada;
        r.erro = e.message();
        r.excecao = std::current_exception();
    } catch (const std::exception& e) {
        r.tipo = T::Falhou;
        r.erro = errorText(e);
        r.excecao = std::current_exception();
    }
    return r;
}

void HalfRecorder::gravarNaTransacao(const MetadeDaFila& metade,
                                     const HalfCapture::MetadeEstavel& peso, const Contexto& ctx,
                                     Linha& linha, Resultado& r) {
    using T = Resultado::Tipo;
    // The row as it stands: the other half may be in it already.
    db::NamedValues& v = linha.valores;
    // A null carcass id, or an id whose row is not found, leads to inserting a new row with a new
    // sequence value.
    if (!metade.idCarcaca.isNull()) {
        const db::ResultSet atual =
            m_base.execute(sql(pesagem_sql::gravaPesagem()),
                           {{QStringLiteral("ID_CARCACA_PESAGEM"), metade.idCarcaca}});
        if (!atual.rows.isEmpty()) {
            linha.nova = false;
            // Column names are uppercased so that they match the keys used below.
            for (int i = 0; i < atual.columns.size(); ++i)
                v.insert(atual.columns[i].name.toUpper(), atual.rows[0].value(i));
        }
    }
    // A new row sets both halves' weight, number and factor columns to zero, so the total below
    // counts only this half.
    if (linha.nova) {
        v.insert(QStringLiteral("ID_CARCACA_PESAGEM"),
                 static_cast<qint64>(
                     ProximoSequencial(m_base, QStringLiteral("KORVA_PEC.SQ_CARCACA_PESAGEM"))));
        v.insert(QStringLiteral("ID_LOTE_ABATE"), metade.idLote);
        v.insert(QStringLiteral("IMPRESSO"), qint64(0));
        v.insert(QStringLiteral("ID_ESPECIE_GADO"), metade.idEspecie);
        v.insert(QStringLiteral("ID_IDADE"), metade.idIdade);
        v.insert(QStringLiteral("ID_TIPIFICACAO_CARCACA"), metade.idTipificacaoCarcaca);
        v.insert(QStringLiteral("NOME_TERMINAL"), ctx.nomeTerminal);
        // The tare of the half being recorded, the one its net weight was worked out with.
        v.insert(QStringLiteral("TARA"), peso.tara);
        for (const char* zero :
             {"CARCACA1", "CARCACA2", "PESO1", "PESO2", "SEQUENCIA1", "SEQUENCIA2"})
            v.insert(QLatin1String(zero), qint64(0));
        v.insert(QStringLiteral("LOCAL_PESAGEM_DIF"), QStringLiteral("B"));
    }
    const db::Value id = v.value(QStringLiteral("ID_CARCACA_PESAGEM"));
    r.idCarcaca = id;
    // The OLD_ values keep the row as it was read, before this half's columns overwrite PESO1 or
    // PESO2. An update that then affects no row is treated as another station's change.
    v.insert(QStringLiteral("OLD_ID_CARCACA_PESAGEM"), id);
    v.insert(QStringLiteral("OLD_PESO1"), v.value(QStringLiteral("PESO1")));
    v.insert(QStringLiteral("OLD_PESO2"), v.value(QStringLiteral("PESO2")));

    const db::ResultSet qtde = m_base.execute(sql(pesagem_sql::totalCarcaca()),
                                              {{QStringLiteral("ID_LOTE_ABATE"), metade.idLote}});
    // The number is the lot's count plus one, or 1 when the count query returns no row. For
    // example, 29 carcasses give 30.
    r.numero = (qtde.rows.isEmpty() ? 0 : db::valueToInt(qtde.rows[0].value(0))) + 1;

    // Half B writes the *2 and *_B columns; any other half writes the *1 columns. The SEQUENCIA
    // columns receive the deduction factor.
    const bool b = metade.bandaB();
    auto pos = [b](const char* a, const char* bb) { return QLatin1String(b ? bb : a); };
    v.insert(pos("PESO1", "PESO2"), peso.peso);
    v.insert(pos("SEQUENCIA1", "SEQUENCIA2"), peso.fatorGravar);
    v.insert(pos("ID_ENDERECO_ALMOXARIFADO", "ID_ENDERECO_ALMOXARIFADO_B"), metade.idEndereco);
    v.insert(pos("ID_QUALIDADE_CARCACA", "ID_QUALIDADE_CARCACA_B"), metade.idQualidade);
    v.insert(pos("ID_TIPIFICACAO_GADO", "ID_TIPIFICACAO_GADO_B"), metade.idTipificacaoGado);
    v.insert(pos("CARCACA1", "CARCACA2"), r.numero);

    // The total covers both halves. For example, 2% of 250 kg is 5, so the class is looked up for
    // 245 kg.
    const double total = db::valueToDouble(v.value(QStringLiteral("PESO1"))) +
                         db::valueToDouble(v.value(QStringLiteral("PESO2")));
    const double desconto = ctx.descontoPadrao && ctx.percentualDesconto > 0
                                ? ctx.percentualDesconto * total / 100.0
                                : 0;
    const db::ResultSet classe = m_base.execute(
        sql(pesagem_sql::classifPeso()), {{QStringLiteral("PESO_TOTAL"), total - desconto},
                                          {QStringLiteral("ID_ESPECIE_GADO"), metade.idEspecie},
                                          {QStringLiteral("CODIGO_EMPRESA"), ctx.codigoEmpresa}});
    // Both refusals here happen before the transaction opens, so nothing has been written when
    // they throw.
    if (classe.rows.isEmpty()) throw Recusa{T::SemClassificacao};
    v.insert(QStringLiteral("ID_CLASSIFICACAO_PESAGEM"), classe.rows[0].value(0));
    v.insert(QStringLiteral("PERCENTUAL_DESCONTO_PESO"), ctx.percentualDesconto);
    if (peso.peso > 0 && peso.peso <= metade.pesoMinimo) throw Recusa{T::AbaixoDoMinimo};

    bool logJunto = false;
    {
        db::Database::Transaction transacao(m_base);
        // Every parameter of the statement gets a value; the columns the row never had are null.
        db::Query escrever(m_base, QString());
        escrever.setSql(linha.nova ? pesagem_sql::updPrincipalInsert()
                                   : pesagem_sql::updPrincipalModify());
        // Any statement parameter the row has no value for gets a null, so every parameter is
        // bound.
        for (int i = 0; i < escrever.paramCount(); ++i) {
            const QString nome = escrever.paramAt(i).name().toUpper();
            if (!v.contains(nome)) v.insert(nome, db::Value());
        }
        const db::ResultSet escrita = m_base.execute(escrever.sql().join(u'\n'), v);
        // Only an update is checked for zero affected rows; an insert is not.
        if (!linha.nova && escrita.rowsAffected == 0) throw Recusa{T::OutraEstacao};
        const db::ResultSet carimbo =
            m_base.execute(sql(pesagem_sql::carimbarRegistroAbate(b)),
                           {{QStringLiteral("ID_CARCACA_PESAGEM"), id},
                            {QStringLiteral("ID_REGISTRO_ABATE"), metade.idRegistro},
                            {QStringLiteral("ID_CARCACA_LIDA"), metade.idCarcaca}});
        // A stamp that matches no record means the slaughter record changed since it was read.
        if (carimbo.rowsAffected == 0) throw Recusa{T::OutraEstacao};
        db::Query log(m_base, QString());
        log.setSql(pesagem_sql::logBalanca());
        // writeInRecording reports whether the scale log went into this transaction. If it did
        // not, the log is written separately after the commit.
        logJunto = ScaleLog(log).writeInRecording(peso.linhasLog, db::valueToDouble(id),
                                                  metade.numeroBanda());
        gravarJunto(metade, peso, ctx, r);
        transacao.commit();
    }
    // The traceability notice is sent only after a successful commit.
    if (ctx.rastreabilidade) ctx.rastreabilidade->AvisarEnvio();
    if (!logJunto) {
        db::Query log(m_base, QString());
        log.setSql(pesagem_sql::logBalanca());
        ScaleLog(log).write(peso.linhasLog, db::valueToDouble(id), metade.numeroBanda());
    }
}

// Inside the recording's transaction, after the carcass row, the stamp and the scale log:
// every further write that belongs to this half goes here, so it commits with the weight or
// not at all.
void HalfRecorder::gravarJunto(const MetadeDaFila& metade, const HalfCapture::MetadeEstavel& peso,
                               const Contexto& ctx, const Resultado& r) {
    // Each of the two further writes is skipped when its context pointer is null.
    if (ctx.rastreabilidade)
        ctx.rastreabilidade->RegistrarAtualizacaoPeso(m_base, metade.numeroBanda(), r.idCarcaca,
                                                      metade.sequencia, peso.peso);
    if (ctx.diario) {
        audit::JournalEntry e = entradaDoDiario(metade, ctx, r.idCarcaca);
        e.gross = peso.bruto;
        e.tare = peso.tara;
        e.net = peso.peso;
        e.factor = peso.fatorGravar;
        e.frames = peso.linhasLog;
        ctx.diario->record(m_base, e);
    }
}

// Fills the fields that the recording entry and the reversal entry share. lotNumber comes from the
// lot number text through toLongLong.
audit::JournalEntry HalfRecorder::entradaDoDiario(const MetadeDaFila& metade, const Contexto& ctx,
                                                  const db::Value& idCarcaca) {
    audit::JournalEntry e;
    e.slaughterDay = ctx.dataAbate;
    e.lotId = db::valueToInt(metade.idLote);
    e.lotNumber = metade.numeroLote.toLongLong();
    e.sequence = metade.sequencia;
    e.half = metade.numeroBanda();
    e.carcassId = db::valueToInt(idCarcaca);
    return e;
}

void HalfRecorder::desfazerSemVinculo(const MetadeDaFila& metade, const Contexto& ctx,
                                      const db::Value& idCarcaca) {
    // The weight leaves the database, so the service is told to forget it too.
    {
        db::Database::Transaction transacao(m_base);
        m_base.execute(sql(pesagem_sql::excluirCarcacaPesagem()),
                       {{QStringLiteral("ID_CARCACA_PESAGEM"), idCarcaca}});
        if (ctx.rastreabilidade)
            ctx.rastreabilidade->RegistrarCancelamentoPeso(m_base, metade.numeroBanda(), idCarcaca,
                                                           metade.sequencia);
        if (ctx.diario) {
            audit::JournalEntry e = entradaDoDiario(metade, ctx, idCarcaca);
            e.kind = audit::JournalEntry::Kind::Reversal;
            ctx.diario->record(m_base, e);
        }
        transacao.commit();
    }
    if (ctx.rastreabilidade) ctx.rastreabilidade->AvisarEnvio();
}
