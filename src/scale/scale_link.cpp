/*
 * Keeps a scale's byte stream connected and turned into frames while weighing runs. start() hooks
 * the stream's readyRead, opened and closed signals and starts a 250 ms tick. onReady buffers the
 * bytes, capped at kMaxHeldBytes, and hands them to the framer in 64-byte pieces; each non-blank
 * frame moves the state to Receiving and is emitted. onTick measures silence, turning Receiving
 * into Silent, and a long silence or a stalled open into Lost. lose() closes the stream and arms a
 * single-shot retry whose pause doubles up to the maximum, and retry() reopens into Connecting.
 * announce() emits statusChanged only when the state or its text differs from the last one told.
 */
#include "scale/scale_link.h"

#include <algorithm>
#include <utility>

#include "platform/devices/byte_stream.h"
#include "platform/log.h"
#include "platform/operator_text.h"

namespace {

// A connection attempt that has neither succeeded nor failed by then is given up and retried.
constexpr int kConnectTimeoutMs = 5000;
// The tick drives the silence checks and refreshes the status, so its seconds text moves on about
// four times a second.
constexpr int kTickMs = 250;

// One decimal place: 2500 ms gives "2.5" and 12345 ms gives "12.3".
QString segundos(qint64 ms) {
    return QString::number(ms / 1000.0, 'f', 1);
}

}  // namespace

// The tick starts only in start(). The retry timer is single-shot, so each lose() arms exactly one
// reopening.
ScaleLink::ScaleLink(QObject* parent) : QObject(parent) {
    m_tick.setInterval(kTickMs);
    connect(&m_tick, &QTimer::timeout, this, &ScaleLink::onTick);
    m_retry.setSingleShot(true);
    connect(&m_retry, &QTimer::timeout, this, &ScaleLink::retry);
}

// Clearing m_running first makes onTick and lose() return early. The stream is not owned, so its
// signals are cut here.
ScaleLink::~ScaleLink() {
    m_running = false;
    for (auto* c : {&m_c1, &m_c2, &m_c3}) disconnect(*c);
}

// start() calls this with false, which keeps m_received, m_overflowLogged and m_wasLost. A loss
// from before the restart then still counts as a reconnection once frames come back.
void ScaleLink::stop(bool endOfWeighing) {
    if (endOfWeighing) {
        m_received = false;
        m_overflowLogged = false;
    }
    for (auto* c : {&m_c1, &m_c2, &m_c3}) disconnect(*c);
    m_tick.stop();
    m_retry.stop();
    m_running = false;
    m_renewing = false;
    // With no stream, late calls to onReady, retry and renew do nothing.
    m_stream = nullptr;
    m_held.clear();
    m_gap = false;
    if (endOfWeighing) m_wasLost = false;
    if (m_state != State::Stopped) setState(State::Stopped);
}

void ScaleLink::start(devices::ByteStream* stream, const QString& endpoint) {
    // stop(false) drops any previous stream's connections and timers first. A null stream leaves
    // the link Stopped.
    stop(false);
    if (!stream) return;
    m_stream = stream;
    m_endpoint = endpoint.isEmpty() ? stream->endpoint() : endpoint;
    m_running = true;
    // The backoff restarts at the first pause for every new start.
    m_nextRetryMs = m_firstRetryMs;
    m_c1 = connect(stream, &devices::ByteStream::readyRead, this, &ScaleLink::onReady);
    m_c2 = connect(stream, &devices::ByteStream::opened, this, &ScaleLink::onOpened);
    m_c3 = connect(stream, &devices::ByteStream::closed, this,
                   [this](const QString& reason) { lose(reason); });
    m_tick.start();
    // A stream that is already open never emits opened, so its state is read directly. Connecting
    // then waits for a frame, or the tick makes it Silent after m_silenceMs.
    m_streamUp = stream->isOpen();
    if (!m_streamUp) stream->open();
    setState(State::Connecting);
}

void ScaleLink::renew() {
    if (!m_running || !m_stream) return;
    // Still opening, or waiting to reopen: what comes next is a fresh connection already.
    if (m_state == State::Lost || !m_streamUp) return;
    // While m_renewing is set, onOpened skips the log and the timer restart, and onTick gives up
    // after kConnectTimeoutMs. The state itself is not touched.
    m_renewing = true;
    m_streamUp = false;
    m_sinceRenew.start();
    qCDebug(lcScale).noquote() << "scale connection renewed" << m_endpoint;
    m_stream->open();
}

