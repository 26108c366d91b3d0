#pragma once

// The new-order chime. Filled in by the sound work.
class NotificationSound {
public:
    static NotificationSound& instance();
    void play();

private:
    NotificationSound() = default;
};

// The one instance, created at start-up before the application object.
inline NotificationSound& notification_sound() { return NotificationSound::instance(); }
