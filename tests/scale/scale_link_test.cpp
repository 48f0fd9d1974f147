#include "scale/scale_link.h"

#include <gtest/gtest.h>

#include <QSet>
#include <QTcpServer>
#include <QTcpSocket>
#include <cmath>

#include "platform/devices/byte_stream.h"
#include "platform/devices/fake_byte_stream.h"
#include "platform/devices/system_serial_port.h"
#include "platform/devices/tcp_client_socket.h"
#include "platform/operator_text.h"
#include "scale/tru_test.h"
#include "scale_test_support.h"

namespace {

using State = ScaleLink::State;

enum class Via { Fake, Pty, Tcp };

std::string viaName(Via v) {
    return v == Via::Fake ? "Fake" : v == Via::Pty ? "Pty" : "Tcp";
}

// One simulated scale and the stream the link reads it through: in-process, on a
// pseudo-terminal or over loopback TCP. Members go in reverse: the stream first.
struct Rig {
    QTemporaryDir dir;
    std::unique_ptr<ScaleSimulator> sim;
    std::unique_ptr<ScalePtyServer> pty;
    std::unique_ptr<ScaleTcpServer> tcp;
    std::unique_ptr<devices::SystemSerialPort> port;
    std::unique_ptr<devices::TcpClientSocket> socket;
    std::unique_ptr<devices::ByteStream> stream;

    ScaleSimulator& simulator() { return sim ? *sim : pty ? pty->simulator() : tcp->simulator(); }
};

std::unique_ptr<Rig> rig(Via via, ScaleScript script, int failures = 0) {
    testApp();
    auto r = std::make_unique<Rig>();
    switch (via) {
        case Via::Fake: {
            r->sim = std::make_unique<ScaleSimulator>(ScaleFrameLayout(), std::move(script),
                                                      failures, 3);
            auto fake = std::make_unique<devices::FakeByteStream>();
            fake->setSource(r->sim.get(), 10);
            r->stream = std::move(fake);
            break;
        }
        case Via::Pty:
            r->pty =
                ptyScale(r->dir.filePath(QStringLiteral("balanca")), std::move(script), failures);
            if (!r->pty) return nullptr;
            r->port = std::make_unique<devices::SystemSerialPort>();
            r->port->setPortName(r->pty->devicePath());
            r->stream = std::make_unique<devices::SerialStream>(*r->port);
            break;
        case Via::Tcp:
            r->tcp = tcpScale(std::move(script), failures);
            if (!r->tcp) return nullptr;
            r->socket = std::make_unique<devices::TcpClientSocket>();
            r->socket->setHost(QStringLiteral("127.0.0.1"));
            r->socket->setPort(r->tcp->port());
            r->stream = std::make_unique<devices::SocketStream>(*r->socket);
            break;
    }
    return r;
}

// A link decoding with the station's decoder, and everything it said.
struct Watch {
    ScaleLink link;
    Receiver receiver;
    QList<State> states;  // each change of state, in order
    int frames = 0;
    int reconnected = 0;
    QSet<QString> texts;  // every frame's text

