#include "search/pesquisa_global5_report.h"

TF_PesquisaGlobal5Report::TF_PesquisaGlobal5Report(QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("F_PesquisaGlobal5Report"));
    setWindowTitle(QStringLiteral("Pesquisa "));
}
