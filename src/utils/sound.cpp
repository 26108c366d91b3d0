#include "utils/sound.h"

NotificationSound& NotificationSound::instance() {
    static NotificationSound sound;
    return sound;
}
void NotificationSound::play() {}
