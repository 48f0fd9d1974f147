/*
 * Tests keyboard handling and the toolbar of the TF_Single_Form5 base window through Janela, a
 * subclass that puts two line edits, a multi-line memo and a data grid in its client area. Each
 * test gets a fresh, shown and active Janela from the BaseWindow fixture, sends keys with QTest
 * and then checks focus, text, the grid's selected column or whether the leave button ran. Return
 * should move focus in an edit, add a line in the memo and cycle the grid's columns, and Escape
 * should leave through the button.
 */
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QStandardItemModel>
#include <QTest>
#include <QToolButton>
#include <QVBoxLayout>

#include "host_fixture.h"
#include "platform/ui/db_grid.h"
#include "platform/ui/single_form5.h"

namespace {
// The widgets and the grid's 3×2 model are all built before FormCreate is called, so they already
// exist when it runs.
class Janela : public TF_Single_Form5 {
  public:
    Janela() {
        auto* box = new QVBoxLayout(clientArea());
        first = new QLineEdit(clientArea());
        second = new QLineEdit(clientArea());
        memo = new QPlainTextEdit(clientArea());
        grid = new ui::DbGrid(clientArea());
        model.setColumnCount(3);
        model.setRowCount(2);
        grid->setModel(&model);
        for (QWidget* w : {static_cast<QWidget*>(first), static_cast<QWidget*>(second),
                           static_cast<QWidget*>(memo), static_cast<QWidget*>(grid)})
            box->addWidget(w);
        FormCreate();
    }
    // The counter goes up before the base handler runs, so a test can tell that Escape reached
    // this override and did not just close the window.
    void B_SairClick() override {
        ++leaves;
        TF_Single_Form5::B_SairClick();
    }
    QLineEdit* first;
    QLineEdit* second;
    QPlainTextEdit* memo;
    ui::DbGrid* grid;
    QStandardItemModel model;
    int leaves = 0;
};

class BaseWindow : public ::testing::Test {
  protected:
    void SetUp() override {
        ensureApp();
        w.show();
        w.activateWindow();
        // The test stops here if the window never becomes active, because key clicks and
        // QApplication::focusWidget depend on the active window.
        ASSERT_TRUE(QTest::qWaitForWindowActive(&w));
    }
    Janela w;
};
}  // namespace

TEST_F(BaseWindow, EnterInAnEditMovesToTheNextControlWithoutTypingIt) {
    w.first->setFocus();
    QTest::keyClick(w.first, Qt::Key_Return);
    EXPECT_EQ(QApplication::focusWidget(), w.second);
    EXPECT_TRUE(w.first->text().isEmpty());
}

TEST_F(BaseWindow, EnterInAMultiLineTextStartsANewLine) {
    w.memo->setFocus();
    QTest::keyClicks(w.memo, QStringLiteral("a"));
    QTest::keyClick(w.memo, Qt::Key_Return);
    EXPECT_EQ(QApplication::focusWidget(), w.memo);
    EXPECT_EQ(w.memo->toPlainText(), QStringLiteral("a\n"));
}

// From column 0, three Returns should give 1 and 2 and then wrap back to 0 of the three columns,
// with focus staying on the grid.
TEST_F(BaseWindow, EnterInADataGridCyclesItsColumns) {
    w.grid->setFocus();
    w.grid->setSelectedColumn(0);
    QList<int> columns;
    for (int i = 0; i < 3; ++i) {
        QTest::keyClick(w.grid, Qt::Key_Return);
        columns << w.grid->selectedColumn();
    }
    EXPECT_EQ(columns, (QList<int>{1, 2, 0}));
    EXPECT_EQ(QApplication::focusWidget(), w.grid);
}

TEST_F(BaseWindow, EscapeLeavesThroughTheLeaveButton) {
    w.second->setFocus();
    QTest::keyClick(w.second, Qt::Key_Escape);
    EXPECT_EQ(w.leaves, 1);
    EXPECT_FALSE(w.isVisible());
}

TEST_F(BaseWindow, ToolbarStripAndLeaveButton) {
    EXPECT_EQ(w.Panel_ToolBar->height(), 37);
    EXPECT_EQ(w.B_Sair->text(), QStringLiteral("&Sair"));
    EXPECT_EQ(w.B_Sair->toolTip(), QStringLiteral("Fechar a tela"));
    EXPECT_EQ(w.B_Sair->parentWidget(), w.ToolBar1);
    EXPECT_EQ(w.Sair1->shortcut(), QKeySequence(Qt::Key_Escape));
}
