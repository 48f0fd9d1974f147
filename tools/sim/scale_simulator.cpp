/*
 * Produces the byte stream of a simulated scale and injects failure modes selected by flag bits.
 * tick serves continuous layouts, building one frame per reading into m_pending. answer serves
 * Tru-Test, consuming "{RW}" requests buffered in m_requests. Both count frames in m_frames, which
 * paces the silence, drop and start-in-weight events. They also share one seeded random generator,
 * so equal seeds repeat the same garbage and split points. Transports call takeDropRequest after
 * each call.
 */
#include "tools/sim/scale_simulator.h"

namespace {
struct Name {
    const char* name;
    int flag;
};
const Name kNames[] = {{"split", ScaleSimulator::SplitFrames},
                       {"garbage", ScaleSimulator::Garbage},
                       {"silence", ScaleSimulator::Silence},
                       {"drop", ScaleSimulator::DropConnection},
                       {"start-in-weight", ScaleSimulator::StartInWeight}};
}  // namespace

ScaleSimulator::ScaleSimulator(ScaleFrameLayout layout, ScaleScript script, int failures,
                               quint32 seed)
    : m_layout(layout), m_script(std::move(script)), m_failures(failures), m_random(seed) {}

int ScaleSimulator::parseFailures(const QString& commaList, QString* unknown) {
    int flags = 0;
    // Names are trimmed and matched case-insensitively, and empty entries are skipped; for unknown
    // names, only the last one is reported, while the flags found are still returned.
    for (const QString& part : commaList.split(u',', Qt::SkipEmptyParts)) {
        const QString n = part.trimmed().toLower();
        bool found = false;
        for (const Name& x : kNames) {
            if (n == QLatin1String(x.name)) {
                flags |= x.flag;
                found = true;
            }
        }
        if (!found && unknown) *unknown = n;
    }
    return flags;
}

QStringList ScaleSimulator::failureNames() {
    QStringList out;
    for (const Name& x : kNames) out << QString::fromLatin1(x.name);
    return out;
}

QByteArray ScaleSimulator::garbage() {
    QByteArray g;
    // Between 1 and 8 noise bytes, never zero, the start character or '[', so noise cannot begin a
    // frame or a Tru-Test answer.
    const int n = static_cast<int>(m_random.bounded(1, 9));
    while (g.size() < n) {
        const char c = static_cast<char>(m_random.bounded(1, 256));
        if (static_cast<unsigned char>(c) != static_cast<unsigned char>(m_layout.startChar) &&
            c != '[')
            g.append(c);
    }
    return g;
}

QByteArray ScaleSimulator::tick() {
    // Each silent tick uses up one count; with SplitFrames, the rest of a pending frame also waits
    // out the silence.
    if (m_quietLeft > 0) {
        --m_quietLeft;
        return {};
    }
    // With SplitFrames, a new frame is built only after every byte of the previous one has gone
    // out.
    if (m_pending.isEmpty() || !(m_failures & SplitFrames)) {
        const ScaleScript::Reading r = m_script.next();
        QByteArray f = m_layout.frame(r.weight, r.stable);
        ++m_frames;
        if ((m_failures & StartInWeight) && m_frames % startInWeightEvery == 0 &&
            m_layout.weightLength > 1) {
            // Frame index 0 holds the start character, so weightPos 4 with weightLength 6 gives
            // f[7], the fourth character of the weight field.
            const int at = m_layout.weightPos + m_layout.weightLength / 2;  // +1 for the start char
            if (at >= 1 && at < f.size()) f[at] = static_cast<char>(m_layout.startChar);
        }
        if (m_failures & Garbage) m_pending += garbage();
        m_pending += f;
        // With the defaults, frame 20 starts a silence, and the next 10 ticks return nothing.
        if ((m_failures & Silence) && m_frames % silenceEvery == 0) m_quietLeft = silenceTicks;
        if ((m_failures & DropConnection) && m_frames % dropAfter == 0) m_dropRequested = true;
    }
    if (!(m_failures & SplitFrames)) return std::exchange(m_pending, {});
    // A piece takes 1 to all of the pending bytes, so a frame may leave whole or across several
    // ticks.
    const int n = static_cast<int>(m_random.bounded(1, static_cast<int>(m_pending.size()) + 1));
    const QByteArray piece = m_pending.left(n);
    m_pending.remove(0, n);
    return piece;
}

QByteArray ScaleSimulator::answer(const QByteArray& received) {
    m_requests += received;
    QByteArray out;
    // Each request is consumed up to the end of "{RW}"; requests arriving during a silence are
    // consumed without an answer.
    for (qsizetype i = m_requests.indexOf("{RW}"); i >= 0; i = m_requests.indexOf("{RW}")) {
        m_requests.remove(0, i + 4);
        if (m_quietLeft > 0) {
            --m_quietLeft;
            continue;
        }
        const ScaleScript::Reading r = m_script.next();
        ++m_frames;
        if (m_failures & Garbage) out += garbage();
        out += m_layout.truTestAnswer(r.weight, r.stable);
        if ((m_failures & Silence) && m_frames % silenceEvery == 0) m_quietLeft = silenceTicks;
        if ((m_failures & DropConnection) && m_frames % dropAfter == 0) m_dropRequested = true;
    }
    // Keep only what could still begin a request.
    if (m_requests.size() > 3) m_requests = m_requests.right(3);
    return out;
}

bool ScaleSimulator::takeDropRequest() {
    return std::exchange(m_dropRequested, false);
}
