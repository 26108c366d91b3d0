#pragma once

#include <chrono>
#include <filesystem>
#include <string>

// Platform side of the notification sound: hands a sound file to whatever
// plays it and returns at once. Nothing here waits for the sound to end.
namespace sound_player {

// Windows: the system's asynchronous player. False when the call is refused.
bool play_async(const std::filesystem::path& file);

// Elsewhere: starts `program file` as a detached process that inherits the
// standard output and error and is never waited for. False when the program
// could not be started at all (missing, not executable, start refused).
bool start_detached(const std::string& program, const std::filesystem::path& file);

// Elsewhere: starts `program file` and returns at once. When it cannot be
// started, or exits with a failure within `window` of its start (paplay
// without a sound server), `fallback file` is started detached instead. The
// first player's end is watched from this thread's event loop, never waited
// for; its output goes where the program's goes.
void start_with_fallback(const std::string& program, const std::string& fallback,
                         const std::filesystem::path& file, std::chrono::milliseconds window);

} // namespace sound_player
