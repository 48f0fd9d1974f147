#pragma once

#include <QDateTime>
#include <QElapsedTimer>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QTimer>
#include <functional>

namespace devices {
class ByteStream;
}  // namespace devices

// Keeps the station's scale connected while weighing is started: reads its byte stream (serial
// port, TCP client or the in-process fake), cuts the text into frames, notices when frames stop
// (silent) and when the device is gone (lost, or cannot be opened), and reopens it by itself
// after a growing pause. Nothing in it blocks or waits. It only reports; what a frame means and
// when a weight is taken stay with its owner.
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

    // Most input held at once: beyond it (a flood) the oldest bytes are dropped, counted and
    // logged once. A scale sends a few hundred bytes a second.
    static constexpr qsizetype kMaxHeldBytes = 4096;

    // Starts watching a stream its owner has configured: opens it unless it is open already,
    // and from here on reopens it whenever it fails, until stop(). The endpoint names it in the
    // log and the status (the stream's own endpoint when empty). The stream is not owned.
    void start(devices::ByteStream* stream, const QString& endpoint = QString());
    // A fresh connection (a TCP scale after every recording): the stream is closed and opened
    // again without waiting for it. The state and the status stay as they are unless the
    // reopening fails or frames stop for longer than the silence time.
    void renew();
    // Stops watching and closes nothing. endOfWeighing false: weighing goes on with a device
    // started again at once, so the log is not told of it.
    void stop(bool endOfWeighing = true);

    State state() const { return m_state; }
    QString statusText() const;
    // Milliseconds since the last frame; -1 before the first.
    qint64 frameAgeMs() const;
    int reconnections() const { return m_reconnections; }
    // Bytes dropped because more arrived at once than the link holds.
    qint64 droppedBytes() const { return m_droppedBytes; }
    bool renewing() const { return m_renewing; }

  signals:
    void frame(const QString& frame);
    // The state changed or its text (the age of the last frame, the next attempt) moved on.
    void statusChanged(ScaleLink::State state, const QString& text);
    // Frames arrive again after the device was lost and reopened.
    void reconnected();

  private:
    void onReady();
    void onOpened();
    void deliver(const QString& text);
    void onFrame(const QString& frame);
    void onTick();
    void setState(State s, const QString& reason = QString());
    void lose(const QString& reason);
    void retry();
    void announce();
    bool dispositivoPronto() const;
    qint64 silencioMs() const;

    Framer m_framer;
    QPointer<devices::ByteStream> m_stream;
    QString m_endpoint;
    QMetaObject::Connection m_c1, m_c2, m_c3;
    QTimer m_tick;
    QTimer m_retry;
    QElapsedTimer m_sinceFrame;
    QElapsedTimer m_sinceState;
    QElapsedTimer m_sinceRenew;
    State m_state = State::Stopped;
    QString m_reason;
    QString m_announced;  // the last status text told, so an unchanged one is not told again
    State m_announcedState = State::Stopped;
    QByteArray m_held;  // read and not yet cut into frames
    bool m_running = false;
    bool m_wasLost = false;
    bool m_streamUp = false;
    bool m_renewing = false;
    bool m_delivering = false;
    bool m_received = false;  // frames came since weighing started
    bool m_overflowLogged = false;
    qint64 m_droppedBytes = 0;
    QString m_loggedReason;
    int m_silenceMs = 3000;
    int m_firstRetryMs = 250;
    int m_maxRetryMs = 4000;
    int m_nextRetryMs = 250;
    int m_reconnections = 0;
};