    explicit Watch(const ScaleFrameLayout& layout = ScaleFrameLayout(), bool truTest = false)
        : receiver(layout, truTest) {
        link.setFramer([this](const QString& t) { return receiver.balanca.geraStringLeitura(t); },
                       [this] { receiver.balanca.descartarLeituraParcial(); });
        link.setSilenceMs(300);
        link.setRetryMs(50, 200);
        QObject::connect(&link, &ScaleLink::frame, &link, [this](const QString& f) {
            ++frames;
            texts.insert(f);
            receiver.take(f);
        });
        QObject::connect(&link, &ScaleLink::statusChanged, &link, [this](State s, const QString&) {
            if (states.isEmpty() || states.last() != s) states << s;
        });
        QObject::connect(&link, &ScaleLink::reconnected, &link, [this] { ++reconnected; });
    }
    bool saw(State s) const { return states.contains(s); }
};

// Every weight read was one the scale sent (one decimal, as the line carries it).
void expectOnlySentWeights(const Receiver& r, const QList<double>& halves) {
    QSet<double> sent{0.0};
    for (double w : halves)
        for (const ScaleScript::Reading& x : ScaleScript::half(w))
            sent.insert(std::round(x.weight * 10) / 10);
    for (double w : r.weights) EXPECT_TRUE(sent.contains(w)) << w;
}

// ---- The simulator's failure modes, on each transport ----

struct Mode {
    const char* name;
    int failures;
    void (*tune)(ScaleSimulator&);
};

const Mode kModes[] = {
    {"clean", 0, [](ScaleSimulator&) {}},
    {"split", ScaleSimulator::SplitFrames, [](ScaleSimulator&) {}},
    {"garbage", ScaleSimulator::Garbage, [](ScaleSimulator&) {}},
    {"start_in_weight", ScaleSimulator::StartInWeight, [](ScaleSimulator&) {}},
    // Quiet for 500 ms after every 30 frames: longer than the link's silence time.
    {"silence", ScaleSimulator::Silence,
     [](ScaleSimulator& s) {
         s.silenceEvery = 30;
         s.silenceTicks = 50;
     }},
    {"drop", ScaleSimulator::DropConnection, [](ScaleSimulator& s) { s.dropAfter = 30; }},
};

class LinkFailureModes : public ::testing::TestWithParam<std::tuple<Via, int>> {};

TEST_P(LinkFailureModes, BothHalvesReadAndNothingInvented) {
    const auto [via, m] = GetParam();
    const Mode& mode = kModes[m];
    const QList<double> halves{131.5, 127.0};
    auto r = rig(via, ScaleScript::halves(halves), mode.failures);
    ASSERT_TRUE(r);
    mode.tune(r->simulator());
    Watch w;
    w.link.start(r->stream.get());
    EXPECT_EQ(w.link.state(), State::Connecting);  // nothing known before the loop turns

    // A pseudo-terminal's "drop" hangs the line up for good: frames stop and the link says so.
    const bool hungUp = via == Via::Pty && (mode.failures & ScaleSimulator::DropConnection);
    if (hungUp) {
        EXPECT_TRUE(waitFor([&] { return w.saw(State::Silent); }, 10000));
        EXPECT_GT(w.frames, 0);
    } else {
        ASSERT_TRUE(waitFor(
            [&] { return w.receiver.hasStable(131.5) && w.receiver.hasStable(127.0); }, 20000))
            << mode.name << " frames " << w.frames;
    }
    expectOnlySentWeights(w.receiver, halves);

    if (mode.failures & ScaleSimulator::Silence) {
        EXPECT_TRUE(waitFor([&] { return w.saw(State::Silent); }, 10000));
        EXPECT_TRUE(waitFor([&] { return w.states.last() == State::Receiving; }, 10000));
        EXPECT_EQ(w.reconnected, 0);
    } else if ((mode.failures & ScaleSimulator::DropConnection) && !hungUp) {
        EXPECT_TRUE(waitFor([&] { return w.reconnected >= 1; }, 10000));
        EXPECT_TRUE(w.saw(State::Lost));
        EXPECT_EQ(w.link.reconnections(), w.reconnected);
    } else if (!hungUp) {
        EXPECT_FALSE(w.saw(State::Lost)) << mode.name;
        EXPECT_EQ(w.link.droppedBytes(), 0);
    }
    w.link.stop();
    EXPECT_EQ(w.link.state(), State::Stopped);
}

INSTANTIATE_TEST_SUITE_P(Transports, LinkFailureModes,
                         ::testing::Combine(::testing::Values(Via::Fake, Via::Pty, Via::Tcp),
                                            ::testing::Range(0,
                                                             static_cast<int>(std::size(kModes)))),
                         [](const auto& info) {
                             return viaName(std::get<0>(info.param)) + "_" +
                                    kModes[std::get<1>(info.param)].name;
                         });

// ---- A fresh connection after a weighing ----

class LinkRenewal : public ::testing::TestWithParam<Via> {};

// renew() returns before the new connection is up, frames are read before and after each
// renewal, and the status never passes through connecting or stopped on the way.
TEST_P(LinkRenewal, FramesOnBothSidesAndTheStatusStaysReceiving) {
    auto r = rig(GetParam(), ScaleScript::steady(150.0));
    ASSERT_TRUE(r);
    Watch w;
    int opened = 0;
    QObject::connect(r->stream.get(), &devices::ByteStream::opened, &w.link, [&] { ++opened; });
    w.link.start(r->stream.get());
    ASSERT_TRUE(waitFor([&] { return w.link.state() == State::Receiving && w.frames > 3; }));
    w.states.clear();
    QStringList texts;
    QObject::connect(&w.link, &ScaleLink::statusChanged, &w.link,
                     [&](State, const QString& t) { texts << t; });

    for (int i = 0; i < 5; ++i) {
        const int before = w.frames;
        w.link.renew();
        EXPECT_TRUE(w.link.renewing()) << "renew() waited for the connection";
        ASSERT_TRUE(waitFor([&] { return !w.link.renewing() && w.frames > before + 3; }))
            << "round " << i;
    }
    EXPECT_EQ(opened, 6);
    EXPECT_TRUE(w.states.isEmpty() || w.states == QList<State>{State::Receiving})
        << "states " << w.states.size();
    for (const QString& t : texts)
        EXPECT_TRUE(t.contains(QStringLiteral("recebendo"))) << t.toStdString();
    EXPECT_EQ(w.link.reconnections(), 0);
    EXPECT_EQ(w.reconnected, 0);
}

INSTANTIATE_TEST_SUITE_P(Transports, LinkRenewal, ::testing::Values(Via::Fake, Via::Pty, Via::Tcp),
                         [](const auto& info) { return viaName(info.param); });

// A renewal that cannot connect is a loss like any other, and the link comes back by itself.
TEST(LinkRenewalFails, IsALossAndTheLinkReconnects) {
    auto r = rig(Via::Fake, ScaleScript::steady(150.0));
    auto& fake = static_cast<devices::FakeByteStream&>(*r->stream);
    Watch w;
    w.link.start(&fake);
    ASSERT_TRUE(waitFor([&] { return w.link.state() == State::Receiving; }));
    fake.setOpenError(QStringLiteral("Connection refused"));
    w.link.renew();
    ASSERT_TRUE(waitFor([&] { return w.link.state() == State::Lost; }));
    // The operator reads why in Portuguese; the system's English is for the log.
    EXPECT_TRUE(w.link.statusText().contains(QStringLiteral("(conexão recusada)")))
        << w.link.statusText().toStdString();
    EXPECT_FALSE(w.link.statusText().contains(QStringLiteral("refused")));
    EXPECT_FALSE(w.link.renewing());
    fake.setOpenError(QString());
    ASSERT_TRUE(waitFor([&] { return w.link.state() == State::Receiving; }));
    EXPECT_EQ(w.reconnected, 1);
}

// Renewing while the scale is away or still connecting opens nothing more.
TEST(LinkRenewalFails, NothingExtraWhileConnectingOrLost) {
    testApp();
    devices::FakeByteStream fake;
    fake.setHoldOpens(true);
    Watch w;
    w.link.start(&fake);
    w.link.renew();
    EXPECT_EQ(fake.opens(), 1);
    EXPECT_FALSE(w.link.renewing());
    fake.drop(QStringLiteral("gone"));
    EXPECT_EQ(w.link.state(), State::Lost);
    w.link.renew();
    EXPECT_EQ(fake.opens(), 1);
}

// ---- A flood ----

QByteArray floodOf(const ScaleFrameLayout& l, int frames, double last) {
    QByteArray out;
    const QByteArray f = l.frame(100.0, true);
    out.reserve(f.size() * (frames + 1));
    for (int i = 0; i < frames; ++i) out += f;
    return out + l.frame(last, true);
}

// Of more than the link holds at once only the newest bytes are kept: the frames delivered are
// bounded, the newest weight is among them, and the drop is counted and logged once.
TEST(LinkFlood, HoldsABoundedTailCountsAndLogsOnce) {
    testApp();
    const ScaleFrameLayout l;
    devices::FakeByteStream fake;
    Watch w(l);
    w.link.start(&fake);
    ASSERT_TRUE(waitFor([&] { return fake.isOpen(); }));

    static QStringList warnings;
    warnings.clear();
    const QtMessageHandler before =
        qInstallMessageHandler([](QtMsgType t, const QMessageLogContext&, const QString& m) {
            if (t == QtWarningMsg) warnings << m;
        });
    // Half a frame first: what the flood keeps does not follow it.
    fake.feed(l.frame(111.1, true).left(8));
    const QByteArray flood = floodOf(l, 100000, 222.5);  // 1.7 MB at once
    fake.feed(flood);
    const qint64 droppedOnce = w.link.droppedBytes();
    fake.feed(floodOf(l, 100000, 223.5));
    qInstallMessageHandler(before);

    EXPECT_EQ(fake.pendingInput(), 0);
    EXPECT_GE(droppedOnce, flood.size() - ScaleLink::kMaxHeldBytes);
    EXPECT_GT(w.link.droppedBytes(), droppedOnce);
    const int frameSize = static_cast<int>(l.frame(0, true).size());
    EXPECT_LE(w.frames, 2 * (ScaleLink::kMaxHeldBytes / frameSize + 1));
    ASSERT_FALSE(w.receiver.weights.isEmpty());
    EXPECT_TRUE(w.receiver.hasStable(222.5));
    EXPECT_EQ(w.receiver.weights.last(), 223.5);
    // Only whole frames the scale sent: none put together across the dropped bytes.
    QSet<QString> sent;
    for (double x : {100.0, 222.5, 223.5})
        sent.insert(QString::fromLatin1(l.frame(x, true).mid(1)));
    for (const QString& t : w.texts) EXPECT_TRUE(sent.contains(t)) << t.toStdString();
    EXPECT_EQ(warnings.filter(QStringLiteral("oldest bytes are dropped")).size(), 1)
        << warnings.join(u'\n').toStdString();
}

// The same over loopback TCP, where the flood comes in the pieces the system hands over.
TEST(LinkFlood, OverLoopbackTheNewestFrameStillArrives) {
    testApp();
    const ScaleFrameLayout l;
    QTcpServer server;
    ASSERT_TRUE(server.listen(QHostAddress::LocalHost));
    QTcpSocket* peer = nullptr;
    QObject::connect(&server, &QTcpServer::newConnection, &server,
                     [&] { peer = server.nextPendingConnection(); });
    devices::TcpClientSocket socket;
    socket.setHost(QStringLiteral("127.0.0.1"));
    socket.setPort(server.serverPort());
    devices::SocketStream stream(socket);
    Watch w(l);
    w.link.start(&stream);
    ASSERT_TRUE(waitFor([&] { return peer && stream.isOpen(); }));
    peer->write(floodOf(l, 500000, 222.5));  // 8.5 MB
    ASSERT_TRUE(waitFor([&] { return w.receiver.hasStable(222.5); }, 30000));
    EXPECT_GT(w.link.droppedBytes(), 0);
    EXPECT_EQ(w.link.state(), State::Receiving);
}

// ---- Tru-Test through the link ----

// The reader's requests reach the indicator on a pty; its answers come back through the link
// and decode as protocol 2.

TEST(LinkTruTest, PolledOnAPtyAndAnswersBecomeFrames) {
    QTemporaryDir dir;
    auto scale =
        ptyScale(dir.filePath(QStringLiteral("trutest")), ScaleScript::steady(102.5), 0, true);
    ASSERT_TRUE(scale);
    devices::SystemSerialPort port;
    port.setPortName(scale->devicePath());
    devices::SerialStream stream(port);
    Watch w(scale->simulator().layout(), true);
    TTruTest reader(stream, 20);
    waitFor([] { return false; }, 60);
    EXPECT_TRUE(scale->received().isEmpty());  // not open yet: nothing asked
    w.link.start(&stream);
    ASSERT_TRUE(waitFor([&] { return w.receiver.hasStable(102.5); }));
    EXPECT_EQ(w.link.state(), State::Receiving);
    EXPECT_TRUE(scale->received().startsWith("{RW}"));
    reader.Terminate();
}

}  // namespace

