/*
 * A base window for single-record screens. The constructor adds a leave button to the toolbar and
 * an Escape action that clicks it. It also installs an application-wide event filter, so Enter on
 * a focused control of this window reaches FormKeyPress before the control. showWindow and
 * execWindow run FormShow before the window appears and set m_showStepDone so that the next
 * showEvent skips its own FormShow. A window shown by any other path runs FormShow from showEvent
 * under ui::guarded.
 */
#include "platform/ui/single_form5.h"

#include <QAction>
#include <QApplication>
#include <QKeyEvent>
#include <QMenu>
#include <QPlainTextEdit>
#include <QStyle>
#include <QTextEdit>
#include <QToolButton>

#include "platform/ui/application.h"
#include "platform/ui/db_grid.h"

TF_Single_Form5::TF_Single_Form5(QWidget* parent) : TF_Global_Form5(parent) {
    setWindowFlags(Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                   Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint);
    QPalette p = palette();
    p.setColor(QPalette::WindowText, Qt::black);
    setPalette(p);

    B_Sair = new QToolButton(ToolBar1);
    B_Sair->setObjectName(QStringLiteral("B_Sair"));
    B_Sair->setText(QStringLiteral("&Sair"));
    B_Sair->setToolTip(QStringLiteral("Fechar a tela"));
    B_Sair->setAutoRaise(true);
    B_Sair->setIcon(style()->standardIcon(QStyle::SP_DialogCloseButton));
    B_Sair->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    B_Sair->setIconSize(QSize(16, 16));
    B_Sair->setCursor(Qt::PointingHandCursor);
    B_Sair->setStyleSheet(QStringLiteral("QToolButton { color: navy; font-weight: bold; }"));
    B_Sair->resize(65, kButtonHeight);
    addToToolBar(B_Sair, 0);
    connect(B_Sair, &QToolButton::clicked, this,
            [this] { ui::guarded(this, [&] { B_SairClick(); }); });

    PopupMenu3 = new QMenu(this);
    PopupMenu3->setObjectName(QStringLiteral("PopupMenu3"));
    Sair1 = new QAction(QStringLiteral("&Sair"), this);
    Sair1->setObjectName(QStringLiteral("Sair1"));
    Sair1->setShortcut(QKeySequence(Qt::Key_Escape));
    Sair1->setShortcutContext(Qt::WindowShortcut);
    PopupMenu3->addAction(Sair1);
    // The action is also added to the window itself. A shortcut only fires for an action on a
    // visible widget, and the popup menu is hidden most of the time.
    addAction(Sair1);
    // Sair1Click clicks B_Sair, so Escape and the menu item both end in B_SairClick and any
    // override of it.
    connect(Sair1, &QAction::triggered, this, [this] { ui::guarded(this, [&] { Sair1Click(); }); });
    setContextMenuPolicy(Qt::CustomContextMenu);
    connect(this, &QWidget::customContextMenuRequested, this,
            [this](const QPoint& pos) { PopupMenu3->popup(mapToGlobal(pos)); });

    // Key preview: the window sees every key of its controls first.
    qApp->installEventFilter(this);
}

TF_Single_Form5::~TF_Single_Form5() {
    // The check is there because the application object may already be gone when this window is
    // destroyed.
    if (qApp) qApp->removeEventFilter(this);
}

void TF_Single_Form5::FormCreate() {
    QCoreApplication::processEvents();
}

void TF_Single_Form5::FormShow() {}

void TF_Single_Form5::FormDestroy() {}

void TF_Single_Form5::B_SairClick() {
    close();
}

void TF_Single_Form5::Sair1Click() {
    B_Sair->click();
}

int TF_Single_Form5::FormKeyPress(QWidget* focused, int key) {
    // Key 13 is the Enter that eventFilter passes in. Any other key, or no focused widget, is
    // returned unchanged.
    if (key != 13 || !focused) return key;
    // In a grid, Enter moves to the next column and the key is still returned, so the grid also
    // receives the event.
    if (auto* grid = qobject_cast<ui::DbGrid*>(focused)) {
        grid->nextColumn();
        return key;
    }
    // Multi-line editors keep Enter for a new line.
    if (qobject_cast<QPlainTextEdit*>(focused) || qobject_cast<QTextEdit*>(focused)) return key;
    // Anywhere else, focus moves on and the 0 tells eventFilter to swallow the key.
    focusNextChild();
    return 0;
}

bool TF_Single_Form5::eventFilter(QObject* watched, QEvent* event) {
    // The filter sits on the application, so key presses meant for every window pass through here.
    // Only the focused widget of this window is handled.
    if (event->type() != QEvent::KeyPress || !watched->isWidgetType()) return false;
    auto* w = static_cast<QWidget*>(watched);
    if (w->window() != this || w != QApplication::focusWidget()) return false;
    auto* ke = static_cast<QKeyEvent*>(event);
    if (ke->key() != Qt::Key_Return && ke->key() != Qt::Key_Enter) return false;
    // Only a bare Enter or keypad Enter is handled; with Shift, Ctrl or Alt it is left to the
    // control.
    if (ke->modifiers() & ~Qt::KeypadModifier) return false;
    int key = 13;
    // key is only replaced when FormKeyPress returns a value.
    ui::guarded(this, [&] { key = FormKeyPress(w, key); });
    return key == 0;
}

void TF_Single_Form5::showEvent(QShowEvent* event) {
    TF_Global_Form5::showEvent(event);
    // The flag is consumed by this one show event; later shows run FormShow again.
    if (m_showStepDone) {
        m_showStepDone = false;
        return;
    }
    ui::guarded(this, [&] { FormShow(); });
}

void TF_Single_Form5::showWindow() {
    FormShow();
    // The flag is set only when the window is hidden. A show() on a visible window sends no show
    // event, so a flag set then would skip FormShow on the next real show.
    m_showStepDone = !isVisible();
    show();
}

int TF_Single_Form5::execWindow() {
    FormShow();
    // Same rule as showWindow. exec shows a hidden dialog, and that sends the one show event that
    // clears the flag.
    m_showStepDone = !isVisible();
    return exec();
}
