/*
 * Tests the scale device layer from end to end. They cover how serial settings are applied to a
 * port and how port names become device paths. They also cover opening and closing devices through
 * AbrirDispositivo and FecharDispositivo, and decoding weight frames sent by simulated scales over
 * a pseudo-terminal or a loopback TCP connection. Each transport test starts a simulator server,
 * routes its bytes into a Receiver that decodes them, and then uses waitFor until an expected
 * stable weight appears. A DialogRecorder created in a test captures the messages the device code
 * raises, so assertions check their kind, caption and text. The Tru-Test cases also check that the
 * polling reader writes requests only while its stream is open and stops once terminated.
 */
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QRandomGenerator>
#include <QSet>
#include <QSettings>
#include <QTcpServer>
#include <cmath>

#include "fake_serial_port.h"
#include "platform/devices/byte_stream.h"
#include "platform/devices/fake_byte_stream.h"
#include "platform/devices/system_serial_port.h"
#include "platform/devices/tcp_client_socket.h"
#include "platform/format_settings.h"
#include "platform/ui/dialogs.h"
#include "scale/balanca.h"
#include "scale/rotinas.h"
#include "scale/tru_test.h"
#include "scale_test_support.h"
#include "tools/sim/scale_pty_server.h"
#include "tools/sim/scale_tcp_server.h"

namespace {

using ui::DialogRecorder;
using ui::Dialogs;

// Caption expected on the warnings raised while opening devices; the tests compare it exactly, so
// changing the text fails every test that checks it.
const QString kCaption = QStringLiteral(".:: Advertência ::.");

// The decoder set up from the simulator's default layout, fed by whatever transport.
struct Receiver {
    // Configured once in the constructor and reused for every chunk; feed returns early when
    // geraStringLeitura yields no frame, so a partial chunk adds no weight.
    TBalanca balanca;
    // Parallel to stable: feed appends to both in the same call, so index i of one matches index i
    // of the other, and hasStable relies on this.
    QList<double> weights;
    QList<bool> stable;

