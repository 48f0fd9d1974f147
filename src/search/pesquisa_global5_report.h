#pragma once

#include <QDialog>

// The multi-select search dialog: created at library start and released by LibExit; its search
// behaviour is still to come.
class TF_PesquisaGlobal5Report : public QDialog {
    Q_OBJECT
  public:
    explicit TF_PesquisaGlobal5Report(QWidget* parent = nullptr);
};
