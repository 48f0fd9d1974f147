#pragma once

#include <QString>

#include "platform/ui/single_form5.h"

class QLabel;
class QTableView;
class QToolButton;
class QPrinter;

namespace db {
class Database;
class Query;
}  // namespace db
namespace ui {
class DataSetModel;
}

// Lists the accounting inconsistencies that a failed transaction left in the database and prints
// them, from the session handed to it. Created by the error window for one showing and released
// afterwards.
class TF_ProcessarContabilizacaoInconsistencia : public TF_Single_Form5 {
    Q_OBJECT
  public:
    explicit TF_ProcessarContabilizacaoInconsistencia(db::Database& sessao,
                                                      QWidget* parent = nullptr);
    ~TF_ProcessarContabilizacaoInconsistencia() override;

    db::Query* Q_Inconsistencia = nullptr;
    ui::DataSetModel* DS_Inconsistencia = nullptr;
    QWidget* Divisor = nullptr;
    QToolButton* B_Imprime = nullptr;
    QTableView* cxGrid1 = nullptr;
    QLabel* cxGrid1Rodape = nullptr;  // footer: count of rows
    // Report header labels, set before printing.
    QString pplbEmpresa;
    QString pplbPeriodo;
    QString sEmpresaContabil;
    QString sPeriodoContabil;

    void FormCreate() override;
    void FormShow() override;
    void B_ImprimeClick();
    void RelatorioBeforePrint();

    // Prints the report on the given printer (the default printer, or a PDF file when the
    // library's report setting names one).
    void imprimir(QPrinter& printer);
    static QString textoRodape(int linhas);  // "Total:1,234"

  private:
    void atualizarRodape();

    db::Database& m_sessao;
};
