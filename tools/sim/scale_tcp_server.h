#pragma once

#include <QList>
#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>
#include <memory>

#include "tools/sim/scale_simulator.h"

// The simulated scale on loopback TCP: every connected client gets the continuous stream, or
// its "{RW}" requests answered in Tru-Test mode. Listens on 127.0.0.1 only.
class ScaleTcpServer : public QObject {
    Q_OBJECT
  public:
    ScaleTcpServer(std::unique_ptr<ScaleSimulator> simulator, int periodMs = 50,
                   QObject* parent = nullptr);

    bool listen(quint16 port = 0);                                  // 0 picks a free port
    QString errorString() const { return m_server.errorString(); }  // why listen failed
    quint16 port() const { return m_server.serverPort(); }
    int clientCount() const { return static_cast<int>(m_clients.size()); }
    ScaleSimulator& simulator() { return *m_sim; }

  private:
    void onNewConnection();
    void onTick();
    void dropAll();

    std::unique_ptr<ScaleSimulator> m_sim;
    QTcpServer m_server;
    QTimer m_timer;
    QList<QPointer<QTcpSocket>> m_clients;
};
