#pragma once

#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

// The new-order chime. The file is fetched once, in the background, into a
// folder under the system's temporary directory and reused by later runs;
// until it is there, playing does nothing.
class NotificationSound {
public:
    // Plain HTTP on the service's web host; deliberately independent of
    // KORVANA_BASE_URL.
    static inline const std::string SOUND_URL =
        "http://app.korvana.com.br/assets/audio/notify.wav";
    static inline const std::string CACHE_FOLDER = "Korvana";
    static inline const std::string CACHE_FILE = "notify.wav";

    // The program's one sound object, built on first use from the constants
    // above and the system's temporary directory.
    static NotificationSound& instance();

    // A separate object over its own cache folder and address (tests and
    // tools); the program itself only ever uses instance().
    NotificationSound(const std::filesystem::path& cache_dir, std::string url);
    ~NotificationSound();
    NotificationSound(const NotificationSound&) = delete;
    NotificationSound& operator=(const NotificationSound&) = delete;

    // Starts a player for the cached file and returns at once. Never blocks,
    // never throws, never reports anything.
    void play() noexcept;

    // Full path of the cache file; absent when the cache folder was unusable.
    const std::optional<std::filesystem::path>& cache_path() const { return _cache_path; }
    // Whether this object started a background download.
    bool download_started() const;
    // Waits up to `timeout` for the background download to end; true when it
    // has ended (or none was started).
    bool wait_for_download(std::chrono::milliseconds timeout) const;

    struct DownloadState;

private:
    NotificationSound();

    void _load_sound(const std::optional<std::filesystem::path>& cache_dir);
    static void _download_sound(std::string url, std::filesystem::path target,
                                std::shared_ptr<DownloadState> state);

    std::optional<std::filesystem::path> _cache_path;
    std::string _url;
    // Shared with the detached download thread, which never touches `this`.
    std::shared_ptr<DownloadState> _download;
    bool _refused = false; // a cache file not ours was met; play() runs on the UI thread only
};

// The one instance, created at start-up before the application object.
inline NotificationSound& notification_sound() { return NotificationSound::instance(); }
