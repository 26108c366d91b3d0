/*
 * Runs HTTP requests over one long-lived libcurl handle and repeats a try when the retry policy
 * allows it. get() and post() fill an HttpRequest for send(), which calls send_hop() for each hop;
 * send_hop() loops over perform_once(), which sets up the handle, runs one transfer and returns
 * the outcome as an Attempt. Because the handle is never reset, options persist from one try to
 * the next, so each try must set what it depends on and detach pointers to its own locals. Sockets
 * and the abort flag are what another thread uses to stop a transfer.
 */
#include "api/http_session.h"

#include "api/http_policy.h"
#include "utils/constants.h"
#include "utils/logging.h"

#include <curl/curl.h>

#ifdef _WIN32
#include <winsock2.h>
#else
#include <sys/socket.h>
#include <unistd.h>
#endif

#include <algorithm>
#include <cmath>
#include <mutex>
#include <set>
#include <thread>

// Names are compared without regard to case because servers differ in how they write them, and
// HTTP/2 sends them in lower case.
std::optional<QByteArray> HttpResponse::header(const QByteArray& name) const {
    for (const auto& [key, value] : headers) {
        if (key.compare(name, Qt::CaseInsensitive) == 0)
            return value;
    }
    return std::nullopt;
}

using http_policy::backoff;
using http_policy::is_no_answer;
using http_policy::is_retried_status;
using http_policy::kind_of;
using http_policy::loggable;
using http_policy::path_of;
using http_policy::too_big_description;
using http_policy::write_not_sent;
using http_policy::write_refused_status;

namespace {

// The class keeps its handle as void*, so http_session.h needs no libcurl header; this cast brings
// the type back.
CURL* handle(void* p) { return static_cast<CURL*>(p); }

struct GlobalCurl {
    GlobalCurl() { curl_global_init(CURL_GLOBAL_DEFAULT); }
};

// Initialisation of a local static is thread-safe in C++, so sessions built at the same time on
// several threads still initialise libcurl once.
void ensure_global_init() {
    // Runs once, before the first handle exists.
    static GlobalCurl init;
    (void)init;
}

// Target of write_body() for one try. too_big tells a stop at the size cap from any other write
// error, as libcurl reports both with the same code.
struct BodySink {
    QByteArray* body = nullptr;
    bool too_big = false;
};

// libcurl hands over decoded bytes, so the cap also holds for a compressed
// answer that unpacks to far more than it weighs.
size_t write_body(char* data, size_t size, size_t count, void* user) {
    auto* sink = static_cast<BodySink*>(user);
    const size_t n = size * count;
    // Checked before appending, so the body never grows past the cap; a body of exactly
    // MAX_BODY_BYTES is still accepted.
    if (static_cast<size_t>(sink->body->size()) + n > static_cast<size_t>(HttpSession::MAX_BODY_BYTES)) {
        sink->too_big = true;
        return 0; // ends the transfer with a write error
    }
    sink->body->append(data, static_cast<qsizetype>(n));
    return n;
}

// libcurl calls this once per header line, status lines included. The blank line that ends the
// headers has no colon and is dropped.
size_t write_header(char* data, size_t size, size_t count, void* user) {
    auto* headers = static_cast<HttpHeaders*>(user);
    const QByteArray line = QByteArray(data, static_cast<qsizetype>(size * count)).trimmed();
    if (line.startsWith("HTTP/")) {
        // A new answer in the chain (redirect, 100 Continue): keep only the last one's.
        headers->clear();
    } else if (const qsizetype colon = line.indexOf(':'); colon > 0) {
        headers->append({line.left(colon).trimmed(), line.mid(colon + 1).trimmed()});
    }
    // Any other count would make libcurl abort the transfer, so ignored lines are reported as
    // consumed too.
    return size * count;
}

// Tests shorten every try's deadline; the program keeps the calls' own.
std::atomic<double> g_deadline_scale{1.0};

long deadline_ms(long timeout_s) {
    return std::max(1L, std::lround(static_cast<double>(timeout_s) * 1000.0 * g_deadline_scale.load()));
}

// A non-zero result makes libcurl end the transfer with CURLE_ABORTED_BY_CALLBACK. That code is
// not in is_no_answer(), so send_hop() throws without another try.
int abort_check(void* flag, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
    const auto* aborted = static_cast<const std::atomic_bool*>(flag);
    return aborted && aborted->load() ? 1 : 0;
}

struct SlistDeleter {
    void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};
using Slist = std::unique_ptr<curl_slist, SlistDeleter>;

void append(Slist& list, const QByteArray& line) {
    // On failure libcurl returns null and leaves the old list intact, so the list is replaced only
    // on success.
    curl_slist* grown = curl_slist_append(list.get(), line.constData());
    if (grown) {
        (void)list.release();
        // The grown list normally has the same head as the old one. Without the release() before
        // it, reset() would free the very list being stored.
        list.reset(grown);
    }
}

} // namespace

