#include "utils/sound_player.h"

#include "utils/logging.h"

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>
#include <mmsystem.h>

namespace sound_player {

bool play_async(const std::filesystem::path& file) {
    // SND_ASYNC returns at once; the sound plays in the background.
    const bool ok = PlaySoundW(file.wstring().c_str(), nullptr, SND_FILENAME | SND_ASYNC) != FALSE;
    // Info only: a chime that cannot play stays silent for the operator.
    qCInfo(lcSound).noquote() << QStringLiteral("PlaySound(%1): %2")
                                     .arg(QString::fromStdWString(file.wstring()),
                                          ok ? QStringLiteral("ok")
                                             : QStringLiteral("falhou (erro %1)").arg(GetLastError()));
    return ok;
}

} // namespace sound_player
