/*
 * Implements the column search dialog whose search runs from a toolbar button and picks the row by
 * itself when the result has exactly one row. Open always asks abrir to hide ROWID and may pass an
 * ordering field. B_LocalizaClick runs the shared pesquisar, then checks the cursor to decide
 * whether to leave the list to the user or accept at once. The protected constructor lets a
 * derived dialog reverse the order of the case buttons.
 */
#include "search/pesquisa_global5.h"

#include <QAction>
#include <QFrame>
#include <QLineEdit>
#include <QToolButton>

#include "platform/db/query.h"
#include "platform/ui/application.h"
#include "platform/ui/db_grid.h"

TF_PesquisaGlobal5::TF_PesquisaGlobal5(QWidget* parent)
    : TF_PesquisaGlobal5(OrdemCaixa::MinusculasPrimeiro, parent) {}

TF_PesquisaGlobal5::TF_PesquisaGlobal5(OrdemCaixa ordem, QWidget* parent)
    : TF_PesquisaColunas(
          {QStringLiteral("Iniciado"), QStringLiteral("Finalizado"), QStringLiteral("Contendo"),
           QStringLiteral("="), QStringLiteral("<"), QStringLiteral("<="), QStringLiteral(">"),
           QStringLiteral(">="), QStringLiteral("<>")},
          ordem, parent) {
    setObjectName(QStringLiteral("F_PesquisaGlobal5"));
    B_Localiza = new QToolButton(ToolBar1);
    B_Localiza->setObjectName(QStringLiteral("B_Localiza"));
    B_Localiza->setText(QStringLiteral("&Localizar"));
    B_Localiza->setToolTip(QStringLiteral("Localiza um registro"));
    B_Localiza->setAutoRaise(true);
    B_Localiza->setStyleSheet(QStringLiteral("QToolButton { color: navy; font-weight: bold; }"));
    B_Localiza->resize(kButtonWidth, kButtonHeight);
    // Stays disabled until Word_Search has text, kept in step by the textChanged connection below.
    // F3 and the menu item depend on Pesquisar1 instead.
    B_Localiza->setEnabled(false);
    addToToolBar(B_Localiza, 4);
    connect(B_Localiza, &QToolButton::clicked, this,
            [this] { ui::guarded(this, [&] { B_LocalizaClick(); }); });
    connect(Pesquisar1, &QAction::triggered, this,
            [this] { ui::guarded(this, [&] { B_LocalizaClick(); }); });
    connect(Word_Search, &QLineEdit::textChanged, this,
            [this](const QString& t) { B_Localiza->setEnabled(!t.isEmpty()); });
    instalarTeclado();
}

QWidget* TF_PesquisaGlobal5::controlePesquisa() const {
    return B_Localiza;
}

QVariant TF_PesquisaGlobal5::Open(const QString& SQL, int ResultField, int DefaultField,
                                  int DefaultOperator, pgStyle Style, const QString& OrderField) {
    return abrir(SQL, ResultField, DefaultField, DefaultOperator, Style, OrderField, true);
}

void TF_PesquisaGlobal5::FormShow() {
    if (m_barraEmUso) {
        focarInicial(Word_Search);
        // Selected so that typing replaces the text left over from the last search.
        Word_Search->selectAll();
    } else {
        focarInicial(DBGrid1);
    }
}

void TF_PesquisaGlobal5::B_LocalizaClick() {
    pesquisar();
    // With no rows, the list stays empty and the dialog stays open.
    if (Query->isEmpty()) return;
    // First, then next: with one row, next reaches eof; with two or more it does not. Either way
    // the cursor goes back to the first row.
    Query->first();
    Query->next();
    if (!Query->eof()) {
        Query->first();
        return;
    }
    Query->first();
    // Accepts through B_OK, the same path as the user's click.
    B_OK->click();
}

bool TF_PesquisaGlobal5::teclaPesquisa(QWidget* alvo, Tecla tecla) {
    switch (tecla) {
        case Tecla::F3:
            if (!Pesquisar1->isEnabled()) return false;
            B_LocalizaClick();
            return true;
        case Tecla::Enter:
            if (alvo == Word_Search) {
                B_LocalizaClick();
                focarGrade();
                return true;
            }
            // Enter on Word_Search searches. Enter on the grid or on another bar control (the
            // lists or the case buttons) accepts the current row.
            if (alvo == DBGrid1 || Panel1->isAncestorOf(alvo)) {
                B_OK->click();
                return true;
            }
            return false;
    }
    return false;
}
