#pragma once
// Shared by the pose suites: sequences built in one line, and the frames a
// sequence sends when played and when its script is run step by step.
#include "console/console.h"
#include "pose/pose_player.h"
#include "pose/pose_sequence.h"
#include "script/script_loader.h"
#include "script/script_runner.h"
#include "support/fake_console.h"
#include "support/script_files.h"

#include <QByteArray>
#include <QString>

#include <gtest/gtest.h>

#include <initializer_list>
#include <map>
#include <ostream>
#include <vector>

namespace snake {

inline void PrintTo(const PoseStep& step, std::ostream* os) {
    *os << "{" << step.duration_ms << " ms:";
    for (const auto& [channel, width] : step.widths) *os << " " << channel << "=" << width;
    *os << "}";
}

inline void PrintTo(const PoseSequence& sequence, std::ostream* os) {
    *os << "[";
    for (const PoseStep& step : sequence.steps()) PrintTo(step, os);
    *os << "]";
}

}  // namespace snake

namespace snake::testing {

// A robot whose servos turn at once: for the suites about coalescing, line
// pacing and rhythm, where the servo speed is not what is tested.
inline void use_instant_servos(Console& console) {
    RobotProfile profile = console.profile();
    profile.servo_speed_deg_s = 1e9;
    console.set_profile(profile);
}

inline QByteArray sw_frame(int channel, int width) {
    return QString::asprintf("SW0%d%04x\r", channel, width).toLatin1();
}

// A sequence from {duration, {{channel, width}, ...}} steps, all of which
// must be accepted.
inline PoseSequence make_sequence(std::initializer_list<PoseStep> steps) {
    PoseSequence sequence;
    for (const PoseStep& step : steps) EXPECT_GE(sequence.add(step), 0);
    return sequence;
}

// What playing sends: passes times through the steps (a loop wraps). With
// servos that turn at once, so no step is approached through intermediate
// widths: what is compared is the steps, as a script sends them.
inline QByteArray played_frames(FakeConsole& fake, const PoseSequence& sequence, bool loop, int passes = 1) {
    use_instant_servos(fake.console);
    fake.device->written.clear();
    PosePlayer player(fake.console, sequence);
    player.play(loop);
    for (int i = 1; i < passes * sequence.size(); ++i) player.advance();
    player.stop();
    return fake.device->written;
}

struct RunnerOutput {
    QByteArray frames;
    // After each step that sent a frame, the interval before the next tick.
    std::vector<int> intervals;
    bool ended = false;  // the script ran to its end
};

// What the script runner sends for script, one step at a time from the
// first row, until it has sent at most frame_limit frames or the script
// ends. The timer starts at Auto's pace, as "Auto" would.
inline RunnerOutput runner_frames(FakeConsole& fake, const QByteArray& script, int frame_limit) {
    ScriptFiles files;
    load_script(fake.console.script(), files.write(script));
    ScriptRunner runner(fake.console);
    runner.rewind();
    fake.console.script_timer().set_interval(ScriptRunner::kAutoIntervalMs);
    fake.device->written.clear();
    RunnerOutput out;
    const ScriptProgram& program = fake.console.script();
    for (int guard = 0; guard < 100000; ++guard) {
        if (program.pc < 0 || program.pc >= program.instruction_count) {
            out.ended = true;
            break;
        }
        if (fake.device->written.count('\r') >= frame_limit) break;
        const qsizetype before = fake.device->written.size();
        runner.step();
        if (fake.device->written.size() > before)
            out.intervals.push_back(fake.console.script_timer().interval());
    }
    out.frames = fake.device->written;
    return out;
}

inline int frame_count(const PoseSequence& sequence) {
    int n = 0;
    for (const PoseStep& step : sequence.steps()) n += int(step.widths.size());
    return n;
}

}  // namespace snake::testing
