/*
 * Prints carcass labels on the session held by `FBase`, which `sessao()` hands to every statement.
 * `imprimirEtiqueta` reads the layout row and either passes the request to `FieldLayoutPrint` or
 * builds a parameter list for `ImprimirEtiquetaZPL`. `imprimirEtiquetas` turns each configured
 * printer into one such request, narrowing the layout's query to that printer's pieces.
 * `registrarImpressao` marks the slaughter records afterwards. `enviarArquivoImpressora` sends a
 * field layout's work file in the workstation code page.
 */
#include "labels/imprime_etq_class.h"

#include <QFile>
#include <QRegularExpression>

#include "common/library_settings.h"
#include "common/rotinas_banco.h"
#include "labels/etiqueta.h"
#include "labels/field_layout_print.h"
#include "labels/impressao_etiqueta_zpl.h"
#include "labels/layout_parameters.h"
#include "labels/parametros_etiqueta_list.h"
#include "platform/db/database.h"
#include "platform/db/query.h"
#include "platform/devices/printer_device.h"
#include "platform/devices/printer_spooler.h"
#include "platform/errors.h"
#include "platform/operator_text.h"
#include "platform/ui/dialogs.h"

namespace {

// A printer's piece codes as they go into the IN list: comma-separated whole numbers only.
// Anything else counts as no pieces (empty result).
QString pecasFiltro(const QString& pecas) {
    // Only one to nine digits per part pass, because the result is pasted straight into statement
    // text. For example, " 1, 3" gives "1,3", while "1,,3", "1;3" or an empty string (split gives
    // one empty part) give an empty result.
    static const QRegularExpression codigo(QStringLiteral("^\\d{1,9}$"));
    QStringList codigos;
    for (const QString& parte : pecas.split(u',')) {
        const QString c = parte.trimmed();
        if (!codigo.match(c).hasMatch()) return QString();
        codigos.append(c);
    }
    return codigos.join(u',');
}

// Keeps the date and sets the time to midnight, so the slaughter date compares as a day; a null or
// unreadable value gives an invalid QDateTime.
QDateTime comoData(const db::Value& v) {
    const QDateTime dt = db::valueToDateTime(v);
    return dt.isValid() ? QDateTime(dt.date(), QTime(0, 0)) : QDateTime();
}

}  // namespace

// FConfig starts with two default entries whose ports are empty, so `imprimirEtiquetas` skips both
// until they are filled in.
TImprimeEtqClass::TImprimeEtqClass(db::Database& base)
    : FConfig(2),
      FBase(&base),
      m_codePage(LibrarySettings::value("PESAGEM_CODE_PAGE", QStringLiteral("labels/code_page"))) {}

TImprimeEtqClass::~TImprimeEtqClass() = default;

// FBase is a QPointer, so it turns null when the Database object is destroyed, and every later
// call raises instead of using a dangling session.
db::Database& TImprimeEtqClass::sessao() const {
    if (!FBase) throw DatabaseError(QStringLiteral("The label printer's session has ended"));
    return *FBase;
}

