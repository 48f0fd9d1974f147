/*
 * Runs one blocking HTTP request through libcurl's multi interface, so the calling thread can
 * check the abort flag and measure the read time-out on each turn of a loop that waits at most 20
 * ms. Transfer carries the body, its size cap and the time of the last data, fed by the write and
 * progress callbacks. After the loop, the outcome is chosen in a fixed order: aborted, read
 * time-out, too large, curl error, then the HTTP answer. curl codes are mapped to an ErrorKind and
 * a short cause.
 */
#include "platform/devices/http_client.h"

#include <curl/curl.h>

#include <QElapsedTimer>
#include <cstring>
#include <memory>
#include <mutex>

namespace {

// Shared with onWrite and onProgress through WRITEDATA and XFERINFODATA; tooLarge records that
// onWrite stopped the transfer at the limit.
struct Transfer {
    QByteArray body;
    qint64 limit = 0;
    bool tooLarge = false;
    QElapsedTimer lastActivity;
    curl_off_t lastDown = 0;
    curl_off_t lastUp = 0;
};

size_t onWrite(char* data, size_t size, size_t n, void* user) {
    auto* t = static_cast<Transfer*>(user);
    const size_t len = size * n;
    // A chunk that would take the body past the limit is refused whole. With an 8 MiB limit
    // (8,388,608 bytes) and 8,388,000 held, a 1,000-byte chunk sets tooLarge. request() checks
    // tooLarge before curl's code, so the write error curl then reports shows as TooLarge.
    if (t->body.size() + static_cast<qint64>(len) > t->limit) {
        t->tooLarge = true;
        return 0;  // aborts the transfer
    }
    t->body.append(data, static_cast<qsizetype>(len));
    t->lastActivity.restart();
    return len;
}

// Any change in bytes sent or received counts as activity, so a long upload that is still moving
// does not trip the read time-out.
int onProgress(void* user, curl_off_t, curl_off_t dlnow, curl_off_t, curl_off_t ulnow) {
    auto* t = static_cast<Transfer*>(user);
    if (dlnow != t->lastDown || ulnow != t->lastUp) {
        t->lastDown = dlnow;
        t->lastUp = ulnow;
        t->lastActivity.restart();
    }
    return 0;
}

void globalInit() {
    // curl_global_init runs once for the process, however many requests or threads call here.
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

struct EasyDeleter {
    void operator()(CURL* c) const { curl_easy_cleanup(c); }
};
struct MultiDeleter {
    void operator()(CURLM* m) const { curl_multi_cleanup(m); }
};
struct SlistDeleter {
    void operator()(curl_slist* l) const { curl_slist_free_all(l); }
};

HttpClient::ErrorKind kindOf(CURLcode code) {
    switch (code) {
        case CURLE_COULDNT_CONNECT:
        case CURLE_COULDNT_RESOLVE_HOST:
        case CURLE_COULDNT_RESOLVE_PROXY:
            return HttpClient::ErrorKind::Connect;
        case CURLE_OPERATION_TIMEDOUT:
            return HttpClient::ErrorKind::Timeout;
        case CURLE_SSL_CONNECT_ERROR:
        case CURLE_PEER_FAILED_VERIFICATION:
        case CURLE_SSL_CACERT_BADFILE:
        case CURLE_SSL_CERTPROBLEM:
            return HttpClient::ErrorKind::Tls;
        default:
            return HttpClient::ErrorKind::Other;
    }
}

// The reason in a few words, as the operating system or the TLS library gives it.
QString causeOf(CURLcode code, bool connected, int osErrno, const QString& curlText,
                int connectTimeoutMs) {
    // On a time-out, connected tells a stalled answer from a connection never made; with
    // connectTimeoutMs 1000 and no connection, the cause reads "connection timed out after 1000
    // ms".
    switch (code) {
        case CURLE_COULDNT_RESOLVE_HOST:
        case CURLE_COULDNT_RESOLVE_PROXY:
            return QStringLiteral("host name not found");
        case CURLE_OPERATION_TIMEDOUT:
            return connected
                       ? QStringLiteral("timed out")
                       : QStringLiteral("connection timed out after %1 ms").arg(connectTimeoutMs);
        case CURLE_COULDNT_CONNECT:
            if (osErrno != 0) return QString::fromLocal8Bit(std::strerror(osErrno)).toLower();
            return QStringLiteral("could not connect");
        case CURLE_SSL_CONNECT_ERROR:
        case CURLE_PEER_FAILED_VERIFICATION:
        case CURLE_SSL_CACERT_BADFILE:
        case CURLE_SSL_CERTPROBLEM:
            return QStringLiteral("TLS: ") + curlText;
        default:
            return curlText;
    }
}

}  // namespace

HttpClient::Response HttpClient::request(const QString& method, const QString& url,
                                         const QByteArray& body) {
    globalInit();
    Response r;
    std::unique_ptr<CURL, EasyDeleter> easy(curl_easy_init());
    std::unique_ptr<CURLM, MultiDeleter> multi(curl_multi_init());
    if (!easy || !multi) {
        r.errorKind = ErrorKind::Other;
        r.error = QStringLiteral("HTTP client could not start");
        return r;
    }
    CURL* c = easy.get();
    Transfer t;
    t.limit = m_options.maxResponseBytes;
    char errbuf[CURL_ERROR_SIZE] = {};
    const QByteArray urlBytes = url.toUtf8();
    const QByteArray caFile = m_options.caFile.toLocal8Bit();

    curl_easy_setopt(c, CURLOPT_URL, urlBytes.constData());
    curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 0L);
    curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(c, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(c, CURLOPT_SSL_VERIFYHOST, 2L);
    if (!caFile.isEmpty()) curl_easy_setopt(c, CURLOPT_CAINFO, caFile.constData());
    curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(m_options.connectTimeoutMs));
    // A total of zero or less sets no overall limit, leaving only the connect and read time-outs.
    if (m_options.totalTimeoutMs > 0)
        curl_easy_setopt(c, CURLOPT_TIMEOUT_MS, static_cast<long>(m_options.totalTimeoutMs));
    curl_easy_setopt(c, CURLOPT_ERRORBUFFER, errbuf);
    curl_easy_setopt(c, CURLOPT_BUFFERSIZE, 256L * 1024L);
    curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, &onWrite);
    curl_easy_setopt(c, CURLOPT_WRITEDATA, &t);
    curl_easy_setopt(c, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(c, CURLOPT_XFERINFOFUNCTION, &onProgress);
    curl_easy_setopt(c, CURLOPT_XFERINFODATA, &t);

    const QString m = method.toUpper();
    if (m == QLatin1String("GET")) {
        curl_easy_setopt(c, CURLOPT_HTTPGET, 1L);
    } else {
        curl_easy_setopt(c, CURLOPT_POST, 1L);
        // Any method other than GET sends the body as a POST; for PUT, CUSTOMREQUEST then replaces
        // only the verb.
        curl_easy_setopt(c, CURLOPT_POSTFIELDS, body.constData());
        curl_easy_setopt(c, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size()));
        if (m != QLatin1String("POST")) {
            const QByteArray verb = m.toLatin1();
            curl_easy_setopt(c, CURLOPT_CUSTOMREQUEST, verb.constData());
        }
    }

    // A header carrying a line break would add headers of the peer's choosing (a token from an
    // answer): such a request is not sent.
    for (const auto& h : m_headers) {
        // Name and value are both checked. A character below 0x20 or DEL stops the request before
        // anything is sent, and the error names the header, cut to 40 characters, but never its
        // value.
        for (const QString& part : {h.first, h.second}) {
            for (const QChar ch : part) {
                if (ch.unicode() < 0x20 || ch.unicode() == 0x7F) {
                    r.errorKind = ErrorKind::Other;
                    r.error = QStringLiteral(
                                  "The header %1 holds a control character; the "
                                  "request was not sent")
                                  .arg(h.first.left(40));
                    r.cause = QStringLiteral("control character in a header");
                    return r;
                }
            }
        }
    }
    std::unique_ptr<curl_slist, SlistDeleter> headers;
    curl_slist* list = nullptr;
    for (const auto& h : m_headers) {
        const QByteArray line = (h.first + QStringLiteral(": ") + h.second).toUtf8();
        list = curl_slist_append(list, line.constData());
    }
    // curl adds "Expect: 100-continue" to larger bodies; the service does not expect it.
    list = curl_slist_append(list, "Expect:");
    headers.reset(list);
    curl_easy_setopt(c, CURLOPT_HTTPHEADER, list);

    curl_multi_add_handle(multi.get(), c);
    QElapsedTimer total;
    total.start();
    t.lastActivity.start();
    bool connected = false;
    int running = 1;
    CURLcode result = CURLE_OK;
    bool readTimedOut = false;
    bool aborted = false;
    // The read clock restarts when the connection comes up, so connect time is not charged to it.
    // With readTimeoutMs 1000, a server silent for over a second after connecting ends the request
    // as Timeout.
    while (running) {
        if (m_options.abort && m_options.abort->load()) {
            aborted = true;
            break;
        }
        if (curl_multi_perform(multi.get(), &running) != CURLM_OK) break;
        if (!running) break;
        if (!connected) {
            curl_off_t connectTime = 0;
            curl_easy_getinfo(c, CURLINFO_CONNECT_TIME_T, &connectTime);
            if (connectTime > 0) {
                connected = true;
                t.lastActivity.restart();
            }
        } else if (t.lastActivity.elapsed() > m_options.readTimeoutMs) {
            readTimedOut = true;
            break;
        }
        int fds = 0;
        curl_multi_poll(multi.get(), nullptr, 0, 20, &fds);
    }
    int left = 0;
    while (CURLMsg* msg = curl_multi_info_read(multi.get(), &left)) {
        if (msg->msg == CURLMSG_DONE) result = msg->data.result;
    }
    curl_multi_remove_handle(multi.get(), c);

    if (aborted) {
        r.errorKind = ErrorKind::Aborted;
        r.error = QStringLiteral("Request aborted");
        return r;
    }
    if (readTimedOut) {
        r.errorKind = ErrorKind::Timeout;
        r.error = QStringLiteral("Read timed out.");
        return r;
    }
    if (t.tooLarge) {
        r.errorKind = ErrorKind::TooLarge;
        r.error = QStringLiteral("Response too large (more than %1 bytes)").arg(t.limit);
        return r;
    }
    if (result != CURLE_OK) {
        r.errorKind = kindOf(result);
        // A time-out before any connection is counted as Connect, which matches the cause text.
        if (r.errorKind == ErrorKind::Timeout && !connected) r.errorKind = ErrorKind::Connect;
        r.error = QString::fromUtf8(errbuf[0] ? errbuf : curl_easy_strerror(result));
        long osErrno = 0;
        curl_easy_getinfo(c, CURLINFO_OS_ERRNO, &osErrno);
        r.cause = causeOf(result, connected, static_cast<int>(osErrno), r.error,
                          m_options.connectTimeoutMs);
        return r;
    }
    // Reached for any answer, 4xx and 5xx included; httpError() tells those apart.
    long status = 0;
    curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &status);
    r.status = static_cast<int>(status);
    r.body = std::move(t.body);
    return r;
}
