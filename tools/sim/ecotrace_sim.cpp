/*
 * Simulates an HTTP service on localhost for tests. A QTcpServer on a private QThread parses each
 * request with minimal HTTP handling and records it. It then answers from a per-route queue of
 * scripted replies or from built-in routing, which issues tokens at the two auth paths and
 * requires one on the operation routes. One mutex guards the state shared between the test's
 * thread and the server thread: credentials, scripts, received and accepted requests. start() and
 * stop() run their socket work on the server thread through blocking queued calls. Every answer
 * sends Connection: close and then closes the socket.
 */
#include "ecotrace_sim.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QMutex>
#include <QMutexLocker>
#include <QPointer>
#include <QSet>
#include <QTcpServer>
#include <QTcpSocket>
#include <QThread>
#include <QTimer>
#include <QUrlQuery>
#include <memory>

namespace {

const QString kAuth = QStringLiteral("/Ecotrace/Autenticacao");
const QString kAuthIA = QStringLiteral("/auth/get-token");

// Reason phrase for the status line; any code not listed gets the generic word.
QByteArray reason(int status) {
    switch (status) {
        case 200:
            return "OK";
        case 400:
            return "Bad Request";
        case 401:
            return "Unauthorized";
        case 404:
            return "Not Found";
        case 500:
            return "Internal Server Error";
        default:
            return "Status";
    }
}

QByteArray json(const QJsonObject& o) {
    return QJsonDocument(o).toJson(QJsonDocument::Compact);
}

}  // namespace

struct EcoTraceSim::State {
    mutable QMutex mutex;
    QThread thread;
    QTcpServer* server = nullptr;  // lives in thread
    quint16 port = 0;
    QString error;  // why the last listen failed
    QString cnpj, email, password;
    // Route path to a FIFO of replies; the key "*" serves any route except the two auth paths.
    QHash<QString, QList<Reply>> scripts;
    QList<Request> received;
    // Only requests answered by normal routing with 200, no delay and success true; received holds
    // every parsed request.
    QList<Request> accepted;
    // Every token issued so far; none expires before the object is destroyed.
    QSet<QString> tokens;
    int nextToken = 1;

    void onConnection();
    void onData(QTcpSocket* s, QByteArray* buf);
    void answer(QTcpSocket* s, const Request& r);
    void send(QTcpSocket* s, int status, const QByteArray& type, const QByteArray& body, int delay,
              qint64 filler = 0);
    Reply takeScript(const QString& path);
    void routeAnswer(const Request& r, int& status, QByteArray& body);
};

// First header whose name matches case-insensitively; empty when there is none.
QByteArray EcoTraceSim::Request::header(const QByteArray& name) const {
    for (const auto& h : headers)
        if (h.first.compare(name, Qt::CaseInsensitive) == 0) return h.second;
    return {};
}

EcoTraceSim::EcoTraceSim() : d(std::make_unique<State>()) {}

EcoTraceSim::~EcoTraceSim() {
    stop();
}

quint16 EcoTraceSim::start(quint16 port) {
    // Stopping first makes a second start() restart the thread and server instead of running two.
    stop();
    d->thread.start();
    State* st = d.get();
    bool ok = false;
    // Create the server inside the thread so its sockets belong to that thread.
    QObject ctx;
    // A throwaway object moved to the worker thread makes invokeMethod run the lambda there.
    // BlockingQueuedConnection holds the caller until it is done, so the lambda may write to the
    // local ok.
    ctx.moveToThread(&d->thread);
    QMetaObject::invokeMethod(
        &ctx,
        [st, port, &ok] {
            st->server = new QTcpServer();
            QObject::connect(st->server, &QTcpServer::newConnection, st->server,
                             [st] { st->onConnection(); });
            // Port 0 lets the system choose a free port, which serverPort() then reports.
            ok = st->server->listen(QHostAddress(QHostAddress::LocalHost), port);
            st->port = ok ? st->server->serverPort() : 0;
            st->error = ok ? QString() : st->server->errorString();
        },
        Qt::BlockingQueuedConnection);
    if (!ok) {
        // The listen error stays in d->error for errorString() after stop().
        stop();
        return 0;
    }
    return d->port;
}

void EcoTraceSim::stop() {
    if (!d->thread.isRunning()) return;
    State* st = d.get();
    QObject ctx;
    ctx.moveToThread(&d->thread);
    QMetaObject::invokeMethod(
        &ctx,
        [st] {
            if (st->server) {
                // Sockets were parented to the server when accepted, so aborting them and deleting
                // the server runs on the thread that owns them.
                for (QTcpSocket* s : st->server->findChildren<QTcpSocket*>()) s->abort();
                delete st->server;
                st->server = nullptr;
            }
        },
        Qt::BlockingQueuedConnection);
    d->thread.quit();
    // The thread must have finished before port is reset, so no late connection sees a zeroed
    // port.
    d->thread.wait();
    d->port = 0;
}

