/*
 * Finds the newest weighed half of a slaughter day and reverses it. ultima() runs the union of the
 * A and B queries, newest first, and Descrever() turns the first row into a MetadeEstornada.
 * estornar() runs estornarNaTransacao() and maps any exception to a Resultado::Tipo.
 * estornarNaTransacao() looks up the remaining weight's class, then writes the block, the
 * traceability cancellation, the journal entry and the account deletion inside one transaction.
 * desfeita() rereads a reversal cut off in its commit, and descrever() words three outcomes for
 * the operator.
 */
#include "weighing/estorno_pesagem.h"

#include "audit/weighing_journal.h"
#include "platform/db/database.h"
#include "platform/db/database_errors.h"
#include "platform/db/query.h"
#include "platform/errors.h"
#include "platform/log.h"
#include "traceability/half_name.h"
#include "weighing/rastreabilidade_pesagem.h"

namespace {

// Builds one band's SELECT, for example "A" with PESO1 and CLASSIFICADO_DIF. It keeps records of
// the day whose band time is set and whose difference column is null or 0. POSSUI_DUAS_BANDAS is 2
// only when both band times are set. Both halves produce the same columns, so they can be joined
// by UNION ALL.
QStringList ultimoPesoBanda(const QString& banda, const QString& peso, const QString& difCol) {
    const QString data = QStringLiteral("R.DATA_PESAGEM_BANDA_") + banda;
    return {QStringLiteral("SELECT ") + data + QStringLiteral(" DATA_PESAGEM, '") + banda +
                QStringLiteral("' BANDA, C.ID_CARCACA_PESAGEM, C.") + peso +
                QStringLiteral(" PESO,"),
            QStringLiteral("       NVL(C.PESO1, 0) + NVL(C.PESO2, 0) PESO_TOTAL, "
                           "C.ID_ESPECIE_GADO, R.ID_REGISTRO_ABATE, R.SEQUENCIA_ABATE,"),
            QStringLiteral("       (SELECT L.NUMERO_LOTE FROM KORVA_PEC.LOTE_ABATE L "
                           "WHERE L.ID_LOTE_ABATE = R.ID_LOTE_ABATE) NUMERO_LOTE,"),
            QStringLiteral("       CASE WHEN R.DATA_PESAGEM_BANDA_A IS NOT NULL AND "
                           "R.DATA_PESAGEM_BANDA_B IS NOT NULL THEN 2 ELSE 1 END "
                           "POSSUI_DUAS_BANDAS"),
            QStringLiteral("  FROM KORVA_PEC.REGISTRO_ABATE R"),
            QStringLiteral("  JOIN KORVA_PEC.CARCACA_PESAGEM C ON C.ID_CARCACA_PESAGEM = "
                           "R.ID_CARCACA_PESAGEM"),
            QStringLiteral(" WHERE R.DATA_ABATE = :data_abate"),
            QStringLiteral("   AND ") + data + QStringLiteral(" IS NOT NULL"),
            QStringLiteral("   AND NVL(R.") + difCol + QStringLiteral(", 0) = 0")};
}
}  // namespace

// The trailing ORDER BY applies to the whole union. The first row is therefore the newest weighing
// of either band. No time is null, because each half filters on its own time column.
QStringList TEstornoPesagem::UltimoPesoSql() {
    return ultimoPesoBanda(QStringLiteral("A"), QStringLiteral("PESO1"),
                           QStringLiteral("CLASSIFICADO_DIF")) +
           QStringList{QStringLiteral("UNION ALL")} +
           ultimoPesoBanda(QStringLiteral("B"), QStringLiteral("PESO2"),
                           QStringLiteral("CLASSIFICADO_DIF_BANDA_B")) +
           QStringList{QStringLiteral(" ORDER BY DATA_PESAGEM DESC")};
}

// BETWEEN includes both ends of a class's range. Ordering by PESO_INICIAL makes the first row the
// lowest-starting class when ranges overlap.
QStringList TEstornoPesagem::ClassifPesoSql() {
    return {QStringLiteral("SELECT ID_CLASSIFICACAO_PESAGEM, DESCRICAO"),
            QStringLiteral("  FROM KORVA_PEC.CLASSIFICACAO_PESAGEM"),
            QStringLiteral(" WHERE ATIVO = 1"),
            QStringLiteral("   AND :PESO_TOTAL BETWEEN PESO_INICIAL AND PESO_FINAL"),
            QStringLiteral("   AND ID_ESPECIE_GADO = :ID_ESPECIE_GADO"),
            QStringLiteral("   AND CODIGO_EMPRESA = :CODIGO_EMPRESA"),
            QStringLiteral(" ORDER BY PESO_INICIAL")};
}