bool TImprimeEtqClass::imprimirEtiqueta(const TEtiqueta& e) {
    // Resets Impressaodll on every way out of the method, including the abort for a missing layout
    // and any exception.
    struct ClearFlag {
        bool& flag;
        ~ClearFlag() { flag = false; }
    } clear{Impressaodll};

    LayoutRow layout;
    bool novoLayout = false;
    {
        // NVL makes a null NOVO_LAYOUT count as 0, which sends the request down the field layout
        // path.
        db::Query q(sessao(), QStringLiteral("SELECT ID_LAYOUT_EXP, DESCRICAO, PREFIXO, EXTENSAO, "
                                             "TIPO, ID_IDIOMA, SQL, ATIVO,\n"
                                             "       NVL(NOVO_LAYOUT, 0) NOVO_LAYOUT\n"
                                             "  FROM KORVA_VEN.LAYOUT_EXP\n"
                                             " WHERE ID_LAYOUT_EXP = :ID_LAYOUT"));
        q.paramByName(QStringLiteral("ID_LAYOUT")).setAsFloat(e.idLayoutImpressao);
        q.open();
        // The warning and EAbort happen before the try block below, so the abort reaches the
        // caller instead of being shown as a print error.
        if (q.isEmpty()) {
            ui::Dialogs::warning(QStringLiteral(".:: Advertência ::."),
                                 QStringLiteral("Verifique a existência do Layout Informado(") +
                                     IdLayoutTexto(e.idLayoutImpressao) + QStringLiteral(")!"));
            throw EAbort();
        }
        layout.id = e.idLayoutImpressao;
        layout.descricao = q.fieldByName(QStringLiteral("DESCRICAO")).asString();
        layout.sql = q.fieldByName(QStringLiteral("SQL")).asString();
        layout.ativo = q.fieldByName(QStringLiteral("ATIVO")).value();
        novoLayout = q.fieldByName(QStringLiteral("NOVO_LAYOUT")).asInteger() == 1;
    }

    // Errors raised on the field layout path are not caught by this method's handler.
    if (!novoLayout) return FieldLayoutPrint(*this, e, layout).run();

    try {
        TParametrosEtiquetaList lista;
        db::Query consulta(sessao(), layout.sql);  // parsed only, to learn its parameters
        // Only the offers that the layout's query names are added, and `value()` is called only
        // for those. The database lookups (station, company) therefore run only when the query
        // uses them.
        for (const LayoutParameters::Offer& o :
             LayoutParameters::offers(sessao(), e, LayoutParameters::Path::Template))
            if (consulta.findParam(o.name)) lista.Add(o.name, o.type, o.value());
        // Additional parameters are all bound as text. They come after the offers, so a name given
        // both ways resolves to the offered value in `GetParam`, which returns the first match.
        if (db::DataSet* adicionais = e.Q_ParametrosAdicionais) {
            for (adicionais->first(); !adicionais->eof(); adicionais->next())
                lista.Add(adicionais->fieldByName(QStringLiteral("parametro")).asString(), ftString,
                          adicionais->fieldByName(QStringLiteral("valor")).asString());
        }
        return ImprimirEtiquetaZPL(sessao(), lista, e.portaImpressora, e.sqlFixaImpressao,
                                   QString(), e.idLayoutImpressao);
    } catch (const std::exception& err) {
        const QString shown = QStringLiteral("Erro ao Imprimir Etiqueta ") + operatorText(err);
        logShownError(QStringLiteral("label layout %1").arg(e.idLayoutImpressao), shown, err);
        ui::Dialogs::error(QStringLiteral("Erro"), shown);
    }
    return false;
}

void TImprimeEtqClass::imprimirEtiquetas(const QString& pCodigoBarras, bool /*pUltima*/,
                                         int /*pSegundaVia*/, const QString& pPorta,
                                         qint16 pbanda) {
    // The layout query is read once and shared by every printer entry below.
    db::Query q(sessao(),
                QStringLiteral("select sql from KORVA_VEN.LAYOUT_EXP where id_layout_exp = "
                               ":id_layout_exp"));
    q.paramByName(QStringLiteral("id_layout_exp")).setAsInteger(FIDLayout);
    q.open();
    const QString sqlLayout =
        q.isEmpty() ? QString() : q.fieldByName(QStringLiteral("sql")).asString();
    q.close();

    // Each entry prints only if it has a port, matches pPorta (when pPorta is given) and has valid
    // piece codes. For example, Porta "COM1" with Pecas "1,3" gives "SELECT * FROM (<layout sql>)
    // WHERE ORIGEM IN (1,3)".
    for (int i = 0; i < FConfig.size(); ++i) {
        const TLayoutEtq& entrada = FConfig[i];
        if (entrada.Porta.isEmpty()) continue;
        if (!pPorta.isEmpty() && entrada.Porta != pPorta) continue;
        if (entrada.Pecas.isEmpty()) continue;
        const QString pecas = pecasFiltro(entrada.Pecas);
        if (pecas.isEmpty()) continue;

        TEtiqueta e;
        e.imprimeTesteira = true;
        e.qtdEtiquetas = 1;
        e.numeroCaixa = QStringLiteral("ISENTO");
        e.dataAbate =
            FDataAbate.isValid() ? db::Value(QDateTime(FDataAbate, QTime(0, 0))) : db::Value();
        e.idLayoutImpressao = FIDLayout;
        e.portaImpressora = entrada.Porta;
        e.sqlFixaImpressao = QStringLiteral("SELECT *\n  FROM (") + sqlLayout +
                             QStringLiteral(")\n WHERE ORIGEM IN (") + pecas + u')';
        e.banda = pbanda;
        e.cracha = pCodigoBarras.trimmed();
        e.codigoEmpresa = EmpresaAtual(sessao());
        e.idLayoutImpressaoSecundaria = 0;
        e.dataBaseName = sessao().databaseName();
        // Only the first configured entry sets this flag.
        e.setaImpressaoClassificacaoFinalRastreabilidade = i == 0;
        // The result is ignored, so a failed printer does not stop the next one.
        imprimirEtiqueta(e);
    }
}

