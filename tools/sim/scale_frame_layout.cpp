/*
 * Turns a station's peripheral parameters into a layout and renders simulated scale output from
 * it. fromParametros maps the parameters, with fallbacks for empty or zero values. weightField
 * formats the weight as fixed-width digits. frame places that field, the stability character and
 * the end character into a space-filled body behind the start character, while truTestAnswer
 * builds the bracketed Tru-Test reply instead.
 */
#include "tools/sim/scale_frame_layout.h"

#include <cmath>

#include "scale/parametrizacao_periferico.h"

ScaleFrameLayout ScaleFrameLayout::fromParametros(const TParametrizacaoPeriferico& p) {
    ScaleFrameLayout l;
    l.startChar = p.CaracterInicio;
    // A buffer size of zero or less falls back to a body of 25 characters.
    l.frameLength = p.TamanhoBuffer > 0 ? p.TamanhoBuffer : 25;
    l.weightPos = p.PosicoesInicioPeso;
    l.weightLength = p.TamanhoString;
    l.decimals = p.NumeroDecimais;
    // Any stabilization setting other than 1 gives stabPos 0, so frame writes no stability
    // character.
    l.stabPos = p.UtilizaEstabilizacaoBalanca == 1 ? p.PosicoesInicioEstab : 0;
    l.stableChar = p.CaracterEstab.isEmpty() ? ' ' : p.CaracterEstab.at(0).toLatin1();
    l.unstableChar = p.CaracterOsc.isEmpty() ? 'M' : p.CaracterOsc.at(0).toLatin1();
    // Keeps the two states distinguishable: if both resolve to the same character, the unstable
    // one becomes 'I' when the stable one is 'M', and 'M' otherwise.
    if (l.unstableChar == l.stableChar) l.unstableChar = l.stableChar == 'M' ? 'I' : 'M';
    l.endChar = p.CaracterFim;
    l.truTest = p.protocoloCapturaPeso == 2;
    return l;
}

QByteArray ScaleFrameLayout::weightField(double weight) const {
    if (weightLength <= 0) return {};
    // The weight becomes an integer in units of the last decimal: 12.34 with 1 decimal gives
    // llround(123.4) = 123.
    const qint64 v = std::llround(weight * std::pow(10.0, decimals));
    QByteArray digits = QByteArray::number(v < 0 ? -v : v);
    // A negative value gives up one position to the minus sign.
    const int width = v < 0 ? weightLength - 1 : weightLength;
    // Too many digits, or no room beside the sign, fill the field with '9's: 1234567 in a 6-wide
    // field gives "999999".
    if (width <= 0 || digits.size() > width) return QByteArray(weightLength, '9');
    // With width 6, 123 becomes "000123"; -123 becomes "-" + "00123".
    digits = digits.rightJustified(width, '0');
    return v < 0 ? '-' + digits : digits;
}

QByteArray ScaleFrameLayout::frame(double weight, bool stable) const {
    QByteArray body(frameLength, ' ');
    if (endChar > 0 && frameLength > 0) body[frameLength - 1] = static_cast<char>(endChar);
    if (stabPos >= 1 && stabPos <= frameLength)
        body[stabPos - 1] = stable ? stableChar : unstableChar;
    const QByteArray w = weightField(weight);
    for (int i = 0; i < w.size(); ++i) {
        // weightPos is 1-based, so weightPos 4 starts at body index 3; characters falling outside
        // the body are dropped.
        const int at = weightPos - 1 + i;
        if (at >= 0 && at < frameLength) body[at] = w.at(i);
    }
    return static_cast<char>(startChar) + body;
}

QByteArray ScaleFrameLayout::truTestAnswer(double weight, bool stable) const {
    QByteArray number = QByteArray::number(weight, 'f', decimals > 0 ? decimals : 1);
    const QByteArray prefix = stable ? QByteArray() : QByteArrayLiteral("U");
    const qsizetype used = prefix.size() + number.size() + 1;  // body after '[' ends with ']'
    // Zero padding stretches the text between '[' and the CR LF to frameLength: frameLength 8 with
    // a stable 12.5 gives used 5 and "[00012.5]". Negative numbers are never padded.
    if (frameLength > used && !number.startsWith('-'))
        number = number.rightJustified(number.size() + (frameLength - used), '0');
    return '[' + prefix + number + QByteArrayLiteral("]\r\n");
}
