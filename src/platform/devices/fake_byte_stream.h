#pragma once

#include <QByteArray>
#include <QString>
#include <QTimer>

#include "platform/devices/byte_stream.h"

namespace devices {

// What an in-process stream plays, tick by tick: the scale simulator implements it with its
// failure modes (split frames, garbage, silence, dropped connection, start character inside the
// weight), so the same bytes reach the station in-process, on a pseudo-terminal or over TCP.
class ByteSource {
  public:
    virtual ~ByteSource() = default;
    // The bytes to send on this tick (possibly none).
    virtual QByteArray tick() = 0;
    // The answers to bytes the station wrote (a request-driven device); none by default.
    virtual QByteArray answer(const QByteArray& written) = 0;
    // True once when the line should drop now.
    virtual bool takeDropRequest() = 0;
};

// A byte stream inside the process, for tests and the demo: no device, no socket, and nothing
// that depends on the machine's timing unless a pace is set. Input comes from explicit calls
// (feed, drop, tick) or, once open, from a source on a timer. Opening succeeds on the next turn
// of the event loop unless an open error is set or opens are held.
class FakeByteStream : public ByteStream {
    Q_OBJECT
  public:
    explicit FakeByteStream(const QString& endpoint = QStringLiteral("fake"),
                            QObject* parent = nullptr);

    QString endpoint() const override { return m_endpoint; }
    void open() override;
    void close() override;
    bool isOpen() const override { return m_open; }
    QByteArray read(qint64 maxSize) override;
    bool write(const QByteArray& data) override;
    void clear() override { m_input.clear(); }

    // Plays the source (not owned; it must outlive the stream or be unset first); with a
    // period above zero its ticks run on a timer while the stream is open.
    void setSource(ByteSource* source, int periodMs = 0);
    // Every open fails with this reason until it is cleared (an empty reason).
    void setOpenError(const QString& reason) { m_openError = reason; }
    // Held opens stay pending until finishOpen(), as a connection that takes long to come up.
    void setHoldOpens(bool hold) { m_holdOpens = hold; }
    bool openPending() const { return m_pending; }
    void finishOpen();

    // Bytes arrive now (dropped when the stream is not open, as on a line nobody listens to).
    void feed(const QByteArray& bytes);
    // One tick of the source: its bytes arrive, and the line drops if it asks to.
    void tick();
    // The connection is lost: the stream closes and says why.
    void drop(const QString& reason = QStringLiteral("The remote host closed the connection"));
    // Silent: the source's ticks send nothing (the device is there but says nothing).
    void setSilent(bool silent) { m_silent = silent; }

    QByteArray written() const { return m_written; }
    int opens() const { return m_opens; }  // open() calls so far
    qsizetype pendingInput() const { return m_input.size(); }

  private:
    QString m_endpoint;
    ByteSource* m_source = nullptr;
    QTimer m_pace;
    QByteArray m_input;
    QByteArray m_written;
    QString m_openError;
    bool m_open = false;
    bool m_pending = false;
    bool m_holdOpens = false;
    bool m_silent = false;
    int m_attempt = 0;
    int m_opens = 0;
};

}  // namespace devices
