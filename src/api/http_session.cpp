#include "api/http_session.h"

#include "utils/constants.h"
#include "utils/logging.h"

#include <QStringList>
#include <curl/curl.h>

#ifdef _WIN32
#include <winsock2.h>
#else
#include <sys/socket.h>
#include <unistd.h>
#endif

#include <algorithm>
#include <ctime>
#include <mutex>
#include <set>
#include <thread>

TransportError::TransportError(QString description, Kind kind)
    : _description(std::move(description)), _kind(kind), _utf8(_description.toStdString()) {}

QString TransportError::summary() const {
    switch (_kind) {
    case Kind::NoConnection:
        return QStringLiteral("Sem conexão com o servidor");
    case Kind::TimedOut:
        return QStringLiteral("O servidor não respondeu a tempo");
    case Kind::Tls:
        return QStringLiteral("Falha na conexão segura com o servidor");
    case Kind::SessionLost:
        return QStringLiteral("Sessão expirada");
    case Kind::Other:
        break;
    }
    return _description;
}

std::optional<QByteArray> HttpResponse::header(const QByteArray& name) const {
    for (const auto& [key, value] : headers) {
        if (key.compare(name, Qt::CaseInsensitive) == 0)
            return value;
    }
    return std::nullopt;
}

namespace {

CURL* handle(void* p) { return static_cast<CURL*>(p); }

struct GlobalCurl {
    GlobalCurl() { curl_global_init(CURL_GLOBAL_DEFAULT); }
};

void ensure_global_init() {
    // Runs once, before the first handle exists.
    static GlobalCurl init;
    (void)init;
}

struct BodySink {
    QByteArray* body = nullptr;
    bool too_big = false;
};

// libcurl hands over decoded bytes, so the cap also holds for a compressed
// answer that unpacks to far more than it weighs.
size_t write_body(char* data, size_t size, size_t count, void* user) {
    auto* sink = static_cast<BodySink*>(user);
    const size_t n = size * count;
    if (static_cast<size_t>(sink->body->size()) + n > static_cast<size_t>(HttpSession::MAX_BODY_BYTES)) {
        sink->too_big = true;
        return 0; // ends the transfer with a write error
    }
    sink->body->append(data, static_cast<qsizetype>(n));
    return n;
}

QString too_big_description() {
    return QStringLiteral("Resposta maior que o limite de %1 MB")
        .arg(HttpSession::MAX_BODY_BYTES / (1024 * 1024));
}

size_t write_header(char* data, size_t size, size_t count, void* user) {
    auto* headers = static_cast<HttpHeaders*>(user);
    const QByteArray line = QByteArray(data, static_cast<qsizetype>(size * count)).trimmed();
    if (line.startsWith("HTTP/")) {
        // A new answer in the chain (redirect, 100 Continue): keep only the last one's.
        headers->clear();
    } else if (const qsizetype colon = line.indexOf(':'); colon > 0) {
        headers->append({line.left(colon).trimmed(), line.mid(colon + 1).trimmed()});
    }
    return size * count;
}

// The try got no answer at all: worth another one.
bool is_no_answer(CURLcode code) {
    switch (code) {
    case CURLE_COULDNT_RESOLVE_PROXY:
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_CONNECT:
    case CURLE_OPERATION_TIMEDOUT:
    case CURLE_SEND_ERROR:
    case CURLE_RECV_ERROR:
    case CURLE_GOT_NOTHING:
    case CURLE_PARTIAL_FILE:
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_HTTP2:
    case CURLE_HTTP2_STREAM:
        return true;
    default:
        return false;
    }
}

TransportError::Kind kind_of(CURLcode code) {
    switch (code) {
    case CURLE_COULDNT_RESOLVE_PROXY:
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_CONNECT:
        return TransportError::Kind::NoConnection;
    case CURLE_OPERATION_TIMEDOUT:
        return TransportError::Kind::TimedOut;
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_CERTPROBLEM:
    case CURLE_SSL_CIPHER:
    case CURLE_SSL_CACERT_BADFILE:
    case CURLE_SSL_ISSUER_ERROR:
    case CURLE_SSL_PINNEDPUBKEYNOTMATCH:
    case CURLE_SSL_INVALIDCERTSTATUS:
        return TransportError::Kind::Tls;
    default:
        return TransportError::Kind::Other;
    }
}

// A write is tried again only when it surely never reached the service: no
// connection could be made, or not one byte of the request went out.
bool write_not_sent(CURLcode code, bool request_sent) {
    switch (code) {
    case CURLE_COULDNT_RESOLVE_PROXY:
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_CONNECT:
        return true;
    default:
        return !request_sent;
    }
}

// The service refused before doing anything.
bool write_refused_status(long status) { return status == 429 || status == 503; }

int abort_check(void* flag, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
    const auto* aborted = static_cast<const std::atomic_bool*>(flag);
    return aborted && aborted->load() ? 1 : 0;
}

QString path_of(const QString& url) {
    CURLU* parsed = curl_url();
    QString path;
    if (curl_url_set(parsed, CURLUPART_URL, url.toUtf8().constData(), 0) == CURLUE_OK) {
        char* part = nullptr;
        if (curl_url_get(parsed, CURLUPART_PATH, &part, 0) == CURLUE_OK && part) {
            path = QString::fromUtf8(part);
            curl_free(part);
        }
    }
    curl_url_cleanup(parsed);
    return path;
}

QString loggable(const QString& url) { return HttpSession::without_query(url); }

bool is_retried_status(long status) {
    return status == 429 || status == 500 || status == 502 || status == 503 || status == 504;
}

// No wait before the first retry, then 2 s, 4 s: a 1 s factor doubling.
std::chrono::milliseconds backoff(int retry_number) {
    if (retry_number <= 1)
        return std::chrono::milliseconds{0};
    return std::chrono::milliseconds{1000LL << (retry_number - 1)};
}

struct SlistDeleter {
    void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};
using Slist = std::unique_ptr<curl_slist, SlistDeleter>;

void append(Slist& list, const QByteArray& line) {
    curl_slist* grown = curl_slist_append(list.get(), line.constData());
    if (grown) {
        (void)list.release();
        list.reset(grown);
    }
}

} // namespace

