#include "scale/scale_link.h"

#include <algorithm>

#include "platform/devices/client_socket.h"
#include "platform/devices/serial_port.h"
#include "platform/errors.h"
#include "platform/log.h"

namespace {

// A connection attempt that has neither succeeded nor failed by then is given up and retried.
constexpr int kConnectTimeoutMs = 5000;
constexpr int kTickMs = 250;

QString segundos(qint64 ms) {
    return QString::number(ms / 1000.0, 'f', 1);
}

}  // namespace

ScaleLink::ScaleLink(QObject* parent) : QObject(parent) {
    m_tick.setInterval(kTickMs);
    connect(&m_tick, &QTimer::timeout, this, &ScaleLink::onTick);
    m_retry.setSingleShot(true);
    connect(&m_retry, &QTimer::timeout, this, &ScaleLink::retry);
}

ScaleLink::~ScaleLink() {
    m_running = false;
    for (auto* c : {&m_c1, &m_c2, &m_c3, &m_c4}) disconnect(*c);
}

void ScaleLink::stop(bool endOfWeighing) {
    if (endOfWeighing) m_received = false;
    for (auto* c : {&m_c1, &m_c2, &m_c3, &m_c4}) disconnect(*c);
    m_tick.stop();
    m_retry.stop();
    m_running = false;
    m_serial = nullptr;
    m_socket = nullptr;
    if (endOfWeighing) m_wasLost = false;
    if (m_state != State::Stopped) setState(State::Stopped);
}

void ScaleLink::startSerial(devices::SerialPort* port) {
    stop(false);
    m_serial = port;
    m_endpoint = port->portName();
    m_running = true;
    m_nextRetryMs = m_firstRetryMs;
    m_c1 = connect(port, &devices::SerialPort::readyRead, this, &ScaleLink::onSerialReady);
    m_c2 = connect(port, &devices::SerialPort::lost, this,
                   [this](const QString& reason) { lose(reason); });
    m_tick.start();
    if (port->isOpen() || reopenSerial())
        setState(State::Connecting);
    else
        lose(port->errorString());
}

void ScaleLink::startSocket(devices::ClientSocket* socket, const QString& endpoint) {
    stop(false);
    m_socket = socket;
    m_endpoint = endpoint;
    m_running = true;
    m_nextRetryMs = m_firstRetryMs;
    m_c1 = connect(socket, &devices::ClientSocket::readyRead, this, &ScaleLink::onSocketReady);
    m_c2 = connect(socket, &devices::ClientSocket::errorOccurred, this, [this](const QString& e) {
        if (!m_reopening) lose(e);
    });
    m_c3 = connect(socket, &devices::ClientSocket::disconnected, this, [this] {
        if (!m_reopening) lose(QStringLiteral("conexão encerrada pela balança"));
    });
    m_c4 = connect(socket, &devices::ClientSocket::established, this, [this] {
        m_socketUp = true;
        if (!m_received || m_wasLost) qCInfo(lcScale).noquote() << "scale connected" << m_endpoint;
        m_sinceState.restart();
        announce();
    });
    m_socketUp = socket->connected();
    m_tick.start();
    setState(State::Connecting);
}

void ScaleLink::onSerialReady() {
    if (!m_serial) return;
    // One chunk per notification, as the station has always read its serial scale.
    onText(QString::fromLatin1(m_serial->read(50)));
}

void ScaleLink::onSocketReady() {
    if (!m_socket) return;
    onText(QString::fromLatin1(m_socket->readAll()));
}

void ScaleLink::onText(const QString& text) {
    if (!m_running || !m_framer) return;
    const QString f = m_framer(text);
    if (f.trimmed().isEmpty()) return;
    m_sinceFrame.restart();
    m_received = true;
    if (m_state != State::Receiving) {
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

qint64 ScaleLink::silencioMs() const {
    if (m_sinceFrame.isValid()) return m_sinceFrame.elapsed();
    // Open but never a frame: silent since it was opened.
    return m_state == State::Silent ? m_sinceState.elapsed() + m_silenceMs : 0;
}

bool ScaleLink::dispositivoPronto() const {
    if (m_serial) return m_serial->isOpen();
    return m_socket && m_socketUp;
}

qint64 ScaleLink::frameAgeMs() const {
    return m_sinceFrame.isValid() ? m_sinceFrame.elapsed() : -1;
}

void ScaleLink::onTick() {
    if (!m_running) return;
    const qint64 semLeitura = silencioMs();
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
                lose(QStringLiteral("sem leitura há %1 s").arg(segundos(semLeitura)));
            break;
        case State::Connecting:
            if (!dispositivoPronto()) {
                if (m_sinceState.elapsed() > kConnectTimeoutMs) {
                    lose(QStringLiteral("sem resposta"));
                    return;
                }
            } else if (m_sinceState.elapsed() > m_silenceMs) {
                m_sinceFrame = QElapsedTimer();
                qCWarning(lcScale).noquote() << "scale open but silent" << m_endpoint;
                setState(State::Silent);
            }
            break;
        case State::Lost:
        case State::Stopped:
            break;
    }
    announce();
}

void ScaleLink::setState(State s, const QString& reason) {
    const bool mudou = s != m_state || reason != m_reason;
    m_state = s;
    m_reason = reason;
    if (mudou) m_sinceState.restart();
    announce();
}

void ScaleLink::announce() {
    emit statusChanged(m_state, statusText());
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
    m_reopening = true;
    m_socketUp = false;
    if (m_serial && m_serial->isOpen()) m_serial->close();
    if (m_socket) m_socket->close();
    m_reopening = false;
    m_retry.start(m_nextRetryMs);
    setState(State::Lost, reason);
    m_nextRetryMs = std::min(m_nextRetryMs * 2, m_maxRetryMs);
}

bool ScaleLink::reopenSerial() {
    if (!m_serial->open()) return false;
    m_serial->clear();
    qCInfo(lcScale).noquote() << "scale port opened" << m_endpoint;
    return true;
}

void ScaleLink::retry() {
    if (!m_running) return;
    if (m_serial) {
        if (reopenSerial())
            setState(State::Connecting);
        else
            lose(m_serial->errorString());
        return;
    }
    if (!m_socket) return;
    m_reopening = true;
    m_socketUp = false;
    try {
        m_socket->open();
    } catch (const Error& e) {
        m_reopening = false;
        lose(e.message());
        return;
    }
    m_reopening = false;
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
            const qint64 falta = m_retry.isActive() ? m_retry.remainingTime() : 0;
            return QStringLiteral("Balança: sem conexão com %1 (%2); nova tentativa em %3 s")
                .arg(onde, m_reason, QString::number((falta + 999) / 1000));
        }
    }
    return {};
}