void ScaleLink::onOpened() {
    if (!m_running) return;
    m_streamUp = true;
    // A completed renewal is quiet: no log line, and the state timer keeps running.
    if (std::exchange(m_renewing, false)) return;
    // This is logged on the first open of a weighing or after a loss, not on a plain reopen while
    // frames were flowing.
    if (!m_received || m_wasLost) qCInfo(lcScale).noquote() << "scale connected" << m_endpoint;
    // The Connecting timeout and the "open but silent" wait count from the moment the device
    // opened, while the state stays Connecting.
    m_sinceState.restart();
    announce();
}

void ScaleLink::onReady() {
    if (!m_stream) return;
    // Everything that arrived is read now, so nothing piles up below; of a flood only the
    // newest bytes are kept.
    for (QByteArray chunk = m_stream->read(kMaxHeldBytes); !chunk.isEmpty();
         chunk = m_stream->read(kMaxHeldBytes)) {
        m_held += chunk;
        // For example, 4000 bytes held plus a 500-byte chunk make 4500. The 404 oldest bytes are
        // removed and counted, and the gap is flagged.
        if (m_held.size() > kMaxHeldBytes) {
            const qsizetype excess = m_held.size() - kMaxHeldBytes;
            m_held.remove(0, excess);
            m_droppedBytes += excess;
            m_gap = true;
            if (!m_overflowLogged) {
                m_overflowLogged = true;
                qCWarning(lcScale).noquote()
                    << "scale sends faster than it is read" << m_endpoint
                    << "- the oldest bytes are dropped (counted, logged once)";
            }
        }
    }
    // A frame's receiver may let events run; bytes that arrive meanwhile wait their turn here.
    if (m_delivering) return;
    // This guard keeps a nested onReady from interleaving pieces with a delivery already under
    // way.
    m_delivering = true;
    // Pieces no longer than the decoder keeps, each followed by every frame it completes.
    constexpr qsizetype kPiece = 64;
    // m_running is checked before each piece because a frame's receiver may stop the link.
    while (m_running && !m_held.isEmpty()) {
        const QByteArray piece = m_held.left(kPiece);
        m_held.remove(0, piece.size());
        // After bytes were dropped, m_discard, when set, is called once before the next piece. The
        // gap flag is cleared either way.
        if (std::exchange(m_gap, false) && m_discard) m_discard();
        // Latin-1 maps each byte to exactly one character.
        deliver(QString::fromLatin1(piece));
    }
    m_delivering = false;
}

void ScaleLink::deliver(const QString& text) {
    if (!m_framer) return;
    // The piece is passed once, then empty text until the framer returns empty, so every frame the
    // piece completes comes out. Frames of only whitespace are skipped.
    for (QString f = m_framer(text); m_running && !f.isEmpty(); f = m_framer(QString()))
        if (!f.trimmed().isEmpty()) onFrame(f);
}

void ScaleLink::onFrame(const QString& f) {
    m_sinceFrame.restart();
    m_received = true;
    if (m_state != State::Receiving) {
        // The backoff resets only when frames resume, not merely when the stream opens.
        m_nextRetryMs = m_firstRetryMs;
        const bool voltou = m_wasLost;
        m_wasLost = false;
        setState(State::Receiving);
        if (voltou) {
            ++m_reconnections;
            qCInfo(lcScale).noquote() << "scale reconnected" << m_endpoint << "- frames again";
            emit reconnected();
        }
    }
    emit frame(f);
}

// When Silent was entered from Connecting, m_sinceFrame is invalid and m_sinceState began
// m_silenceMs after the open. With 3000 ms and 2 s in Silent, this gives 5000. In any other state
// with no frame it gives 0.
qint64 ScaleLink::silencioMs() const {
    if (m_sinceFrame.isValid()) return m_sinceFrame.elapsed();
    // Open but never a frame: silent since it was opened.
    return m_state == State::Silent ? m_sinceState.elapsed() + m_silenceMs : 0;
}

bool ScaleLink::dispositivoPronto() const {
    return m_stream && m_streamUp;
}

qint64 ScaleLink::frameAgeMs() const {
    return m_sinceFrame.isValid() ? m_sinceFrame.elapsed() : -1;
}

