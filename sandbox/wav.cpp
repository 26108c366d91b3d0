/*
 * Synthesizes a short chime in memory and returns it as WAV bytes. Notes are summed as doubles
 * into one mix buffer, which is then clamped and packed as 16-bit samples. The samples are packed
 * before the header because both size fields need their byte count.
 */
#include "wav.h"

#include <cmath>
#include <cstdint>
#include <vector>

namespace sandbox {

namespace {

void put_u32(std::string& out, std::uint32_t v) {
    // Low byte first, as RIFF requires on any host: 22050 (0x5622) becomes 22 56 00 00.
    for (int i = 0; i < 4; ++i) out += static_cast<char>((v >> (8 * i)) & 0xFF);
}

void put_u16(std::string& out, std::uint16_t v) {
    out += static_cast<char>(v & 0xFF);
    out += static_cast<char>((v >> 8) & 0xFF);
}

} // namespace

std::string notification_wav() {
    const std::uint32_t rate = 22050;
    const double pi = 3.14159265358979323846;
    // Two bell-like notes, the second one higher, each with a fast attack and
    // an exponential decay so the chime does not click.
    struct Note {
        double start_s, length_s, freq;
    };
    const Note notes[] = {{0.00, 0.22, 880.0}, {0.16, 0.34, 1318.5}};
    const double total_s = 0.50;
    const auto count = static_cast<std::size_t>(total_s * rate);
    std::vector<double> mix(count, 0.0);
    for (const Note& n : notes) {
        auto first = static_cast<std::size_t>(n.start_s * rate);
        auto len = static_cast<std::size_t>(n.length_s * rate);
        for (std::size_t i = 0; i < len && first + i < count; ++i) {
            double t = static_cast<double>(i) / rate;
            double attack = std::min(1.0, t / 0.005);
            // The decay alone leaves the first note at exp(-1.98), about 14%, when it ends; this
            // 10 ms ramp takes it to zero.
            double fade_out = std::min(1.0, (n.length_s - t) / 0.01);
            double env = attack * fade_out * std::exp(-t * 9.0);
            double tone = std::sin(2 * pi * n.freq * t) + 0.3 * std::sin(4 * pi * n.freq * t);
            // Added, not assigned, because the notes overlap from 0.16 to 0.22 s.
            mix[first + i] += 0.45 * env * tone;
        }
    }

    std::string pcm;
    pcm.reserve(count * 2);
    for (double v : mix) {
        double clipped = std::max(-1.0, std::min(1.0, v));
        auto sample = static_cast<std::int16_t>(std::lround(clipped * 32000.0));
        put_u16(pcm, static_cast<std::uint16_t>(sample));
    }

    std::string wav;
    wav += "RIFF";
    // Excludes the first 8 bytes: 4 for WAVE, 24 for the fmt chunk, 8 for the data header, then
    // the samples.
    put_u32(wav, static_cast<std::uint32_t>(36 + pcm.size()));
    wav += "WAVE";
    wav += "fmt ";
    put_u32(wav, 16);       // chunk size
    put_u16(wav, 1);        // PCM
    put_u16(wav, 1);        // mono
    put_u32(wav, rate);
    put_u32(wav, rate * 2); // byte rate
    put_u16(wav, 2);        // block align
    put_u16(wav, 16);       // bits per sample
    wav += "data";
    put_u32(wav, static_cast<std::uint32_t>(pcm.size()));
    wav += pcm;
    return wav;
}

} // namespace sandbox