QString EcoTraceSim::errorString() const {
    return d->error;
}

quint16 EcoTraceSim::port() const {
    return d->port;
}

QString EcoTraceSim::baseUrl() const {
    return QStringLiteral("http://127.0.0.1:%1").arg(d->port);
}

void EcoTraceSim::setCredentials(const QString& cnpj, const QString& email,
                                 const QString& password) {
    QMutexLocker lock(&d->mutex);
    d->cnpj = cnpj;
    d->email = email;
    d->password = password;
}

void EcoTraceSim::script(const QString& route, const QList<Reply>& replies) {
    QMutexLocker lock(&d->mutex);
    // Appends, so replies scripted for the same route queue behind any not yet used.
    d->scripts[route] += replies;
}

void EcoTraceSim::clearScripts() {
    QMutexLocker lock(&d->mutex);
    d->scripts.clear();
}

QList<EcoTraceSim::Request> EcoTraceSim::received() const {
    QMutexLocker lock(&d->mutex);
    return d->received;
}

QList<EcoTraceSim::Request> EcoTraceSim::received(const QString& path) const {
    QList<Request> out;
    // Takes a locked copy through received() and then filters it by exact path.
    for (const Request& r : received())
        if (r.path == path) out << r;
    return out;
}

QList<EcoTraceSim::Request> EcoTraceSim::accepted(const QString& path) const {
    QMutexLocker lock(&d->mutex);
    QList<Request> out;
    for (const Request& r : d->accepted)
        if (path.isEmpty() || r.path == path) out << r;
    return out;
}

void EcoTraceSim::clearReceived() {
    QMutexLocker lock(&d->mutex);
    d->received.clear();
    d->accepted.clear();
}

// Operation routes are matched against a request's last path segment.
QStringList EcoTraceSim::operationRoutes() {
    return {QStringLiteral("AtualizaPeso"),
            QStringLiteral("AtualizaPesoResgate"),
            QStringLiteral("CancelaPeso"),
            QStringLiteral("CancelaPesoMorto"),
            QStringLiteral("ConsultaSequencial"),
            QStringLiteral("EnviaClassificacaoAbate"),
            QStringLiteral("EnviaCorrelacionamentoAbate"),
            QStringLiteral("EscalaAbate"),
            QStringLiteral("SolicitaCodigoBarras")};
}

// Server side, on the stand-in's thread --------------------------------------------------------

void EcoTraceSim::State::onConnection() {
    while (QTcpSocket* s = server->nextPendingConnection()) {
        // Parented to the server, so stop() finds the socket. The per-socket buffer is freed when
        // the peer disconnects.
        s->setParent(server);
        auto* buf = new QByteArray;
        QObject::connect(s, &QTcpSocket::readyRead, s, [this, s, buf] { onData(s, buf); });
        QObject::connect(s, &QTcpSocket::disconnected, s, [s, buf] {
            delete buf;
            s->deleteLater();
        });
    }
}

void EcoTraceSim::State::onData(QTcpSocket* s, QByteArray* buf) {
    buf->append(s->readAll());
    // Waits for the end of the headers, then for Content-Length body bytes. readyRead calls again
    // as more arrives, e.g. headers ending at 120 with length 30 need 154 bytes.
    const qsizetype end = buf->indexOf("\r\n\r\n");
    if (end < 0) return;
    const QList<QByteArray> lines = buf->left(end).split('\n');
    Request r;
    // The request line splits on spaces into method and target, and the target splits at the first
    // '?' into path and query.
    const QList<QByteArray> first = lines.value(0).trimmed().split(' ');
    r.method = first.value(0);
    const QByteArray target = first.value(1);
    const qsizetype q = target.indexOf('?');
    r.path = QString::fromUtf8(q >= 0 ? target.left(q) : target);
    r.query = q >= 0 ? target.mid(q + 1) : QByteArray();
    qsizetype length = 0;
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const QByteArray line = lines[i].trimmed();
        const qsizetype c = line.indexOf(':');
        // Lines without a name before the colon are skipped.
        if (c <= 0) continue;
        const QByteArray name = line.left(c).trimmed(), value = line.mid(c + 1).trimmed();
        r.headers.append({name, value});
        if (name.compare("Content-Length", Qt::CaseInsensitive) == 0) length = value.toLongLong();
    }
    if (buf->size() < end + 4 + length) return;
    r.body = buf->mid(end + 4, length);
    // The whole buffer is cleared, so any bytes beyond this request are discarded.
    buf->clear();
    {
        QMutexLocker lock(&mutex);
        // Recorded before answering, so scripted failures and closes still show in received().
        received.append(r);
    }
    answer(s, r);
}