TEstornoPesagem::TEstornoPesagem(db::Database& base) : m_base(base) {}

std::optional<TEstornoPesagem::MetadeEstornada> TEstornoPesagem::ultima(const QDate& dataAbate) {
    db::Query ultimo;
    ultimo.setDatabase(m_base);
    ultimo.setSql(UltimoPesoSql());
    ultimo.paramByName(QStringLiteral("data_abate"))
        .setAsDateTime(QDateTime(dataAbate, QTime(0, 0)));
    ultimo.open();
    // An empty result means nothing to reverse, so the caller gets nullopt.
    if (ultimo.isEmpty()) return std::nullopt;
    ultimo.first();
    return Descrever(ultimo);
}

// Only a committed reversal informs the traceability service (AvisarEnvio) and logs at info level.
TEstornoPesagem::Resultado TEstornoPesagem::estornar(const MetadeEstornada& metade,
                                                     const Contexto& ctx) {
    using T = Resultado::Tipo;
    Resultado r;
    r.metade = metade;
    try {
        estornarNaTransacao(metade, ctx);
        r.tipo = T::Estornada;
        qCInfo(lcWeighing).noquote() << "reversed:" << metade.texto() << "(carcass id"
                                     << QString::number(metade.idCarcaca) + QStringLiteral(")");
        if (ctx.rastreabilidade) ctx.rastreabilidade->AvisarEnvio();
        return r;
    } catch (const EAbort&) {
        r.tipo = T::SemClassificacao;
        return r;
    } catch (const std::exception& e) {
        // Typed by what the station can do; the error kept for the database watch.
        r.excecao = std::current_exception();
        r.erro = errorText(e);
        // The first matching type wins, so the order of these checks decides the outcome of an
        // error that is more than one of them.
        if (dynamic_cast<const InDoubtCommitError*>(&e))
            r.tipo = T::EmDuvida;
        else if (dynamic_cast<const ConnectionError*>(&e))
            r.tipo = T::BancoPerdido;
        else if (dynamic_cast<const DatabaseLockedError*>(&e))
            r.tipo = T::Bloqueada;
        else
            r.tipo = T::Falhou;
    }
    // Every outcome but success and SemClassificacao reaches this warning.
    qCWarning(lcWeighing).noquote()
        << "reversal" << (r.tipo == T::EmDuvida ? "in doubt:" : "NOT done:") << metade.texto()
        << "-" << r.erro;
    return r;
}

