#pragma once

#include <QObject>
#include <QString>

class QFrame;
class QLabel;

// How the scale's weight and the message band look. The colours keep their meanings (yellow
// waiting, red unstable or an error, green a settled or recorded weight) on a dark panel where
// each reaches a contrast of at least 4.5:1. A weight the scale no longer confirms (frames
// stopped, the half reversed) is greyed and says why, so it can never look confirmed.
class WeightDisplay : public QObject {
    Q_OBJECT
  public:
    enum class Peso { Aguardando, Instavel, Estavel };

    // The window's labels: the weight, the message band, the situation line under the weight
    // and the tare line; the two panels behind them take the dark background.
    WeightDisplay(QFrame* pnlPeso, QLabel* peso, QLabel* situacao, QList<QLabel*> tara,
                  QFrame* pnlMensagem, QLabel* mensagem, QObject* parent = nullptr);

    void setPeso(Peso peso);
    // The message band; an error is also written to the technician's log. The whole text is in
    // the tooltip, the band shows what fits.
    void mensagem(bool erro, const QString& texto);
    // Frames stopped: the weight on screen is no longer the scale's.
    void marcarSemLeitura();
    // A fresh frame arrived: the weight is the scale's again.
    void leituraVoltou();
    // The half shown was reversed.
    void marcarEstorno(const QString& descricao);
    bool semLeitura() const { return m_semLeitura; }
    QString situacao() const;

    // Fonts follow the window's size (1.0 at the design size).
    void setEscala(double escala);

    static const char* const kSemLeitura;  // "Sem leitura da balança"

  private:
    void aplicarPeso();
    void aplicarMensagem();

    QFrame* m_pnlPeso;
    QLabel* m_peso;
    QLabel* m_situacao;
    QList<QLabel*> m_tara;
    QFrame* m_pnlMensagem;
    QLabel* m_mensagem;
    Peso m_tipo = Peso::Aguardando;
    bool m_erro = false;
    bool m_semLeitura = false;
    bool m_estornado = false;
    double m_escala = 1.0;
};