EcoTraceSim::Reply EcoTraceSim::State::takeScript(const QString& path) {
    QMutexLocker lock(&mutex);
    // The route's own queue wins over "*". The auth paths never take "*" replies, so a wildcard
    // script hits only the other routes. When no reply is queued, a default Reply is returned.
    for (const QString& key : {path, QStringLiteral("*")}) {
        if (key == QLatin1String("*") && (path == kAuth || path == kAuthIA)) continue;
        auto it = scripts.find(key);
        if (it != scripts.end() && !it->isEmpty()) return it->takeFirst();
    }
    return Reply{};
}

void EcoTraceSim::State::answer(QTcpSocket* s, const Request& r) {
    const Reply sc = takeScript(r.path);
    int status = 200;
    QByteArray type = "application/json";
    QByteArray body;
    qint64 hugeBytes = 0;
    switch (sc.kind) {
        case Kind::Normal:
            routeAnswer(r, status, body);
            // Auth answers carry no success field, so they never count as accepted. Delayed
            // replies are left out even when they succeed.
            if (status == 200 && sc.delayMs == 0 &&
                QJsonDocument::fromJson(body).object().value(QStringLiteral("success")).toBool()) {
                QMutexLocker lock(&mutex);
                accepted.append(r);
            }
            break;
        case Kind::Trickle: {
            routeAnswer(r, status, body);
            QByteArray out = "HTTP/1.1 " + QByteArray::number(status) + ' ' + reason(status) +
                             "\r\nContent-Type: application/json\r\nContent-Length: " +
                             QByteArray::number(body.size()) + "\r\nConnection: close\r\n\r\n" +
                             body;
            // The timer is parented to the socket, so it dies with it. One byte goes out per tick,
            // so a 100-byte answer at the default 500 ms takes 50 s.
            auto* timer = new QTimer(s);
            auto pos = std::make_shared<qsizetype>(0);
            QObject::connect(timer, &QTimer::timeout, s, [s, timer, out, pos] {
                if (*pos >= out.size()) {
                    timer->stop();
                    s->disconnectFromHost();
                    return;
                }
                s->write(out.mid((*pos)++, 1));
            });
            timer->start(sc.delayMs > 0 ? sc.delayMs : 500);
            return;
        }
        case Kind::Error400:
            status = 400;
            body = json({{QStringLiteral("error"), sc.text}});
            break;
        case Kind::Error500:
            status = 500;
            body = json({{QStringLiteral("message"), sc.text}});
            break;
        case Kind::PlainText:
            // A status of 0 in the script means 500.
            status = sc.status ? sc.status : 500;
            type = "text/plain; charset=utf-8";
            body = sc.text.toUtf8();
            break;
        case Kind::Html:
            type = "text/html";
            // Html keeps the default 200 status with an HTML page.
            body = "<html><body><h1>Service Unavailable</h1></body></html>";
            break;
        case Kind::NoSuccess:
            // A 200 JSON answer with msg and no success field.
            body = json({{QStringLiteral("msg"), sc.text}});
            break;
        case Kind::Huge:
            // 12 MiB of filler bytes follow an empty body; send() counts them in Content-Length.
            hugeBytes = 12 * 1024 * 1024;
            break;
        case Kind::Close:
            // The connection drops with no answer at all.
            s->abort();
            return;
        case Kind::Custom:
            status = sc.status ? sc.status : 200;
            body = sc.body;
            break;
    }
    send(s, status, type, body, sc.delayMs, hugeBytes);
}

void EcoTraceSim::State::send(QTcpSocket* s, int status, const QByteArray& type,
                              const QByteArray& body, int delay, qint64 filler) {
    QByteArray out = "HTTP/1.1 " + QByteArray::number(status) + ' ' + reason(status) + "\r\n";
    // Content-Length includes the filler, so the client expects body plus filler bytes.
    out += "Content-Type: " + type +
           "\r\nContent-Length: " + QByteArray::number(body.size() + filler) +
           "\r\nConnection: close\r\n\r\n" + body;
    // A delayed write is skipped when the socket is deleted in the meantime.
    QPointer<QTcpSocket> sock(s);
    auto write = [sock, out, filler] {
        if (!sock) return;
        sock->write(out);
        // A huge body goes out in chunks, so the answer starts at once.
        static const QByteArray chunk(64 * 1024, 'x');
        // 12 MiB is exactly 192 chunks of 64 KiB, each queued on the socket in turn.
        for (qint64 n = 0; n < filler; n += chunk.size()) sock->write(chunk);
        sock->disconnectFromHost();
    };
    if (delay > 0)
        QTimer::singleShot(delay, s, write);
    else
        write();
}

