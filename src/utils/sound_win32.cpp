#include "utils/sound_player.h"

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>
#include <mmsystem.h>

namespace sound_player {

bool play_async(const std::filesystem::path& file) {
    // SND_ASYNC returns at once; the sound plays in the background.
    return PlaySoundW(file.wstring().c_str(), nullptr, SND_FILENAME | SND_ASYNC) != FALSE;
}

} // namespace sound_player
