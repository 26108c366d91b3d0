#pragma once

#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

// The new-order chime. The file is fetched once, in the background, into a
// folder under the system's temporary directory and reused by later runs;
// until it is there (or when what is there is no WAV file), the chime built
// into the program plays instead.
class NotificationSound {
public:
    // Plain HTTP on the service's web host; deliberately independent of
    // KORVANA_BASE_URL.
    static inline const std::string SOUND_URL =
        "http://app.korvana.com.br/assets/audio/notify.wav";
    static inline const std::string CACHE_FOLDER = "Korvana";
    static inline const std::string CACHE_FILE = "notify.wav";
    // The built-in chime, written next to the cache file when first needed:
    // the players take a file.
    static inline const std::string BUILTIN_FILE = "chime-embutido.wav";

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

    // Which file the last play() handed to the player: the downloaded one or
    // the built-in chime; empty before the first play or when nothing played.
    const std::filesystem::path& last_played() const { return _last_played; }
    // A RIFF/WAVE file with at least its header (the players need no more).
    static bool is_wav_file(const std::filesystem::path& file);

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
    // The file to play now: the downloaded one when it is a WAV file, else
    // the built-in chime; empty when neither can be had.
    std::filesystem::path _file_to_play();

    std::optional<std::filesystem::path> _cache_path;
    std::string _url;
    // Shared with the detached download thread, which never touches `this`.
    std::shared_ptr<DownloadState> _download;
    bool _refused = false; // a cache file not ours was met; play() runs on the UI thread only
    std::filesystem::path _last_played;
    int _in_use = 0; // which sound the log last named: 0 none, 1 downloaded, 2 built-in
};

// The one instance, created at start-up before the application object.
inline NotificationSound& notification_sound() { return NotificationSound::instance(); }
