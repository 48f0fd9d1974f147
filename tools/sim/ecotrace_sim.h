#pragma once

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>
#include <memory>

// Loopback stand-in for the EcoTrace service: the authentication routes, every operation's
// route, JSON answers with "msg" and "success", scriptable failures, and a record of what it
// received so tests can compare bytes. It serves from its own thread, so a blocking client on
// the caller's thread can talk to it.
class EcoTraceSim {
  public:
    struct Request {
        QByteArray method;
        QString path;
        QByteArray query;  // as sent, still percent-encoded
        QList<QPair<QByteArray, QByteArray>> headers;
        QByteArray body;
        QByteArray header(const QByteArray& name) const;
    };

    // A scripted answer. A failure kind fills status and body; delayMs holds the answer back.
    enum class Kind {
        Normal,     // what the route answers by itself
        Error400,   // 400, {"error": text}
        Error500,   // 500, {"message": text}
        PlainText,  // status (500 by default), text/plain body
        Html,       // 200, an HTML page
        NoSuccess,  // 200, {"msg": text} without "success"
        Huge,       // 200, a body of several megabytes
        Close,      // closes the connection without answering
        Trickle,    // the route's own answer, one byte every delayMs (500 by default)
        Custom      // status and body as given
    };
    struct Reply {
        Kind kind = Kind::Normal;
        QString text;
        int status = 0;
        QByteArray body;
        int delayMs = 0;
    };

    EcoTraceSim();
    ~EcoTraceSim();
    EcoTraceSim(const EcoTraceSim&) = delete;
    EcoTraceSim& operator=(const EcoTraceSim&) = delete;

    // Listens on 127.0.0.1; port 0 picks a free one. Returns the port.
    quint16 start(quint16 port = 0);
    QString errorString() const;  // why the last start failed
    void stop();
    quint16 port() const;
    QString baseUrl() const;  // http://127.0.0.1:PORT

    // Credentials the authentication routes accept; empty members accept anything.
    void setCredentials(const QString& cnpj, const QString& email, const QString& password);

    // Answers for the next requests to a route (a path such as "/Ecotrace/AtualizaPeso", or
    // "*" for every operation route), used in order before the route answers by itself.
    void script(const QString& route, const QList<Reply>& replies);
    void clearScripts();

    QList<Request> received() const;
    QList<Request> received(const QString& path) const;
    // Requests to a route that the route itself answered with "success": true, in order (the
    // messages the service took); every route when path is empty.
    QList<Request> accepted(const QString& path = QString()) const;
    void clearReceived();

    // Names of the operation routes, for seeding the plant database's resources.
    static QStringList operationRoutes();

    struct State;

  private:
    std::unique_ptr<State> d;
};
