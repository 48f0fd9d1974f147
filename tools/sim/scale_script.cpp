/*
 * Builds scripted weight sequences and replays them in a loop through next.
 */
#include "tools/sim/scale_script.h"

QList<ScaleScript::Reading> ScaleScript::half(double weight, int settled) {
    QList<Reading> r;
    for (int i = 0; i < 4; ++i) r.append({0.0, true});                 // hook empty
    for (int i = 1; i <= 4; ++i) r.append({weight * i / 5.0, false});  // rising
    const double swing[] = {1.5, -1.2, 0.8, -0.5, 0.3, -0.1};          // swinging
    for (double d : swing) r.append({weight + d, false});
    // One half holds 4 + 4 + 6 + settled + 3 readings, which is 25 with the default 8; weight 100
    // rises through 20, 40, 60 and 80.
    for (int i = 0; i < settled; ++i) r.append({weight, true});        // settled
    for (int i = 3; i >= 1; --i) r.append({weight * i / 4.0, false});  // taken off
    return r;
}

ScaleScript ScaleScript::halves(const QList<double>& weights, int settled) {
    QList<Reading> all;
    for (double w : weights) all += half(w, settled);
    return ScaleScript(all);
}

ScaleScript ScaleScript::steady(double weight) {
    return ScaleScript({{weight, true}});
}

ScaleScript::Reading ScaleScript::next() {
    if (m_readings.isEmpty()) return {};
    // After the last reading, next wraps to the first; an empty script yields a default reading,
    // weight 0 and unstable.
    const Reading r = m_readings.at(m_pos);
    m_pos = (m_pos + 1) % static_cast<int>(m_readings.size());
    return r;
}
