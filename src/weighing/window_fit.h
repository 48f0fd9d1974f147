#pragma once

#include <QHash>
#include <QList>
#include <QObject>

class QFrame;
class QLabel;
class QTableView;
class QToolButton;
class QWidget;
class WeightDisplay;

// Fits the weighing window to its screen: it opens maximised (unless the settings say
// otherwise), the weight, the header and the summaries grow with the window, and every summary
// grid is as wide as its headers and values so that none is cut.
class WindowFit : public QObject {
    Q_OBJECT
  public:
    struct Partes {
        QWidget* janela = nullptr;
        QFrame* cabecalho = nullptr;
        QList<QLabel*> cabecalhoGrande;  // lot and weighing counter
        QList<QLabel*> cabecalhoNormal;
        QFrame* mensagem = nullptr;
        WeightDisplay* display = nullptr;
        QList<QFrame*> faixasResumo;  // the lot's strip and the day's panel
        QList<QLabel*> titulosResumo;
        QList<QTableView*> gradesResumo;
        QList<QTableView*> grades;  // queue and weighed halves
    };

    explicit WindowFit(Partes partes, QObject* parent = nullptr);

    // Size of the window's design (1089 x 600 at scale 1).
    static constexpr int kLargura = 1089;
    static constexpr int kAltura = 600;

    double escala() const { return m_escala; }
    // Applies the scale for the window's current size now.
    void fit();
    // A summary grid as wide as its columns' headers and values.
    static void widthToContents(QTableView* grade);
    // The start button and its panel: green to start, red to stop, dark enough for white text
    // in every state (6.4:1 and more).
    static void paintStartButton(QFrame* painel, QToolButton* botao, bool pesando);

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    Partes m_p;
    double m_escala = 0;
    double m_escalaResumo = 0;
    bool m_mostrada = false;
    QHash<QTableView*, QList<int>> m_larguras;  // the queue's and weighed list's design widths
};