// Why the scale is away, as the strip tells the operator: the transports' and the system's
// English (also Qt's own, untranslated) in Portuguese, anything else in general terms.
TEST(ScaleReasonForTheOperator, IsPortuguese) {
    const struct {
        const char* reason;
        const char* shown;
    } rows[] = {
        {"Connection refused", "conexão recusada"},
        {"The remote host closed the connection", "conexão encerrada pela balança"},
        {"connection closed by the scale", "conexão encerrada pela balança"},
        {"Host not found", "endereço não encontrado"},
        {"Host not specified", "endereço da balança não configurado"},
        {"Invalid port number 0", "número de porta inválido"},
        {"Network unreachable", "rede inacessível"},
        {"Socket operation timed out", "tempo de conexão esgotado"},
        {"no answer", "sem resposta"},
        {"no reading for 31.2 s", "sem leitura há 31.2 s"},
        {"No such file or directory", "porta não encontrada"},
        {"Permission denied", "sem permissão de acesso à porta"},
        {"Permission denied or the port is busy",
         "sem permissão de acesso à porta ou porta em uso"},
        {"Device removed or unavailable", "porta desconectada ou indisponível"},
        {"Device or resource busy", "porta em uso por outro programa"},
        {"Unknown error 71", "falha de comunicação; detalhes no registro técnico"},
    };
    for (const auto& r : rows)
        EXPECT_EQ(operatorDeviceText(QString::fromUtf8(r.reason)), QString::fromUtf8(r.shown))
            << r.reason;
}
