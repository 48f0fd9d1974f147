#pragma once

#include <QByteArray>
#include <QRandomGenerator>
#include <QString>
#include <QStringList>

#include "platform/devices/fake_byte_stream.h"
#include "tools/sim/scale_frame_layout.h"
#include "tools/sim/scale_script.h"

// The byte stream of a simulated scale, apart from any transport. A continuous-output scale
// produces one frame per tick(); a Tru-Test indicator answers each "{RW}" fed to answer().
// Named failure modes disturb the stream the way real lines do. A pty, a TCP server or an
// in-process devices::FakeByteStream carries it.
class ScaleSimulator : public devices::ByteSource {
  public:
    enum Failure {
        SplitFrames = 0x1,     // frames leave in random pieces, spread over ticks
        Garbage = 0x2,         // noise (never the start character) between frames
        Silence = 0x4,         // goes quiet for silenceTicks after every silenceEvery frames
        DropConnection = 0x8,  // the transport should drop the link after dropAfter frames
        StartInWeight =
            0x10,  // every startInWeightEvery-th frame has a start character in its weight
    };

    ScaleSimulator(ScaleFrameLayout layout, ScaleScript script, int failures = 0, quint32 seed = 1);

    // Failure names as the command line takes them: split, garbage, silence, drop, start-in-weight.
    static int parseFailures(const QString& commaList, QString* unknown = nullptr);
    static QStringList failureNames();

    // Continuous output: the bytes to send on this tick (possibly none).
    QByteArray tick() override;
    // Tru-Test: the answers to the requests in the received bytes.
    QByteArray answer(const QByteArray& received) override;
    // True once when the transport should drop its connection (DropConnection).
    bool takeDropRequest() override;

    const ScaleFrameLayout& layout() const { return m_layout; }
    int framesSent() const { return m_frames; }

    int silenceEvery = 20;
    int silenceTicks = 10;
    int dropAfter = 10;
    int startInWeightEvery = 7;

  private:
    QByteArray garbage();

    ScaleFrameLayout m_layout;
    ScaleScript m_script;
    int m_failures;
    QRandomGenerator m_random;
    QByteArray m_pending;
    QByteArray m_requests;
    int m_frames = 0;
    int m_quietLeft = 0;
    bool m_dropRequested = false;
};
