/*
 * Sets up the column search dialog with a search button in the bar and maps its keys. Construction
 * adds B_Pesquisa to the inherited bar and wires it and the Pesquisar menu item to the shared
 * pesquisar. Open passes the caller's statement to abrir with no initial ordering, and any ROWID
 * field stays visible.
 */
#include "search/pesquisa_global2.h"

#include <QAction>
#include <QFrame>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QToolButton>

#include "platform/ui/application.h"
#include "platform/ui/db_grid.h"

// This order fixes the DefaultOperator positions: 1 is Contendo and 4 is "=".
TF_PesquisaGlobal2::TF_PesquisaGlobal2(QWidget* parent)
    : TF_PesquisaColunas(
          {QStringLiteral("Contendo"), QStringLiteral("Iniciado"), QStringLiteral("Finalizado"),
           QStringLiteral("="), QStringLiteral("<"), QStringLiteral("<="), QStringLiteral(">"),
           QStringLiteral(">="), QStringLiteral("<>")},
          OrdemCaixa::MinusculasPrimeiro, parent) {
    setObjectName(QStringLiteral("F_PesquisaGlobal2"));
    Pesquisar1->setText(QStringLiteral("&Pesquisar"));
    B_Pesquisa = new QPushButton(QStringLiteral("&Pesquisar"), Panel1);
    B_Pesquisa->setObjectName(QStringLiteral("B_Pesquisa"));
    B_Pesquisa->setAutoDefault(false);
    // Index 6 follows the six widgets the base constructor put in the bar (two lists, the text and
    // three case buttons), so the button ends the bar.
    static_cast<QHBoxLayout*>(Panel1->layout())->insertWidget(6, B_Pesquisa);
    connect(B_Pesquisa, &QPushButton::clicked, this,
            [this] { ui::guarded(this, [&] { B_PesquisaClick(); }); });
    connect(Pesquisar1, &QAction::triggered, this,
            [this] { ui::guarded(this, [&] { B_PesquisaClick(); }); });
    // Called after B_Pesquisa exists, so the button also gets key dispatch.
    instalarTeclado();
}

QWidget* TF_PesquisaGlobal2::controlePesquisa() const {
    return B_Pesquisa;
}

QVariant TF_PesquisaGlobal2::Open(const QString& SQL, int ResultField, int DefaultField,
                                  int DefaultOperator, pgStyle Style) {
    return abrir(SQL, ResultField, DefaultField, DefaultOperator, Style, QString(), false);
}

void TF_PesquisaGlobal2::FormShow() {
    // Without the bar, no initial focus is chosen here.
    if (m_barraEmUso) focarInicial(Word_Search);
}

void TF_PesquisaGlobal2::B_PesquisaClick() {
    pesquisar();
}

bool TF_PesquisaGlobal2::teclaPesquisa(QWidget* alvo, Tecla tecla) {
    switch (tecla) {
        // F3 searches from any control while Pesquisar1 is enabled, which abrir allows only in the
        // pgWordSearch style.
        case Tecla::F3:
            if (!Pesquisar1->isEnabled()) return false;
            B_PesquisaClick();
            return true;
        case Tecla::Enter:
            if (alvo == DBGrid1) {
                B_OK->click();
                return true;
            }
            // Enter on any bar control, including the lists and the button, searches and then
            // moves focus to the grid.
            if (Panel1->isAncestorOf(alvo)) {
                B_PesquisaClick();
                focarGrade();
                return true;
            }
            return false;
    }
    return false;
}
