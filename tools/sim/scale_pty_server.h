#pragma once

#include <QSocketNotifier>
#include <QString>
#include <QTimer>
#include <memory>

#include "tools/sim/scale_simulator.h"

// The simulated scale on a pseudo-terminal: the scale holds the master side, the station opens
// the slave device (or a symbolic link to it). Continuous output on a timer, or Tru-Test
// answers to the requests read from the master. "drop" hangs the line up: output stops.
class ScalePtyServer : public QObject {
    Q_OBJECT
  public:
    ScalePtyServer(std::unique_ptr<ScaleSimulator> simulator, int periodMs = 50,
                   QObject* parent = nullptr);
    ~ScalePtyServer() override;

    // Opens the pair; with a link path, a symbolic link to the slave device is made there.
    bool start(const QString& linkPath = QString());
    QString slavePath() const { return m_slavePath; }
    QString errorString() const { return m_error; }  // why start failed
    QString devicePath() const { return m_link.isEmpty() ? m_slavePath : m_link; }
    QByteArray received() const { return m_received; }  // everything the station sent
    ScaleSimulator& simulator() { return *m_sim; }

  private:
    void onReadable();
    void onTick();
    void send(const QByteArray& bytes);

    std::unique_ptr<ScaleSimulator> m_sim;
    int m_master = -1;
    int m_slave = -1;  // kept open so the master never sees a hang-up between station opens
    QString m_slavePath;
    QString m_link;
    QString m_error;
    QTimer m_timer;
    std::unique_ptr<QSocketNotifier> m_notifier;
    QByteArray m_received;
    bool m_hungUp = false;
};
