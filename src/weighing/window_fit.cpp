/*
 * Scales the weighing window's fonts, fixed heights and column widths with its size, and keeps
 * every summary grid wide enough for its contents. The constructor sets the summary grids' resize
 * modes, ties their header and model signals to widthToContents, installs itself as the window's
 * event filter and applies the first fit. Each Resize of the window calls fit, which returns early
 * when neither scale has changed. The first Show also fills the screen's available area when the
 * window is maximised but has not been sized to it. The queue and weighed grids keep their
 * first-seen column widths in m_larguras as the base that every later scale multiplies.
 */
#include "weighing/window_fit.h"

#include <QAbstractItemModel>
#include <QEvent>
#include <QFrame>
#include <QHeaderView>
#include <QLabel>
#include <QScreen>
#include <QTableView>
#include <QTimer>
#include <QToolButton>
#include <algorithm>

#include "weighing/weight_display.h"

namespace {

// The extra text is appended after the font rules, so fonte(33, "color: navy;") yields "font-size:
// 33pt; font-weight: bold; color: navy;".
QString fonte(double pt, const char* extra = "") {
    return QStringLiteral("font-size: %1pt; font-weight: bold; %2")
        .arg(qRound(pt))
        .arg(QLatin1String(extra));
}

void fonteDaGrade(QTableView* g, double pt) {
    QFont f = g->font();
    f.setPointSizeF(pt);
    g->setFont(f);
    g->horizontalHeader()->setFont(f);
    // Rows are the font's height plus 6 pixels, so they grow together with the font.
    g->verticalHeader()->setDefaultSectionSize(QFontMetrics(f).height() + 6);
}

}  // namespace

WindowFit::WindowFit(Partes partes, QObject* parent) : QObject(parent), m_p(std::move(partes)) {
    for (QTableView* g : m_p.gradesResumo) {
        QHeaderView* h = g->horizontalHeader();
        // Columns as wide as their contents; the last one takes what the panel has left.
        h->setStretchLastSection(false);
        h->setSectionResizeMode(QHeaderView::ResizeToContents);
        // A header with no sections at this point gets no stretched column.
        if (h->count() > 0) h->setSectionResizeMode(h->count() - 1, QHeaderView::Stretch);
        connect(h, &QHeaderView::sectionResized, g, [g] { widthToContents(g); });
        // Only a model that is already set is watched; a model attached later triggers no refit on
        // reset or layout change.
        if (QAbstractItemModel* m = g->model()) {
            connect(m, &QAbstractItemModel::modelReset, g, [g] { widthToContents(g); });
            connect(m, &QAbstractItemModel::layoutChanged, g, [g] { widthToContents(g); });
        }
    }
    m_p.janela->installEventFilter(this);
    fit();
}

// Adds up each visible column's largest need among the header's hint, the content hint and the
// minimum section size, then both frame edges. For example, columns needing 80 and 120 pixels in a
// 1-pixel frame give a minimum width of 202.
void WindowFit::widthToContents(QTableView* g) {
    QHeaderView* h = g->horizontalHeader();
    int largura = 0;
    for (int c = 0; c < h->count(); ++c) {
        if (h->isSectionHidden(c)) continue;
        // Sections are sized to their contents, but the last one stretches over what is left:
        // its own need is asked for.
        largura += std::max({h->sectionSizeHint(c),
                             static_cast<QAbstractItemView*>(g)->sizeHintForColumn(c),
                             h->minimumSectionSize()});
    }
    g->setMinimumWidth(largura + 2 * g->frameWidth());
}

bool WindowFit::eventFilter(QObject* watched, QEvent* event) {
    if (watched != m_p.janela) return QObject::eventFilter(watched, event);
    if (event->type() == QEvent::Resize) fit();
    // m_mostrada limits the screen fitting to the window's first Show.
    if (event->type() == QEvent::Show && !m_mostrada) {
        m_mostrada = true;
        // Without a window manager nobody acts on the maximised state: take the screen's room.
        if (m_p.janela->windowState() & Qt::WindowMaximized)
            QTimer::singleShot(0, m_p.janela, [w = m_p.janela] {
                QScreen* tela = w->screen();
                // If the window manager already sized the window, either its client size or its
                // frame size equals the available area and the geometry is left as it is.
                if (tela && w->isMaximized() && w->size() != tela->availableGeometry().size() &&
                    w->frameGeometry().size() != tela->availableGeometry().size())
                    w->setGeometry(tela->availableGeometry());
            });
    }
    return QObject::eventFilter(watched, event);
}