// The session's sockets, opened and closed through these callbacks so that
// interrupt() can reach them from another thread.
struct HttpSession::Sockets {
    std::mutex mutex;
    std::set<curl_socket_t> open;

    // Called by libcurl on the thread running the transfer. A failed socket is returned as it is,
    // which makes libcurl fail the connection, and is not recorded.
    static curl_socket_t open_socket(void* self, curlsocktype, curl_sockaddr* address) {
        int type = address->socktype;
#ifdef SOCK_CLOEXEC
        type |= SOCK_CLOEXEC; // not inherited by the print programs
#endif
        const curl_socket_t fd = ::socket(address->family, type, address->protocol);
        if (fd != CURL_SOCKET_BAD) {
            auto* sockets = static_cast<Sockets*>(self);
            std::lock_guard lock(sockets->mutex);
            sockets->open.insert(fd);
        }
        return fd;
    }
    static int close_socket(void* self, curl_socket_t fd) {
        auto* sockets = static_cast<Sockets*>(self);
        // Forgetting and closing happen under one lock. Otherwise the system could give the number
        // to an unrelated descriptor while shut_down() still held it as ours.
        std::lock_guard lock(sockets->mutex);
        sockets->open.erase(fd);
#ifdef _WIN32
        return ::closesocket(fd);
#else
        return ::close(fd);
#endif
    }
    // Only shuts the connections down, which wakes a blocked transfer. Closing stays with libcurl
    // through close_socket(), so no descriptor is closed twice.
    void shut_down() {
        std::lock_guard lock(mutex);
        for (curl_socket_t fd : open) {
#ifdef _WIN32
            ::shutdown(fd, SD_BOTH);
#else
            ::shutdown(fd, SHUT_RDWR);
#endif
        }
    }
};

// Outcome of one try. CURLE_OK means an HTTP answer arrived, whatever its status; otherwise error
// holds the text and response may be only partly filled.
struct HttpSession::Attempt {
    CURLcode code = CURLE_OK;
    bool request_sent = false;
    QString error;
    HttpResponse response;
    QString redirect_url; // where a redirect answer points, made absolute
};

const HttpHeaders& HttpSession::default_headers() {
    static const HttpHeaders headers = {
        {"User-Agent", constants::USER_AGENT.toUtf8()},
        {"Accept", "text/html,application/xhtml+xml,application/xml;q=0.9,*/*;q=0.8"},
        {"Accept-Language", "pt-BR,pt;q=0.9,en;q=0.8"},
        {"X-Requested-With", "XMLHttpRequest"},
    };
    return headers;
}

HttpSession::HttpSession() {
    ensure_global_init();
    // Set before the handle is created, so the sleeper exists even when the constructor returns
    // early.
    _sleeper = [](std::chrono::milliseconds wait) { std::this_thread::sleep_for(wait); };
    _curl = curl_easy_init();
    if (!_curl)
        return; // every request then fails with a transport failure
    CURL* c = handle(_curl);
    curl_easy_setopt(c, CURLOPT_COOKIEFILE, ""); // in-memory cookie engine
    curl_easy_setopt(c, CURLOPT_ACCEPT_ENCODING, "");
    curl_easy_setopt(c, CURLOPT_SSL_VERIFYPEER, 1L);
    // 2 requires the certificate to match the host name, on top of the chain check above.
    curl_easy_setopt(c, CURLOPT_SSL_VERIFYHOST, 2L);
    curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "http,https");
    // Redirects are followed in send(), one hop at a time, so that a retry
    // repeats only the hop that failed and never a write already answered.
    curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 0L);
    // Keeps libcurl from using signals for its time-outs, which would be unsafe in a program with
    // several threads.
    curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
#if LIBCURL_VERSION_NUM >= 0x075700
    // A name resolution that hangs is left to end alone: neither an aborted
    // transfer nor closing the handle waits for the resolver's thread.
    curl_easy_setopt(c, CURLOPT_QUICK_EXIT, 1L);
