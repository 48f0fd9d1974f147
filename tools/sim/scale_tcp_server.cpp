/*
 * Serves a ScaleSimulator to loopback TCP clients. Continuous layouts broadcast each tick's bytes
 * to every live client. Tru-Test layouts answer each client's readyRead on that client's socket,
 * but all clients share one simulator, its script and its request buffer. A drop request aborts
 * every client.
 */
#include "tools/sim/scale_tcp_server.h"

ScaleTcpServer::ScaleTcpServer(std::unique_ptr<ScaleSimulator> simulator, int periodMs,
                               QObject* parent)
    : QObject(parent), m_sim(std::move(simulator)) {
    connect(&m_server, &QTcpServer::newConnection, this, &ScaleTcpServer::onNewConnection);
    connect(&m_timer, &QTimer::timeout, this, &ScaleTcpServer::onTick);
    m_timer.setInterval(periodMs);
}

bool ScaleTcpServer::listen(quint16 port) {
    if (!m_server.listen(QHostAddress::LocalHost, port)) return false;
    // The timer starts only after listening succeeds, and never for Tru-Test layouts.
    if (!m_sim->layout().truTest) m_timer.start();
    return true;
}

void ScaleTcpServer::onNewConnection() {
    while (QTcpSocket* s = m_server.nextPendingConnection()) {
        m_clients.append(s);
        // Deletion clears the QPointer held in m_clients; onTick then prunes that null entry.
        connect(s, &QTcpSocket::disconnected, s, &QObject::deleteLater);
        if (m_sim->layout().truTest) {
            connect(s, &QTcpSocket::readyRead, this, [this, s] {
                const QByteArray out = m_sim->answer(s->readAll());
                if (!out.isEmpty()) s->write(out);
                // One client's request can trigger a drop that aborts every client.
                if (m_sim->takeDropRequest()) dropAll();
            });
        }
    }
}

void ScaleTcpServer::onTick() {
    m_clients.removeAll(nullptr);
    const QByteArray out = m_sim->tick();
    if (!out.isEmpty())
        for (const auto& c : m_clients)
            if (c) c->write(out);
    if (m_sim->takeDropRequest()) dropAll();
}

void ScaleTcpServer::dropAll() {
    for (const auto& c : m_clients)
        if (c) c->abort();
    m_clients.removeAll(nullptr);
}