void WindowFit::fit() {
    const QSize s = m_p.janela->size();
    // The weight and the header follow the smaller of the two proportions; the summaries only
    // the width, because it is the width they must fit in.
    const double escala =
        std::clamp(std::min(s.width() / double(kLargura), s.height() / double(kAltura)), 1.0, 2.0);
    const double resumo = std::clamp(s.width() / 1366.0, 1.0, 1.5);
    // Both scales start at 0 while the computed ones are at least 1, so the first fit always
    // applies.
    if (qFuzzyCompare(escala, m_escala) && qFuzzyCompare(resumo, m_escalaResumo)) return;
    m_escala = escala;
    m_escalaResumo = resumo;

    // At scale 1 the header is 87 pixels high, the message band 40 and the summary strips 150.
    m_p.cabecalho->setFixedHeight(qRound(87 * escala));
    // Red of the lot and counter darkened to reach 4.5:1 on white.
    for (QLabel* l : m_p.cabecalhoGrande) l->setStyleSheet(fonte(22 * escala, "color: #C00000;"));
    for (QLabel* l : m_p.cabecalhoNormal) l->setStyleSheet(fonte(11 * escala));
    m_p.mensagem->setFixedHeight(qRound(40 * escala));
    m_p.display->setScale(escala);
    for (QTableView* g : m_p.grades) {
        fonteDaGrade(g, 9 * escala);
        // The design's column widths grow with the font, and never below their caption.
        QHeaderView* h = g->horizontalHeader();
        // The list is filled once, from the widths present at the first fit. Later fits scale that
        // base rather than the current widths, so repeated resizes never compound.
        QList<int>& base = m_larguras[g];
        if (base.isEmpty())
            for (int c = 0; c < h->count(); ++c) base << h->sectionSize(c);
        const int margem = 2 * h->style()->pixelMetric(QStyle::PM_HeaderMargin, nullptr, h) + 6;
        // Columns beyond the recorded base are left at their own width.
        for (int c = 0; c < h->count() && c < base.size(); ++c) {
            if (h->isSectionHidden(c)) continue;
            // Every grid in the queue and weighed list needs a model by the time fit runs.
            const QString titulo = g->model()->headerData(c, Qt::Horizontal).toString();
            // A design width of 60 at scale 1.5 becomes 90, unless the caption needs more.
            h->resizeSection(c,
                             std::max(qRound(base[c] * escala),
                                      QFontMetrics(h->font()).horizontalAdvance(titulo) + margem));
        }
    }
    for (QLabel* l : m_p.titulosResumo) l->setStyleSheet(fonte(9 * resumo, "color: navy;"));
    for (QTableView* g : m_p.gradesResumo) {
        fonteDaGrade(g, 8 * resumo);
        widthToContents(g);
    }
    // The strips take the larger of the two scales: escala 1.0 and resumo 1.2 give 180 pixels.
    for (QFrame* f : m_p.faixasResumo) f->setFixedHeight(qRound(150 * std::max(escala, resumo)));
}

void WindowFit::paintStartButton(QFrame* painel, QToolButton* botao, bool pesando) {
    const char* const cores[2][3] = {{"#1B6E20", "#145A18", "#0E4211"},
                                     {"#B00020", "#8A0018", "#6E0013"}};
    // Row 0 is shown when not weighing, row 1 while weighing. Within a row, the first colour is
    // the normal background, shared with the panel, and the others are for hover and pressed.
    const auto& c = cores[pesando ? 1 : 0];
    QPalette pal = painel->palette();
    pal.setColor(QPalette::Window, QColor(QLatin1String(c[0])));
    painel->setPalette(pal);
    botao->setStyleSheet(
        QStringLiteral("QToolButton { color: white; font-weight: bold; background: %1; border: "
                       "none; } QToolButton:hover { background: %2; } QToolButton:pressed { "
                       "background: %3; }")
            .arg(QLatin1String(c[0]), QLatin1String(c[1]), QLatin1String(c[2])));
}
