#pragma once

#include <QVariant>

#include "search/pesquisa_base.h"

class QComboBox;
class QRadioButton;
namespace ui {
class DbGrid;
}

// What the column dialogs share: the caller's statement wrapped between markers, a search bar of
// column, operator, letter case and value, and the data grid under it.
class TF_PesquisaColunas : public TF_PesquisaBase {
    Q_OBJECT
  public:
    QComboBox* ComboBox1 = nullptr;  // columns
    QComboBox* ComboBox2 = nullptr;  // operators
    QRadioButton* RadioMinuscula = nullptr;
    QRadioButton* RadioMaiuscula = nullptr;
    QRadioButton* RadioIdentico = nullptr;
    ui::DbGrid* DBGrid1 = nullptr;
    PesquisaGridModel* DataSource1 = nullptr;

    int ResultField = 1;

    // Title click: orders by the clicked column, ascending; the search condition stays.
    void DBGrid1TitleClick(int column);

  protected:
    // The order of the letter-case buttons in the bar.
    enum class OrdemCaixa { MinusculasPrimeiro, MaiusculasPrimeiro };

    TF_PesquisaColunas(const QStringList& operadores, OrdemCaixa ordem, QWidget* parent);

    // Steps of Open up to showing: statement, opening, search bar. Returns the dialog's result.
    QVariant abrir(const QString& sql, int resultField, int defaultField, int defaultOperator,
                   pgStyle style, const QString& orderField, bool ocultarRowId);
    // The search of the bar (steps before any dialog-specific choice): the condition between the
    // markers replaced, the dialog's own conditions added, the query reopened.
    void pesquisar();
    // Conditions a dialog adds after the bar's, before the query reopens.
    virtual void acrescentarCondicoes(QStringList& linhas) const { Q_UNUSED(linhas); }
    // The search control of the dialog (button in the bar or on the toolbar).
    virtual QWidget* controlePesquisa() const = 0;

    void tituloClicado(int coluna) override { DBGrid1TitleClick(coluna); }

    bool m_barraEmUso = false;
};
