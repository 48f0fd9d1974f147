#pragma once

#include <QDateTime>
#include <QElapsedTimer>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QTimer>
#include <functional>

namespace devices {
class SerialPort;
class ClientSocket;
}  // namespace devices

// Keeps the station's scale connected while weighing is started: reads the port or socket,
// cuts the text into frames, notices when frames stop (silent) and when the device is gone
// (lost, or cannot be opened), and reopens it by itself after a growing pause. It only reports;
// what a frame means and when a weight is taken stay with the window.
class ScaleLink : public QObject {
    Q_OBJECT
  public:
    enum class State { Stopped, Connecting, Receiving, Silent, Lost };

    // Frame assembly: appends received text and returns the next complete frame or an empty text
    // (the decoder's geraStringLeitura).
    using Framer = std::function<QString(const QString&)>;

    explicit ScaleLink(QObject* parent = nullptr);
    ~ScaleLink() override;

    void setFramer(Framer framer) { m_framer = std::move(framer); }
    // Frames stop for longer than this: the scale is silent (3 s by default).
    void setSilenceMs(int ms) { m_silenceMs = ms; }
    int silenceMs() const { return m_silenceMs; }
    // Pauses between attempts to reopen: the first, doubled after every failure up to the last.
    void setRetryMs(int first, int max) {
        m_firstRetryMs = first;
        m_maxRetryMs = max;
    }

    // Starts watching a port or socket that its owner has just configured and opened (or tried
    // to open). From here on the link reopens it whenever it fails, until stop().
    void startSerial(devices::SerialPort* port);
    void startSocket(devices::ClientSocket* socket, const QString& endpoint);
    // Stops watching. endOfWeighing false: the owner reopens the device at once (a TCP scale
    // is reconnected after every recording), so the log is not told of it.
    void stop(bool endOfWeighing = true);

    State state() const { return m_state; }
    QString statusText() const;
    // Milliseconds since the last frame; -1 before the first.
    qint64 frameAgeMs() const;
    int reconnections() const { return m_reconnections; }

  signals:
    void frame(const QString& frame);
    // The state changed or its text (the age of the last frame, the next attempt) moved on.
    void statusChanged(ScaleLink::State state, const QString& text);
    // Frames arrive again after the device was lost and reopened.
    void reconnected();

  private:
    void onSerialReady();
    void onSocketReady();
    void onText(const QString& text);
    void onTick();
    void setState(State s, const QString& reason = QString());
    void lose(const QString& reason);
    void retry();
    bool reopenSerial();
    void announce();
    bool dispositivoPronto() const;
    qint64 silencioMs() const;

    Framer m_framer;
    QPointer<devices::SerialPort> m_serial;
    QPointer<devices::ClientSocket> m_socket;
    QString m_endpoint;
    QMetaObject::Connection m_c1, m_c2, m_c3, m_c4;
    QTimer m_tick;
    QTimer m_retry;
    QElapsedTimer m_sinceFrame;
    QElapsedTimer m_sinceState;
    State m_state = State::Stopped;
    QString m_reason;
    bool m_running = false;
    bool m_wasLost = false;
    bool m_reopening = false;
    bool m_socketUp = false;
    bool m_received = false;  // frames came since weighing started
    QString m_loggedReason;
    int m_silenceMs = 3000;
    int m_firstRetryMs = 250;
    int m_maxRetryMs = 4000;
    int m_nextRetryMs = 250;
    int m_reconnections = 0;
};
