#pragma once

#include <QString>

// Starting the program with the user's session: the Run value on Windows, an
// XDG autostart entry on Linux, a LaunchAgent on macOS (one file each,
// chosen in CMake). The state is always read from the system, never kept.
namespace autostart {

// Whether the program now starts with the session.
bool enabled();
// Turns it on or off for this program file. False with the reason in `error`.
bool set_enabled(bool on, QString* error);

} // namespace autostart
