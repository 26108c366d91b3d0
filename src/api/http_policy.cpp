/*
 * Turns libcurl result codes and HTTP statuses into the decisions behind a retry, and holds
 * helpers for addresses, Retry-After values and form bodies. In send_hop() a failed try goes
 * through is_no_answer() and, for a write, write_not_sent(); an answered one goes through
 * is_retried_status() and, for a write, write_refused_status(). If another try is due, the wait
 * comes from a readable Retry-After or else from backoff(). No state is kept between calls.
 */
#include "api/http_policy.h"

#include <algorithm>
#include <ctime>

// Members are initialised in declaration order, so _utf8 is built from the finished _description;
// the parameter has already been moved from. what() returns a pointer into _utf8, valid only while
// the exception lives.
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

namespace http_policy {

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

// CURLE_SSL_CONNECT_ERROR is Tls here and also a no-answer code, so it is retried before being
// reported; the certificate codes are Tls only and fail on the first try.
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

bool write_not_sent(CURLcode code, bool request_sent) {
    switch (code) {
    case CURLE_COULDNT_RESOLVE_PROXY:
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_CONNECT:
        return true;
    default:
        // A time-out while still connecting leaves request_sent false and allows a repeat; one
        // after bytes went out does not.
        return !request_sent;
    }
}

bool write_refused_status(long status) { return status == 429 || status == 503; }

// On a write, 500, 502 and 504 go back to the caller as answers, since the service may already
// have acted.
bool is_retried_status(long status) {
    return status == 429 || status == 500 || status == 502 || status == 503 || status == 504;
}

std::chrono::milliseconds backoff(int retry_number) {
    if (retry_number <= 1)
        return std::chrono::milliseconds{0};
    // Retry 2 gives 1000 << 1 = 2000 ms, retry 3 gives 1000 << 2 = 4000 ms.
    return std::chrono::milliseconds{1000LL << (retry_number - 1)};
}

QString too_big_description() {
    return QStringLiteral("Resposta maior que o limite de %1 MB")
        .arg(HttpSession::MAX_BODY_BYTES / (1024 * 1024));
}

QString path_of(const QString& url) {
    CURLU* parsed = curl_url();
    QString path;
    // With no flags set, a text without a scheme fails to parse and the path stays empty;
    // watch_session() then leaves the session unwatched.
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

} // namespace http_policy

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
    // A date already past gives zero, a retry at once, instead of a negative wait.
    return std::max(left, std::chrono::milliseconds{0});
}

// A plain scan up to the first '?' or '#', so it also works on text that does not parse as an
// address.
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
        // The blank is spared from escaping and then swapped; a real plus is already %2B by then,
        // so "a b+c" becomes "a+b%2Bc".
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