// One cookie store for several handles, each used on its own thread.
struct HttpSession::CookieShare {
    CURLSH* share = curl_share_init();
    std::mutex locks[CURL_LOCK_DATA_LAST];

    CookieShare() {
        curl_share_setopt(share, CURLSHOPT_LOCKFUNC, &CookieShare::lock);
        curl_share_setopt(share, CURLSHOPT_UNLOCKFUNC, &CookieShare::unlock);
        curl_share_setopt(share, CURLSHOPT_USERDATA, this);
        curl_share_setopt(share, CURLSHOPT_SHARE, CURL_LOCK_DATA_COOKIE);
    }
    ~CookieShare() { curl_share_cleanup(share); }
    CookieShare(const CookieShare&) = delete;
    CookieShare& operator=(const CookieShare&) = delete;

    static void lock(CURL*, curl_lock_data data, curl_lock_access, void* self) {
        static_cast<CookieShare*>(self)->locks[data].lock();
    }
    static void unlock(CURL*, curl_lock_data data, void* self) {
        static_cast<CookieShare*>(self)->locks[data].unlock();
    }
};

// The session's sockets, opened and closed through these callbacks so that
// interrupt() can reach them from another thread.
struct HttpSession::Sockets {
    std::mutex mutex;
    std::set<curl_socket_t> open;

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
        std::lock_guard lock(sockets->mutex);
        sockets->open.erase(fd);
#ifdef _WIN32
        return ::closesocket(fd);
#else
        return ::close(fd);
#endif
    }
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
    _sleeper = [](std::chrono::milliseconds wait) { std::this_thread::sleep_for(wait); };
    _curl = curl_easy_init();
    if (!_curl)
        return; // every request then fails with a transport failure
    CURL* c = handle(_curl);
    curl_easy_setopt(c, CURLOPT_COOKIEFILE, ""); // in-memory cookie engine
    curl_easy_setopt(c, CURLOPT_ACCEPT_ENCODING, "");
    curl_easy_setopt(c, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(c, CURLOPT_SSL_VERIFYHOST, 2L);
    curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "http,https");
    // Redirects are followed in send(), one hop at a time, so that a retry
    // repeats only the hop that failed and never a write already answered.
    curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 0L);
    curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(c, CURLOPT_TCP_KEEPALIVE, 1L);
    curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, write_body);
    curl_easy_setopt(c, CURLOPT_HEADERFUNCTION, write_header);
    _sockets = std::make_shared<Sockets>();
    curl_easy_setopt(c, CURLOPT_OPENSOCKETFUNCTION, &Sockets::open_socket);
    curl_easy_setopt(c, CURLOPT_OPENSOCKETDATA, _sockets.get());
    curl_easy_setopt(c, CURLOPT_CLOSESOCKETFUNCTION, &Sockets::close_socket);
    curl_easy_setopt(c, CURLOPT_CLOSESOCKETDATA, _sockets.get());
}

