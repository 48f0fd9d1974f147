/*
 * Shows the rows of the accounting inconsistency table in a read-only grid with a row-count
 * footer, and prints them as a paged A4 report. The constructor builds the print button, query,
 * six-column model, grid and footer label; FormCreate then opens the query and stores the company
 * name and period texts. Printing starts in B_ImprimeClick, which picks a PDF file or the default
 * printer. It continues in imprimir, which copies those texts into the report labels through
 * RelatorioBeforePrint and draws a header, a body slice and a footer on each page. The footer
 * count follows the query's dataChanged signal.
 */
#include "search/processar_contabilizacao_inconsistencia.h"

#include <QAbstractTextDocumentLayout>
#include <QDate>
#include <QHeaderView>
#include <QLabel>
#include <QPageLayout>
#include <QPainter>
#include <QPrinter>
#include <QTableView>
#include <QTextDocument>
#include <QToolButton>
#include <QVBoxLayout>

#include "common/library_settings.h"
#include "common/rotinas_banco.h"
#include "platform/db/database.h"
#include "platform/db/query.h"
#include "platform/errors.h"
#include "platform/format_settings.h"
#include "platform/ui/application.h"
#include "platform/ui/data_set_model.h"

namespace {
// Escapes HTML first and only then turns newlines into <br>, so "a<b\nc" becomes "a&lt;b<br>c";
// the other order would escape the inserted tags.
QString html(const QString& s) {
    return s.toHtmlEscaped().replace(u'\n', QLatin1String("<br>"));
}
}  // namespace

TF_ProcessarContabilizacaoInconsistencia::TF_ProcessarContabilizacaoInconsistencia(
    db::Database& sessao, QWidget* parent)
    : TF_Single_Form5(parent), m_sessao(sessao) {
    setObjectName(QStringLiteral("F_ProcessarContabilizacaoInconsistencia"));
    setWindowTitle(QStringLiteral("Inconsistências Contábeis"));
    setWindowFlag(Qt::WindowMaximizeButtonHint, true);
    resize(885, 560);

    // An 8-pixel spacer placed ahead of the print button, at toolbar position 1.
    Divisor = new QWidget(ToolBar1);
    Divisor->setObjectName(QStringLiteral("ToolButton1"));
    Divisor->resize(8, kButtonHeight);
    addToToolBar(Divisor, 1);
    B_Imprime = new QToolButton(ToolBar1);
    B_Imprime->setObjectName(QStringLiteral("B_Imprime"));
    B_Imprime->setText(QStringLiteral("&Imprime"));
    B_Imprime->setToolTip(QStringLiteral("Imprimir o relatório"));
    B_Imprime->setAutoRaise(true);
    B_Imprime->setStyleSheet(QStringLiteral("QToolButton { color: navy; font-weight: bold; }"));
    B_Imprime->resize(kButtonWidth, kButtonHeight);
    addToToolBar(B_Imprime, 2);
    connect(B_Imprime, &QToolButton::clicked, this,
            [this] { ui::guarded(this, [&] { B_ImprimeClick(); }); });

    Q_Inconsistencia = new db::Query(this);
    Q_Inconsistencia->setObjectName(QStringLiteral("Q_Inconsistencia"));
    Q_Inconsistencia->setDatabase(m_sessao);
    // The grid's DESCRICAO is only the first 250 characters of descricao_erro; printing reads
    // descricao_erro in full.
    Q_Inconsistencia->setSql(
        QStringList{QStringLiteral("select i.*, substr(i.descricao_erro, 1, 250) descricao"),
                    QStringLiteral("  from korva_fis.inconsistencia_contabilizacao i"),
                    QStringLiteral(" order by i.data, i.especie")});

    DS_Inconsistencia = new ui::DataSetModel(this);
    DS_Inconsistencia->setObjectName(QStringLiteral("DS_Inconsistencia"));
    const auto right = Qt::AlignRight | Qt::AlignVCenter;
    const auto left = Qt::AlignLeft | Qt::AlignVCenter;
    // The description is given width 0 and takes the remaining width through the stretched last
    // section set on the grid below.
    DS_Inconsistencia->setColumns({
        {QStringLiteral("cxGrid1DBTableView1CODIGO_EMPRESA"),
         QStringLiteral("Empresa"),
         QStringLiteral("CODIGO_EMPRESA"),
         76,
         true,
         right,
         {}},
        {QStringLiteral("cxGrid1DBTableView1DATA"),
         QStringLiteral("Data"),
         QStringLiteral("DATA"),
         74,
         true,
         left,
         {}},
        {QStringLiteral("cxGrid1DBTableView1CHAVE"),
         QStringLiteral("Chave"),
         QStringLiteral("CHAVE"),
         69,
         true,
         right,
         {}},
        {QStringLiteral("cxGrid1DBTableView1ESPECIE"),
         QStringLiteral("Espécie"),
         QStringLiteral("ESPECIE"),
         126,
         true,
         left,
         {}},
        {QStringLiteral("cxGrid1DBTableView1DOCUMENTO"),
         QStringLiteral("Documento"),
         QStringLiteral("DOCUMENTO"),
         146,
         true,
         left,
         {}},
        {QStringLiteral("cxGrid1DBTableView1DESCRICAO"),
         QStringLiteral("Descrição"),
         QStringLiteral("DESCRICAO"),
         0,
         true,
         left,
         {}},
    });
    DS_Inconsistencia->setDataSet(Q_Inconsistencia);

    cxGrid1 = new QTableView(clientArea());
    cxGrid1->setObjectName(QStringLiteral("cxGrid1"));
    cxGrid1->setModel(DS_Inconsistencia);
    cxGrid1->setEditTriggers(QAbstractItemView::NoEditTriggers);
    cxGrid1->setSelectionBehavior(QAbstractItemView::SelectRows);
    cxGrid1->horizontalHeader()->setStretchLastSection(true);
    cxGrid1->verticalHeader()->hide();
    DS_Inconsistencia->applyLayout(cxGrid1);
    cxGrid1Rodape = new QLabel(clientArea());
    cxGrid1Rodape->setObjectName(QStringLiteral("cxGrid1DBTableView1Footer"));
    auto* box = new QVBoxLayout(clientArea());
    box->setContentsMargins(0, 0, 0, 0);
    box->setSpacing(0);
    box->addWidget(cxGrid1, 1);
    box->addWidget(cxGrid1Rodape);
    // The footer is recounted whenever the query reports changed data, not only at create.
    connect(Q_Inconsistencia, &db::DataSet::dataChanged, this, [this] { atualizarRodape(); });

    // Runs last because FormCreate opens the query and writes the footer label, both built above.
    FormCreate();
}

