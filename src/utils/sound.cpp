#include "utils/sound.h"

#include "utils/logging.h"
#include "utils/sound_player.h"

#include <QFile>

#include <curl/curl.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#include <process.h>
#include <sys/stat.h>
#else
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace fs = std::filesystem;

struct NotificationSound::DownloadState {
    std::mutex mutex;
    std::condition_variable cv;
    bool done = false;

    void finish() {
        {
            std::lock_guard lock(mutex);
            done = true;
        }
        cv.notify_all();
    }
};

namespace {

constexpr long CONNECT_TIMEOUT_S = 15;
// Abort when less than one byte arrives in this many seconds: a limit on each
// wait for data, not on the whole transfer.
constexpr long READ_TIMEOUT_S = 15;
// A chime is a few hundred kilobytes; anything far beyond that is not one and
// must not be held in memory.
constexpr std::size_t MAX_SOUND_BYTES = 16u * 1024u * 1024u;

std::size_t collect_body(char* data, std::size_t size, std::size_t count, void* user) {
    auto* body = static_cast<std::string*>(user);
    const std::size_t len = size * count;
    if (body->size() + len > MAX_SOUND_BYTES)
        return 0; // makes libcurl abort the transfer
    body->append(data, len);
    return len;
}

// One plain GET on a handle of its own: no cookies, no session headers, no
// retries. True only when the whole body arrived with a 2xx status.
bool fetch_sound(const std::string& url, std::string& body) {
    CURL* handle = curl_easy_init();
    if (!handle)
        return false;
    curl_easy_setopt(handle, CURLOPT_URL, url.c_str());
    curl_easy_setopt(handle, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(handle, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(handle, CURLOPT_MAXREDIRS, 10L);
    curl_easy_setopt(handle, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(handle, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(handle, CURLOPT_CONNECTTIMEOUT, CONNECT_TIMEOUT_S);
    curl_easy_setopt(handle, CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl_easy_setopt(handle, CURLOPT_LOW_SPEED_TIME, READ_TIMEOUT_S);
    curl_easy_setopt(handle, CURLOPT_WRITEFUNCTION, &collect_body);
    curl_easy_setopt(handle, CURLOPT_WRITEDATA, &body);
    const CURLcode rc = curl_easy_perform(handle);
    long status = 0;
    curl_easy_getinfo(handle, CURLINFO_RESPONSE_CODE, &status);
    curl_easy_cleanup(handle);
    return rc == CURLE_OK && status >= 200 && status < 300;
}

bool write_all(int fd, const std::string& data) {
    std::size_t written = 0;
    while (written < data.size()) {
#ifdef _WIN32
        const auto chunk = static_cast<unsigned>(std::min<std::size_t>(data.size() - written, 1u << 30));
        const int n = _write(fd, data.data() + written, chunk);
#else
        const ssize_t n = ::write(fd, data.data() + written, data.size() - written);
        if (n < 0 && errno == EINTR)
            continue;
#endif
        if (n <= 0)
            return false;
        written += static_cast<std::size_t>(n);
    }
    return true;
}

#ifndef _WIN32
// The cache folder sits in a temporary directory that other users may share:
// only write into a real directory of our own, never through a planted link.
bool folder_is_ours(const fs::path& dir) {
    struct stat st {};
    return ::lstat(dir.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == ::geteuid();
}
#endif

// Why the cached file must not be handed to a player, or nothing when it may
// be: only a regular file of ours, not a link, in a folder of ours, so that
// another user of the temporary directory cannot choose what gets played.
std::optional<std::string> refusal(const fs::path& file) {
#ifdef _WIN32
    (void)file;
    return std::nullopt;
#else
    if (!folder_is_ours(file.parent_path()))
        return "a pasta " + file.parent_path().string() + " não é um diretório do usuário";
    struct stat st {};
    if (::lstat(file.c_str(), &st) != 0)
        return std::nullopt; // no file: nothing to play anyway
    if (!S_ISREG(st.st_mode))
        return file.string() + " não é um arquivo comum";
    if (st.st_uid != ::geteuid())
        return file.string() + " pertence a outro usuário";
    return std::nullopt;
#endif
}

// Writes `data` to a freshly created file next to `target` and renames it into
// place, so that a half-written file never takes the cache file's name.
bool write_into_place(const fs::path& target, const std::string& data) {
    const fs::path dir = target.parent_path();
#ifdef _WIN32
    static std::atomic<unsigned> counter{0};
    fs::path temp;
    int fd = -1;
    for (int attempt = 0; attempt < 16 && fd < 0; ++attempt) {
        temp = dir / (target.filename().wstring() + L"." + std::to_wstring(_getpid()) + L"." +
                      std::to_wstring(counter++) + L".part");
        fd = _wopen(temp.c_str(), _O_CREAT | _O_EXCL | _O_WRONLY | _O_BINARY, _S_IREAD | _S_IWRITE);
    }
    if (fd < 0)
        return false;
    const bool ok = write_all(fd, data);
    const bool closed = _close(fd) == 0;
#else
    if (!folder_is_ours(dir))
        return false;
    std::string pattern = (dir / (target.filename().string() + ".XXXXXX")).string();
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back('\0');
    // mkstemp creates the file exclusively (O_CREAT | O_EXCL), mode 0600.
    const int fd = ::mkstemp(name.data());
    if (fd < 0)
        return false;
    const fs::path temp(name.data());
    const bool ok = write_all(fd, data);
    const bool closed = ::close(fd) == 0;
#endif
    std::error_code ec;
    if (ok && closed) {
        fs::rename(temp, target, ec);
        if (!ec)
            return true;
    }
    fs::remove(temp, ec);
    return false;
}

// The chime carried in the program's resources.
std::string builtin_chime() {
    QFile file(QStringLiteral(":/sound/chime.wav"));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    const QByteArray data = file.readAll();
    return std::string(data.constData(), static_cast<std::size_t>(data.size()));
}

QString shown(const fs::path& path) {
#ifdef _WIN32
    return QString::fromStdWString(path.wstring());
#else
    return QString::fromStdString(path.string());
#endif
}

} // namespace

NotificationSound& NotificationSound::instance() {
    static NotificationSound sound;
    return sound;
}

NotificationSound::NotificationSound() : _url(SOUND_URL) {
    std::optional<fs::path> dir;
    std::error_code ec;
    const fs::path temp = fs::temp_directory_path(ec);
    if (!ec && !temp.empty())
        dir = temp / CACHE_FOLDER;
    _load_sound(dir);
}

NotificationSound::NotificationSound(const fs::path& cache_dir, std::string url)
    : _url(std::move(url)) {
    _load_sound(cache_dir);
}

NotificationSound::~NotificationSound() = default;

void NotificationSound::_load_sound(const std::optional<fs::path>& cache_dir) {
    if (!cache_dir)
        return;
    std::error_code ec;
    fs::create_directories(*cache_dir, ec);
    if (ec)
        return; // unusable temporary directory: a run without sound
    _cache_path = *cache_dir / CACHE_FILE;

    const auto size = fs::file_size(*_cache_path, ec);
    if (!ec && size > 0)
        return; // used as found, never refreshed

    // Global set-up on this thread, before any handle exists on the download
    // thread; it is never torn down, since that thread may outlive main().
    if (curl_global_init(CURL_GLOBAL_DEFAULT) != CURLE_OK)
        return;
    _download = std::make_shared<DownloadState>();
    try {
        std::thread(&NotificationSound::_download_sound, _url, *_cache_path, _download).detach();
    } catch (const std::system_error&) {
        _download->finish();
    }
}

void NotificationSound::_download_sound(std::string url, fs::path target,
                                        std::shared_ptr<DownloadState> state) {
    // Every failure ends here silently; the next start of the program tries again.
    try {
        std::string body;
        if (fetch_sound(url, body))
            write_into_place(target, body);
    } catch (...) {
    }
    state->finish();
}

bool NotificationSound::is_wav_file(const fs::path& file) {
    std::FILE* f = nullptr;
#ifdef _WIN32
    f = _wfopen(file.c_str(), L"rb");
#else
    f = std::fopen(file.c_str(), "rb");
#endif
    if (!f)
        return false;
    char header[12] = {};
    const std::size_t got = std::fread(header, 1, sizeof header, f);
    std::fclose(f);
    return got == sizeof header && std::string_view(header, 4) == "RIFF" &&
           std::string_view(header + 8, 4) == "WAVE";
}

fs::path NotificationSound::_file_to_play() {
    int in_use = 1;
    fs::path file = *_cache_path;
    if (!is_wav_file(file)) {
        // Missing (first run offline, download under way) or not a sound.
        in_use = 2;
        file = _cache_path->parent_path() / BUILTIN_FILE;
        if (refusal(file) || !is_wav_file(file)) {
            const std::string data = builtin_chime();
            if (data.empty() || !write_into_place(file, data))
                return {};
        }
    }
    if (in_use != _in_use) {
        _in_use = in_use;
        if (in_use == 1)
            qCInfo(lcSound).noquote() << QStringLiteral("Som de novo pedido: %1").arg(shown(file));
        else
            qCWarning(lcSound).noquote()
                << QStringLiteral("Som de novo pedido: o embutido (%1 indisponível)").arg(shown(*_cache_path));
    }
    return file;
}

bool NotificationSound::download_started() const { return _download != nullptr; }

bool NotificationSound::wait_for_download(std::chrono::milliseconds timeout) const {
    if (!_download)
        return true;
    std::unique_lock lock(_download->mutex);
    return _download->cv.wait_for(lock, timeout, [this] { return _download->done; });
}

void NotificationSound::play() noexcept {
    try {
        if (!_cache_path)
            return;
        if (_refused)
            return;
        if (const std::optional<std::string> why = refusal(*_cache_path)) {
            qCWarning(lcSound).noquote() << QString::fromStdString("Som desativado nesta execução: " + *why);
            _refused = true;
            return;
        }
        const fs::path file = _file_to_play();
        if (file.empty())
            return;
        _last_played = file;
#if defined(_WIN32)
        sound_player::play_async(file);
#elif defined(__APPLE__)
        sound_player::start_detached("afplay", file);
#else
        // aplay when paplay cannot start, or fails at once (no sound server).
        sound_player::start_with_fallback("paplay", "aplay", file, std::chrono::seconds(5));
#endif
    } catch (...) {
    }
}
