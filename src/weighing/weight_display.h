#pragma once

#include <QColor>
#include <QObject>
#include <QString>
#include <optional>

#include "weighing/weighing_station.h"

class QFrame;
class QLabel;
namespace ui {
class MessageLabel;
}

// How the weight panel shows the station: one large word and one colour per state, the net
// weight (dashes when the scale is silent) and the tare, and the message band. The word carries
// the meaning on its own, so an operator who cannot tell the colours apart reads it from 2 m;
// each pair of text and background colours reaches a contrast of at least 4.5:1.
class WeightDisplay : public QObject {
    Q_OBJECT
  public:
    // One row of the state table: the word, the panel's colours.
    struct Aparencia {
        QString palavra;
        QColor fundo;
        QColor texto;
    };
    static Aparencia appearance(WeighingStation::Estado estado,
                                const std::optional<HalfCapture::Leitura>& leitura);

    // The window's labels: the weight, the message band, the state word under the weight and
    // the tare line (caption, value); the two panels behind them take the state's background.
    WeightDisplay(QFrame* pnlPeso, QLabel* peso, QLabel* situacao, QList<QLabel*> tara,
                  QFrame* pnlMensagem, ui::MessageLabel* mensagem, QObject* parent = nullptr);

    // The station's state and its latest reading. Only what changed is set again.
    void show(WeighingStation::Estado estado, const std::optional<HalfCapture::Leitura>& leitura);
    // The message band; an error is also written to the technician's log. The band wraps a long
    // text over its lines; the whole text is also in the tooltip.
    void showMessage(bool erro, const QString& texto);
    // The half reversed, named in the word's tooltip.
    void markReversal(const QString& descricao);
    bool noReading() const { return m_estado == WeighingStation::Estado::BalancaSemComunicacao; }
    QString situacao() const;

    // Fonts follow the window's size (1.0 at the design size).
    void setScale(double escala);

  private:
    void apply();
    void applyMessage();

    QFrame* m_pnlPeso;
    QLabel* m_peso;
    QLabel* m_situacao;
    QList<QLabel*> m_tara;
    QFrame* m_pnlMensagem;
    ui::MessageLabel* m_mensagem;
    WeighingStation::Estado m_estado = WeighingStation::Estado::Parada;
    std::optional<HalfCapture::Leitura> m_leitura;
    Aparencia m_mostrada;
    bool m_erro = false;
    double m_escala = 1.0;
};
