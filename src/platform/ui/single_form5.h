#pragma once

#include "platform/ui/global_form5.h"

class QAction;
class QMenu;
class QToolButton;

// Single-record window: leave button first on the toolbar, Escape to leave, Enter moves to the
// next control as on a terminal. The most derived class calls FormCreate() at the end of its
// constructor and FormDestroy() in its destructor; descendants chain to the base handlers.
class TF_Single_Form5 : public TF_Global_Form5 {
    Q_OBJECT
  public:
    explicit TF_Single_Form5(QWidget* parent = nullptr);
    ~TF_Single_Form5() override;

    QToolButton* B_Sair = nullptr;
    QMenu* PopupMenu3 = nullptr;
    QAction* Sair1 = nullptr;

    virtual void FormCreate();
    virtual void FormShow();
    virtual void FormDestroy();
    // Enter handling; returns the key, 0 when consumed.
    virtual int FormKeyPress(QWidget* focused, int key);
    virtual void B_SairClick();
    void Sair1Click();

    // Shows the window with its show step run first, so that an error of that step reaches the
    // caller instead of the event loop. Modal: waits until closed and returns the result.
    void showWindow();
    int execWindow();

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void showEvent(QShowEvent* event) override;

  private:
    bool m_showStepDone = false;
};
