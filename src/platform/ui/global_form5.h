#pragma once

#include <QDialog>

class QFrame;
class QVBoxLayout;

// Base of the enterprise system's windows: the white toolbar strip across the top. Descendants
// put their buttons on ToolBar1 (absolute positions, arranged by tag) and their content in
// clientArea().
class TF_Global_Form5 : public QDialog {
    Q_OBJECT
  public:
    explicit TF_Global_Form5(QWidget* parent = nullptr);

    QFrame* Panel_ToolBar = nullptr;
    QFrame* Panel_TopToolBar = nullptr;
    QWidget* ToolBar1 = nullptr;
    QFrame* Bevel_Panel = nullptr;
    QFrame* Panel_Separator_1 = nullptr;

    static constexpr int kButtonHeight = 26;
    static constexpr int kButtonWidth = 70;

    // Area below the toolbar strip for the descendant's own components.
    QWidget* clientArea() const { return m_client; }

    // Places a control on ToolBar1 after the last one, with its arrangement tag.
    void addToToolBar(QWidget* control, int tag);
    // Tag of a control (what the toolbar arrangement sorts by); -1 when none was given.
    static int tag(const QWidget* control);
    static void setTag(QWidget* control, int tag);

  private:
    QWidget* m_client = nullptr;
};
