#include "weighing/estorno_pesagem.h"

#include <exception>

#include "audit/weighing_journal.h"
#include "platform/db/database.h"
#include "platform/db/query.h"
#include "platform/errors.h"
#include "platform/log.h"
#include "platform/ui/dialogs.h"
#include "traceability/half_name.h"
#include "weighing/rastreabilidade_pesagem.h"

namespace {
const QString kAlias = QStringLiteral("Data_Base");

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

QStringList TEstornoPesagem::UltimoPesoSql() {
    return ultimoPesoBanda(QStringLiteral("A"), QStringLiteral("PESO1"),
                           QStringLiteral("CLASSIFICADO_DIF")) +
           QStringList{QStringLiteral("UNION ALL")} +
           ultimoPesoBanda(QStringLiteral("B"), QStringLiteral("PESO2"),
                           QStringLiteral("CLASSIFICADO_DIF_BANDA_B")) +
           QStringList{QStringLiteral(" ORDER BY DATA_PESAGEM DESC")};
}

QStringList TEstornoPesagem::ClassifPesoSql() {
    return {QStringLiteral("SELECT ID_CLASSIFICACAO_PESAGEM, DESCRICAO"),
            QStringLiteral("  FROM KORVA_PEC.CLASSIFICACAO_PESAGEM"),
            QStringLiteral(" WHERE ATIVO = 1"),
            QStringLiteral("   AND :PESO_TOTAL BETWEEN PESO_INICIAL AND PESO_FINAL"),
            QStringLiteral("   AND ID_ESPECIE_GADO = :ID_ESPECIE_GADO"),
            QStringLiteral("   AND CODIGO_EMPRESA = :CODIGO_EMPRESA"),
            QStringLiteral(" ORDER BY PESO_INICIAL")};
}

TEstornoPesagem::TEstornoPesagem(Janela janela, db::Query* Q_UltimoPeso, db::Query* Q_ClassifPeso)
    : m_janela(std::move(janela)), m_ultimoPeso(Q_UltimoPeso), m_classifPeso(Q_ClassifPeso) {
    auto preparar = [](db::Query*& q, std::unique_ptr<db::Query>& proprio, const QStringList& sql) {
        if (!q) {
            proprio = std::make_unique<db::Query>();
            proprio->setDatabaseName(kAlias);
            q = proprio.get();
        }
        if (q->sql().join(QString()).trimmed().isEmpty()) q->setSql(sql);
    };
    preparar(m_ultimoPeso, m_ultimoPesoProprio, UltimoPesoSql());
    preparar(m_classifPeso, m_classifPesoProprio, ClassifPesoSql());
}

TEstornoPesagem::~TEstornoPesagem() = default;

void TEstornoPesagem::btnEstornarClick() {
    std::exception_ptr erro;
    try {
        estornar();
    } catch (...) {
        erro = std::current_exception();
    }
    try {
        fechar();
    } catch (...) {
        if (!erro) erro = std::current_exception();
    }
    if (erro) std::rethrow_exception(erro);
}

void TEstornoPesagem::fechar() {
    // Reading is unpaused whatever the refresh does.
    struct Retomar {
        const Janela& j;
        ~Retomar() {
            if (j.setPausaLeitura) j.setPausaLeitura(false);
        }
    } retomar{m_janela};
    if (m_janela.AtualizarProximaCarcaca) m_janela.AtualizarProximaCarcaca();
    if (m_janela.ReabrirGridPrincipal) m_janela.ReabrirGridPrincipal();
}

void TEstornoPesagem::estornar() {
    // Reading is paused while the operator decides, so that the half named in the question is
    // the one reversed; the closing step resumes it whatever the answer.
    if (m_janela.setPausaLeitura) m_janela.setPausaLeitura(true);
    const QDate dia = m_janela.vDataAbate ? m_janela.vDataAbate() : QDate();
    db::Query& ultimo = *m_ultimoPeso;
    ultimo.close();
    ultimo.paramByName(QStringLiteral("data_abate")).setAsDateTime(QDateTime(dia, QTime(0, 0)));
    ultimo.open();
    const MetadeEstornada metade = ultimo.isEmpty() ? MetadeEstornada{} : Descrever(ultimo);
    if (!ui::Dialogs::confirm(QStringLiteral("Confirmação"),
                              QStringLiteral("Deseja estornar a ultima pesagem?"),
                              ultimo.isEmpty() ? QString() : metade.texto()))
        return;

    if (m_janela.setConfirmouPesagem) m_janela.setConfirmouPesagem(false);
    if (m_janela.PararPesagem) m_janela.PararPesagem();

    if (ultimo.isEmpty()) {
        ui::Dialogs::error(QStringLiteral("Erro"),
                           QStringLiteral("Atenção! Não foi possível localizar pesagens "
                                          "realizadas por esta Estação de Trabalho ou não foi "
                                          "realizada nenhuma pesagem."));
        return;
    }
    ultimo.first();
    const QString banda = ultimo.fieldByName(QStringLiteral("BANDA")).asString();
    const qint64 id = ultimo.fieldByName(QStringLiteral("ID_CARCACA_PESAGEM")).asInteger();
    const qint64 sequencia = ultimo.fieldByName(QStringLiteral("SEQUENCIA_ABATE")).asInteger();
    const bool duasBandas =
        ultimo.fieldByName(QStringLiteral("POSSUI_DUAS_BANDAS")).asInteger() == 2;
    const double pesoTotal = ultimo.fieldByName(QStringLiteral("PESO_TOTAL")).asFloat();
    const double peso = ultimo.fieldByName(QStringLiteral("PESO")).asFloat();
    const qint64 especie = ultimo.fieldByName(QStringLiteral("ID_ESPECIE_GADO")).asInteger();
    const int numeroBanda = banda == QLatin1String("A") ? 1 : 2;
    const QString sufixo = numeroBanda == 1 ? QStringLiteral("A") : QStringLiteral("B");

    const double conta = contaDaBanda(id, numeroBanda);

    // The class of what remains is looked up before the service is told, so a reversal that
    // cannot happen is never cancelled there.
    db::Value classe;
    if (duasBandas) {
        double restante = pesoTotal - peso;
        if (restante <= 0) restante = 0.1;
        db::Query& cp = *m_classifPeso;
        cp.close();
        cp.paramByName(QStringLiteral("PESO_TOTAL")).setAsFloat(restante);
        cp.paramByName(QStringLiteral("ID_ESPECIE_GADO")).setAsInteger(especie);
        cp.paramByName(QStringLiteral("CODIGO_EMPRESA"))
            .setAsInteger(m_janela.vCodigoEmpresa ? m_janela.vCodigoEmpresa() : 0);
        cp.open();
        if (cp.isEmpty()) {
            ui::Dialogs::error(QStringLiteral("Erro"),
                               QStringLiteral("Atenção! Não foi Localizado a Classificação de "
                                              "Pesagem!"));
            throw EAbort();
        }
        cp.first();
        classe = cp.fieldByName(QStringLiteral("ID_CLASSIFICACAO_PESAGEM")).value();
    }

    // No COMMIT inside: on Oracle it would commit the session part-way through the reversal's
    // transaction below.
    db::Query bloco;
    bloco.setDatabaseName(kAlias);
    if (!duasBandas) {
        bloco.setSql(QStringList{
            QStringLiteral("BEGIN"),
            QStringLiteral("  UPDATE KORVA_PEC.registro_abate SET DATA_PESAGEM_BANDA_") + sufixo +
                QStringLiteral(" = NULL WHERE ID_CARCACA_PESAGEM = :ID_CARCACA_PESAGEM;"),
            QStringLiteral("  DELETE FROM KORVA_PEC.carcaca_pesagem WHERE ID_CARCACA_PESAGEM = "
                           ":ID_CARCACA_PESAGEM;"),
            QStringLiteral("END;")});
    } else {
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
    // The cancellation is handed to the backlog in the reversal's own transaction: the service
    // is told exactly when the database lets the weight go, and after that weight.
    TRastreabilidadePesagem* rastro = m_janela.rastreabilidade;
    db::Database& base = db::Database::byName(kAlias);
    {
        db::Database::Transaction transacao(base);
        bloco.execSQL();
        if (rastro && rastro->IntegracaoConfigurada())
            rastro->RegistrarCancelamentoPeso(base, numeroBanda, db::Value(id), sequencia);
        // The journal's entry of the reversal lands with it.
        if (audit::StationJournal* diario = m_janela.diario ? m_janela.diario() : nullptr) {
            audit::JournalEntry e;
            e.kind = audit::JournalEntry::Kind::Reversal;
            e.slaughterDay = dia;
            e.lotNumber = metade.lote.toLongLong();
            e.sequence = sequencia;
            e.half = numeroBanda;
            e.carcassId = id;
            e.net = peso;
            diario->record(base, e);
        }
        transacao.commit();
    }
    qCInfo(lcWeighing).noquote() << "reversed:" << halfName(metade.lote, sequencia, banda, peso)
                                 << "(carcass id" << QString::number(id) + QStringLiteral(")");
    if (m_janela.Estornada) m_janela.Estornada(metade);
    if (rastro) rastro->AvisarEnvio();

    if (conta > 0) ExcluirContaCorrente(conta);
}

TEstornoPesagem::MetadeEstornada TEstornoPesagem::Descrever(db::DataSet& ultimo) {
    MetadeEstornada m;
    m.lote = ultimo.fieldByName(QStringLiteral("NUMERO_LOTE")).asString();
    m.sequencia = ultimo.fieldByName(QStringLiteral("SEQUENCIA_ABATE")).asInteger();
    m.banda = ultimo.fieldByName(QStringLiteral("BANDA")).asString();
    m.peso = ultimo.fieldByName(QStringLiteral("PESO")).asFloat();
    return m;
}

QString TEstornoPesagem::MetadeEstornada::texto() const {
    return halfName(lote, sequencia, banda, peso);
}

double TEstornoPesagem::contaDaBanda(qint64 idCarcacaPesagem, int banda) const {
    // The half's own entry when its row names one; otherwise the first entry of the carcass.
    db::Query q(kAlias, QStringLiteral("SELECT SEQUENCIAL_CONTA_CORRENTE") +
                            QString::number(banda) +
                            QStringLiteral(" FROM KORVA_PEC.carcaca_pesagem WHERE "
                                           "ID_CARCACA_PESAGEM = :ID_CARCACA_PESAGEM"));
    q.paramByName(QStringLiteral("ID_CARCACA_PESAGEM")).setAsInteger(idCarcacaPesagem);
    q.open();
    const double propria = q.isEmpty() ? 0 : q.fieldAt(0).asFloat();
    return propria > 0 ? propria : BuscarContaCorrente(idCarcacaPesagem);
}

double TEstornoPesagem::BuscarContaCorrente(qint64 idCarcacaPesagem) {
    db::Query q(kAlias, QStringLiteral("SELECT SEQUENCIAL_CONTA_CORRENTE FROM "
                                       "KORVA_VEN.conta_corrente_produto WHERE "
                                       "ID_CARCACA_PESAGEM = :ID_CARCACA_PESAGEM ORDER BY "
                                       "SEQUENCIAL_CONTA_CORRENTE"));
    q.paramByName(QStringLiteral("ID_CARCACA_PESAGEM")).setAsInteger(idCarcacaPesagem);
    q.open();
    return q.isEmpty() ? 0 : q.fieldAt(0).asFloat();
}

void TEstornoPesagem::ExcluirContaCorrente(double sequencia) {
    db::Query q(kAlias,
                QStringLiteral("DELETE FROM KORVA_VEN.conta_corrente_produto WHERE "
                               "SEQUENCIAL_CONTA_CORRENTE = :SEQUENCIAL AND NOT EXISTS (SELECT 1 "
                               "FROM KORVA_PEC.carcaca_pesagem WHERE SEQUENCIAL_CONTA_CORRENTE1 = "
                               ":SEQUENCIAL) AND NOT EXISTS (SELECT 1 FROM "
                               "KORVA_PEC.carcaca_pesagem WHERE SEQUENCIAL_CONTA_CORRENTE2 = "
                               ":SEQUENCIAL)"));
    q.paramByName(QStringLiteral("SEQUENCIAL")).setAsInteger(qRound64(sequencia));
    q.execSQL();
}
