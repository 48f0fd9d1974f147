/*
 * Tests HttpClient against a local EcoTraceSim server that records each request it receives and
 * answers from per-path scripts. SetUp starts the server, which must report a nonzero port, and
 * gives the client short connect and read timeouts and a 1 MiB answer cap, so that every failure
 * case ends quickly. Each test scripts replies, sends a request, and then checks two things: the
 * Response's status, body, errorKind and error text, and what the server recorded about the
 * method, body, headers and query.
 */
#include "platform/devices/http_client.h"

#include <gtest/gtest.h>

#include <QTcpServer>

#include "app.h"
#include "tools/sim/ecotrace_sim.h"

namespace {

class HttpClientTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ensureApp();
        // A zero return stops the test here, before any request is made to a server that is not
        // listening.
        ASSERT_NE(sim.start(), 0);
        HttpClient::Options o;
        o.connectTimeoutMs = 500;
        // This 300 ms read timeout is what turns the "slow" case's 3000 ms reply into a Timeout.
        o.readTimeoutMs = 300;
        o.maxResponseBytes = 1024 * 1024;
        client.setOptions(o);
    }
    // The path is appended to baseUrl() as it is, so it must begin with "/".
    QString url(const char* path) const { return sim.baseUrl() + QLatin1String(path); }

    EcoTraceSim sim;
    HttpClient client;
};

TEST_F(HttpClientTest, PostsBodyWithHeadersAndReadsTheAnswer) {
    sim.script(QStringLiteral("/x"), {{EcoTraceSim::Kind::Custom, {}, 201, "{\"ok\":1}", 0}});
    client.addHeader(QStringLiteral("x-access-token"), QStringLiteral("abc"));
    client.addHeader(QStringLiteral("Content-type"), QStringLiteral("application/json"));
    // The non-ASCII character makes the body a multibyte UTF-8 sequence, and the server must
    // record exactly these bytes.
    const QByteArray body = QStringLiteral("{\"p\":\"ç\"}").toUtf8();
    const HttpClient::Response r = client.request(QStringLiteral("POST"), url("/x"), body);
    ASSERT_TRUE(r.transportOk()) << r.error.toStdString();
    EXPECT_EQ(r.status, 201);
    EXPECT_EQ(r.body, QByteArray("{\"ok\":1}"));
    const auto got = sim.received(QStringLiteral("/x"));
    ASSERT_EQ(got.size(), 1);
    EXPECT_EQ(got[0].method, QByteArray("POST"));
    EXPECT_EQ(got[0].body, body);
    EXPECT_EQ(got[0].header("x-access-token"), QByteArray("abc"));
    // The client must send no Expect header, so the server has nothing to answer before the body
    // arrives.
    EXPECT_TRUE(got[0].header("Expect").isEmpty());

    // "/y" has no script and answers 404. The encoded "%26" must reach the server's recorded query
    // still encoded. value(0) yields an empty entry, not a crash, if nothing arrived.
    const HttpClient::Response g = client.request(QStringLiteral("GET"), url("/y?a=1%262"));
    EXPECT_EQ(g.status, 404);
    EXPECT_EQ(sim.received(QStringLiteral("/y")).value(0).query, QByteArray("a=1%262"));
}

// A header value with a line break (a token from a hostile answer) would add headers of its
// own: the request is not sent at all.
TEST_F(HttpClientTest, AHeaderWithALineBreakIsNotSent) {
    client.addHeader(QStringLiteral("x-access-token"), QStringLiteral("abc\r\nX-Injected: yes"));
    const HttpClient::Response r = client.request(QStringLiteral("POST"), url("/x"), "{}");
    EXPECT_EQ(r.errorKind, HttpClient::ErrorKind::Other);
    EXPECT_TRUE(r.error.contains(QStringLiteral("x-access-token"))) << r.error.toStdString();
    EXPECT_TRUE(sim.received().isEmpty());
}

TEST_F(HttpClientTest, RedirectsAreNotFollowed) {
    // The server answers 302. The client must hand that status back, and exactly one request may
    // reach the server.
    sim.script(QStringLiteral("/r"), {{EcoTraceSim::Kind::Custom, {}, 302, "moved", 0}});
    const HttpClient::Response r = client.request(QStringLiteral("GET"), url("/r"));
    EXPECT_EQ(r.status, 302);
    EXPECT_EQ(sim.received().size(), 1);
}

TEST_F(HttpClientTest, FailuresEndWithinTheirTimeOuts) {
    struct Case {
        const char* name;
        EcoTraceSim::Reply reply;
        HttpClient::ErrorKind kind;
    };
    // The cases are a delayed reply beyond the 300 ms read timeout, an answer beyond
    // maxResponseBytes, and a connection closed without an answer. Each must map to its own
    // ErrorKind.
    const Case cases[] = {
        {"slow", {EcoTraceSim::Kind::Normal, {}, 0, {}, 3000}, HttpClient::ErrorKind::Timeout},
        {"huge", {EcoTraceSim::Kind::Huge, {}, 0, {}, 0}, HttpClient::ErrorKind::TooLarge},
        {"closed", {EcoTraceSim::Kind::Close, {}, 0, {}, 0}, HttpClient::ErrorKind::Other},
    };
    for (const Case& c : cases) {
        // The "/f" script is set again on each pass, so every case gets its own reply.
        sim.script(QStringLiteral("/f"), {c.reply});
        const HttpClient::Response r = client.request(QStringLiteral("GET"), url("/f"));
        EXPECT_EQ(r.errorKind, c.kind) << c.name << ": " << r.error.toStdString();
        // Every failure kind must also carry a readable error text.
        EXPECT_FALSE(r.error.isEmpty()) << c.name;
    }
}

TEST_F(HttpClientTest, RefusedConnectionIsAConnectError) {
    QTcpServer probe;  // a port that was free a moment ago and is closed now
    ASSERT_TRUE(probe.listen(QHostAddress::LocalHost));
    const quint16 port = probe.serverPort();
    // The port is closed before the request, so the connect is refused. That must classify as
    // Connect, not Timeout.
    probe.close();
    const HttpClient::Response r = client.request(
        QStringLiteral("POST"), QStringLiteral("http://127.0.0.1:%1/x").arg(port), "{}");
    EXPECT_EQ(r.errorKind, HttpClient::ErrorKind::Connect) << r.error.toStdString();
}

TEST_F(HttpClientTest, HttpsVerifiesTheServer) {
    // The stand-in speaks plain HTTP: a TLS handshake with it must fail, never pass as success.
    const QString https = sim.baseUrl().replace(QStringLiteral("http:"), QStringLiteral("https:"));
    const HttpClient::Response r =
        client.request(QStringLiteral("GET"), https + QStringLiteral("/x"));
    EXPECT_FALSE(r.transportOk());
    // A failed handshake leaves the status at 0, so no HTTP answer is reported.
    EXPECT_EQ(r.status, 0);
}

}  // namespace