void TEstornoPesagem::estornarNaTransacao(const MetadeEstornada& metade, const Contexto& ctx) {
    // Band "A" is number 1 and any other band is 2. The number picks the PESO,
    // SEQUENCIAL_CONTA_CORRENTE and DATA_PESAGEM_BANDA_ columns below.
    const int numeroBanda = metade.numeroBanda();
    const QString sufixo = numeroBanda == 1 ? QStringLiteral("A") : QStringLiteral("B");
    const qint64 id = metade.idCarcaca;
    // The account entry is read before the block runs, because the two-band block clears that
    // band's sequence column.
    const double conta = contaDaBanda(id, numeroBanda);

    // The class of what remains is looked up before anything is written, so a reversal that
    // cannot happen is never cancelled at the service.
    db::Value classe;
    if (metade.duasBandas) {
        // A carcass of 262.0 with a 131.5 half leaves 130.5 to classify. A result of zero or below
        // is looked up as 0.1 instead.
        double restante = metade.pesoTotal - metade.peso;
        if (restante <= 0) restante = 0.1;
        db::Query cp;
        cp.setDatabase(m_base);
        cp.setSql(ClassifPesoSql());
        cp.paramByName(QStringLiteral("PESO_TOTAL")).setAsFloat(restante);
        cp.paramByName(QStringLiteral("ID_ESPECIE_GADO")).setAsInteger(metade.especie);
        cp.paramByName(QStringLiteral("CODIGO_EMPRESA")).setAsInteger(ctx.codigoEmpresa);
        cp.open();
        if (cp.isEmpty()) throw EAbort();
        cp.first();
        classe = cp.fieldByName(QStringLiteral("ID_CLASSIFICACAO_PESAGEM")).value();
    }

    // No COMMIT inside: on Oracle it would commit the session part-way through the reversal's
    // transaction below.
    db::Query bloco;
    bloco.setDatabase(m_base);
    // With a single band weighed, the carcass row goes away and the record's band time is cleared.
    if (!metade.duasBandas) {
        bloco.setSql(QStringList{
            QStringLiteral("BEGIN"),
            QStringLiteral("  UPDATE KORVA_PEC.registro_abate SET DATA_PESAGEM_BANDA_") + sufixo +
                QStringLiteral(" = NULL WHERE ID_CARCACA_PESAGEM = :ID_CARCACA_PESAGEM;"),
            QStringLiteral("  DELETE FROM KORVA_PEC.carcaca_pesagem WHERE ID_CARCACA_PESAGEM = "
                           ":ID_CARCACA_PESAGEM;"),
            QStringLiteral("END;")});
    } else {
        // With two bands, only this band's weight and account sequence are cleared. The carcass
        // takes the class found above.
        bloco.setSql(QStringList{
            QStringLiteral("BEGIN"),
            QStringLiteral("  UPDATE KORVA_PEC.carcaca_pesagem SET PESO") +
                QString::number(numeroBanda) + QStringLiteral(" = 0, SEQUENCIAL_CONTA_CORRENTE") +
                QString::number(numeroBanda) +
                QStringLiteral(" = NULL, ID_CLASSIFICACAO_PESAGEM = :ID_CLASSIFICACAO_PESAGEM "
                               "WHERE ID_CARCACA_PESAGEM = :ID_CARCACA_PESAGEM;"),
            QStringLiteral("  UPDATE KORVA_PEC.registro_abate SET DATA_PESAGEM_BANDA_") + sufixo +
                QStringLiteral(" = NULL WHERE ID_CARCACA_PESAGEM = :ID_CARCACA_PESAGEM;"),
            QStringLiteral("END;")});
        bloco.paramByName(QStringLiteral("ID_CLASSIFICACAO_PESAGEM")).setValue(classe);
    }
    bloco.paramByName(QStringLiteral("ID_CARCACA_PESAGEM")).setAsInteger(id);
    // The cancellation goes to the backlog in the reversal's own transaction: the service is
    // told exactly when the database lets the weight go, and after that weight. The orphaned
    // account entry goes with it too, so no reversal leaves one behind.
    TRastreabilidadePesagem* rastro = ctx.rastreabilidade;
    // Everything from the block to the account deletion runs between this point and commit(). An
    // exception on the way skips commit() and reaches estornar().
    db::Database::Transaction transacao(m_base);
    bloco.execSQL();
    // The cancellation is written only when the integration is configured.
    if (rastro && rastro->IntegracaoConfigurada())
        rastro->RegistrarCancelamentoPeso(m_base, numeroBanda, db::Value(id), metade.sequencia);
    if (ctx.diario) {
        audit::JournalEntry e;
        e.kind = audit::JournalEntry::Kind::Reversal;
        e.slaughterDay = ctx.dataAbate;
        e.lotNumber = metade.lote.toLongLong();
        e.sequence = metade.sequencia;
        e.half = numeroBanda;
        e.carcassId = id;
        e.net = metade.peso;
        ctx.diario->record(m_base, e);
    }
    // This runs after the block, so this half no longer references the entry. The DELETE's NOT
    // EXISTS clauses still keep an entry that either sequence column of any carcass names.
    if (conta > 0) ExcluirContaCorrente(conta);
    transacao.commit();
}

// This counts the carcass's records that still have the band's time. A count of zero means the
// reversal took effect.
bool TEstornoPesagem::desfeita(const MetadeEstornada& metade) {
    const QString coluna = metade.numeroBanda() == 1 ? QStringLiteral("DATA_PESAGEM_BANDA_A")
                                                     : QStringLiteral("DATA_PESAGEM_BANDA_B");
    const db::ResultSet r = m_base.execute(
        QStringLiteral("SELECT COUNT(*) FROM KORVA_PEC.REGISTRO_ABATE WHERE ID_CARCACA_PESAGEM = "
                       ":I AND ") +
            coluna + QStringLiteral(" IS NOT NULL"),
        {{QStringLiteral("I"), metade.idCarcaca}});
    return db::valueToInt(r.rows.value(0).value(0)) == 0;
}

// Only Bloqueada, BancoPerdido and EmDuvida get text here. Every other outcome returns an empty
// string.
QString TEstornoPesagem::descrever(const Resultado& r) {
    using T = Resultado::Tipo;
    switch (r.tipo) {
        case T::Bloqueada:
            return QStringLiteral(
                       "Banco de dados bloqueado por outro programa; nada foi "
                       "estornado: ") +
                   r.metade.texto();
        case T::BancoPerdido:
            return QStringLiteral("Banco de dados indisponível; nada foi estornado: ") +
                   r.metade.texto();
        case T::EmDuvida:
            return QStringLiteral(
                       "A conexão caiu durante o estorno; ele será conferido quando o "
                       "banco voltar: ") +
                   r.metade.texto();
        default:
            break;
    }
    return QString();
}

