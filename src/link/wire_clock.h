#pragma once
// The serial line's arithmetic, in one place: an 8N1 line carries ten bits
// a byte (start, eight data, stop), so a byte lasts 10 / baud seconds and a
// frame's last byte leaves its bytes' time after its first. The line, the
// console's pacing, the readouts, the modelled line, the replay and the
// simulated controller all count with these.
#include <chrono>
#include <cstddef>

namespace snake::wire {

inline constexpr int kBitsPerByte = 10;
inline constexpr int kDefaultBaud = 9600;
// A width frame, "SW0cwwww" and its CR.
inline constexpr int kWidthFrameBytes = 9;

// Bytes a second the line carries at baud (0 for no rate).
constexpr double bytes_per_second(double baud) { return baud > 0 ? baud / kBitsPerByte : 0.0; }
// Seconds one byte takes at baud (0 for no rate).
constexpr double byte_seconds(double baud) { return baud > 0 ? kBitsPerByte / baud : 0.0; }
// Seconds bytes take at baud.
constexpr double seconds_for(double bytes, double baud) { return bytes * byte_seconds(baud); }

// The same as a duration of the given clock's kind.
template <typename Duration = std::chrono::nanoseconds>
Duration time_for(double bytes, double baud) {
    return std::chrono::duration_cast<Duration>(std::chrono::duration<double>(seconds_for(bytes, baud)));
}
template <typename Duration = std::chrono::nanoseconds>
Duration byte_time(double baud) {
    return time_for<Duration>(1, baud);
}

// Width frames a second the line carries.
constexpr double width_frames_per_second(double baud) { return bytes_per_second(baud) / kWidthFrameBytes; }
// Bytes a second a gait asks of the line: frames_per_tick width frames
// every interval_ms (0 when it never ticks).
constexpr double asked_bytes_per_second(int frames_per_tick, double interval_ms) {
    return interval_ms > 0 ? frames_per_tick * kWidthFrameBytes * 1000.0 / interval_ms : 0.0;
}

}  // namespace snake::wire
