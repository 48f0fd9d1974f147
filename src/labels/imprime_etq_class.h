#pragma once

#include <QDate>
#include <QPointer>
#include <QString>

#include "labels/layout_etq.h"
#include "platform/devices/printer_code_page.h"

struct TEtiqueta;
namespace db {
class Database;
}

// Prints the carcass labels of the weighing window: one request through imprimirEtiqueta (a
// template layout or a field layout, chosen by the layout row), or the classification labels
// of a half's pieces on the configured printers through imprimirEtiquetas.
class TImprimeEtqClass {
  public:
    // base: the session every statement of the printing runs on.
    explicit TImprimeEtqClass(db::Database& base);
    ~TImprimeEtqClass();

    // The session given; DatabaseError once it has ended.
    db::Database& sessao() const;

    int IDLayout() const { return FIDLayout; }
    void setIDLayout(int id) { FIDLayout = id; }
    QDate DataAbate() const { return FDataAbate; }
    void setDataAbate(const QDate& d) { FDataAbate = d; }
    int QtdeEtiqueta() const { return FQtdeEtiqueta; }
    void setQtdeEtiqueta(int n) { FQtdeEtiqueta = n; }
    TALayoutEtq& Config() { return FConfig; }
    const TALayoutEtq& Config() const { return FConfig; }
    bool ExecLayoutImpressaoDataUtilizacao() const { return FExecLayoutImpressaoDataUtilizacao; }
    void setExecLayoutImpressaoDataUtilizacao(bool on) { FExecLayoutImpressaoDataUtilizacao = on; }
    bool ExecRegistraImpressao() const { return FExecRegistraImpressao; }
    void setExecRegistraImpressao(bool on) { FExecRegistraImpressao = on; }
    bool ImpressaoSimultanea() const { return FImpressaoSimultanea; }
    void setImpressaoSimultanea(bool on) { FImpressaoSimultanea = on; }

    // Prints one request. True when the print ran to its end; false when an error was shown or
    // a field layout found no row. A missing layout warns and ends with a silent abort.
    bool imprimirEtiqueta(const TEtiqueta& etiqueta);
    // Classification labels of one half on every configured printer (or only on pPorta when it
    // is given). pUltima and pSegundaVia have no effect.
    void imprimirEtiquetas(const QString& pCodigoBarras, bool pUltima, int pSegundaVia,
                           const QString& pPorta, qint16 pbanda);
    // Marks the slaughter records of the request's badge as labelled (or as a second copy).
    void registrarImpressao(const TEtiqueta& etiqueta);
    // Sends a field layout's work file to a printer port: the lines joined without breaks.
    void enviarArquivoImpressora(const QString& arquivo, const QString& porta);

    // The workstation's 8-bit code page of work files (setting PESAGEM_CODE_PAGE or
    // labels/code_page, ISO-8859-1 when not set).
    const devices::PrinterCodePage& codePage() const { return m_codePage; }
    void setCodePage(const devices::PrinterCodePage& page) { m_codePage = page; }

    // Set while a field layout with a Unicode field is printed; cleared after every print.
    bool Impressaodll = false;

  private:
    int FIDLayout = 0;
    QDate FDataAbate;
    int FQtdeEtiqueta = 0;
    TALayoutEtq FConfig;
    bool FExecLayoutImpressaoDataUtilizacao = false;
    bool FExecRegistraImpressao = false;
    bool FImpressaoSimultanea = false;
    QPointer<db::Database> FBase;
    devices::PrinterCodePage m_codePage;
};