void TImprimeEtqClass::registrarImpressao(const TEtiqueta& e) {
    // Matches records on the first four characters of the badge, the slaughter date and the
    // company.
    const QString filtro = QStringLiteral(
        " WHERE SUBSTR(CRACHA, 1, 4) = SUBSTR(:CRACHA, 1, 4)\n"
        "   AND DATA_ABATE = :DATA_ABATE\n"
        "   AND CODIGO_EMPRESA = :CODIGO_EMPRESA");
    db::Query q;
    q.setDatabase(sessao());
    // A first print only sets IMPRIMIU.
    if (!e.seta2ViaImpressa) {
        q.setSql(QStringLiteral("UPDATE KORVA_PEC.REGISTRO_ABATE SET IMPRIMIU = 1\n") + filtro);
    } else {
        // For a second copy, the block flags SEGUNDA_VIA and the user only on records already
        // printed. When no row was updated, it marks the records printed instead.
        q.setSql(QStringLiteral("BEGIN\n"
                                "  UPDATE KORVA_PEC.REGISTRO_ABATE\n"
                                "     SET SEGUNDA_VIA = 1, USUARIO_SEGUNDA_VIA = TRIM(USER)\n") +
                 filtro +
                 QStringLiteral("\n     AND NVL(IMPRIMIU, 0) = 1;\n"
                                "  IF SQL%ROWCOUNT = 0 THEN\n"
                                "    UPDATE KORVA_PEC.REGISTRO_ABATE SET IMPRIMIU = 1\n") +
                 filtro + QStringLiteral(";\n  END IF;\nEND;"));
    }
    q.paramByName(QStringLiteral("CRACHA")).setAsString(e.cracha);
    q.paramByName(QStringLiteral("DATA_ABATE")).setAsDateTime(comoData(e.dataAbate));
    // A null or invalid company clears the parameter instead of binding a number.
    const db::Value empresa = db::normalise(e.codigoEmpresa);
    if (empresa.isNull() || !empresa.isValid())
        q.paramByName(QStringLiteral("CODIGO_EMPRESA")).clear();
    else
        q.paramByName(QStringLiteral("CODIGO_EMPRESA")).setAsFloat(db::valueToDouble(empresa));
    q.execSQL();
}

void TImprimeEtqClass::enviarArquivoImpressora(const QString& arquivo, const QString& porta) {
    // A missing file is skipped silently; a file that exists but cannot be opened or read raises.
    if (!QFile::exists(arquivo)) return;
    QFile in(arquivo);
    if (!in.open(QIODevice::ReadOnly))
        throw Error(QStringLiteral("Problemas ao acessar o arquivo de impressão \"") + arquivo +
                    QStringLiteral("\"!"));
    QString texto = m_codePage.decode(in.readAll());
    if (in.error() != QFileDevice::NoError)
        throw Error(QStringLiteral("Problemas ao acessar o arquivo de impressão \"") + arquivo +
                    QStringLiteral("\"!"));
    in.close();
    // Removing both line-break characters joins the lines into one, and a single CRLF is appended
    // afterwards; a file holding only breaks sends nothing.
    texto.remove(u'\r');
    texto.remove(u'\n');
    if (texto.isEmpty()) return;
    texto += QStringLiteral("\r\n");
    // Any port other than TSPRN or PRN is written as bytes in the code page; those two go to the
    // spooler as text.
    if (porta != QLatin1String("TSPRN") && porta != QLatin1String("PRN")) {
        GravarPortaDispositivo(porta, m_codePage.encode(texto));
        return;
    }
    if (!devices::PrinterSpooler::printText(texto, QStringLiteral("Etiqueta")))
        throw Error(QStringLiteral("Problemas ao abrir conexão com a porta ") + porta +
                    QStringLiteral(" da impressora !"));
}