#endif
    curl_easy_setopt(c, CURLOPT_TCP_KEEPALIVE, 1L);
    curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, write_body);
    curl_easy_setopt(c, CURLOPT_HEADERFUNCTION, write_header);
    // Must exist before the options below: the handle receives the bare pointer, and _sockets
    // keeps the object alive.
    _sockets = std::make_shared<Sockets>();
    curl_easy_setopt(c, CURLOPT_OPENSOCKETFUNCTION, &Sockets::open_socket);
    curl_easy_setopt(c, CURLOPT_OPENSOCKETDATA, _sockets.get());
    curl_easy_setopt(c, CURLOPT_CLOSESOCKETFUNCTION, &Sockets::close_socket);
    curl_easy_setopt(c, CURLOPT_CLOSESOCKETDATA, _sockets.get());
}

// Cleanup closes the remaining connections through close_socket(). It runs in the destructor's
// body, while _sockets and the other members still exist.
HttpSession::~HttpSession() {
    if (_curl)
        curl_easy_cleanup(handle(_curl));
}

// The handle holds only the bare pointer and _abort owns the flag, so replace it between
// transfers, not during one. A null flag switches the callback off again.
void HttpSession::set_abort_flag(std::shared_ptr<const std::atomic_bool> flag) {
    _abort = std::move(flag);
    if (!_curl)
        return;
    CURL* c = handle(_curl);
    curl_easy_setopt(c, CURLOPT_XFERINFOFUNCTION, abort_check);
    curl_easy_setopt(c, CURLOPT_XFERINFODATA, _abort.get());
    curl_easy_setopt(c, CURLOPT_NOPROGRESS, _abort ? 0L : 1L);
}

// Touches the socket set alone and never the handle, which must not be used from two threads. Set
// the abort flag first: without it the broken connection looks like an ordinary receive error and
// may be retried.
void HttpSession::interrupt() {
    if (_sockets)
        _sockets->shut_down();
}

void HttpSession::watch_session(const QString& sign_in_url) { _sign_in_path = path_of(sign_in_url); }

void HttpSession::set_sleeper(Sleeper sleeper) { _sleeper = std::move(sleeper); }

// Zero or a negative factor falls back to 1. Only the whole-try deadline is scaled; the connect
// and low-speed limits keep their full seconds.
void HttpSession::scale_deadlines_for_tests(double factor) {
    g_deadline_scale.store(factor > 0.0 ? factor : 1.0);
}

void HttpSession::set_ca_file(const QString& path) {
    _ca_file = path.toStdString();
    if (_curl)
        curl_easy_setopt(handle(_curl), CURLOPT_CAINFO,
                         _ca_file.empty() ? nullptr : _ca_file.c_str());
}

