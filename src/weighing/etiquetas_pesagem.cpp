/*
 * Decides, from the company parameter row that the context callbacks supply on each call, whether
 * a weighed half gets one slaughter label or classification labels split over two printers, and
 * passes the job to the shared printer object. Every parameter read goes through parametro(),
 * which gives a null value whenever the row or column is not there. ImprimirEtiquetasPesagem is
 * the entry point: it takes the single-label path (EtiquetaIndividual, then imprimirEtiqueta) or
 * the badge path (ImprimirEtiquetasCracha, which configures the printer before each print). The
 * configuration writes into the printer object before its checks, so a check that warns and
 * returns leaves the printer partly set.
 */
#include "weighing/etiquetas_pesagem.h"

#include "labels/imprime_etq_class.h"
#include "platform/db/dataset.h"
#include "platform/log.h"
#include "platform/ui/dialogs.h"

namespace {
const QString kAtencao = QStringLiteral("Atenção");
}

TEtiquetasPesagem::TEtiquetasPesagem(TImprimeEtqClass& vImpressaoEtq, Contexto contexto)
    : m_impressao(vImpressaoEtq), m_ctx(std::move(contexto)) {}

// Null comes back when the callback is unset, it returns no dataset, the dataset is closed or
// empty, or the column does not exist. The callback is called again on every read, so each flag
// reflects the row as it is at that moment.
db::Value TEtiquetasPesagem::parametro(const char* coluna) const {
    db::DataSet* p = m_ctx.parametros ? m_ctx.parametros() : nullptr;
    if (!p || !p->active() || p->isEmpty()) return {};
    db::Field* f = p->findField(QLatin1String(coluna));
    return f ? f->value() : db::Value();
}

qint64 TEtiquetasPesagem::inteiro(const char* coluna) const {
    return db::valueToInt(parametro(coluna));
}

// UTILIZA_ETIQUETAS_SIMULTANEAS keeps the two modes apart: this one needs it at 0 and the
// simultaneous one needs it at 1. For example, ETQ_ABATE_SEM_RASTREABILIDADE = 1 with the
// simultaneous flag at 0 gives a single label, whatever LOCAL_IMP_ETQ_RASTREABILIDADE says.
bool TEtiquetasPesagem::ImprimeEtiquetaIndividual() const {
    return (inteiro("ETQ_ABATE_SEM_RASTREABILIDADE") == 1 ||
            (inteiro("LOCAL_IMP_ETQ_RASTREABILIDADE") == 1 &&
             inteiro("MODO_CLASSIFICACAO_FINAL") == 0)) &&
           inteiro("UTILIZA_ETIQUETAS_SIMULTANEAS") == 0;
}

bool TEtiquetasPesagem::ImprimeEtiquetasSimultaneas() const {
    return inteiro("LOCAL_IMP_ETQ_RASTREABILIDADE") == 1 &&
           inteiro("MODO_CLASSIFICACAO_FINAL") == 0 &&
           inteiro("UTILIZA_ETIQUETAS_SIMULTANEAS") == 1;
}

void TEtiquetasPesagem::ConfigurarEtiquetasSimultaneas() {
    if (!ImprimeEtiquetasSimultaneas()) return;
    const QString porta1 = m_ctx.portaImpressora1 ? m_ctx.portaImpressora1() : QString();
    const QString porta2 = m_ctx.portaImpressora2 ? m_ctx.portaImpressora2() : QString();
    const QString terminal = m_ctx.nomeTerminal ? m_ctx.nomeTerminal() : QString();
    const db::Value layout = parametro("LAYOUT_ETIQUETA_CLASSIFICACAO");

    // These setters run before the checks below, so the layout, date and quantity stay on the
    // printer object even when a warning returns early.
    m_impressao.setExecLayoutImpressaoDataUtilizacao(true);
    m_impressao.setExecRegistraImpressao(true);
    m_impressao.setIDLayout(static_cast<int>(db::valueToInt(layout)));
    m_impressao.setDataAbate(m_ctx.dataAbate ? m_ctx.dataAbate() : QDate());
    m_impressao.setQtdeEtiqueta(1);
    TALayoutEtq& config = m_impressao.Config();
    while (config.size() < 2) config.append(TLayoutEtq());
    config[0].Porta = porta1;
    config[1].Porta = porta2;

    // The checks run in order, and only the first missing setting is warned about: port 1, then
    // port 2, then the layout, then whether the layout is active.
    if (porta1.isEmpty()) {
        ui::Dialogs::warning(kAtencao, QStringLiteral("Atenção! Porta Impressora#1 não informada "
                                                      "nos parâmetros da Estação de Trabalho ") +
                                           terminal);
        return;
    }
    if (porta2.isEmpty()) {
        ui::Dialogs::warning(kAtencao, QStringLiteral("Atenção! Porta Impressora#2 não informada "
                                                      "nos parâmetros da Estação de Trabalho ") +
                                           terminal);
        return;
    }
    // A layout that is null or only whitespace counts as not informed.
    if (layout.isNull() || db::valueToString(layout).trimmed().isEmpty()) {
        ui::Dialogs::warning(
            kAtencao, QStringLiteral("É necessário informar o layout de etiqueta na aba "
                                     "\"Classificação Final\" no programa \"Parâmetros Compra de "
                                     "Gado\" !"));
        return;
    }
    if (inteiro("LAYOUT_ATIVO") == 0) {
        ui::Dialogs::warning(kAtencao,
                             QStringLiteral("O Layout (") + db::valueToString(layout) +
                                 QStringLiteral(") parametrizado na aba \"Classificação Final\" "
                                                "no programa \"Parâmetros Compra de Gado\", está "
                                                "\"Inativo\" "));
        return;
    }

    // The guard at the top already required this flag to be 1. The three-piece fallback below
    // applies only if the printer object reports simultaneous printing as off.
    m_impressao.setImpressaoSimultanea(inteiro("UTILIZA_ETIQUETAS_SIMULTANEAS") == 1);
    config[0].Pecas.clear();
    config[1].Pecas.clear();
    if (!m_impressao.ImpressaoSimultanea()) {
        config[0].Pecas = QStringLiteral("1,2,3");
        return;
    }
    // Piece codes: 1 hindquarter, 2 flank, 3 forequarter.
    auto pecas = [this](const char* traseiro, const char* pontaAgulha, const char* dianteiro) {
        QString lista;
        if (inteiro(traseiro) > 0) lista += QStringLiteral("1,");
        if (inteiro(pontaAgulha) > 0) lista += QStringLiteral("2,");
        if (inteiro(dianteiro) > 0) lista += QStringLiteral("3,");
        lista.chop(1);
        return lista;
    };
    config[0].Pecas =
        pecas("IMPRIMIR_P1_TRASEIRO", "IMPRIMIR_P1_PONTA_AGULHA", "IMPRIMIR_P1_DIANTEIRO");
    config[1].Pecas =
        pecas("IMPRIMIR_P2_TRASEIRO", "IMPRIMIR_P2_PONTA_AGULHA", "IMPRIMIR_P2_DIANTEIRO");
}

