#pragma once

#include <QFont>
#include <QLabel>

namespace ui {

// A message band's text. It keeps its whole text (text() returns it as set), never asks for
// more room than it has, and shows the text whole wherever it can: wrapped at word boundaries
// into as many lines as its height holds, in its own font or, for a long text, in a smaller one
// down to a floor. Only a text too long even then is cut, its last line ending in "…"; the owner
// puts the whole text in the tooltip.
class MessageLabel : public QLabel {
    Q_OBJECT
  public:
    explicit MessageLabel(QWidget* parent = nullptr);

    // The smallest point size a long text may be shown in; unset, the label's own font is the
    // only size.
    void setSmallestPointSize(double pt);

    QSize minimumSizeHint() const override;
    QSize sizeHint() const override;
    // The font the text is painted in now, and the text as painted: the whole text when it
    // fits, else the lines that fit joined by '\n', the last one ending in "…".
    QFont shownFont() const;
    QString shownText() const;

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    struct Shown {
        QFont font;
        QString text;
    };
    Shown fit() const;

    double m_smallestPt = 0;
};

}  // namespace ui