TF_ProcessarContabilizacaoInconsistencia::~TF_ProcessarContabilizacaoInconsistencia() {
    FormDestroy();
}

void TF_ProcessarContabilizacaoInconsistencia::FormCreate() {
    TF_Single_Form5::FormCreate();
    // The rows are loaded once here; nothing shown reopens the query.
    Q_Inconsistencia->open();
    db::Database& base = Q_Inconsistencia->database();
    sEmpresaContabil = NomeEmpresa(base, db::valueToDouble(EmpresaAtual(base)));
    const QString data = DataHoraServidor(base).toString(FormatSettings::shortDateFormat());
    // The period is the server's date to itself, in the form "D a D".
    sPeriodoContabil = data + QStringLiteral(" a ") + data;
    atualizarRodape();
}

// Adds nothing to the base class's FormShow.
void TF_ProcessarContabilizacaoInconsistencia::FormShow() {
    TF_Single_Form5::FormShow();
}

QString TF_ProcessarContabilizacaoInconsistencia::textoRodape(int linhas) {
    return QStringLiteral("Total:") + ui::DataSetModel::formatNumber(linhas, QStringLiteral(",0"));
}

void TF_ProcessarContabilizacaoInconsistencia::atualizarRodape() {
    // An inactive query shows a total of zero instead of being asked for a count.
    cxGrid1Rodape->setText(
        textoRodape(Q_Inconsistencia->active() ? Q_Inconsistencia->recordCount() : 0));
}

void TF_ProcessarContabilizacaoInconsistencia::RelatorioBeforePrint() {
    // Copies the texts computed in FormCreate into the report labels that imprimir's header
    // prints.
    pplbEmpresa = sEmpresaContabil;
    pplbPeriodo = sPeriodoContabil;
}

void TF_ProcessarContabilizacaoInconsistencia::B_ImprimeClick() {
    QPrinter printer(QPrinter::HighResolution);
    const QString pdf = LibrarySettings::reportPdfFile();
    // A configured PDF file takes precedence; only without one is the default printer checked, and
    // an invalid printer raises Error before any drawing.
    if (!pdf.isEmpty()) {
        printer.setOutputFormat(QPrinter::PdfFormat);
        printer.setOutputFileName(pdf);
    } else if (!printer.isValid()) {
        throw Error(QStringLiteral("Nenhuma impressora padrão disponível."));
    }
    imprimir(printer);
}