HttpSession::~HttpSession() {
    if (_curl)
        curl_easy_cleanup(handle(_curl));
}

void HttpSession::share_cookies_with(HttpSession& owner) {
    if (!_curl || !owner._curl || &owner == this)
        return;
    owner.open_cookie_share();
    _share = owner._share;
    curl_easy_setopt(handle(_curl), CURLOPT_SHARE, _share->share);
}

void HttpSession::open_cookie_share() {
    if (!_curl || _share)
        return;
    // A handle joining a share leaves its own cookies behind: they are copied
    // into the share once it is attached.
    const QStringList held = cookies();
    _share = std::make_shared<CookieShare>();
    curl_easy_setopt(handle(_curl), CURLOPT_SHARE, _share->share);
    for (const QString& line : held)
        curl_easy_setopt(handle(_curl), CURLOPT_COOKIELIST, line.toUtf8().constData());
}

void HttpSession::clear_cookies() {
    if (_curl)
        curl_easy_setopt(handle(_curl), CURLOPT_COOKIELIST, "ALL");
}

void HttpSession::set_abort_flag(std::shared_ptr<const std::atomic_bool> flag) {
    _abort = std::move(flag);
    if (!_curl)
        return;
    CURL* c = handle(_curl);
    curl_easy_setopt(c, CURLOPT_XFERINFOFUNCTION, abort_check);
    curl_easy_setopt(c, CURLOPT_XFERINFODATA, _abort.get());
    curl_easy_setopt(c, CURLOPT_NOPROGRESS, _abort ? 0L : 1L);
}

void HttpSession::interrupt() {
    if (_sockets)
        _sockets->shut_down();
}

void HttpSession::watch_session(const QString& sign_in_url) { _sign_in_path = path_of(sign_in_url); }

void HttpSession::set_sleeper(Sleeper sleeper) { _sleeper = std::move(sleeper); }

void HttpSession::set_ca_file(const QString& path) {
    _ca_file = path.toStdString();
    if (_curl)
        curl_easy_setopt(handle(_curl), CURLOPT_CAINFO,
                         _ca_file.empty() ? nullptr : _ca_file.c_str());
}

