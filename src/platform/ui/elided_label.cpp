/*
 * A one-line label that keeps its full text in m_full and in the tooltip, and re-elides it
 * whenever the text, size, font or style changes. The Ignored horizontal policy lets layouts
 * shrink it below its text width.
 */
#include "platform/ui/elided_label.h"

#include <QEvent>
#include <QFontMetrics>

namespace ui {

ElidedLabel::ElidedLabel(QWidget* parent) : QLabel(parent) {
    setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    setTextFormat(Qt::PlainText);
}

void ElidedLabel::setFullText(const QString& text) {
    m_full = text;
    setToolTip(text);
    elide();
}

QSize ElidedLabel::minimumSizeHint() const {
    return QSize(0, QLabel::minimumSizeHint().height());
}

QSize ElidedLabel::sizeHint() const {
    return QSize(fontMetrics().averageCharWidth() * 20, QLabel::sizeHint().height());
}

void ElidedLabel::resizeEvent(QResizeEvent* event) {
    QLabel::resizeEvent(event);
    elide();
}

void ElidedLabel::changeEvent(QEvent* event) {
    QLabel::changeEvent(event);
    if (event->type() == QEvent::FontChange || event->type() == QEvent::StyleChange) elide();
}

void ElidedLabel::elide() {
    QString line = m_full;
    // Line breaks become spaces so the text stays on one line.
    line.replace(QLatin1Char('\r'), QLatin1Char(' ')).replace(QLatin1Char('\n'), QLatin1Char(' '));
    const int room = contentsRect().width();
    // Before the first layout the contents width can be 0; the text is then set uncut.
    QLabel::setText(room > 0 ? fontMetrics().elidedText(line, Qt::ElideRight, room) : line);
}

}  // namespace ui
