#pragma once

#include <QDialog>

// The column search dialog: created at library start and released by LibExit; its search behaviour
// is still to come.
class TF_PesquisaGlobal2 : public QDialog {
    Q_OBJECT
  public:
    explicit TF_PesquisaGlobal2(QWidget* parent = nullptr);
};
