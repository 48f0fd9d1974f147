#include "search/pesquisa_global.h"

TF_PesquisaGlobal::TF_PesquisaGlobal(QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("F_PesquisaGlobal"));
    setWindowTitle(QStringLiteral("Pesquisa "));
}
