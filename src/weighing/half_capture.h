#pragma once

#include <QString>
#include <QStringList>
#include <optional>

#include "scale/balanca.h"
#include "scale/parametrizacao_periferico.h"
#include "weighing/fator_pesagem.h"

// Rounds a weight to the scale's interval (1, 2 or 5 units of the last decimal) with the plant
// database's ROUND and MOD (halves away from zero, remainder with the dividend's sign) worked
// out here on exact decimals, so that no frame asks the database.
double ArredondarPesoIntervaloLocal(int decimais, int intervalo, double peso);

// Frames of the station's scale turned into readings and, when a new half hangs still on the
// hook, into the half to record. No widgets and no database: the station hands it the half on
// the scale (tare, minimum weight, sex for the deduction) and a monotonic clock reading with
// each frame.
//
// Arming: a half is taken only after the scale has read below the minimum weight (the hook was
// empty) and then settled above it; after a half is taken the hook must be seen empty again.
// Settling: the weight must stay stable for the station's settling time (TempoEspera) before it
// is taken; the station re-offers the last frame when that time is up (no waiting here).
class HalfCapture {
  public:
    // The half on the scale: the queue's first half as the station last read it.
    struct Metade {
        double tara = 0;
        double pesoMinimo = 10;
        QString sexo;
        FatorPesagem fator;
    };

    enum class Situacao { Aguardando, Instavel, Estavel };

    // What one frame showed.
    struct Leitura {
        double bruto = 0;
        double liquido = 0;  // the net weight on the display
        double tara = 0;
        Situacao situacao = Situacao::Aguardando;
        bool armada = false;
        // The weight is stable, armed and above the minimum, held for less than the settling
        // time: the station asks again after this many milliseconds.
        int faltaAssentarMs = 0;
        // The half is to be taken now (tomar() then gives it).
        bool pronta = false;
        // The hook emptied after a half hung on it armed and was never taken (it did not
        // settle): the highest gross weight it showed.
        std::optional<double> passouSemGravar;
    };

    // A stable half ready for the recorder.
    struct MetadeEstavel {
        double peso = 0;         // net, deducted and rounded to the interval: Peso_Gravar
        double fatorGravar = 0;  // the deduction applied
        double bruto = 0;
        double tara = 0;
        QStringList linhasLog;  // the frames behind it, for the scale log
    };

    HalfCapture() = default;

    // The station's parameters (decoder, interval, settling time, transport).
    void configurar(const TParametrizacaoPeriferico& p);
    void setMetade(const Metade& m) { m_metade = m; }
    const Metade& metade() const { return m_metade; }

    // Received text cut into frames by the decoder: the next complete frame, or an empty text.
    QString montar(const QString& texto) { return m_balanca.geraStringLeitura(texto); }
    // Input was lost on the way: the text kept for the next frame is not followed by what comes.
    void descartarParcial() { m_balanca.descartarLeituraParcial(); }
    // One frame (without its start character). Nothing for a frame the decoder does not take,
    // or one of the frames a serial scale skips after a recording.
    std::optional<Leitura> read(const QString& quadro, qint64 agoraMs);
    // The half to take, worked out with the tare, factor and sex of `metade` (the half being
    // recorded). Disarms. Nothing when the net weight is not above the minimum (still armed).
    std::optional<MetadeEstavel> tomar(const Metade& metade);
    // Re-checks the settling gate with no new frame.
    std::optional<Leitura> reavaliar(qint64 agoraMs);

    // The half was recorded: its frames leave the log, a serial scale's next frames are skipped.
    void gravada();
    // Weighing stopped, or the scale came back after a loss: the hook must be seen empty.
    void desarmar();

    bool armada() const { return m_armada; }
    const QStringList& linhasLog() const { return m_linhasLog; }

    // Frames skipped by a serial scale after each recording.
    static constexpr int kQuadrosIgnorados = 5;

  private:
    Leitura avaliar(qint64 agoraMs);
    double ajustar(double peso, const Metade& m, double* fatorGravar) const;

    TBalanca m_balanca;
    int m_decimais = 0;
    int m_intervalo = 0;
    int m_tempoEsperaMs = 0;
    bool m_serial = false;
    Metade m_metade;
    bool m_armada = false;
    int m_ignorados = kQuadrosIgnorados;
    qint64 m_estavelDesde = -1;
    bool m_subiu = false;  // armed, a weight above the minimum has hung since
    double m_pico = 0;
    bool m_temLeitura = false;
    double m_bruto = 0;
    bool m_estavel = false;
    QStringList m_linhasLog;
};
