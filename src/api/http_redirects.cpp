#include "api/http_session.h"

#include "api/http_policy.h"
#include "utils/logging.h"

// The redirect chain: each hop goes through send_hop() with its own retries,
// and the session's rules decide whether and how the next hop is made.

using http_policy::loggable;
using http_policy::path_of;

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
