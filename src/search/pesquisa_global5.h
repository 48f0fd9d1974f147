#pragma once

#include "search/pesquisa_colunas.h"

// The column search dialog of the newer windows: as the column dialog, plus an initial sort
// column, a hidden ROWID column, and the automatic choice when a search finds exactly one row.
// Created once at library start and reused for every search.
class TF_PesquisaGlobal5 : public TF_PesquisaColunas {
    Q_OBJECT
  public:
    explicit TF_PesquisaGlobal5(QWidget* parent = nullptr);

    QToolButton* B_Localiza = nullptr;

    // As TF_PesquisaGlobal2::Open; a non-empty OrderField sorts the list by that field.
    QVariant Open(const QString& SQL, int ResultField, int DefaultField, int DefaultOperator,
                  pgStyle Style, const QString& OrderField);

    // The search; when it finds exactly one row, that row is chosen.
    virtual void B_LocalizaClick();

  protected:
    // For a dialog built on this one with the letter-case buttons in another order.
    TF_PesquisaGlobal5(OrdemCaixa ordem, QWidget* parent);

    void FormShow() override;
    bool teclaPesquisa(QWidget* alvo, Tecla tecla) override;
    QWidget* controlePesquisa() const override;
};
