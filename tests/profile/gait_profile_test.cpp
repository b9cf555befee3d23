// The gaits and scripts under a robot with a narrow, trimmed, mirrored
// channel: computed widths are placed and held, script rows refused.
#include "gait/sine_gait.h"
#include "gait/wave_gait.h"
#include "profile/width_rule.h"
#include "profile_test_util.h"
#include "script/script_loader.h"
#include "script/script_runner.h"
#include "support/fake_console.h"
#include "support/script_files.h"

#include <gtest/gtest.h>

#include <vector>

using namespace snake;
using namespace snake::testing;

namespace {

// Every SW frame as channel and width, in order.
std::vector<std::pair<int, int>> sw_widths(const QByteArray& written) {
    // Splitting at the carriage return leaves an empty piece at the end, which fails the SW test
    // just as SO and SE frames do. "SW020604" yields channel 2 and 0x0604, which is 1540; one
    // digit is enough for channels 0 to 9.
    std::vector<std::pair<int, int>> out;
    for (const QByteArray& frame : written.split('\r')) {
        if (!frame.startsWith("SW")) continue;
        out.emplace_back(frame.mid(3, 1).toInt(), frame.mid(4, 4).toInt(nullptr, 16));
    }
    return out;
}

// Runs gaits and a script on a robot whose channel 2 is mirrored about 1540 and limited to 800 to
// 2200, and whose channel 3 is limited to 1000 to 2000. Channels 0 and 1 keep their defaults.
class GaitUnderProfile : public FakeConsoleTest {
protected:
    void SetUp() override { console.set_profile(narrow_mirrored_profile()); }
};

TEST_F(GaitUnderProfile, WaveGaitsPlaceEveryWidth) {
    // Dr drives channels 0, 1, 2 with the triangle wave; Pa with the parabola.
    WaveGait gait(console);
    // One gait serves both modes and its count of held widths keeps growing, so the expected total
    // has to carry over from Dr to Pa.
    std::uint64_t all_held = 0;
    for (const WaveMode mode : {WaveMode::Dr, WaveMode::Pa}) {
        SCOPED_TRACE(mode == WaveMode::Dr ? "Dr" : "Pa");
        std::uint64_t held = 0;
        for (int tick = 0; tick < 10; ++tick) {
            device->written.clear();
            // Called with the tick directly, so the test needs neither start() nor a timer, and
            // the output holds this tick's widths alone.
            gait.send_widths(mode, tick);
            const auto sent = sw_widths(device->written);
            ASSERT_EQ(sent.size(), 3u);
            for (int channel = 0; channel < 3; ++channel) {
                // The phases per channel are spelled out here rather than read from the gait, so a
                // swapped channel would show.
                const double angle = mode == WaveMode::Dr ? triangle_wave(tick, channel == 0   ? 0.0
                                                                                : channel == 1 ? 2.5
                                                                                               : 7.5)
                                                          : parabola_wave(tick, channel == 0   ? -2.5
                                                                                : channel == 1 ? 0.0
                                                                                               : 2.5);
                const int computed = width_from_angle(angle);
                // The default channels go as they always did.
                if (channel < 2) {
                    EXPECT_EQ(sent[size_t(channel)].second, computed) << tick;
                    continue;
                }
                // Mirroring turns the distance from 1500 around and applies it to the trimmed
                // centre: 1900 becomes 1140. A computed 2400 becomes 640, which is then held at
                // 800.
                const int mirrored = 1540 - (computed - 1500);
                const int expected = std::clamp(mirrored, 800, 2200);
                // A width counts as held when a limit changed it. Being mirrored or trimmed is not
                // enough.
                if (expected != mirrored) ++held;
                EXPECT_EQ(sent[size_t(channel)].second, expected)
                    << "tick " << tick << " computed " << computed;
            }
        }
        // Dr swings the full range, so the narrow channel is held; Pa stays
        // within +-50 degrees and is only mirrored.
        EXPECT_EQ(held > 0, mode == WaveMode::Dr);
        all_held += held;
        EXPECT_EQ(gait.held_widths(), all_held);
    }
    // Holding a computed width at a limit is silent; the count is its one trace here.
    EXPECT_TRUE(recorder.messages.isEmpty());
}

TEST_F(GaitUnderProfile, WaveRunCountsHeldWidthsAndPreparesTrimmedCentres) {
    WaveGait gait(console);
    device->written.clear();
    gait.start(WaveMode::Dr);
    // Channel 2's centre is 1540 and 1500 is inside every limit, but a
    // trimmed centre is no SC: each driven channel gets its own.
    EXPECT_TRUE(device->written.startsWith("SO\rSE00\rSE01\rSE02\rSW0005dc\rSW0105dc\rSW020604\r"))
        << device->written.toStdString();
    for (int tick = 0; tick < 10; ++tick) gait.tick();
    gait.stop();
    EXPECT_GT(gait.held_widths(), 0u);
    // Covers the whole run, so the centring frame from the preparation is checked along with the
    // ticks.
    for (const auto& [channel, width] : sw_widths(device->written)) {
        if (channel == 2) {
            EXPECT_TRUE(width >= 800 && width <= 2200) << width;
        }
    }
}

TEST_F(GaitUnderProfile, SineGaitPlacesAndCounts) {
    SineGait gait(console);
    SineInputs inputs = designed_sine_inputs(4, QStringLiteral("100"));
    inputs.amplitude[3] = QStringLiteral("800");  // 700 .. 2300 against 1000 .. 2000
    // start() takes over the inputs, and stop() follows so that the direct calls below are the
    // ones that send. The totals at the end agree only if nothing was counted as held before the
    // loop.
    gait.start(inputs);
    gait.stop();
    std::uint64_t held = 0;
    for (int tick = 0; tick < 20; ++tick) {
        device->written.clear();
        gait.send_widths(tick);
        const auto sent = sw_widths(device->written);
        ASSERT_EQ(sent.size(), 4u);
        for (int module = 0; module < 4; ++module) {
            // Module 3 swings 800 about 1500 and so passes both of its limits; the others swing
            // 500.
            const int computed = sine_width(module == 3 ? 800 : 500, 0, 1500, 20, tick);
            // The expected width comes from the same placing rule as the profile's, so this checks
            // that the gait applies it to the right channel and counts the result.
            const PlacedWidth placed = place_computed(console.profile().channel(module), computed);
            held += placed.held;
            EXPECT_EQ(sent[size_t(module)].second, placed.width) << "module " << module << " tick " << tick;
        }
        // The mirror written out by hand, independent of place_computed(). A swing of 500 about
        // 1540 stays between 1040 and 2040, inside channel 2's limits, so no clamp is needed.
        EXPECT_EQ(sent[2].second, 1540 - (sine_width(500, 0, 1500, 20, tick) - 1500));
    }
    EXPECT_GT(held, 0u);
    EXPECT_EQ(gait.held_widths(), held);
}

TEST_F(GaitUnderProfile, ScriptStopsAtTheRowOutsideALimit) {
    ScriptFiles files;
    const QString path = files.write("SO\nSW 2 1500\n; the elbow can't go that far\nSW 2 2300\nSW 0 700\n");
    load_script(console.script(), path, &console.script_listing());
    ASSERT_TRUE(recorder.messages.isEmpty());
    ScriptRunner runner(console);
    // Switched on by hand, so that the check below can see the refusal switch it off.
    console.script_timer().switch_on();
    for (int i = 0; i < 3; ++i) runner.step();
    // The script's 1500 leaves as 05dc. A width written in a script is taken as it stands, neither
    // mirrored nor moved to the 1540 centre as computed ones are.
    EXPECT_EQ(device->written, "SO\rSW0205dc\r");
    ASSERT_EQ(recorder.messages.size(), 1);
    EXPECT_TRUE(recorder.messages[0].contains("2300")) << recorder.messages[0].toStdString();
    EXPECT_EQ(recorder.details[0], "Line 4: SW 2 2300");
    EXPECT_FALSE(console.script_timer().is_on());
    // The run stands on the refused row: stepping again refuses it again.
    EXPECT_EQ(console.script().pc, 2);
    // The refused row is neither skipped nor sent, so the last row's 700 for channel 0 is never
    // reached and a second message appears.
    runner.step();
    EXPECT_EQ(device->written, "SO\rSW0205dc\r");
    EXPECT_EQ(recorder.messages.size(), 2);
}

}  // namespace