QStringList HttpSession::cookies() const {
    QStringList out;
    if (!_curl)
        return out;
    curl_slist* list = nullptr;
    if (curl_easy_getinfo(handle(_curl), CURLINFO_COOKIELIST, &list) == CURLE_OK) {
        for (curl_slist* it = list; it; it = it->next)
            out << QString::fromUtf8(it->data);
        curl_slist_free_all(list);
    }
    return out;
}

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
    append(headers, "Expect:"); // no 100-continue round trip
    if (is_post && !has_content_type)
        append(headers, "Content-Type:"); // a bare body is not a form

    char error_buffer[CURL_ERROR_SIZE] = {};
    curl_easy_setopt(c, CURLOPT_ERRORBUFFER, error_buffer);
    curl_easy_setopt(c, CURLOPT_URL, url.constData());
    curl_easy_setopt(c, CURLOPT_HTTPHEADER, headers.get());
    if (is_post) {
        curl_easy_setopt(c, CURLOPT_POST, 1L);
        curl_easy_setopt(c, CURLOPT_POSTFIELDSIZE_LARGE,
                         static_cast<curl_off_t>(request.body.size()));
        curl_easy_setopt(c, CURLOPT_COPYPOSTFIELDS, request.body.constData());
    } else {
        curl_easy_setopt(c, CURLOPT_HTTPGET, 1L);
    }
    // The time-out bounds connecting and each stall while waiting for data,
    // not the whole transfer.
    const long timeout = std::max(1, request.timeout_s);
    curl_easy_setopt(c, CURLOPT_TIMEOUT, 0L);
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
    if (curl_easy_getinfo(c, CURLINFO_NUM_CONNECTS, &connects) == CURLE_OK)
        _connections_opened += connects;
    curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &attempt.response.status);
    long request_size = 0;
    if (curl_easy_getinfo(c, CURLINFO_REQUEST_SIZE, &request_size) == CURLE_OK)
        attempt.request_sent = request_size > 0;
    char* effective = nullptr;
    if (curl_easy_getinfo(c, CURLINFO_EFFECTIVE_URL, &effective) == CURLE_OK && effective)
        attempt.response.url = QString::fromUtf8(effective);
    char* redirect = nullptr;
    if (curl_easy_getinfo(c, CURLINFO_REDIRECT_URL, &redirect) == CURLE_OK && redirect)
        attempt.redirect_url = QString::fromUtf8(redirect);

    // Nothing of this call may stay pointed at by the handle.
    curl_easy_setopt(c, CURLOPT_ERRORBUFFER, nullptr);
    curl_easy_setopt(c, CURLOPT_HTTPHEADER, nullptr);
    curl_easy_setopt(c, CURLOPT_WRITEDATA, nullptr);
    curl_easy_setopt(c, CURLOPT_HEADERDATA, nullptr);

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

HttpResponse HttpSession::send(const HttpRequest& request) {
    _unanswered = false;
    HttpRequest hop = request;
    for (int redirects = 0;; ++redirects) {
        QString next;
        HttpResponse response = send_hop(hop, next);
        const long status = response.status;
        if (!_sign_in_path.isEmpty() && (status == 401 || status == 419))
            _session_lost = true;
        const bool is_redirect = status == 301 || status == 302 || status == 303 ||
                                 status == 307 || status == 308;
        if (!request.follow_redirects || !is_redirect || next.isEmpty())
            return response;
        if (redirects >= MAX_REDIRECTS)
            throw TransportError(
                QStringLiteral("Limite de %1 redirecionamentos excedido").arg(MAX_REDIRECTS));
        // The session's cookies never go down to plain HTTP, and a form (with
        // its token) is never sent again to another origin.
        const QString target = origin_of(next);
        const bool downgrade = hop.url.startsWith(QLatin1String("https:"), Qt::CaseInsensitive) &&
                               !next.startsWith(QLatin1String("https:"), Qt::CaseInsensitive);
        const bool resends_body = (status == 307 || status == 308) && hop.method == "POST";
        if (downgrade || target.isEmpty() || (resends_body && target != origin_of(hop.url))) {
            qCWarning(lcHttp).noquote() << QStringLiteral("Redirecionamento recusado: %1 -> %2")
                                               .arg(loggable(hop.url), loggable(next));
            throw TransportError(QStringLiteral("Redirecionamento recusado para %1")
                                     .arg(target.isEmpty() ? loggable(next) : target));
        }
        // As a browser does: 303, and 301/302 after a POST, go on with a bodiless GET.
        if (status == 303 || ((status == 301 || status == 302) && hop.method == "POST")) {
            hop.method = "GET";
            hop.is_write = false;
            hop.body.clear();
            hop.headers.removeIf([](const auto& h) {
                return h.first.compare("Content-Type", Qt::CaseInsensitive) == 0;
            });
        }
        qCDebug(lcHttp).noquote() << "Redirecionado para" << loggable(next);
        if (!_sign_in_path.isEmpty() && path_of(next) == _sign_in_path &&
            path_of(request.url) != _sign_in_path) {
            _session_lost = true;
            qCWarning(lcHttp).noquote() << request.method << loggable(request.url)
                                        << "redirecionado para a página de login";
            throw TransportError(QStringLiteral("Sessão expirada"),
                                 TransportError::Kind::SessionLost);
        }
        hop.url = next;
    }
}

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
            if (!is_no_answer(attempt.code) ||
                (request.is_write && !write_not_sent(attempt.code, attempt.request_sent))) {
                if (kind != TransportError::Kind::Other)
                    qCWarning(lcHttp).noquote()
                        << request.method << loggable(request.url) << "->" << attempt.error;
                _unanswered = is_no_answer(attempt.code);
                throw TransportError(attempt.error, kind);
            }
            failure = attempt.error;
            failure_kind = kind;
        } else {
            const long status = attempt.response.status;
            qCDebug(lcHttp).noquote() << request.method << loggable(request.url) << "->" << status;
            if (!is_retried_status(status) || (request.is_write && !write_refused_status(status))) {
                redirect_url = attempt.redirect_url;
                return std::move(attempt.response);
            }
            failure = QStringLiteral("Máximo de tentativas excedido (HTTP %1)").arg(status);
            if (const auto value = attempt.response.header("Retry-After"))
                asked_wait = parse_retry_after(*value);
        }
        if (retries_done >= MAX_RETRIES || (_abort && _abort->load())) {
            if (failure_kind != TransportError::Kind::Other)
                qCWarning(lcHttp).noquote()
                    << request.method << loggable(request.url) << "->" << failure;
            _unanswered = true;
            throw TransportError(failure, failure_kind);
        }

        std::chrono::milliseconds wait = backoff(retries_done + 1);
        if (asked_wait)
            wait = std::min<std::chrono::milliseconds>(*asked_wait, MAX_RETRY_AFTER);
        qCDebug(lcHttp).noquote() << "Nova tentativa" << (retries_done + 1) << "em"
                                  << wait.count() << "ms:" << failure;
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