void ScaleLink::onTick() {
    if (!m_running) return;
    const qint64 semLeitura = silencioMs();
    // A renewal that has not reopened within 5 s is a loss, whatever the state.
    if (m_renewing && m_sinceRenew.elapsed() > kConnectTimeoutMs) {
        lose(QStringLiteral("no answer"));
        return;
    }
    switch (m_state) {
        case State::Receiving:
            if (semLeitura > m_silenceMs) {
                qCWarning(lcScale).noquote()
                    << "scale silent for" << segundos(semLeitura) << "s" << m_endpoint;
                setState(State::Silent);
            }
            break;
        case State::Silent:
            // A scale that stays quiet this long is reopened: a half-dead link says nothing.
            if (semLeitura > std::max(3 * m_silenceMs, 10000))
                lose(QStringLiteral("no reading for %1 s").arg(segundos(semLeitura)));
            break;
        case State::Connecting:
            if (!dispositivoPronto()) {
                if (m_sinceState.elapsed() > kConnectTimeoutMs) {
                    lose(QStringLiteral("no answer"));
                    return;
                }
            } else if (m_sinceState.elapsed() > m_silenceMs) {
                // A frame timer left from an earlier connection is cleared, so silence counts from
                // this open.
                m_sinceFrame = QElapsedTimer();
                qCWarning(lcScale).noquote() << "scale open but silent" << m_endpoint;
                setState(State::Silent);
            }
            break;
        case State::Lost:
        case State::Stopped:
            break;
    }
    // This runs on every tick so the age texts stay current. announce() emits only when something
    // changed.
    announce();
}

void ScaleLink::setState(State s, const QString& reason) {
    // The same state with a new reason also counts as a change and restarts m_sinceState.
    const bool mudou = s != m_state || reason != m_reason;
    m_state = s;
    m_reason = reason;
    if (mudou) m_sinceState.restart();
    announce();
}

void ScaleLink::announce() {
    const QString text = statusText();
    if (m_state == m_announcedState && text == m_announced) return;
    m_announcedState = m_state;
    m_announced = text;
    emit statusChanged(m_state, text);
}

void ScaleLink::lose(const QString& reason) {
    if (!m_running) return;
    // One line when the scale goes, then one each time the reason changes while it stays away.
    if (!m_wasLost) {
        if (m_received)
            qCWarning(lcScale).noquote() << "scale lost" << m_endpoint << "-" << reason;
        else
            qCWarning(lcScale).noquote() << "scale cannot be opened" << m_endpoint << "-" << reason;
    } else if (reason != m_loggedReason) {
        qCWarning(lcScale).noquote() << "scale still unavailable" << m_endpoint << "-" << reason;
    }
    m_loggedReason = reason;
    m_wasLost = true;
    m_renewing = false;
    m_streamUp = false;
    if (m_stream) m_stream->close();
    // The retry is armed before setState so that statusText sees the active timer. With the
    // defaults the pauses run 250, 500, 1000, 2000, 4000, 4000 ms.
    m_retry.start(m_nextRetryMs);
    setState(State::Lost, reason);
    m_nextRetryMs = std::min(m_nextRetryMs * 2, m_maxRetryMs);
}

void ScaleLink::retry() {
    if (!m_running || !m_stream) return;
    m_streamUp = false;
    // The outcome arrives through opened or closed; if neither comes, Connecting's 5 s timeout
    // calls lose() again.
    m_stream->open();
    setState(State::Connecting);
}

QString ScaleLink::statusText() const {
    const QString onde = m_endpoint;
    switch (m_state) {
        case State::Stopped:
            return QStringLiteral("Balança: pesagem parada");
        case State::Connecting:
            if (!dispositivoPronto()) return QStringLiteral("Balança: conectando a %1…").arg(onde);
            return QStringLiteral("Balança: conectada a %1, aguardando leitura").arg(onde);
        case State::Receiving:
            return QStringLiteral("Balança: recebendo de %1 (última leitura há %2 s)")
                .arg(onde, segundos(frameAgeMs()));
        case State::Silent:
            return QStringLiteral("Balança: sem leitura há %1 s (%2)")
                .arg(segundos(silencioMs()), onde);
        case State::Lost: {
            // The remaining time is rounded up to whole seconds: 1200 ms shows as "2", and an
            // inactive timer shows as "0".
            const qint64 falta = m_retry.isActive() ? m_retry.remainingTime() : 0;
            return QStringLiteral("Balança: sem conexão com %1 (%2); nova tentativa em %3 s")
                .arg(onde, operatorDeviceText(m_reason), QString::number((falta + 999) / 1000));
        }
    }
    return {};
}
