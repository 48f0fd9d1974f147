#include "platform/ui/message_label.h"

#include <QFontMetrics>
#include <QPainter>
#include <QStyle>
#include <QStyleOption>
#include <QTextLayout>
#include <algorithm>

namespace ui {

namespace {

struct Line {
    int start;
    int length;
};

// The text broken into lines of at most `width` pixels in font f: at word boundaries, inside a
// word only when the word alone is wider (a file path).
QList<Line> wrap(const QString& text, const QFont& f, int width) {
    QTextLayout layout(text, f);
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    QList<Line> lines;
    layout.beginLayout();
    for (QTextLine l = layout.createLine(); l.isValid(); l = layout.createLine()) {
        l.setLineWidth(width);
        lines.append({l.textStart(), l.textLength()});
    }
    layout.endLayout();
    return lines;
}

}  // namespace

MessageLabel::MessageLabel(QWidget* parent) : QLabel(parent) {
    setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    setTextFormat(Qt::PlainText);
}

void MessageLabel::setSmallestPointSize(double pt) {
    if (qFuzzyCompare(pt, m_smallestPt)) return;
    m_smallestPt = pt;
    update();
}

QSize MessageLabel::minimumSizeHint() const {
    return QSize(0, fontMetrics().height() + 2 * frameWidth());
}

QSize MessageLabel::sizeHint() const {
    return QSize(fontMetrics().averageCharWidth() * 20, minimumSizeHint().height());
}

QFont MessageLabel::shownFont() const {
    return fit().font;
}

QString MessageLabel::shownText() const {
    return fit().text;
}

MessageLabel::Shown MessageLabel::fit() const {
    QString text = QLabel::text();
    text.replace(QLatin1Char('\r'), QLatin1Char(' ')).replace(QLatin1Char('\n'), QLatin1Char(' '));
    const QRect room = contentsRect();
    QFont f = font();
    if (text.isEmpty() || room.width() <= 0 || room.height() <= 0) return {f, text};
    const double largest = f.pointSizeF() > 0 ? f.pointSizeF() : QFontInfo(f).pointSizeF();
    const double smallest = m_smallestPt > 0 ? std::min(m_smallestPt, largest) : largest;
    // What a text takes when painted in the room's width, as paintEvent paints it.
    const QRect open(0, 0, room.width(), 100000);
    auto fits = [&](const QFontMetrics& fm, const QString& t, int flags) {
        const QRect r = fm.boundingRect(open, flags | static_cast<int>(alignment()), t);
        return r.width() <= room.width() && r.height() <= room.height();
    };
    // The largest size, in half points, at which the text wrapped at its words fits.
    for (double pt = largest;; pt = std::max(smallest, pt - 0.5)) {
        f.setPointSizeF(pt);
        const QFontMetrics fm(f);
        if (fits(fm, text, Qt::TextWordWrap)) return {f, text};
        if (pt <= smallest) break;
    }
    // Too long even at the floor: the lines that fit, the last one cut.
    const QFontMetrics fm(f);
    const QList<Line> lines = wrap(text, f, room.width());
    QStringList shown;
    for (const Line& l : lines) {
        QStringList next = shown;
        next << text.mid(l.start, l.length).trimmed();
        if (!shown.isEmpty() && !fits(fm, next.join(QLatin1Char('\n')), 0)) break;
        shown = next;
    }
    const qsizetype last = shown.size() - 1;
    shown[last] = fm.elidedText(text.mid(lines[last].start), Qt::ElideRight, room.width());
    return {f, shown.join(QLatin1Char('\n'))};
}

void MessageLabel::paintEvent(QPaintEvent*) {
    QPainter p(this);
    QStyleOption opt;
    opt.initFrom(this);
    style()->drawPrimitive(QStyle::PE_Widget, &opt, &p, this);
    drawFrame(&p);
    const Shown shown = fit();
    p.setFont(shown.font);
    style()->drawItemText(&p, contentsRect(), static_cast<int>(alignment()) | Qt::TextWordWrap,
                          palette(), isEnabled(), shown.text, foregroundRole());
}

}  // namespace ui
