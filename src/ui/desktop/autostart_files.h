#pragma once

#include <QString>

// The autostart entries that are files (XDG on Linux, a LaunchAgent on
// macOS): their text, their place, and writing or removing them. Plain and
// platform-free, so both are tested on any system.
namespace autostart_files {

inline const QString XDG_FILE = QStringLiteral("korvana-ruvara.desktop");
inline const QString AGENT_LABEL = QStringLiteral("br.com.korvana.ruvara");

// A desktop entry that starts `program` (a full path) at sign-in.
QString desktop_entry(const QString& program);
// The XDG place: the autostart folder of the user's configuration folder.
QString xdg_path();

// A LaunchAgent property list that starts `program` at sign-in.
QString launch_agent(const QString& program);
// ~/Library/LaunchAgents/<label>.plist
QString launch_agent_path();

// Whether the entry is there and not switched off (Hidden=true).
bool present(const QString& path);
// Written in one piece (QSaveFile), with its folder.
bool write(const QString& path, const QString& text, QString* error);
// Removed; an entry that is not there counts as removed.
bool remove(const QString& path, QString* error);

} // namespace autostart_files
