/*
 * A QLabel that paints its text on one line: line breaks become spaces and the text is cut at the
 * right with an ellipsis to fit the contents rect. Its size hints never ask for the text's width.
 */
#include "platform/ui/one_line_label.h"

#include <QPainter>
#include <QStyle>
#include <QStyleOption>

namespace ui {

OneLineLabel::OneLineLabel(QWidget* parent) : QLabel(parent) {
    // With an ignored horizontal policy the layout may shrink or stretch the label whatever its
    // hints say.
    setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    setTextFormat(Qt::PlainText);
}

QSize OneLineLabel::minimumSizeHint() const {
    return QSize(0, fontMetrics().height() + 2 * frameWidth());
}

QSize OneLineLabel::sizeHint() const {
    return QSize(fontMetrics().averageCharWidth() * 20, minimumSizeHint().height());
}

QString OneLineLabel::shownText() const {
    QString line = text();
    line.replace(QLatin1Char('\r'), QLatin1Char(' ')).replace(QLatin1Char('\n'), QLatin1Char(' '));
    // For "a\nb" the painted text is "a b". qMax keeps a negative contents width from reaching
    // elidedText.
    return fontMetrics().elidedText(line, Qt::ElideRight, qMax(0, contentsRect().width()));
}

void OneLineLabel::paintEvent(QPaintEvent*) {
    QPainter p(this);
    QStyleOption opt;
    opt.initFrom(this);
    style()->drawPrimitive(QStyle::PE_Widget, &opt, &p, this);
    drawFrame(&p);
    p.setFont(font());
    style()->drawItemText(&p, contentsRect(), static_cast<int>(alignment()), palette(), isEnabled(),
                          shownText(), foregroundRole());
}

}  // namespace ui
