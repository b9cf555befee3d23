#pragma once
// A recording of the line read back for playing: the frames the console
// sent and when, from the last recording in the file.
#include <cstdint>
#include <string>
#include <vector>

namespace snake {

// A recording larger than this is not read.
inline constexpr std::int64_t kMaxRecordingBytes = std::int64_t{256} << 20;
// Nor played beyond this much recorded time.
inline constexpr double kMaxReplay_s = 4 * 3600;

struct ReplayFrame {
    double sent_s = 0;  // from the recording's first line
    std::string bytes;  // the frame, its CR included
};

struct Replay {
    std::vector<ReplayFrame> frames;
    int recordings = 1;  // in the file; the last one is played
    int first_line = 0;  // the file's line where it starts (1 = the first)
};

// Reads the last recording in the file: its sent frames and their times.
// False with *error (naming the file and the line) for a file that cannot be
// read, is no recording, is cut off mid-line, has a line that is none of a
// recording's or times that go back, sends nothing, or lasts longer than
// kMaxReplay_s.
bool read_recording(const std::string& file, Replay* replay, std::string* error);

}  // namespace snake
