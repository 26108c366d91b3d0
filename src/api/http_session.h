#pragma once

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>
#include <atomic>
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
    // The failures an operator meets most, told apart for a plain wording.
    enum class Kind { Other, NoConnection, TimedOut, Tls, SessionLost };

    explicit TransportError(QString description, Kind kind = Kind::Other);
    // The HTTP client's own words (libcurl's text for a transport failure).
    const QString& description() const { return _description; }
    Kind kind() const { return _kind; }
    // What the operator reads: the Portuguese wording of the kind, or the
    // description when the kind has none.
    QString summary() const;
    const char* what() const noexcept override { return _utf8.c_str(); }

private:
    QString _description;
    Kind _kind;
    std::string _utf8;
};

using HttpHeaders = QList<QPair<QByteArray, QByteArray>>;

struct HttpRequest {
    QByteArray method = "GET"; // "GET" or "POST"
    QString url;
    HttpHeaders headers;       // replace the session defaults of the same name
    QByteArray body;           // POST only; sent as is
    int timeout_s = 10;        // connect, each wait for data and the whole try
    bool follow_redirects = true;
    // A write the service may carry out before answering: tried again only
    // when it surely did not reach the service.
    bool is_write = false;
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
    // Largest answer body kept, counted after decoding: a bigger one (or a
    // gzip bomb) ends the request instead of filling the memory.
    static constexpr qsizetype MAX_BODY_BYTES = 32LL * 1024 * 1024;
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
    // Tests only, for every session of the process: each try's whole-transfer
    // deadline is its time-out times `factor` (1 restores the real ones).
    static void scale_deadlines_for_tests(double factor);
    // Trusted certificates (PEM file) in place of the system store; empty
    // restores the system store.
    void set_ca_file(const QString& path);

    // Cookies shared with `owner` from now on, in both directions; the
    // owner's cookies are kept. Call before either session is in use on
    // another thread.
    void share_cookies_with(HttpSession& owner);
    // Moves this session's cookies into a store that later sessions can join
    // through share_cookies_with(*this) without touching this session's
    // handle, so that they may join while it is in use on another thread.
    void open_cookie_share();
    // Forgets every cookie (of the share too, when shared).
    void clear_cookies();
    // A set flag ends the transfer under way and every later one at once.
    void set_abort_flag(std::shared_ptr<const std::atomic_bool> flag);
    // From any thread: shuts the session's connections down, so that a
    // transfer stuck waiting for data notices the abort flag at once.
    void interrupt();
    // From now on a request redirected to `sign_in_url`, or answered 401 or
    // 419, counts as a lost session: the redirect ends in a "Sessão
    // expirada" failure, and take_session_lost() reports it once.
    void watch_session(const QString& sign_in_url);
    bool take_session_lost() { return _session_lost.exchange(false); }
    // Whether the last send() ended without any answer of the service: no
    // connection, a time-out, or the retries used up.
    bool last_send_unanswered() const { return _unanswered; }

    // TCP connections opened so far over the life of the session.
    long connections_opened() const { return _connections_opened; }
    // Cookies held, in Netscape format; never logged.
    QStringList cookies() const;

    static const HttpHeaders& default_headers();
    // Wait asked for by a Retry-After value (seconds or an HTTP date), if readable.
    static std::optional<std::chrono::milliseconds> parse_retry_after(const QByteArray& value);
    // The address without its query (and fragment), as shown in messages and logs.
    static QString without_query(const QString& url);
    // "scheme://host:port" of an address, the port filled in when implied;
    // empty when the address cannot be read.
    static QString origin_of(const QString& url);
    // application/x-www-form-urlencoded, UTF-8, space as '+'.
    static QByteArray form_encode(const QList<QPair<QString, QString>>& fields);

private:
    struct Attempt;
    Attempt perform_once(const HttpRequest& request);
    // One hop of a redirect chain under the retry policy; `redirect_url` gets
    // where a redirect answer points.
    HttpResponse send_hop(const HttpRequest& request, QString& redirect_url);

    struct CookieShare;

    void* _curl = nullptr; // CURL*
    std::shared_ptr<CookieShare> _share; // released after the handle
    std::shared_ptr<const std::atomic_bool> _abort;
    QString _sign_in_path; // empty: the session is not watched
    std::atomic_bool _session_lost = false;
    struct Sockets;
    std::shared_ptr<Sockets> _sockets; // open connections, for interrupt()
    bool _unanswered = false;
    Sleeper _sleeper;
    std::string _ca_file;
    long _connections_opened = 0;
};
