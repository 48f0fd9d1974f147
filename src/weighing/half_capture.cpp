/*
 * Rounds weights to the scale interval locally and runs the capture state machine for one station.
 * configurar resets the decoder and timing. read() passes each frame to the decoder, tracks how
 * long the weight has been stable and whether the hook has been armed and risen, then builds the
 * display reading in avaliar(). When a reading is pronta, tomar() produces the half to record and
 * disarms. gravada() after the recording clears the frame log and, on a serial scale, starts
 * skipping frames again. The expected order is configurar and setMetade, then read or reavaliar
 * for each frame, then tomar, then gravada.
 */
#include "weighing/half_capture.h"

#include <algorithm>
#include <cmath>

#include "platform/db/sqlite/decimal.h"

namespace {

// Nothing but spaces and control characters: a serial scale's empty line.
bool vazio(const QString& s) {
    for (QChar c : s)
        if (c.unicode() > 0x20) return false;
    return true;
}

}  // namespace

// With 1 decimal and interval 2, weight 12.34 gives a step of 0.2, r = 12.3 and a remainder of
// 0.1, so the result is 12.3 + 0.1 = 12.4. With interval 5, a nonzero remainder instead rounds to
// one decimal fewer: 12.34 with 1 decimal becomes 12.
double ArredondarPesoIntervaloLocal(int decimais, int intervalo, double peso) {
    using namespace db::sqlite;
    if (intervalo != 1 && intervalo != 2 && intervalo != 5) return peso;
    if (intervalo == 5 && (decimais < 1 || decimais > 3)) return peso;
    const double passo = decimalQuotient(intervalo, std::pow(10.0, decimais));
    const double r = roundDecimal(peso, decimais);
    const double resto = decimalRemainder(r, passo);
    if (resto == 0) return r;
    if (intervalo == 5) return roundDecimal(peso, decimais == 1 ? 0 : decimais - 1);
    return decimalSum(r, resto);
}

void HalfCapture::configurar(const TParametrizacaoPeriferico& p) {
    m_balanca = TBalanca();
    ConfigurarBalancaDe(m_balanca, p);
    m_decimais = p.NumeroDecimais;
    m_intervalo = p.IntervaloPeso;
    m_tempoEsperaMs = std::max(0, p.TempoEspera);
    m_serial = p.balancaComunicacao == QLatin1String("S");
    // The skip count starts full, so no frames are skipped until the first gravada().
    m_ignorados = kQuadrosIgnorados;
    m_estavelDesde = -1;
    m_temLeitura = false;
}

double HalfCapture::ajustar(double peso, const Metade& m, double* fatorGravar) const {
    // A weight of zero or less passes through with no deduction and no rounding.
    if (peso <= 0) return peso;
    peso = m.fator.AplicarFator(peso, m.sexo, fatorGravar);
    return ArredondarPesoIntervaloLocal(m_decimais, m_intervalo, peso);
}

std::optional<HalfCapture::Leitura> HalfCapture::read(const QString& quadro, qint64 agoraMs) {
    if (m_serial) {
        // On a serial scale, empty lines are dropped without counting toward the skip. Only
        // non-empty frames use up the skips that gravada() starts.
        if (vazio(quadro)) return std::nullopt;
        if (m_ignorados < kQuadrosIgnorados) {
            ++m_ignorados;
            return std::nullopt;
        }
    }
    // Every non-empty frame is logged, including ones the decoder rejects. tomar() copies the log
    // and only gravada() clears it.
    if (!quadro.isEmpty()) m_linhasLog.append(quadro);
    m_balanca.processarString(quadro);
    if (!m_balanca.StringProcessada()) return std::nullopt;
    m_temLeitura = true;
    m_bruto = m_balanca.Peso();
    const bool estavel = m_balanca.PesoEstavel();
    // The stable-since time resets when the weight is unstable or below the minimum. It starts at
    // the first stable frame after that and stays fixed while the weight remains stable.
    if (!estavel || m_bruto < m_metade.pesoMinimo)
        m_estavelDesde = -1;
    else if (!m_estavel || m_estavelDesde < 0)
        m_estavelDesde = agoraMs;
    m_estavel = estavel;
    std::optional<double> passou;
    // A drop below the minimum arms the hook. If the hook was already armed and a weight had risen
    // on it, that peak is reported as a half that passed without being recorded. A half that was
    // taken has been disarmed, so it is not reported.
    if (m_bruto < m_metade.pesoMinimo) {
        if (m_armada && m_subiu) passou = m_pico;
        m_armada = true;
        m_subiu = false;
        m_pico = 0;
    } else if (m_armada) {
        m_subiu = true;
        m_pico = std::max(m_pico, m_bruto);
    }
    Leitura l = avaliar(agoraMs);
    l.passouSemGravar = passou;
    return l;
}

std::optional<HalfCapture::Leitura> HalfCapture::reavaliar(qint64 agoraMs) {
    if (!m_temLeitura) return std::nullopt;
    return avaliar(agoraMs);
}

HalfCapture::Leitura HalfCapture::avaliar(qint64 agoraMs) {
    Leitura l;
    l.bruto = m_bruto;
    l.tara = m_metade.tara;
    double fator = 0;
    const double exibido = ajustar(m_bruto, m_metade, &fator);
    // When the gross weight is below the tare, the display shows the adjusted gross weight without
    // subtracting the tare.
    l.liquido = m_bruto - m_metade.tara < 0 ? exibido : exibido - m_metade.tara;
    l.armada = m_armada;
    if (m_bruto < m_metade.pesoMinimo)
        l.situacao = Situacao::Aguardando;
    else
        l.situacao = m_estavel ? Situacao::Estavel : Situacao::Instavel;
    // With a settling time of 1500 ms, stable since 1000 and now 2000, the half is not ready yet
    // and faltaAssentarMs is 500.
    if (m_armada && l.situacao == Situacao::Estavel && m_estavelDesde >= 0) {
        const qint64 assentado = agoraMs - m_estavelDesde;
        if (assentado >= m_tempoEsperaMs) {
            // Worth taking only when its net weight is above the minimum: a frame that cannot
            // give a half costs the station nothing.
            l.pronta = exibido - m_metade.tara > m_metade.pesoMinimo;
        } else
            l.faltaAssentarMs = static_cast<int>(m_tempoEsperaMs - assentado);
    }
    return l;
}

std::optional<HalfCapture::MetadeEstavel> HalfCapture::tomar(const Metade& metade) {
    // The result is worked out with the metade passed in, not the one stored by setMetade.
    if (!m_armada || !m_estavel || !m_temLeitura) return std::nullopt;
    MetadeEstavel e;
    e.bruto = m_bruto;
    e.tara = metade.tara;
    const double ajustado = ajustar(m_bruto, metade, &e.fatorGravar);
    const double liquido = ajustado - metade.tara;
    // The weight is 0 when the gross or the net weight is not positive. A minimum of zero or more
    // then refuses it, and the capture stays armed.
    e.peso = m_bruto > 0 && liquido > 0 ? PesoParaGravar(liquido) : 0;
    if (e.peso <= metade.pesoMinimo) return std::nullopt;
    e.linhasLog = m_linhasLog;
    // Disarms only after the copy is made. The frame log stays until gravada().
    desarmar();
    return e;
}

void HalfCapture::gravada() {
    m_linhasLog.clear();
    if (m_serial) m_ignorados = 0;
}

void HalfCapture::desarmar() {
    m_armada = false;
    m_estavelDesde = -1;
    m_subiu = false;
    m_pico = 0;
}
