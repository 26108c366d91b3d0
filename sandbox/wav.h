#pragma once

#include <string>

namespace sandbox {

// A short two-note chime as a complete RIFF/WAVE file (PCM, 16-bit, mono).
std::string notification_wav();

} // namespace sandbox
