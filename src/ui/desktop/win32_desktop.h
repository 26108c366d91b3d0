#pragma once

// What the program asks of the Windows desktop, without Qt, so that a small
// MinGW program can run it under wine in the tests: the value that starts the
// program with the user's session, the taskbar button's flash, the named
// mutexes that say the program runs, and the hidden window a second start
// knocks at.

#include <string>

namespace win32_desktop {

// HKEY_CURRENT_USER\<RUN_KEY>, value <RUN_VALUE>: read by Windows at sign-in.
inline constexpr const wchar_t* RUN_KEY = L"Software\\Microsoft\\Windows\\CurrentVersion\\Run";
inline constexpr const wchar_t* RUN_VALUE = L"KorvanaRuvara";
// Held while the program runs, in the session's namespace; the installer and
// the uninstaller look for it before they touch the program's files.
inline constexpr const wchar_t* RUNNING_MUTEX = L"Local\\KorvanaRuvara";

// The command stored under the Run key; empty when there is none.
std::wstring run_value();
// Writes the command (non-empty) or deletes the value (empty). False with the
// system's reason in `error`.
bool set_run_value(const std::wstring& command, std::wstring* error);

// Flashes the taskbar button of `window` (an HWND) until the window comes to
// the front. Returns whether the window was known to Windows.
bool flash_until_active(void* window);

// Creates and holds, for the rest of the process, the named mutex `name`.
// False when it could not be created.
bool hold_mutex(const std::wstring& name);
// Whether a mutex of that name exists now (some process holds it).
bool mutex_exists(const std::wstring& name);

// The running copy's end of the knock: a message-only window called `name`
// on this thread. `on_knock(context)` runs from this thread's message loop
// each time a second start knocks.
bool listen(const std::wstring& name, void (*on_knock)(void*), void* context);
// A second start: lets the copy listening under `name` take the foreground
// and asks it to show itself. False when no such window is there.
bool knock(const std::wstring& name);

} // namespace win32_desktop