void EcoTraceSim::State::routeAnswer(const Request& r, int& status, QByteArray& body) {
    QMutexLocker lock(&mutex);
    const QJsonObject in = QJsonDocument::fromJson(r.body).object();
    // An empty configured credential matches any value. cnpj is checked only at kAuth, because
    // withCnpj is false for kAuthIA.
    auto matches = [this, &in](bool withCnpj) {
        return (email.isEmpty() || in.value(QStringLiteral("email")).toString() == email) &&
               (password.isEmpty() ||
                in.value(QStringLiteral("password")).toString() == password) &&
               (!withCnpj || cnpj.isEmpty() || in.value(QStringLiteral("cnpj")).toString() == cnpj);
    };
    if (r.path == kAuth || r.path == kAuthIA) {
        const bool ia = r.path == kAuthIA;
        if (!matches(!ia)) {
            status = 401;
            // The two auth paths report the failure under different keys, error and message.
            body = json({{ia ? QStringLiteral("message") : QStringLiteral("error"),
                          QStringLiteral("Credenciais inválidas")}});
            return;
        }
        // One counter serves both paths, so tokens run tok-1, ia-2, tok-3 in the order they are
        // issued.
        const QString token = QStringLiteral("%1-%2").arg(ia ? "ia" : "tok").arg(nextToken++);
        tokens.insert(token);
        body = json({{QStringLiteral("token"), token}});
        return;
    }
    // Only the last segment counts, so any prefix before the operation name is accepted.
    // consulta-sequencial is an alias for ConsultaSequencial.
    QString op = r.path.section(u'/', -1);
    if (op == QLatin1String("consulta-sequencial")) op = QStringLiteral("ConsultaSequencial");
    if (!EcoTraceSim::operationRoutes().contains(op)) {
        status = 404;
        body = json({{QStringLiteral("error"), QStringLiteral("Rota não encontrada")}});
        return;
    }
    QString token = QString::fromUtf8(r.header("x-access-token"));
    const QByteArray auth = r.header("Authorization");
    // x-access-token is preferred; otherwise the text after "Bearer " (7 characters) of
    // Authorization is used.
    if (token.isEmpty() && auth.startsWith("Bearer ")) token = QString::fromUtf8(auth.mid(7));
    if (!tokens.contains(token)) {
        status = 401;
        body = json({{QStringLiteral("error"), QStringLiteral("Token inválido")},
                     {QStringLiteral("message"), QStringLiteral("Token inválido")}});
        return;
    }
    const QUrlQuery query(QString::fromUtf8(r.query));
    auto arg = [&query](const char* n) {
        // FullyDecoded returns the value with percent-encoding undone.
        return query.queryItemValue(QString::fromLatin1(n), QUrl::FullyDecoded);
    };
    if (op == QLatin1String("SolicitaCodigoBarras")) {
        const QJsonObject barcode{
            {QStringLiteral("cod_barra"),
             QStringLiteral("789%1%2").arg(arg("in_nr_sequencial"), arg("in_nr_lado"))},
            {QStringLiteral("dt_abate"), arg("in_dt_abate") + QStringLiteral("T00:00:00.000Z")},
            {QStringLiteral("nr_sequencial"), arg("in_nr_sequencial")},
            {QStringLiteral("nr_lote_abate"), arg("in_nr_lote_abate")},
            {QStringLiteral("tipo_selo"), QStringLiteral("SISBOV")},
            {QStringLiteral("pesoVivo"), QStringLiteral("480.00")},
            {QStringLiteral("pesoCarcaca"), QStringLiteral("245.50")},
            {QStringLiteral("pesoPagadoria"), QStringLiteral("240.00")},
            {QStringLiteral("nr_lado"), arg("in_nr_lado")}};
        // msg carries the barcode object serialized as a JSON string inside the outer JSON, not as
        // a nested object.
        body = json({{QStringLiteral("msg"), QString::fromUtf8(json(barcode))},
                     {QStringLiteral("success"), true}});
        return;
    }
    if (op == QLatin1String("ConsultaSequencial")) {
        body = json({{QStringLiteral("msg"), QStringLiteral("ok")},
                     {QStringLiteral("success"), true},
                     {QStringLiteral("sequenceNr"), arg("sequenceNr")},
                     {QStringLiteral("sideNr"), arg("sideNr")},
                     {QStringLiteral("slaughterDt"), arg("slaughterDt")}});
        return;
    }
    // Every other known operation answers with a plain success body.
    body = json({{QStringLiteral("msg"), QStringLiteral("ok")}, {QStringLiteral("success"), true}});
}
