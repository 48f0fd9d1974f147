#pragma once

#include <QList>
#include <QVariant>

#include "search/pesquisa_base.h"

class QLabel;
class QPushButton;
class QRadioButton;
class QTableView;
namespace ui {
class DbGrid;
}

// The simple search dialog: the caller's statement carries the text parameter WordSearch; the
// user types a word and chooses whether the field contains, starts with or ends with it.
// Created once at library start and reused for every search.
class TF_PesquisaGlobal : public TF_PesquisaBase {
    Q_OBJECT
  public:
    explicit TF_PesquisaGlobal(QWidget* parent = nullptr);

    QLabel* Label1 = nullptr;
    QRadioButton* RadioButton1 = nullptr;
    QRadioButton* RadioButton2 = nullptr;
    QRadioButton* RadioButton3 = nullptr;
    QPushButton* B_Pesquisa = nullptr;
    ui::DbGrid* DBGrid1 = nullptr;
    PesquisaGridModel* DataSource1 = nullptr;

    int ResultField = 1;      // 1-based field whose value Open returns
    bool WordSearch = false;  // whether the search bar is offered
    QList<QVariant> Results;  // every field of the chosen row

    // Shows the dialog over Query's statement; the value of field ResultField of the chosen row,
    // or null when the user cancels.
    QVariant Open();
    QVariant GetResults(int index) const;  // 1-based

    void B_PesquisaClick();

    // Title-click sort of any grid over a query: keeps the condition and the parameters, orders
    // by the clicked column, alternating ascending and descending. When the new statement fails,
    // shows "Erro no filtro!", restores the old one and ends the operation silently.
    static void OrdenarPorColuna(QTableView* grid, int column);

  protected:
    void FormShow() override;
    bool teclaPesquisa(QWidget* alvo, Tecla tecla) override;
    void tituloClicado(int coluna) override;

  private:
    void definirParametro();
};