// This reads the dataset's current row, so the caller positions it first, as ultima() does with
// first().
TEstornoPesagem::MetadeEstornada TEstornoPesagem::Descrever(db::DataSet& ultimo) {
    MetadeEstornada m;
    m.lote = ultimo.fieldByName(QStringLiteral("NUMERO_LOTE")).asString();
    m.sequencia = ultimo.fieldByName(QStringLiteral("SEQUENCIA_ABATE")).asInteger();
    m.banda = ultimo.fieldByName(QStringLiteral("BANDA")).asString();
    m.peso = ultimo.fieldByName(QStringLiteral("PESO")).asFloat();
    m.idCarcaca = ultimo.fieldByName(QStringLiteral("ID_CARCACA_PESAGEM")).asInteger();
    m.pesoTotal = ultimo.fieldByName(QStringLiteral("PESO_TOTAL")).asFloat();
    m.especie = ultimo.fieldByName(QStringLiteral("ID_ESPECIE_GADO")).asInteger();
    // POSSUI_DUAS_BANDAS is 2 only when both bands were weighed. That value selects the two-band
    // path of the reversal.
    m.duasBandas = ultimo.fieldByName(QStringLiteral("POSSUI_DUAS_BANDAS")).asInteger() == 2;
    return m;
}

QString TEstornoPesagem::MetadeEstornada::texto() const {
    return halfName(lote, sequencia, banda, peso);
}

double TEstornoPesagem::contaDaBanda(qint64 idCarcacaPesagem, int banda) const {
    // The half's own entry when its row names one; otherwise the first entry of the carcass.
    db::Query q(m_base, QStringLiteral("SELECT SEQUENCIAL_CONTA_CORRENTE") +
                            QString::number(banda) +
                            QStringLiteral(" FROM KORVA_PEC.carcaca_pesagem WHERE "
                                           "ID_CARCACA_PESAGEM = :ID_CARCACA_PESAGEM"));
    q.paramByName(QStringLiteral("ID_CARCACA_PESAGEM")).setAsInteger(idCarcacaPesagem);
    q.open();
    const double propria = q.isEmpty() ? 0 : q.fieldAt(0).asFloat();
    // The half's own entry is used only when it is above zero. For band 2, for example, that is
    // SEQUENCIAL_CONTA_CORRENTE2.
    return propria > 0 ? propria : BuscarContaCorrente(idCarcacaPesagem);
}

// This returns the lowest sequence among the carcass's account entries, or 0 when it has none.
double TEstornoPesagem::BuscarContaCorrente(qint64 idCarcacaPesagem) const {
    db::Query q(m_base, QStringLiteral("SELECT SEQUENCIAL_CONTA_CORRENTE FROM "
                                       "KORVA_VEN.conta_corrente_produto WHERE "
                                       "ID_CARCACA_PESAGEM = :ID_CARCACA_PESAGEM ORDER BY "
                                       "SEQUENCIAL_CONTA_CORRENTE"));
    q.paramByName(QStringLiteral("ID_CARCACA_PESAGEM")).setAsInteger(idCarcacaPesagem);
    q.open();
    return q.isEmpty() ? 0 : q.fieldAt(0).asFloat();
}

void TEstornoPesagem::ExcluirContaCorrente(double sequencia) const {
    db::Query q(m_base,
                QStringLiteral("DELETE FROM KORVA_VEN.conta_corrente_produto WHERE "
                               "SEQUENCIAL_CONTA_CORRENTE = :SEQUENCIAL AND NOT EXISTS (SELECT 1 "
                               "FROM KORVA_PEC.carcaca_pesagem WHERE SEQUENCIAL_CONTA_CORRENTE1 = "
                               ":SEQUENCIAL) AND NOT EXISTS (SELECT 1 FROM "
                               "KORVA_PEC.carcaca_pesagem WHERE SEQUENCIAL_CONTA_CORRENTE2 = "
                               ":SEQUENCIAL)"));
    // The sequence is carried as a double and rounded to an integer parameter, so 1234.0 becomes
    // 1234.
    q.paramByName(QStringLiteral("SEQUENCIAL")).setAsInteger(qRound64(sequencia));
    q.execSQL();
}
