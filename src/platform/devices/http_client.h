#pragma once

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>
#include <atomic>

// Blocking HTTP(S) client over libcurl. Waits at most the connect time-out to connect and the
// read time-out for each stretch without data; verifies TLS certificates (an extra CA file may
// be named for a plant's own service); never follows redirects; caps the response size.
// Header values may carry tokens, so nothing here is ever logged.
class HttpClient {
  public:
    struct Options {
        int connectTimeoutMs = 1000;
        int readTimeoutMs = 1000;
        int totalTimeoutMs = 60000;  // bounds a service that trickles its answer
        QString caFile;              // extra CA bundle; empty: the system's
        qint64 maxResponseBytes = 8 * 1024 * 1024;
        // When set and raised by another thread, a request in progress ends within a few
        // milliseconds with ErrorKind::Aborted (a sender being stopped).
        const std::atomic<bool>* abort = nullptr;
    };

    enum class ErrorKind { None, Connect, Timeout, Tls, TooLarge, Aborted, Other };

    struct Response {
        int status = 0;  // HTTP status; 0 when no answer arrived
        QByteArray body;
        ErrorKind errorKind = ErrorKind::None;
        QString error;  // transport error text; empty when an answer arrived
        // The system's short reason for a transport failure: "connection refused", "host name
        // not found", "connection timed out after 1000 ms", "TLS: ..."
        QString cause;
        bool transportOk() const { return errorKind == ErrorKind::None; }
        bool httpError() const { return transportOk() && status >= 400; }
    };

    HttpClient() = default;
    explicit HttpClient(const Options& options) : m_options(options) {}

    const Options& options() const { return m_options; }
    void setOptions(const Options& o) { m_options = o; }

    void clearHeaders() { m_headers.clear(); }
    void addHeader(const QString& name, const QString& value) { m_headers.append({name, value}); }

    // method: GET (no body), POST or PUT.
    Response request(const QString& method, const QString& url, const QByteArray& body = {});

  private:
    Options m_options;
    QList<QPair<QString, QString>> m_headers;
};
