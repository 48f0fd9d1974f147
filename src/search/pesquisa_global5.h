#pragma once

#include <QDialog>

// The column search dialog of the newer windows: created at library start and released by LibExit;
// its search behaviour is still to come.
class TF_PesquisaGlobal5 : public QDialog {
    Q_OBJECT
  public:
    explicit TF_PesquisaGlobal5(QWidget* parent = nullptr);
};
