#pragma once

#include <QDialog>

// The simple search dialog: created at library start and released by LibExit; its search behaviour
// is still to come.
class TF_PesquisaGlobal : public QDialog {
    Q_OBJECT
  public:
    explicit TF_PesquisaGlobal(QWidget* parent = nullptr);
};
