#pragma once

#include <QLabel>

namespace ui {

// A message line that keeps its whole text (text() returns it as set) but never asks for more
// width than it has: it paints the text cut with "…" and its layout ignores the text's width.
// The owner puts the whole text in the tooltip.
class OneLineLabel : public QLabel {
    Q_OBJECT
  public:
    explicit OneLineLabel(QWidget* parent = nullptr);

    QSize minimumSizeHint() const override;
    QSize sizeHint() const override;
    // The text as painted now ("…" at the end when it did not fit).
    QString shownText() const;

  protected:
    void paintEvent(QPaintEvent* event) override;
};

}  // namespace ui
