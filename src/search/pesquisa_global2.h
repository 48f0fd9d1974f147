#pragma once

#include "search/pesquisa_colunas.h"

class QPushButton;

// The column search dialog: wraps the caller's statement; the user picks a column, an operator,
// a letter-case mode and a value. Created once at library start and reused for every search.
class TF_PesquisaGlobal2 : public TF_PesquisaColunas {
    Q_OBJECT
  public:
    explicit TF_PesquisaGlobal2(QWidget* parent = nullptr);

    QPushButton* B_Pesquisa = nullptr;

    // The value of field ResultField (1-based) of the chosen row, or null when cancelled.
    // DefaultField and DefaultOperator are 1-based positions in the two lists.
    QVariant Open(const QString& SQL, int ResultField, int DefaultField, int DefaultOperator,
                  pgStyle Style);

    void B_PesquisaClick();

  protected:
    void FormShow() override;
    bool teclaPesquisa(QWidget* alvo, Tecla tecla) override;
    QWidget* controlePesquisa() const override;
};
