#pragma once

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>
#include <chrono>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <string>

// A failure of one request as the client sees it: no connection, a time-out,
// retries used up, a failure status the caller checks, an unreadable answer.
class TransportError : public std::exception {
public:
    explicit TransportError(QString description);
    const QString& description() const { return _description; }
    const char* what() const noexcept override { return _utf8.c_str(); }

private:
    QString _description;
    std::string _utf8;
};

using HttpHeaders = QList<QPair<QByteArray, QByteArray>>;

struct HttpRequest {
    QByteArray method = "GET"; // "GET" or "POST"
    QString url;
    HttpHeaders headers;       // replace the session defaults of the same name
    QByteArray body;           // POST only; sent as is
    int timeout_s = 10;        // connect and each wait for data, per try
    bool follow_redirects = true;
};

struct HttpResponse {
    long status = 0;
    HttpHeaders headers; // of the final answer only
    QByteArray body;
    QString url;         // where the redirects ended

    // First header of that name (case-insensitive), or null.
    std::optional<QByteArray> header(const QByteArray& name) const;
    QString text() const { return QString::fromUtf8(body); }
};

// One libcurl easy handle for the life of an ApiClient: in-memory cookies,
// the service's default headers, redirects, certificate checks and the retry
// policy. The handle is never reset, so kept-alive connections are reused.
class HttpSession {
public:
    using Sleeper = std::function<void(std::chrono::milliseconds)>;

    static constexpr int MAX_RETRIES = 3;
    static constexpr int MAX_REDIRECTS = 30;
    // A Retry-After beyond this is cut down to it: the caller is the UI thread.
    static constexpr std::chrono::seconds MAX_RETRY_AFTER{60};

    HttpSession();
    ~HttpSession();
    HttpSession(const HttpSession&) = delete;
    HttpSession& operator=(const HttpSession&) = delete;

    // Runs the request under the retry policy, following redirects hop by hop
    // (each hop has its own retries). Returns the final answer of any status
    // except the retried ones; throws TransportError otherwise.
    HttpResponse send(const HttpRequest& request);

    HttpResponse get(const QString& url, int timeout_s, bool follow_redirects = true,
                     const HttpHeaders& headers = {});
    HttpResponse post(const QString& url, const QByteArray& body, int timeout_s,
                      bool follow_redirects = true, const HttpHeaders& headers = {});

    // How the session waits between tries (real sleep by default).
    void set_sleeper(Sleeper sleeper);
    // Trusted certificates (PEM file) in place of the system store; empty
    // restores the system store.
    void set_ca_file(const QString& path);

    // TCP connections opened so far over the life of the session.
    long connections_opened() const { return _connections_opened; }
    // Cookies held, in Netscape format; never logged.
    QStringList cookies() const;

    static const HttpHeaders& default_headers();
    // Wait asked for by a Retry-After value (seconds or an HTTP date), if readable.
    static std::optional<std::chrono::milliseconds> parse_retry_after(const QByteArray& value);
    // application/x-www-form-urlencoded, UTF-8, space as '+'.
    static QByteArray form_encode(const QList<QPair<QString, QString>>& fields);

private:
    struct Attempt;
    Attempt perform_once(const HttpRequest& request);
    // One hop of a redirect chain under the retry policy; `redirect_url` gets
    // where a redirect answer points.
    HttpResponse send_hop(const HttpRequest& request, QString& redirect_url);

    void* _curl = nullptr; // CURL*
    Sleeper _sleeper;
    std::string _ca_file;
    long _connections_opened = 0;
};