std::optional<std::chrono::milliseconds> HttpSession::parse_retry_after(const QByteArray& value) {
    const QByteArray text = value.trimmed();
    if (text.isEmpty())
        return std::nullopt;
    if (std::all_of(text.begin(), text.end(), [](char ch) { return ch >= '0' && ch <= '9'; })) {
        if (text.size() > 9) // beyond any sane wait; the cap applies anyway
            return std::chrono::milliseconds{std::chrono::hours{24 * 365}};
        return std::chrono::seconds{text.toLongLong()};
    }
    const time_t when = curl_getdate(text.constData(), nullptr);
    if (when == -1)
        return std::nullopt;
    const auto target = std::chrono::system_clock::from_time_t(when);
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        target - std::chrono::system_clock::now());
    return std::max(left, std::chrono::milliseconds{0});
}

QString HttpSession::without_query(const QString& url) {
    for (qsizetype i = 0; i < url.size(); ++i) {
        if (url[i] == QLatin1Char('?') || url[i] == QLatin1Char('#'))
            return url.left(i);
    }
    return url;
}

QString HttpSession::origin_of(const QString& url) {
    CURLU* parsed = curl_url();
    QString origin;
    const QByteArray bytes = url.toUtf8();
    if (curl_url_set(parsed, CURLUPART_URL, bytes.constData(), 0) == CURLUE_OK) {
        char* scheme = nullptr;
        char* host = nullptr;
        char* port = nullptr;
        if (curl_url_get(parsed, CURLUPART_SCHEME, &scheme, 0) == CURLUE_OK &&
            curl_url_get(parsed, CURLUPART_HOST, &host, 0) == CURLUE_OK &&
            curl_url_get(parsed, CURLUPART_PORT, &port, CURLU_DEFAULT_PORT) == CURLUE_OK) {
            origin = QStringLiteral("%1://%2:%3")
                         .arg(QString::fromUtf8(scheme).toLower(), QString::fromUtf8(host).toLower(),
                              QString::fromUtf8(port));
        }
        curl_free(scheme);
        curl_free(host);
        curl_free(port);
    }
    curl_url_cleanup(parsed);
    return origin;
}

QByteArray HttpSession::form_encode(const QList<QPair<QString, QString>>& fields) {
    // Unreserved characters stay, the blank becomes '+', the rest is %XX.
    auto encode = [](const QString& text) {
        return text.toUtf8().toPercentEncoding(" ").replace(' ', '+');
    };
    QByteArray body;
    for (const auto& [name, value] : fields) {
        if (!body.isEmpty())
            body.append('&');
        body.append(encode(name)).append('=').append(encode(value));
    }
    return body;
}