    // With truTest the start character becomes '[' and the capture protocol 2; otherwise the
    // layout's start character and protocol 0 are used. Stabilisation is switched on, so
    // PesoEstavel reports the character found at stabPos.
    explicit Receiver(const ScaleFrameLayout& l, bool truTest = false) {
        balanca.setCaracterInicioString(truTest ? '[' : l.startChar);
        balanca.setTamanhoBuffer(l.frameLength);
        balanca.setPosicaoInicioPeso(l.weightPos);
        balanca.setTamanhoPeso(l.weightLength);
        balanca.setCasasDecimaisPeso(l.decimals);
        balanca.setPosicaoCaracterEstabilizacao(l.stabPos);
        balanca.setCaracterPesoEstavel(QString(QLatin1Char(l.stableChar)));
        balanca.setUtilizaEstabilizacaoBalanca(1);
        balanca.setProtocoloCapturaPeso(truTest ? 2 : 0);
    }
    void feed(const QByteArray& bytes) {
        // The decimal separator is global state, so it is set on every feed to keep decoding
        // independent of whatever other code changed it.
        FormatSettings::setDecimalSeparator(u'.');
        const QString frame = balanca.geraStringLeitura(QString::fromLatin1(bytes));
        if (frame.isEmpty()) return;
        balanca.processarString(frame);
        // Frames that processarString does not accept are dropped, so only decoded readings reach
        // weights and stable.
        if (!balanca.StringProcessada()) return;
        weights << balanca.Peso();
        stable << balanca.PesoEstavel();
    }
    // Uses exact equality; the expected weights in these tests are all halves (250.5, 98.5,
    // 127.0), which a double holds exactly.
    bool hasStable(double w) const {
        for (int i = 0; i < weights.size(); ++i)
            if (weights[i] == w && stable[i]) return true;
        return false;
    }
};

// Fixed at 9600 baud, 8 data bits, 1 stop bit, no parity and no flow control. The port is
// upper-cased, so opening it depends on devicePath finding the real path again on a case-sensitive
// file system.
TParametrizacaoPeriferico serialStation(const QString& port) {
    TParametrizacaoPeriferico p;
    p.Parametrizado = true;
    p.PortaComunicacao = port.toUpper();  // as the loader delivers it
    p.BitsSegundos = 9600;
    p.BitsDados = 8;
    p.BitsParada = 1;
    p.Paridade = ppNenhum;
    p.ControleFluxo = cfNenhum;
    return p;
}

std::unique_ptr<ScalePtyServer> ptyScale(const QString& link, ScaleScript script, int failures = 0,
                                         bool truTest = false) {
    testApp();
    ScaleFrameLayout l;
    l.truTest = truTest;
    auto s = std::make_unique<ScalePtyServer>(
        std::make_unique<ScaleSimulator>(l, std::move(script), failures, 3), 10);
    // Returns nullptr when the pseudo-terminal cannot be created, which is why every caller
    // asserts on the result.
    if (!s->start(link)) return nullptr;
    return s;
}

// Reads as the window's serial receive event does: at most 50 characters per event.
void attach(devices::SerialPort& port, Receiver& r) {
    // The port is the connection's context, so the handler is dropped when the port is destroyed.
    // The loop drains the buffer 50 bytes at a time: 120 buffered bytes give feed calls of 50, 50
    // and 20, then an empty read ends the loop.
    QObject::connect(&port, &devices::SerialPort::readyRead, &port, [&port, &r] {
        for (QByteArray b = port.read(50); !b.isEmpty(); b = port.read(50)) r.feed(b);
    });
}

TEST(Dialogs, RecorderAnswersFromItsScriptAndRecords) {
    DialogRecorder rec;
    // Scripts a single answer. The first confirm consumes it, and the second finds the script
    // empty and gets the default Yes.
    rec.answer(Dialogs::No);
    EXPECT_FALSE(Dialogs::confirm(QStringLiteral("c"), QStringLiteral("sure?")));
    EXPECT_TRUE(Dialogs::confirm(QStringLiteral("c"), QStringLiteral("again?")));  // default Yes
    Dialogs::warning(QStringLiteral("w"), QStringLiteral("careful"));
    // All three calls are recorded in order: two confirms and then the warning at index 2.
    ASSERT_EQ(rec.entries().size(), 3);
    EXPECT_EQ(rec.entries()[2].kind, Dialogs::Kind::Warning);
    EXPECT_EQ(rec.entries()[2].caption, QStringLiteral("w"));
    EXPECT_EQ(rec.entries()[2].text, QStringLiteral("careful"));
    {
        DialogRecorder inner;  // nested recorders restore the outer one
        Dialogs::information(QStringLiteral("i"), QStringLiteral("x"));
        EXPECT_EQ(inner.entries().size(), 1);
    }
    // The outer count goes from 3 to 4, so the information call made under the inner recorder was
    // not added to the outer one.
    Dialogs::error(QStringLiteral("e"), QStringLiteral("y"));
    EXPECT_EQ(rec.entries().size(), 4);
}

TEST(SerialSettings, StationValuesMapAsTheLineExpects) {
    FakeSerialPort port;
    // An unknown rate leaves the port's current value, here the fake's default of 9600.
    AplicarBitsSegundos(port, 31250);  // not a known rate: kept
    EXPECT_EQ(port.baudRate(), 9600);
    AplicarBitsSegundos(port, 19200);
    EXPECT_EQ(port.baudRate(), 19200);
    // Nine data bits are not accepted and fall back to Data8.
    AplicarBitsDados(port, 9);
    EXPECT_EQ(port.dataBits(), QSerialPort::Data8);
    AplicarBitsDados(port, 7);
    EXPECT_EQ(port.dataBits(), QSerialPort::Data7);
    // Only 1 and 1.5 map to their own values; 0, 2 and 3 all give TwoStop.
    const std::pair<double, QSerialPort::StopBits> stops[] = {{1, QSerialPort::OneStop},
                                                              {1.5, QSerialPort::OneAndHalfStop},
                                                              {0, QSerialPort::TwoStop},
                                                              {2, QSerialPort::TwoStop},
                                                              {3, QSerialPort::TwoStop}};
    for (const auto& [v, expected] : stops) {
        AplicarBitsParada(port, v);
        EXPECT_EQ(port.stopBits(), expected) << v;
    }
    // Header texts compare exactly: capitals are not "Nenhum" and give space parity.
    const std::pair<const char*, QSerialPort::Parity> parities[] = {
        {"Nenhum", QSerialPort::NoParity},    {"Par", QSerialPort::EvenParity},
        {"Ímpar", QSerialPort::OddParity},    {"Marca", QSerialPort::MarkParity},
        {"NENHUM", QSerialPort::SpaceParity}, {"", QSerialPort::SpaceParity}};
    for (const auto& [t, expected] : parities) {
        AplicarParidadeTexto(port, QString::fromUtf8(t));
        EXPECT_EQ(port.parity(), expected) << t;
    }
    AplicarControleFluxoTexto(port, QStringLiteral("Software"));
    // Matching is case-sensitive, so "hardware" is ignored and the earlier Software setting
    // remains.
    AplicarControleFluxoTexto(port, QStringLiteral("hardware"));  // unknown: kept
    EXPECT_EQ(port.flowControl(), QSerialPort::SoftwareControl);
    EXPECT_EQ(ParidadeSerial(ppEspaco), QSerialPort::SpaceParity);
    EXPECT_EQ(ControleFluxoSerial(cfHardware), QSerialPort::HardwareControl);
}

TEST(SerialPortName, DevicePaths) {
    // A COMn name maps to /dev/ttyS(n-1) regardless of case: COM1 becomes ttyS0 and com12 becomes
    // ttyS11. Any other bare name is placed under /dev/.
    EXPECT_EQ(devices::SerialPort::devicePath(QStringLiteral("COM1")),
              QStringLiteral("/dev/ttyS0"));
    EXPECT_EQ(devices::SerialPort::devicePath(QStringLiteral("com12")),
              QStringLiteral("/dev/ttyS11"));
    EXPECT_EQ(devices::SerialPort::devicePath(QStringLiteral("ttyUSB7")),
              QStringLiteral("/dev/ttyUSB7"));
    // Upper-cased by the station parameters, found again on a case-sensitive file system.
    QTemporaryDir dir;
    QFile f(dir.filePath(QStringLiteral("scaleLink")));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    EXPECT_EQ(devices::SerialPort::devicePath(f.fileName().toUpper()), f.fileName());
}

TEST(PastaTemporaria, EndsWithSeparatorAndExists) {
    testApp();
    // The trailing separator lets callers append a file name directly, as the PORT.INI lookup
    // below does.
    const QString p = PastaTemporaria();
    EXPECT_TRUE(p.endsWith(QStringLiteral("/MERVANTA/")));
    EXPECT_TRUE(QDir(p).exists());
}

TEST(SerialScale, FramesFromAPseudoTerminalAreDecoded) {
    QTemporaryDir dir;
    auto scale = ptyScale(dir.filePath(QStringLiteral("balanca")), ScaleScript::halves({250.5}));
    ASSERT_TRUE(scale);
    DialogRecorder rec;
    devices::SystemSerialPort port;
    Receiver r(scale->simulator().layout());
    attach(port, r);

    // The same check reports true before the port is opened and false while this process holds it.
    ASSERT_TRUE(PortaSerialExiste(scale->devicePath()));
    ASSERT_TRUE(AbrirDispositivo(&port, serialStation(scale->devicePath())));
    EXPECT_TRUE(rec.entries().isEmpty());
    // While the station holds the port, it counts as unavailable.
    EXPECT_FALSE(PortaSerialExiste(scale->devicePath()));
    ASSERT_TRUE(waitFor([&] { return r.hasStable(250.5); }));

    FecharDispositivo(&port);
    EXPECT_FALSE(port.isOpen());
    // Closing the port stores its settings in PORT.INI under the temporary folder, with the port
    // name upper-cased as the station supplied it.
    QSettings ini(PastaTemporaria() + QStringLiteral("PORT.INI"), QSettings::IniFormat);
    EXPECT_EQ(ini.value(QStringLiteral("ComPort/Port")).toString(), scale->devicePath().toUpper());
    EXPECT_EQ(ini.value(QStringLiteral("ComPort/BaudRate")).toInt(), 9600);
}

TEST(SerialScale, DisturbedLineNeverYieldsAWeightTheScaleDidNotSend) {
    QTemporaryDir dir;
    // The flags are OR-ed together, so a single run combines split frames, garbage bytes, frames
    // starting inside the weight, and silent gaps.
    const int failures = ScaleSimulator::SplitFrames | ScaleSimulator::Garbage |
                         ScaleSimulator::StartInWeight | ScaleSimulator::Silence;
    auto scale = ptyScale(dir.filePath(QStringLiteral("balanca")),
                          ScaleScript::halves({131.5, 127.0}), failures);
    ASSERT_TRUE(scale);
    devices::SystemSerialPort port;
    Receiver r(scale->simulator().layout());
    attach(port, r);
    ASSERT_TRUE(AbrirDispositivo(&port, serialStation(scale->devicePath())));
    ASSERT_TRUE(waitFor([&] { return r.hasStable(131.5) && r.hasStable(127.0); }, 15000));
    // Every weight the simulator could have put on the line, rounded to one decimal as it is sent;
    // for example, 131.46 becomes round(1314.6) / 10 = 131.5. Zero is also allowed. Any decoded
    // weight outside this set fails the test.
    QSet<double> sent{0.0};
    for (double w : {131.5, 127.0})
        for (const ScaleScript::Reading& x : ScaleScript::half(w))
            sent.insert(std::round(x.weight * 10) / 10);  // as one decimal puts it on the line
    for (double w : r.weights) EXPECT_TRUE(sent.contains(w)) << w;
    FecharDispositivo(&port);
}

TEST(SerialScale, MissingPortWarnsAndOpensNothing) {
    testApp();
    DialogRecorder rec;
    devices::SystemSerialPort port;
    // No device exists for COM77, so opening fails and exactly one warning quotes the name exactly
    // as given.
    EXPECT_FALSE(AbrirDispositivo(&port, serialStation(QStringLiteral("COM77"))));
    EXPECT_FALSE(port.isOpen());
    ASSERT_EQ(rec.entries().size(), 1);
    EXPECT_EQ(rec.entries()[0].kind, Dialogs::Kind::Warning);
    EXPECT_EQ(rec.entries()[0].caption, kCaption);
    EXPECT_EQ(rec.entries()[0].text,
              QStringLiteral("Porta de Comunicação parametrizada \"COM77\" não existe ou está "
                             "indisponível."));
    // Both a path that does not exist and an empty name count as unavailable.
    EXPECT_FALSE(PortaSerialExiste(QStringLiteral("/dev/nonexistent-scale")));
    EXPECT_FALSE(PortaSerialExiste(QString()));
}

TEST(SerialScale, UnparametrisedStationTakesPortIniAndNeverOpens) {
    testApp();
    DialogRecorder rec;
    FakeSerialPort saved;
    saved.setPortName(QStringLiteral("ttyUSB3"));
    saved.setBaudRate(4800);
    saved.setParity(QSerialPort::EvenParity);
    saved.open();
    // Closing the open fake stores its name, baud rate and parity, and the unparametrised open
    // below loads them back.
    FecharDispositivo(&saved);  // an open port stores its settings on close

    FakeSerialPort port;
    // A default TParametrizacaoPeriferico is not parametrised: the stored settings are copied onto
    // the port, but it is not opened and no dialog is raised.
    EXPECT_FALSE(AbrirDispositivo(&port, TParametrizacaoPeriferico()));
    EXPECT_FALSE(port.isOpen());
    EXPECT_EQ(port.portName(), QStringLiteral("ttyUSB3"));
    EXPECT_EQ(port.baudRate(), 4800);
    EXPECT_EQ(port.parity(), QSerialPort::EvenParity);
    EXPECT_TRUE(rec.entries().isEmpty());
}

TEST(Devices, UnknownComponentWarns) {
    testApp();
    DialogRecorder rec;
    QObject other;
    // A plain QObject is not a recognised device. Opening it raises the only warning; closing it,
    // or closing nullptr, adds nothing, so the count stays 1.
    EXPECT_FALSE(AbrirDispositivo(&other, TParametrizacaoPeriferico()));
    FecharDispositivo(&other);
    FecharDispositivo(nullptr);
    ASSERT_EQ(rec.entries().size(), 1);
    EXPECT_EQ(rec.entries()[0].text,
              QStringLiteral("Dispositivo desconhecido.\rEntre em contato com o suporte técnico!"));
}

// A loopback port that fits the parameters' 16-bit field.
std::unique_ptr<ScaleTcpServer> tcpScale(ScaleScript script, int failures = 0) {
    testApp();
    auto s = std::make_unique<ScaleTcpServer>(
        std::make_unique<ScaleSimulator>(ScaleFrameLayout(), std::move(script), failures, 5), 10);
    // Up to 50 random ports from 20000 to 31999 are tried. The upper bound stays below 32768, so
    // the port still fits the qint16 field after the cast in tcpStation.
    for (int i = 0; i < 50; ++i)
        if (s->listen(static_cast<quint16>(QRandomGenerator::global()->bounded(20000, 32000))))
            return s;
    return nullptr;
}

TParametrizacaoPeriferico tcpStation(int port, const QString& ip = QStringLiteral("127.0.0.1")) {
    TParametrizacaoPeriferico p;
    p.Parametrizado = true;
    p.balancaComunicacao = QStringLiteral("I");
    p.balancaIP = ip;
    // A port above 32767 would turn negative in this cast, which is why tcpScale draws from below
    // that bound.
    p.balancaIpPorta = static_cast<qint16>(port);
    return p;
}

TEST(TcpScale, FramesOverLoopbackAreDecoded) {
    auto scale = tcpScale(ScaleScript::halves({98.5}));
    ASSERT_TRUE(scale);
    DialogRecorder rec;
    devices::TcpClientSocket socket;
    Receiver r(scale->simulator().layout());
    QObject::connect(&socket, &devices::ClientSocket::readyRead, &socket,
                     [&] { r.feed(socket.readAll()); });
    // For sockets the return value is false even when the connection succeeds, so success is
    // judged by active and VerificarConexaoSocket instead.
    EXPECT_FALSE(AbrirDispositivo(&socket, tcpStation(scale->port())));  // false for sockets
    EXPECT_TRUE(socket.active());
    EXPECT_TRUE(VerificarConexaoSocket(&socket));
    ASSERT_TRUE(waitFor([&] { return r.hasStable(98.5); }));
    EXPECT_TRUE(rec.entries().isEmpty());
    FecharDispositivo(&socket);
    EXPECT_FALSE(socket.active());
}

TEST(TcpScale, DroppedConnectionLeavesTheSocketInactive) {
    auto scale = tcpScale(ScaleScript::steady(10), ScaleSimulator::DropConnection);
    ASSERT_TRUE(scale);
    // Set before the client connects, so the drop applies to this connection.
    scale->simulator().dropAfter = 5;
    devices::TcpClientSocket socket;
    AbrirDispositivo(&socket, tcpStation(scale->port()));
    ASSERT_TRUE(waitFor([&] { return socket.connected(); }));
    // Once the simulator closes the connection, the socket must report inactive without any call
    // from the test.
    EXPECT_TRUE(waitFor([&] { return !socket.active(); }));
}

TEST(TcpScale, NoAddressWarnsTwiceAsTheConnectionSequenceDoes) {
    testApp();
    DialogRecorder rec;
    devices::TcpClientSocket socket;
    const TParametrizacaoPeriferico p;  // a header without items: no IP, port 0
    // An empty address and port 0 produce two warnings, in this order: the open failure with the
    // socket error, then the unavailable-port text. Both name the endpoint as ":0".
    AbrirDispositivo(&socket, p);
    EXPECT_FALSE(VerificarConexaoSocket(&socket));
    ASSERT_EQ(rec.entries().size(), 2);
    EXPECT_EQ(rec.entries()[0].caption, kCaption);
    EXPECT_EQ(rec.entries()[0].text,
              QStringLiteral("Não foi possível abrir a porta de comunicação \":0\rHost not "
                             "specified"));
    EXPECT_EQ(rec.entries()[1].text,
              QStringLiteral("Porta de Comunicação parametrizada \":0\" não existe ou está "
                             "indisponível."));
}

TEST(TcpScale, RefusedAddressStillReportsActiveWithoutWarning) {
    testApp();
    QTcpServer probe;  // a port nobody listens on once the probe closes
    // The second port is a fallback in case the first is already in use. The probe is closed again
    // so that connecting to its port is refused.
    ASSERT_TRUE(probe.listen(QHostAddress::LocalHost, 31999) ||
                probe.listen(QHostAddress::LocalHost, 31998));
    const int port = probe.serverPort();
    probe.close();
    DialogRecorder rec;
    devices::TcpClientSocket socket;
    QStringList errors;
    QObject::connect(&socket, &devices::ClientSocket::errorOccurred, &socket,
                     [&](const QString& m) { errors << m; });
    AbrirDispositivo(&socket, tcpStation(port));
    // A refused connection still counts as active and raises no dialog; the refusal arrives only
    // through errorOccurred.
    EXPECT_TRUE(VerificarConexaoSocket(&socket));
    EXPECT_TRUE(rec.entries().isEmpty());
    EXPECT_TRUE(waitFor([&] { return !errors.isEmpty(); }));  // an event, never thrown
}

// Tru-Test: the reader's requests reach the indicator, whose answers decode as protocol 2.
TEST(TruTest, RequestsSeenOnThePtyAndAnswersDecoded) {
    QTemporaryDir dir;
    auto scale =
        ptyScale(dir.filePath(QStringLiteral("trutest")), ScaleScript::steady(102.5), 0, true);
    ASSERT_TRUE(scale);
    devices::SystemSerialPort port;
    devices::SerialStream stream(port);
    Receiver r(scale->simulator().layout(), true);
    attach(port, r);
    TTruTest reader(stream, 20);
    // Used as a fixed pause: the reader exists, but the port is still closed.
    waitFor([] { return false; }, 100);
    EXPECT_TRUE(scale->received().isEmpty());  // port closed: nothing sent

    ASSERT_TRUE(AbrirDispositivo(&port, serialStation(scale->devicePath())));
    ASSERT_TRUE(waitFor([&] { return r.hasStable(102.5); }));
    // At least two requests have reached the indicator by the time a stable weight has been
    // decoded.
    EXPECT_TRUE(scale->received().startsWith("{RW}{RW}"));

    // The window closes the port first, then stops the reader: nothing more is sent.
    FecharDispositivo(&port);
    // The reader is terminated after the port is closed. The received bytes are compared across
    // two pauses to show that nothing further arrives.
    reader.Terminate();
    EXPECT_TRUE(reader.processoTerminado());
    waitFor([] { return false; }, 100);
    const QByteArray seen = scale->received();
    waitFor([] { return false; }, 100);
    EXPECT_EQ(scale->received(), seen);
}

// The reader runs on its owner's thread: it asks only while the stream is open, stops at once,
// and a period of zero cannot turn it into a busy loop.
TEST(TruTest, AsksOnlyWhileOpenAndStopsAtOnce) {
    testApp();
    devices::FakeByteStream stream;
    TTruTest reader(stream, 0);
    // A requested period of 0 is raised to the minimum, so the reader never polls without a pause.
    EXPECT_EQ(reader.periodoMs(), TTruTest::kPeriodoMinimoMs);
    waitFor([] { return false; }, 50);
    EXPECT_TRUE(stream.written().isEmpty());
    stream.open();
    ASSERT_TRUE(waitFor([&] { return stream.written().count("{RW}") >= 3; }));
    // Each request is the four bytes "{RW}", so a total that is a multiple of 4 shows that no
    // request was written partly.
    EXPECT_EQ(stream.written().size() % 4, 0);
    // While the stream is dropped, the written bytes must stay unchanged. After it reopens,
    // writing resumes without the reader being restarted.
    stream.drop();
    const QByteArray enquantoFechado = stream.written();
    waitFor([] { return false; }, 50);
    EXPECT_EQ(stream.written(), enquantoFechado);
    stream.open();
    ASSERT_TRUE(waitFor([&] { return stream.written().size() > enquantoFechado.size(); }));
    reader.Terminate();
    // After Terminate the reader reports stopped at once, and no further bytes appear during the
    // next pause.
    EXPECT_TRUE(reader.Terminated());
    const QByteArray parado = stream.written();
    waitFor([] { return false; }, 50);
    EXPECT_EQ(stream.written(), parado);
}

TEST(TruTest, RealPortOpenedAndClosedUnderARunningReader) {
    QTemporaryDir dir;
    auto scale = ptyScale(dir.filePath(QStringLiteral("tt")), ScaleScript::steady(1), 0, true);
    ASSERT_TRUE(scale);
    devices::SystemSerialPort port;
    port.setPortName(scale->devicePath());
    devices::SerialStream stream(port);
    TTruTest reader(stream, 0);
    // The port is repeatedly opened and closed while the reader is running, with events processed
    // between steps, so the reader sees every state change.
    for (int i = 0; i < 20; ++i) {
        ASSERT_TRUE(port.open()) << port.errorString().toStdString();
        QCoreApplication::processEvents();
        port.close();
        QCoreApplication::processEvents();
    }
    ASSERT_TRUE(port.open()) << port.errorString().toStdString();
    // After the final open, at least one request must still reach the indicator.
    EXPECT_TRUE(waitFor([&] { return scale->received().contains("{RW}"); }, 10000));
    reader.Terminate();
    port.close();
}

}  // namespace
