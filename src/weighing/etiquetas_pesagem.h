#pragma once

#include <QDate>
#include <QString>
#include <functional>

#include "labels/etiqueta.h"
#include "platform/db/value.h"

namespace db {
class DataSet;
}
class TImprimeEtqClass;

// Label dispatch of the weighing window: the single slaughter label of a weighed half, or the
// classification labels of its pieces on one or two printers, as the company's parameters say.
class TEtiquetasPesagem {
  public:
    // What the window supplies at the moment of a call.
    struct Contexto {
        std::function<db::DataSet*()> parametros;  // Q_Parametro, the company's row
        std::function<QString()> portaImpressora1;
        std::function<QString()> portaImpressora2;
        std::function<QString()> nomeTerminal;
        std::function<QDate()> dataAbate;
    };

    TEtiquetasPesagem(TImprimeEtqClass& vImpressaoEtq, Contexto contexto);

    bool ImprimeEtiquetaIndividual() const;
    bool ImprimeEtiquetasSimultaneas() const;
    // Prepares the printer object for classification labels; warns about missing settings.
    void ConfigurarEtiquetasSimultaneas();
    void ImprimirEtiquetasCracha(const QString& cracha, const QString& banda);

    // The single slaughter label request of a weighed half ("A" or "B").
    TEtiqueta EtiquetaIndividual(const db::Value& idCarcacaPesagem, const QString& banda) const;
    // The label step of a recording, with the queue row's badge and half; nome is the half's
    // name for the log ("Lote 2, sequência 30, banda A").
    void ImprimirEtiquetasPesagem(const db::Value& idCarcacaPesagem, const QString& cracha,
                                  const QString& banda, const QString& nome = QString());

  private:
    db::Value parametro(const char* coluna) const;
    qint64 inteiro(const char* coluna) const;

    TImprimeEtqClass& m_impressao;
    Contexto m_ctx;
};
