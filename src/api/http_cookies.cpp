#include "api/http_session.h"

#include <QStringList>
#include <curl/curl.h>

#include <mutex>

// The session's cookies: the in-memory store of its own handle, or a store
// shared with other sessions.

namespace {

CURL* handle(void* p) { return static_cast<CURL*>(p); }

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
