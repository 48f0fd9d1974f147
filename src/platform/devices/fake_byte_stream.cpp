/*
 * Simulates a byte stream in the process. open() schedules finishOpen() for the next event-loop
 * turn unless opens are held, and finishOpen() either reports the set open error or goes open and
 * starts the source's pace timer. Input collects in m_input from feed(), from tick() and from
 * answers to write(); answers arrive on a later turn. m_attempt is bumped by close() and by
 * finishing an open, and each queued callback compares the count it captured, so work queued
 * before a close is dropped.
 */
#include "platform/devices/fake_byte_stream.h"

namespace devices {

FakeByteStream::FakeByteStream(const QString& endpoint, QObject* parent)
    : ByteStream(parent), m_endpoint(endpoint) {
    connect(&m_pace, &QTimer::timeout, this, &FakeByteStream::tick);
}

void FakeByteStream::setSource(ByteSource* source, int periodMs) {
    m_source = source;
    m_pace.stop();
    if (periodMs > 0) m_pace.setInterval(periodMs);
    if (m_open && m_source && periodMs > 0) m_pace.start();
}

void FakeByteStream::open() {
    close();
    ++m_opens;
    m_pending = true;
    // An open with an error set is never held, so the failure still arrives on the next turn.
    if (m_holdOpens && m_openError.isEmpty()) return;
    const int attempt = m_attempt;
    QTimer::singleShot(0, this, [this, attempt] {
        if (attempt == m_attempt) finishOpen();
    });
}

void FakeByteStream::finishOpen() {
    if (!m_pending) return;
    m_pending = false;
    ++m_attempt;
    if (!m_openError.isEmpty()) {
        emit closed(m_openError);
        return;
    }
    m_open = true;
    if (m_source && m_pace.interval() > 0) m_pace.start();
    emit opened();
}

void FakeByteStream::close() {
    ++m_attempt;
    m_pending = false;
    m_open = false;
    m_pace.stop();
    m_input.clear();
}

QByteArray FakeByteStream::read(qint64 maxSize) {
    if (maxSize <= 0) return {};
    const QByteArray out = m_input.left(maxSize);
    m_input.remove(0, out.size());
    return out;
}

bool FakeByteStream::write(const QByteArray& data) {
    if (!m_open) return false;
    m_written += data;
    if (!m_source) return true;
    const QByteArray reply = m_source->answer(data);
    // The device answers later, never inside the writer's call.
    if (!reply.isEmpty()) {
        const int attempt = m_attempt;
        QTimer::singleShot(0, this, [this, attempt, reply] {
            if (attempt == m_attempt) feed(reply);
        });
    }
    return true;
}

void FakeByteStream::feed(const QByteArray& bytes) {
    if (!m_open || bytes.isEmpty()) return;
    m_input += bytes;
    emit readyRead();
}

void FakeByteStream::tick() {
    if (!m_open || !m_source) return;
    if (!m_silent) feed(m_source->tick());
    if (m_open && m_source->takeDropRequest()) drop();
}

void FakeByteStream::drop(const QString& reason) {
    if (!m_open && !m_pending) return;
    close();
    emit closed(reason);
}

}  // namespace devices