// An empty badge prints nothing and leaves the printer unconfigured. Half "A" maps to 1 and any
// other text maps to 2.
void TEtiquetasPesagem::ImprimirEtiquetasCracha(const QString& cracha, const QString& banda) {
    if (cracha.isEmpty()) return;
    ConfigurarEtiquetasSimultaneas();
    // This print call runs whether or not the configuration returned early after a warning.
    m_impressao.imprimirEtiquetas(cracha, false, 0, QString(), banda == QLatin1String("A") ? 1 : 2);
}

// Builds the request with fixed flags, one label and the box marked "ISENTO". The slaughter date
// is set to midnight of the context's day, or null when there is no callback or the date is
// invalid. The layout and port come from the parameter row.
TEtiqueta TEtiquetasPesagem::EtiquetaIndividual(const db::Value& idCarcacaPesagem,
                                                const QString& banda) const {
    TEtiqueta e;
    e.geraLoteEntrada = false;
    e.validaTesteira = false;
    e.atualizaPrateleira = false;
    e.usaSpoolImpressora = false;
    e.imprimeTesteira = true;
    e.qtdEtiquetas = 1;
    e.numeroCaixa = QStringLiteral("ISENTO");
    e.idCarcacaPesagem = idCarcacaPesagem;
    const QDate dia = m_ctx.dataAbate ? m_ctx.dataAbate() : QDate();
    e.dataAbate = dia.isValid() ? db::Value(QDateTime(dia, QTime(0, 0))) : db::Value();
    e.idLayoutImpressao = db::valueToDouble(parametro("ID_LAYOUT_ETQ_ABATE"));
    e.portaImpressora = db::valueToString(parametro("PORTA_IMPRESSAO_ETQ_ABATE"));
    e.banda = banda == QLatin1String("A") ? 1 : 2;
    return e;
}

// The single-label mode is checked first, so it wins when both tests would hold. When neither
// holds, nothing is printed or logged. The job text is used only in the log; an empty name becomes
// "half " plus the half letter.
void TEtiquetasPesagem::ImprimirEtiquetasPesagem(const db::Value& idCarcacaPesagem,
                                                 const QString& cracha, const QString& banda,
                                                 const QString& nome) {
    const bool individual = ImprimeEtiquetaIndividual();
    if (!individual && !ImprimeEtiquetasSimultaneas()) return;
    const QString job = QStringLiteral("%1 (%2 labels, carcass id %3)")
                            .arg(nome.isEmpty() ? QStringLiteral("half ") + banda : nome,
                                 individual ? QStringLiteral("single") : QStringLiteral("badge"),
                                 db::valueToString(idCarcacaPesagem));
    // A std::exception is logged with the job text and then rethrown to the caller. The success
    // line is written only when no exception was thrown.
    try {
        if (individual)
            m_impressao.imprimirEtiqueta(EtiquetaIndividual(idCarcacaPesagem, banda));
        else
            ImprimirEtiquetasCracha(cracha, banda);
    } catch (const std::exception& e) {
        qCWarning(lcLabels).noquote() << "label job failed:" << job << "-" << e.what();
        throw;
    }
    qCInfo(lcLabels).noquote() << "label job done:" << job;
}