// Makes exactly one transfer and reports failures in the Attempt instead of throwing, leaving
// send_hop() to decide between a retry and an exception.
HttpSession::Attempt HttpSession::perform_once(const HttpRequest& request) {
    Attempt attempt;
    if (!_curl) {
        attempt.code = CURLE_FAILED_INIT;
        attempt.error = QString::fromUtf8(curl_easy_strerror(CURLE_FAILED_INIT));
        return attempt;
    }
    CURL* c = handle(_curl);

    const QByteArray url = request.url.toUtf8();
    {
        // A text without a scheme is refused instead of being guessed at.
        CURLU* parsed = curl_url();
        const CURLUcode rc = curl_url_set(parsed, CURLUPART_URL, url.constData(), 0);
        curl_url_cleanup(parsed);
        if (rc != CURLUE_OK) {
            attempt.code = CURLE_URL_MALFORMAT;
            attempt.error = QString::fromUtf8(curl_url_strerror(rc));
            return attempt;
        }
    }

    Slist headers;
    const bool is_post = request.method == "POST";
    bool has_content_type = false;
    for (const auto& header : default_headers()) {
        const QByteArray& name = header.first;
        // A default is left out when the caller gives the same name in any case; sending both
        // would put the header in the request twice.
        const bool replaced =
            std::any_of(request.headers.begin(), request.headers.end(), [&name](const auto& h) {
                return h.first.compare(name, Qt::CaseInsensitive) == 0;
            });
        if (!replaced)
            append(headers, name + ": " + header.second);
    }
    for (const auto& [name, value] : request.headers) {
        if (name.compare("Content-Type", Qt::CaseInsensitive) == 0)
            has_content_type = true;
        append(headers, name + ": " + value);
    }
    // A name with nothing after its colon tells libcurl to leave out a header it would add by
    // itself.
    append(headers, "Expect:"); // no 100-continue round trip
    if (is_post && !has_content_type)
        append(headers, "Content-Type:"); // a bare body is not a form

    // Starts out empty so that, after a failure, an empty first byte shows that libcurl wrote no
    // detail and the generic text for the code is used.
    char error_buffer[CURL_ERROR_SIZE] = {};
    curl_easy_setopt(c, CURLOPT_ERRORBUFFER, error_buffer);
    curl_easy_setopt(c, CURLOPT_URL, url.constData());
    curl_easy_setopt(c, CURLOPT_HTTPHEADER, headers.get());
    if (is_post) {
        curl_easy_setopt(c, CURLOPT_POST, 1L);
        // The size must be set before the copy: libcurl copies that many bytes, and without it
        // would measure the body as a C string and stop at a zero byte.
        curl_easy_setopt(c, CURLOPT_POSTFIELDSIZE_LARGE,
                         static_cast<curl_off_t>(request.body.size()));
        curl_easy_setopt(c, CURLOPT_COPYPOSTFIELDS, request.body.constData());
    } else {
        // Puts the handle back to GET, since an earlier POST on it would otherwise still be in
        // force.
        curl_easy_setopt(c, CURLOPT_HTTPGET, 1L);
    }
    // The time-out bounds connecting, each stall while waiting for data, and
    // the whole try: an answer trickling in faster than the low-speed limit
    // still ends there, and the retry policy takes over.
    const long timeout = std::max(1, request.timeout_s);
    curl_easy_setopt(c, CURLOPT_TIMEOUT_MS, deadline_ms(timeout));
    curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT, timeout);
    curl_easy_setopt(c, CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl_easy_setopt(c, CURLOPT_LOW_SPEED_TIME, timeout);
    BodySink sink{&attempt.response.body};
    curl_easy_setopt(c, CURLOPT_WRITEDATA, &sink);
    // A Content-Length above the cap fails before any byte is read.
    curl_easy_setopt(c, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(MAX_BODY_BYTES));
    curl_easy_setopt(c, CURLOPT_HEADERDATA, &attempt.response.headers);

    attempt.code = curl_easy_perform(c);

    long connects = 0;
    // Counts the connections this transfer had to open: three requests over one kept-alive
    // connection add 1, 0 and 0.
    if (curl_easy_getinfo(c, CURLINFO_NUM_CONNECTS, &connects) == CURLE_OK)
        _connections_opened += connects;
    curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &attempt.response.status);
    long request_size = 0;
    // write_not_sent() relies on this: with no bytes sent, even a write can be repeated.
    if (curl_easy_getinfo(c, CURLINFO_REQUEST_SIZE, &request_size) == CURLE_OK)
        attempt.request_sent = request_size > 0;
    char* effective = nullptr;
    if (curl_easy_getinfo(c, CURLINFO_EFFECTIVE_URL, &effective) == CURLE_OK && effective)
        attempt.response.url = QString::fromUtf8(effective);
    char* redirect = nullptr;
    // With automatic following off, libcurl still resolves the Location header against the current
    // address and offers the result here.
    if (curl_easy_getinfo(c, CURLINFO_REDIRECT_URL, &redirect) == CURLE_OK && redirect)
        attempt.redirect_url = QString::fromUtf8(redirect);

    // Nothing of this call may stay pointed at by the handle.
    curl_easy_setopt(c, CURLOPT_ERRORBUFFER, nullptr);
    curl_easy_setopt(c, CURLOPT_HTTPHEADER, nullptr);
    curl_easy_setopt(c, CURLOPT_WRITEDATA, nullptr);
    curl_easy_setopt(c, CURLOPT_HEADERDATA, nullptr);

    // The cap is hit in two ways, by write_body() stopping the transfer or by the announced
    // length. Both become one code, and the partial body is dropped so it cannot pass for a whole
    // one.
    if (sink.too_big || attempt.code == CURLE_FILESIZE_EXCEEDED) {
        attempt.code = CURLE_FILESIZE_EXCEEDED;
        attempt.error = too_big_description();
        attempt.response.body.clear();
    } else if (attempt.code != CURLE_OK) {
        attempt.error = error_buffer[0] ? QString::fromUtf8(error_buffer)
                                        : QString::fromUtf8(curl_easy_strerror(attempt.code));
    }
    return attempt;
}

