/*
 * Builds the common dialog frame: a fixed 37-pixel white strip with a 5-pixel top panel, the
 * 29-pixel ToolBar1 and a 3-pixel sunken line, followed by a client widget that takes all the
 * remaining height. Toolbar controls are placed at absolute positions from left to right. Each one
 * carries an integer "tag" dynamic property that tag() reads back.
 */
#include "platform/ui/global_form5.h"

#include <QFrame>
#include <QVBoxLayout>

namespace {
// The frame paints its own white background; autoFillBackground is what makes the palette's Window
// colour get drawn.
QFrame* whitePanel(const char* name, QWidget* parent) {
    auto* f = new QFrame(parent);
    f->setObjectName(QLatin1String(name));
    f->setAutoFillBackground(true);
    QPalette p = f->palette();
    p.setColor(QPalette::Window, Qt::white);
    f->setPalette(p);
    return f;
}
}  // namespace

TF_Global_Form5::TF_Global_Form5(QWidget* parent) : QDialog(parent) {
    setWindowTitle(QStringLiteral("<Inserir um Título>"));
    setFont(QFont(QStringLiteral("MS Sans Serif"), 8));
    setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint |
                   Qt::WindowCloseButtonHint);

    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);

    Panel_ToolBar = whitePanel("Panel_ToolBar", this);
    Panel_ToolBar->setFixedHeight(37);
    auto* strip = new QVBoxLayout(Panel_ToolBar);
    strip->setContentsMargins(0, 0, 0, 0);
    strip->setSpacing(0);

    Panel_TopToolBar = whitePanel("Panel_TopToolBar", Panel_ToolBar);
    Panel_TopToolBar->setFixedHeight(5);
    strip->addWidget(Panel_TopToolBar);

    ToolBar1 = whitePanel("ToolBar1", Panel_ToolBar);
    ToolBar1->setFixedHeight(29);
    strip->addWidget(ToolBar1);

    Bevel_Panel = new QFrame(Panel_ToolBar);
    Bevel_Panel->setObjectName(QStringLiteral("Bevel_Panel"));
    Bevel_Panel->setFrameShape(QFrame::HLine);
    Bevel_Panel->setFrameShadow(QFrame::Sunken);
    Bevel_Panel->setFixedHeight(3);
    strip->addWidget(Bevel_Panel);

    Panel_Separator_1 = whitePanel("Panel_Separator_1", ToolBar1);
    // A one-pixel-wide panel at ToolBar1's left edge, as tall as a button, with tag -1.
    Panel_Separator_1->setGeometry(0, 0, 1, kButtonHeight);
    setTag(Panel_Separator_1, -1);

    outer->addWidget(Panel_ToolBar);
    m_client = new QWidget(this);
    m_client->setObjectName(QStringLiteral("ClientArea"));
    outer->addWidget(m_client, 1);
}

void TF_Global_Form5::addToToolBar(QWidget* control, int tagValue) {
    // The control goes just right of the rightmost visible child other than itself, so its own old
    // position is ignored when it is re-added; with no such child it starts at x 0.
    int x = 0;
    for (QObject* o : ToolBar1->children())
        if (auto* w = qobject_cast<QWidget*>(o); w && w != control && !w->isHidden())
            x = std::max(x, w->geometry().right() + 1);
    control->setParent(ToolBar1);
    control->move(x, 0);
    // Only the height is forced to kButtonHeight; the control keeps its width.
    if (control->height() != kButtonHeight) control->resize(control->width(), kButtonHeight);
    setTag(control, tagValue);
    control->show();
}

int TF_Global_Form5::tag(const QWidget* control) {
    const QVariant v = control->property("tag");
    // A control that was never tagged reads as -1.
    return v.isValid() ? v.toInt() : -1;
}

void TF_Global_Form5::setTag(QWidget* control, int tagValue) {
    control->setProperty("tag", tagValue);
}