void TF_ProcessarContabilizacaoInconsistencia::imprimir(QPrinter& printer) {
    RelatorioBeforePrint();
    // A4 portrait with 6.35 mm margins on three sides and 19.05 mm at the bottom.
    printer.setPageLayout(QPageLayout(QPageSize(QPageSize::A4), QPageLayout::Portrait,
                                      QMarginsF(6.35, 6.35, 6.35, 19.05), QPageLayout::Millimeter));
    printer.setDocName(QStringLiteral("Relação Inconsistências Contabilização"));

    QPainter painter;
    // Without a started painter nothing can be drawn, so imprimir stops with an Error.
    if (!painter.begin(&printer))
        throw Error(QStringLiteral("Não foi possível iniciar a impressão."));
    const QRectF page = printer.pageLayout().paintRectPixels(printer.resolution());
    const double w = page.width();
    // The documents lay out in 96-per-inch units while the page rectangle is in device pixels; at
    // 600 dpi the scale is 6.25, so a width of 4800 pixels lays out as 768 units.
    const double scale = printer.resolution() / 96.0;

    auto layoutDoc = [&](QTextDocument& doc, const QString& body) {
        doc.setDocumentMargin(0);
        doc.setDefaultFont(QFont(QStringLiteral("Arial"), 8));
        doc.setHtml(body);
        doc.setTextWidth(w / scale);
    };

    // Header and detail rows are two tables with the same column widths; the padding keeps a
    // right-aligned column's text off the next column's ("Empresa Data" read as one).
    const QString heads = QStringLiteral(
        "<tr><th align=right width=11% style='padding-right:12px'>Empresa</th>"
        "<th align=left width=11%>Data</th>"
        "<th align=right width=9% style='padding-right:12px'>Chave</th>"
        "<th align=left width=13%>Espécie</th>"
        "<th align=left width=15%>Documento</th><th align=left>Descrição</th></tr>");
    QTextDocument header;
    layoutDoc(header,
              QStringLiteral("<p align=right><b>Relação Inconsistências Contabilização</b></p>"
                             "<p>Empresa: %1<br>Período: %2</p><hr>"
                             "<table width=100% cellspacing=0 cellpadding=5>%3</table><hr>")
                  .arg(html(pplbEmpresa), html(pplbPeriodo), heads));

    // Detail rows, the description printed in full.
    QString rows;
    db::Query& q = *Q_Inconsistencia;
    if (q.active()) {
        for (int r = 0; r < q.recordCount(); ++r) {
            auto text = [&](const char* f) {
                const int i = q.fieldByName(QLatin1String(f)).index();
                const db::Value v = q.valueAt(r, i);
                // Date-time values print as short dates only; every other type goes through
                // valueToString.
                if (db::typeOf(v) == db::FieldType::DateTime)
                    return v.toDateTime().toString(FormatSettings::shortDateFormat());
                return db::valueToString(v);
            };
            rows += QStringLiteral(
                        "<tr><td align=right width=11% style='padding-right:12px'>%1</td>"
                        "<td width=11%>%2</td>"
                        "<td align=right width=9% style='padding-right:12px'>%3</td>"
                        "<td width=13%>%4</td>"
                        "<td width=15%>%5</td><td>%6</td></tr>")
                        .arg(html(text("CODIGO_EMPRESA")), html(text("DATA")), html(text("CHAVE")),
                             html(text("ESPECIE")), html(text("DOCUMENTO")),
                             html(text("DESCRICAO_ERRO")));
        }
    }
    // Header height and the 40-unit footer reservation are in device pixels; the body gets the
    // rest of the page height.
    const double headerH = header.size().height() * scale;
    const double footerH = 40 * scale;
    const double bodyH = page.height() - headerH - footerH;
    QTextDocument body;
    body.setDocumentMargin(0);
    body.setDefaultFont(QFont(QStringLiteral("Arial"), 8));
    body.setHtml(
        QStringLiteral("<table width=100% cellspacing=0 cellpadding=5>%1</table>").arg(rows));
    // Paginating at the body height in layout units makes pageCount the number of printed pages;
    // at least one page is printed, so an empty list still gets its header and footer.
    body.setPageSize(QSizeF(w / scale, bodyH / scale));
    const int pages = std::max(1, body.pageCount());
    const QString emissao = QDate::currentDate().toString(FormatSettings::shortDateFormat());

    for (int p = 0; p < pages; ++p) {
        if (p > 0) printer.newPage();
        painter.save();
        painter.scale(scale, scale);
        header.drawContents(&painter);
        // The body starts below the header and is then shifted up by the slice's top, so slice p
        // lands there; with a body height of 900 units, page 2 draws body y 900 to 1800, clipped
        // to that band.
        painter.translate(0, headerH / scale);
        const QRectF clip(0, p * bodyH / scale, w / scale, bodyH / scale);
        painter.translate(0, -clip.top());
        body.drawContents(&painter, clip);
        painter.restore();

        // Rebuilt on each page because it carries the page number p + 1.
        QTextDocument footer;
        layoutDoc(footer,
                  QStringLiteral("<hr><table width=100%><tr><td>Pesagem Abate - Inconsistências "
                                 "Contábeis</td><td align=center>Emissão: %1</td>"
                                 "<td align=right>Pag.: %2</td></tr></table>")
                      .arg(emissao)
                      .arg(p + 1));
        painter.save();
        // Translated before scaling, so footerH is measured in device pixels up from the page
        // bottom.
        painter.translate(0, page.height() - footerH);
        painter.scale(scale, scale);
        footer.drawContents(&painter);
        painter.restore();
    }
    painter.end();
}