// Repeats perform_once() until there is an answer to hand back or a reason to throw. With
// MAX_RETRIES at 3 that is at most four tries, with waits of 0, 2 and 4 s unless the service asks
// for others.
HttpResponse HttpSession::send_hop(const HttpRequest& request, QString& redirect_url) {
    for (int retries_done = 0;; ++retries_done) {
        Attempt attempt = perform_once(request);
        QString failure;
        TransportError::Kind failure_kind = TransportError::Kind::Other;
        std::optional<std::chrono::milliseconds> asked_wait;
        if (attempt.code != CURLE_OK) {
            qCDebug(lcHttp).noquote() << request.method << loggable(request.url) << "->"
                                      << attempt.error;
            const auto kind = kind_of(attempt.code);
            // Ends at once when a repeat would not help or could carry out a write twice. A GET
            // that times out goes on to the retry; a write that times out after bytes were sent
            // throws here.
            if (!is_no_answer(attempt.code) ||
                (request.is_write && !write_not_sent(attempt.code, attempt.request_sent))) {
                if (kind != TransportError::Kind::Other)
                    qCWarning(lcHttp).noquote()
                        << request.method << loggable(request.url) << "->" << attempt.error;
                // True for a write that timed out, false for a rejected certificate or an
                // oversized body.
                _unanswered = is_no_answer(attempt.code);
                throw TransportError(attempt.error, kind);
            }
            failure = attempt.error;
            failure_kind = kind;
        } else {
            const long status = attempt.response.status;
            qCDebug(lcHttp).noquote() << request.method << loggable(request.url) << "->" << status;
            // 200, 404 and redirects leave here, and so does a 500 on a write; a 503 on a write is
            // tried again.
            if (!is_retried_status(status) || (request.is_write && !write_refused_status(status))) {
                redirect_url = attempt.redirect_url;
                return std::move(attempt.response);
            }
            // The kind stays Other, so summary() shows this text to the operator.
            failure = QStringLiteral("Máximo de tentativas excedido (HTTP %1)").arg(status);
            if (const auto value = attempt.response.header("Retry-After"))
                asked_wait = parse_retry_after(*value);
        }
        // The flag is checked before waiting, so an interrupted transfer ends here instead of
        // sleeping and trying again.
        if (retries_done >= MAX_RETRIES || (_abort && _abort->load())) {
            if (failure_kind != TransportError::Kind::Other)
                qCWarning(lcHttp).noquote()
                    << request.method << loggable(request.url) << "->" << failure;
            // Also set when the last try did bring a status such as 503: using up the retries
            // counts as unanswered.
            _unanswered = true;
            throw TransportError(failure, failure_kind);
        }

        std::chrono::milliseconds wait = backoff(retries_done + 1);
        // The service's wish replaces the backoff even when shorter: "0" means no wait, while
        // "120" is cut to 60 s. An unreadable value leaves the backoff in place.
        if (asked_wait)
            wait = std::min<std::chrono::milliseconds>(*asked_wait, MAX_RETRY_AFTER);
        qCDebug(lcHttp).noquote() << "Nova tentativa" << (retries_done + 1) << "em"
                                  << wait.count() << "ms:" << failure;
        // With an empty sleeper the next try follows immediately.
        if (_sleeper)
            _sleeper(wait);
    }
}

HttpResponse HttpSession::get(const QString& url, int timeout_s, bool follow_redirects,
                              const HttpHeaders& headers) {
    HttpRequest request;
    request.method = "GET";
    request.url = url;
    request.timeout_s = timeout_s;
    request.follow_redirects = follow_redirects;
    request.headers = headers;
    return send(request);
}

// is_write keeps its default of false, so this POST is retried like a read, even after a time-out.
// A request that must not be carried out twice needs its own HttpRequest with is_write set, passed
// to send().
HttpResponse HttpSession::post(const QString& url, const QByteArray& body, int timeout_s,
                               bool follow_redirects, const HttpHeaders& headers) {
    HttpRequest request;
    request.method = "POST";
    request.url = url;
    request.body = body;
    request.timeout_s = timeout_s;
    request.follow_redirects = follow_redirects;
    request.headers = headers;
    return send(request);
}
