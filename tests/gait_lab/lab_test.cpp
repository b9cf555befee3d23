// The gait lab's parts: the modelled line, the gaits' timing on it, the
// script's steps, the command line and the program's exit codes.
#include "gait/sine_presets.h"
#include "gait_lab/lab_gaits.h"
#include "gait_lab/lab_options.h"
#include "gait_lab/lab_run.h"
#include "lab_program.h"
#include "script/script_loader.h"
#include "support/recording_files.h"
#include "support/script_files.h"

#include <QImage>
#include <QStringList>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>

namespace snake::lab {
namespace {

constexpr double kByte_s = 10.0 / 9600;

std::string sw_frame(int channel, int width) {
    char frame[16];
    std::snprintf(frame, sizeof frame, "SW0%d%04x\r", channel, static_cast<unsigned>(width));
    return frame;
}

std::vector<ArrivedWidth> arrivals(ModelledLine& line, double until) {
    std::vector<ArrivedWidth> out;
    ArrivedWidth w;
    while (line.next_arrived(until, &w)) out.push_back(w);
    return out;
}

TEST(ModelledLine, AWidthTakesEffectWhenItsFramesLastByteArrives) {
    ModelledLine line;
    line.send("SO\r", 0);  // 3 bytes, no width
    EXPECT_DOUBLE_EQ(line.send(sw_frame(2, 2000), 0), 12 * kByte_s);
    EXPECT_DOUBLE_EQ(line.send(sw_frame(3, 600), 0), 21 * kByte_s);  // queued behind
    EXPECT_DOUBLE_EQ(line.bytes_carried(20 * kByte_s), 20) << "still carrying";
    EXPECT_DOUBLE_EQ(line.bytes_carried(21 * kByte_s), 21) << "through";
    EXPECT_TRUE(arrivals(line, 11 * kByte_s).empty());
    const std::vector<ArrivedWidth> got = arrivals(line, 1.0);
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(got[0].channel, 2);
    EXPECT_EQ(got[0].width, 2000);
    EXPECT_EQ(got[1].channel, 3);
    EXPECT_EQ(got[1].width, 600);
    // A frame handed over once the line is idle starts then, not earlier.
    EXPECT_DOUBLE_EQ(line.send(sw_frame(0, 1500), 5.0), 5.0 + 9 * kByte_s);
    EXPECT_DOUBLE_EQ(line.bytes_sent(), 30);
}

// The sine table's ticks: a round of frames that takes longer than the
// Timer makes the ticks falling due meanwhile lost, which stretches the
// cycle; the line then carries as much as it can.
TEST(LabGaits, SineTableTicksAsTheLineAllows) {
    struct Case {
        int modules;
        const char* timer;
        double cycle_s;       // period 20 ticks
        double line_bytes_s;  // over whole cycles
    } cases[] = {
        {9, "20", 20 * 0.100, 810},  // 81 bytes = 84 ms: every fifth tick goes out
        {3, "50", 20 * 0.050, 540},  // 27 bytes = 28 ms: every tick goes out
        {1, "10", 20 * 0.010, 900},  // 9 bytes = 9.4 ms
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.modules);
        std::string error;
        SineInputs table = travelling_wave(designed_sine_inputs(c.modules, QString::fromLatin1(c.timer)));
        auto gait = make_sine_gait(table, &error);
        ASSERT_TRUE(gait && gait->begin("", &error)) << error;
        EXPECT_NEAR(gait->cycle_s(), c.cycle_s, 1e-9);
        LabResult r;
        sim::TwinParameters robot;
        robot.modules = c.modules;
        ASSERT_TRUE(run_lab(*gait, robot, 2, &r, &error)) << error;
        EXPECT_NEAR(r.line_bytes_per_s, c.line_bytes_s, 1.0);
    }
}

// At the pacing's edge (a tick's frames take a little longer than Timer)
// ticks go out one or two intervals apart: the cycle the lab measures over
// is a period's worth of the ticks the console really sent, as its
// recording of the line shows them, not whole intervals per tick.
TEST(LabGaits, SineTableCycleAtThePacingEdgeIsThatOfTheTicksSent) {
    struct Case {
        int modules;
        const char* timer;
    } cases[] = {{2, "18"}, {9, "84"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.timer);
        testing::ScriptFiles files;
        const QString recording = files.path(QStringLiteral("sine.rec"));
        std::string error;
        SineInputs table = travelling_wave(designed_sine_inputs(c.modules, QString::fromLatin1(c.timer)));
        auto gait = make_sine_gait(table, &error);
        ASSERT_TRUE(gait && gait->begin(recording.toStdString(), &error)) << error;
        LabResult r;
        sim::TwinParameters robot;
        robot.modules = c.modules;
        ASSERT_TRUE(run_lab(*gait, robot, 2, &r, &error)) << error;
        gait->lab().console().recording().stop();
        // Each tick begins with module 0's width.
        std::vector<double> tick_at;
        for (const testing::SentFrame& f : testing::sent_frames(recording))
            if (f.frame.starts_with("SW00")) tick_at.push_back(f.at_s);
        constexpr std::size_t kPeriod = 20;
        ASSERT_GT(tick_at.size(), 3 * kPeriod);
        const double sent_cycle = (tick_at[3 * kPeriod] - tick_at[kPeriod]) / 2;
        EXPECT_NEAR(gait->cycle_s(), sent_cycle, 0.001);
        // Whole intervals per tick would say two intervals every tick.
        const double interval_s = QByteArray(c.timer).toDouble() / 1000;
        EXPECT_LT(gait->cycle_s(), 0.9 * kPeriod * 2 * interval_s);
        EXPECT_GT(gait->cycle_s(), kPeriod * interval_s);
    }
}

TEST(LabGaits, SineTableSendsTheSineWindowsWidthsAfterPreparingTheServos) {
    SineInputs table = travelling_wave(designed_sine_inputs(3, QStringLiteral("100")));
    table.amplitude[1] = QStringLiteral("300");
    table.offset[2] = QStringLiteral("1400");
    std::string error;
    auto gait = make_sine_gait(table, &error);
    ASSERT_TRUE(gait && gait->begin("", &error)) << error;
    gait->run_until(0.1);  // tick 0 at the start, tick 1 at 100 ms
    const std::vector<ArrivedWidth> got = arrivals(gait->line(), 1.0);
    // The board takes the preparation first: each SE brings its channel
    // alive at the centre (SO, then 5 bytes each), then SC centres all.
    ASSERT_GE(got.size(), 3u);
    for (int m = 0; m < 3; ++m) {
        EXPECT_EQ(got[size_t(m)].channel, m);
        EXPECT_EQ(got[size_t(m)].width, 1500);
        EXPECT_DOUBLE_EQ(got[size_t(m)].at_s, (3 + 5 * (m + 1)) * kByte_s);
    }
    // Then the ticks' widths as the sine window computes them; the board
    // holds tick 1's, the first of which arrived a frame after 100 ms.
    const double amplitude[] = {500, 300, 500}, offset[] = {1500, 1500, 1400}, phase[] = {0, -120, -240};
    const sim::BoardState& board = gait->line().board();
    for (int m = 0; m < 3; ++m)
        EXPECT_EQ(board.channels[size_t(m)].width, sine_width(amplitude[m], phase[m], offset[m], 20, 1)) << m;
    const auto tick1 =
        std::find_if(got.begin(), got.end(), [](const ArrivedWidth& w) { return w.at_s > 0.1; });
    ASSERT_NE(tick1, got.end());
    EXPECT_EQ(tick1->channel, 0);
    EXPECT_NEAR(tick1->at_s, 0.1 + 9 * kByte_s, 1e-12);
}

TEST(LabGaits, SineTablesStartRefusesAreRefused) {
    struct Case {
        const char* what;
        std::function<void(SineInputs&)> spoil;
        const char* field;
    } cases[] = {
        {"amplitude not a number", [](SineInputs& t) { t.amplitude[1] = QStringLiteral("x"); }, "Amp1"},
        {"amplitude too large", [](SineInputs& t) { t.amplitude[0] = QStringLiteral("1001"); }, "Amp0"},
        {"swing beyond 2500", [](SineInputs& t) { t.offset[2] = QStringLiteral("2200"); }, "Offset2"},
        {"no ticks", [](SineInputs& t) { t.timer = QStringLiteral("0"); }, "Timer"},
        {"no period", [](SineInputs& t) { t.period = QStringLiteral("0"); }, "Periode"},
    };
    for (const Case& c : cases) {
        SineInputs t = designed_sine_inputs(3, QStringLiteral("50"));
        c.spoil(t);
        std::string error;
        // Refused when the lab times its cycle, before anything runs.
        EXPECT_FALSE(make_sine_gait(t, &error)) << c.what;
        // In the sine window's own words, which name the field.
        EXPECT_TRUE(QString::fromStdString(error).contains(QLatin1String(c.field), Qt::CaseInsensitive))
            << c.what << ": " << error;
    }
}

ScriptProgram program_of(const QByteArray& text, testing::ScriptFiles& files) {
    ScriptProgram p{};
    load_script(p, files.write(text));
    return p;
}

// Auto's steps as the console's runner takes them: the first after 300 ms,
// one device row per step with the control rows after it, the TIMER row's
// pace (never below 20 ms), and the loops.
TEST(LabGaits, ScriptStepsAsAutoRunsThem) {
    testing::ScriptFiles files;
    std::string error;
    auto gait = make_script_gait(
        program_of("timer 5\n$1\nSW 0 1000\ndo 2\nSW 1 2000\nSW 1 1000\nod\nGO 1\n", files), &error);
    ASSERT_TRUE(gait && gait->begin("", &error)) << error;
    gait->run_until(0.39);
    const struct {
        double at_s;
        int channel, width;
    } expected[] = {
        // 0.30: TIMER alone, a step without a frame; then every 20 ms.
        {0.32, 0, 1000},  // then DO
        {0.34, 1, 2000},
        {0.36, 1, 1000},  // OD goes round once more
        {0.38, 1, 2000},
    };
    const std::vector<ArrivedWidth> got = arrivals(gait->line(), 1.0);
    ASSERT_EQ(got.size(), std::size(expected));
    for (std::size_t k = 0; k < got.size(); ++k) {
        EXPECT_NEAR(got[k].at_s, expected[k].at_s + 9 * kByte_s, 1e-9) << k;
        EXPECT_EQ(got[k].channel, expected[k].channel) << k;
        EXPECT_EQ(got[k].width, expected[k].width) << k;
    }
    EXPECT_FALSE(make_script_gait(program_of("$1\nGO 1\n", files), &error));
    EXPECT_NE(error.find("goes round without sending"), std::string::npos) << error;
}

TEST(LabGaits, AScriptsCycleIsTheTimeBetweenReturnsToTheSameRow) {
    testing::ScriptFiles files;
    struct Case {
        const char* script;
        double cycle_s;  // 0: refused
    } cases[] = {
        {"timer 100\n$1\nSW 0 1000\nSW 0 2000\nGO 1\n", 0.2},
        {"timer 250\n$1\nSW 0 1000\nSW 1 1000\nSW 0 2000\nSW 1 2000\nGO 1\n", 1.0},
        // 300 ms until the TIMER row, then 50 ms a step.
        {"timer 50\ndo 1000\nSW 0 1000\nSW 0 2000\nSW 0 1500\nod\n", 0.15},
        {"SW 0 1000\nSW 0 2000\n", 0},  // ends: no cycle
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.script);
        std::string error;
        auto gait = make_script_gait(program_of(c.script, files), &error);
        if (c.cycle_s == 0) {
            EXPECT_FALSE(gait);
            EXPECT_NE(error.find("does not repeat"), std::string::npos) << error;
            continue;
        }
        ASSERT_TRUE(gait) << error;
        EXPECT_NEAR(gait->cycle_s(), c.cycle_s, 1e-9);
    }
}

TEST(LabOptions, CommandLinesAsTable) {
    struct Case {
        std::vector<std::string> args;
        bool ok;
        const char* error_part;
    } cases[] = {
        {{}, true, ""},
        {{"--amplitude", "45", "--lag=60", "--period", "1.5", "--turn", "-5"}, true, ""},
        {{"--friction", "forward=0.2,backward=0.3,sideways=2"}, true, ""},
        {{"--friction", "forward=0.2,up=1"}, false, "up"},
        {{"--friction", "sideways=-1"}, false, "sideways=-1"},
        {{"--amplitude"}, false, "needs a value"},
        {{"--amplitude", "wide"}, false, "wide"},
        {{"--bogus"}, false, "--bogus"},
        {{"--script", "a.sna", "--amplitude", "10"}, false, "one gait"},
        {{"--sine-table", "t.json", "--sweep", "amplitude=10:60:10"}, false, "amplitude"},
        {{"--sweep", "amplitude=60:10:10"}, false, "FROM <= TO"},
        {{"--sweep", "amplitude=10:60:0"}, false, "STEP > 0"},
        {{"--plot", "x.png"}, false, "--sweep"},
        {{"--cycles", "0"}, false, "--cycles"},
        {{"--cycles", "2.5"}, false, "--cycles"},
        {{"--period", "0"}, false, "--period"},
        // Every numeric option within its range, named with it.
        {{"--period", "1e6"}, false, "--period needs a number in -60..-0.67 or 0.67..60 s, not '1e6'"},
        {{"--period", "-0.005"}, false, "--period"},
        {{"--period", "-60"}, true, ""},
        {{"--cycles", "1e9"}, false, "--cycles needs a whole number in 1..10000, not '1e9'"},
        {{"--cycles", "10000"}, true, ""},
        // The drive's modules: it refuses 1 and 10.
        {{"--modules", "1"}, false, "--modules needs a whole number in 2..9, not '1'"},
        {{"--modules", "10"}, false, "--modules needs a whole number in 2..9, not '10'"},
        {{"--sweep", "amplitude=80:90.0000001:10.0000001"}, false, "in 0..90 degrees, not 90.0000001"},
        {{"--amplitude", "91"}, false, "--amplitude needs a number in 0..90 degrees"},
        {{"--link-length", "1e300"}, false, "--link-length needs a number in 10..1000 mm"},
        {{"--link-mass", "0"}, false, "--link-mass"},
        {{"--servo-speed", "nan"}, false, "--servo-speed"},
        {{"--friction", "sideways=1e200"}, false, "--friction sideways needs a number in 0..10"},
        {{"--friction", "sideways=1e155"}, false, "sideways"},
        {{"--friction", "forward=inf"}, false, "forward"},
        {{"--friction", "sideways=10"}, true, ""},
        // A key or an option twice.
        {{"--friction", "forward=0.1,forward=5"}, false, "--friction names forward twice"},
        {{"--friction", "forward=0.1", "--friction", "backward=0.2"}, false, "--friction is given twice"},
        {{"--cycles", "3", "--cycles=4"}, false, "--cycles is given twice"},
        {{"--sweep", "lag=0:10:5", "--sweep", "lag=0:20:5"}, false, "--sweep lag is given twice"},
        {{"--lag", "30", "--sweep", "lag=0:10:5"}, false, "clash"},
        {{"--friction", "sideways=2", "--sweep", "sideways=1:2:1"}, false, "clash"},
        // A sweep of at most 10000 values, each within the option's range.
        {{"--sweep", "amplitude=0:2000:0.001"}, false, "more than 10000 values"},
        {{"--sweep", "amplitude=0:3000000:0.001"}, false, "more than 10000 values"},
        {{"--sweep", "amplitude=0:1e308:1e-308"}, false, "more than 10000 values"},
        {{"--sweep", "amplitude=0:100:10"},
         false,
         "--sweep amplitude needs every value a number in 0..90 degrees, not 100"},
        {{"--sweep", "period=-1:1:0.25"}, false, "not -0.5"},
        {{"--sweep", "modules=1:5:0.5"}, false, "a whole number"},
        {{"--sweep", "amplitude=0:90:0.01"}, true, ""},
        {{"--sweep", "friction.sideways=0.5:2:0.5"}, true, ""},
        // Output files: named, and two of them.
        {{"--sweep", "lag=0:10:5", "--csv", ""}, false, "--csv needs a file name"},
        {{"--sweep", "lag=0:10:5", "--plot="}, false, "--plot needs a file name"},
        {{"--sweep", "lag=0:10:5", "--csv", "a.out", "--plot", "./a.out"}, false, "same file"},
        {{"--sweep", "lag=0:10:5", "--csv", "a.csv", "--plot", "a.png"}, true, ""},
        // The family by name, the pitch amplitude in the drive's range; a
        // sweep or a search takes the family by its place.
        {{"--family", "sidewinding", "--pitch-amplitude", "35"}, true, ""},
        {{"--family=rolling"}, true, ""},
        {{"--family", "slither"}, false, "--family needs undulation, sidewinding or rolling, not 'slither'"},
        {{"--family", "1"}, false, "--family needs undulation"},
        {{"--family", "rolling", "--family", "rolling"}, false, "--family is given twice"},
        {{"--family", "rolling", "--script", "a.sna"}, false, "one gait"},
        {{"--pitch-amplitude", "91"}, false, "--pitch-amplitude needs a number in 0..90 degrees, not '91'"},
        {{"--pitch-amplitude", "20", "--sine-table", "t.json"}, false, "one gait"},
        {{"--sweep", "family=0:2:1"}, true, ""},
        {{"--sweep", "family=0:3:1"},
         false,
         "--sweep family needs every value a whole number in 0..2, not 3"},
        {{"--sweep", "family=0:2:0.5"}, false, "a whole number"},
        {{"--family", "rolling", "--sweep", "family=0:2:1"}, false, "clash"},
        {{"--sweep", "pitch-amplitude=0:60:10", "--family", "sidewinding"}, true, ""},
        {{"--optimise", "speed", "--over", "pitch-amplitude=5:60,family=0:2"}, true, ""},
        {{"--optimise", "speed", "--over", "family=0:3"}, false, "--over family needs both bounds in 0..2"},
    };
    for (const Case& c : cases) {
        std::string joined;
        for (const std::string& a : c.args) joined += a + ' ';
        SCOPED_TRACE(joined);
        std::string error;
        const auto o = parse_lab_options(c.args, &error);
        EXPECT_EQ(o.has_value(), c.ok) << error;
        if (!c.ok) {
            EXPECT_NE(error.find(c.error_part), std::string::npos) << error;
        }
    }
    std::string error;
    const auto o = parse_lab_options({"--amplitude", "45", "--lag=60", "--period", "1.5", "--turn", "-5",
                                      "--friction", "forward=0.2,backward=0.3,sideways=2", "--modules", "5"},
                                     &error);
    ASSERT_TRUE(o);
    EXPECT_EQ(o->undulation.wave.amplitude_deg, 45);
    EXPECT_EQ(o->undulation.wave.lag_deg, 60);
    EXPECT_EQ(o->undulation.period_s, 1.5);
    EXPECT_EQ(o->undulation.wave.turn_deg, -5);
    EXPECT_EQ(o->robot.friction.forward, 0.2);
    EXPECT_EQ(o->robot.friction.backward, 0.3);
    EXPECT_EQ(o->robot.friction.sideways, 2);
    EXPECT_EQ(o->robot.modules, 5);
    EXPECT_EQ(o->undulation.family, GaitFamily::Undulation) << "the drive's default";
    EXPECT_EQ(o->undulation.pitch_amplitude_deg, DriveTargets{}.pitch_amplitude_deg);

    const auto lifting = parse_lab_options({"--family", "sidewinding", "--pitch-amplitude", "35"}, &error);
    ASSERT_TRUE(lifting) << error;
    EXPECT_EQ(lifting->undulation.family, GaitFamily::Sidewinding);
    EXPECT_EQ(lifting->undulation.pitch_amplitude_deg, 35);
    // The family's places, as sweeps and searches set them.
    LabOptions set;
    for (const auto& [place, family] : {std::pair{0.0, GaitFamily::Undulation},
                                        {1.0, GaitFamily::Sidewinding},
                                        {2.0, GaitFamily::Rolling}}) {
        ASSERT_TRUE(set_numeric_option(set, "family", place));
        EXPECT_EQ(set.undulation.family, family);
    }
    EXPECT_FALSE(set_numeric_option(set, "family", 3));
    // A search of sidewinding looks for its lifting wave too, unless it is given.
    const auto names = [](const LabOptions& o) {
        std::vector<std::string> out;
        for (const SearchBound& b : o.search->over) out.push_back(b.name);
        return out;
    };
    const auto sidewinding = parse_lab_options({"--optimise", "speed", "--family", "sidewinding"}, &error);
    ASSERT_TRUE(sidewinding) << error;
    EXPECT_EQ(names(*sidewinding),
              (std::vector<std::string>{"amplitude", "lag", "period", "pitch-amplitude"}));
    const auto given = parse_lab_options(
        {"--optimise", "speed", "--family", "sidewinding", "--pitch-amplitude", "30"}, &error);
    ASSERT_TRUE(given) << error;
    EXPECT_EQ(names(*given), (std::vector<std::string>{"amplitude", "lag", "period"}));
    const auto rolling = parse_lab_options({"--optimise", "speed", "--family", "rolling"}, &error);
    ASSERT_TRUE(rolling) << error;
    EXPECT_EQ(names(*rolling), (std::vector<std::string>{"amplitude", "lag", "period"}));
}

// Sweeps given together make a grid, bounded as a whole; --shard takes a
// part of it; --merge takes files and only the outputs.
TEST(LabOptions, GridsShardsAndMergesAsTable) {
    const std::vector<std::string> grid = {"--sweep", "amplitude=10:40:10", "--sweep", "lag=30:60:30"};
    const auto with = [&](std::vector<std::string> more) {
        more.insert(more.begin(), grid.begin(), grid.end());
        return more;
    };
    const struct {
        std::vector<std::string> args;
        const char* error_part;  // "" for a command line taken
    } cases[] = {
        {grid, ""},
        {with({"--shard", "1/1"}), ""},
        {with({"--shard", "3/3"}), ""},
        {with({"--shard=1000/1000"}), ""},
        {with({"--shard", "0/3"}),
         "--shard needs K/N, whole numbers with N in 1..1000 and K in 1..N, not '0/3'"},
        {with({"--shard", "4/3"}), "not '4/3'"},
        {with({"--shard", "3/0"}), "not '3/0'"},
        {with({"--shard", "a/b"}), "not 'a/b'"},
        {with({"--shard", "1/1001"}), "not '1/1001'"},
        {with({"--shard", "1/-3"}), "not '1/-3'"},
        {with({"--shard", "1.5/3"}), "not '1.5/3'"},
        {with({"--shard", "3"}), "not '3'"},
        {with({"--shard", "1/3", "--shard", "2/3"}), "--shard is given twice"},
        {{"--shard", "1/3"}, "--shard runs a part of a sweep's grid: give --sweep too"},
        {{"--optimise", "speed", "--shard", "1/3"}, "give --sweep, not --optimise"},
        {with({"--shard", "1/3", "--plot", "a.png"}), "--plot draws the whole grid: give it to --merge"},
        // The same option swept twice, also under another of its names.
        {with({"--sweep", "amplitude=50:60:10"}), "--sweep amplitude is given twice"},
        {{"--sweep", "sideways=1:2:1", "--sweep", "friction.sideways=1:3:1"},
         "--sweep sideways is given twice"},
        {with({"--lag", "40"}), "--sweep lag and a value given for lag clash"},
        {with({"--sweep", "turn=0:90:10"}), "--sweep turn needs every value a number in -60..60 degrees"},
        // The grid is bounded by the product of its sweeps, each within the bound.
        {{"--sweep", "amplitude=0:90:1", "--sweep", "lag=0:100:1"}, ""},  // 91 x 101 = 9191
        {{"--sweep", "amplitude=0:90:1", "--sweep", "lag=0:110:1"},
         "the sweeps give more than 10000 points together (91 x 111): take larger steps"},
        {{"--sweep", "amplitude=0:90:1", "--sweep", "lag=0:180:1", "--sweep", "turn=-60:60:1"},
         "more than 10000 points together"},
        {{"--sweep", "amplitude=0:90:0.001", "--sweep", "lag=0:10:10"},
         "--sweep amplitude gives more than 10000"},
        // Two sweeps plot; three do not.
        {with({"--plot", "a.png"}), ""},
        {with({"--sweep", "turn=0:10:10", "--plot", "a.png"}), "--plot draws one or two sweeps, not 3"},
        {with({"--sweep", "turn=0:10:10", "--csv", "a.csv"}), ""},
        // A merge: files up to the next option, and only the outputs with it.
        {{"--merge", "a.csv", "b.csv", "-c.csv", "--csv", "all.csv", "--plot", "all.png"}, ""},
        {{"--merge"}, "--merge needs the shards' CSV files"},
        {{"--merge", "--csv", "all.csv"}, "--merge needs the shards' CSV files"},
        {{"--merge", "a.csv", "--cycles", "3"},
         "--merge joins the shards' files and takes only --csv and --plot, not --cycles"},
        {{"--merge", "a.csv", "--sweep", "lag=0:10:5"}, "not --sweep"},
        {{"--merge", "a.csv", "--friction", "forward=1"}, "not --friction"},
        {{"--merge", "a.csv", "--merge", "b.csv"}, "--merge is given twice"},
        {{"--merge", "a.csv", "--csv", "x.out", "--plot", "x.out"}, "same file"},
    };
    for (const auto& c : cases) {
        std::string joined;
        for (const std::string& a : c.args) joined += a + ' ';
        SCOPED_TRACE(joined);
        std::string error;
        const auto o = parse_lab_options(c.args, &error);
        EXPECT_EQ(o.has_value(), !*c.error_part) << error;
        if (*c.error_part) {
            EXPECT_NE(error.find(c.error_part), std::string::npos) << error;
        }
    }
    std::string error;
    auto o = parse_lab_options(with({"--shard", "2/3"}), &error);
    ASSERT_TRUE(o) << error;
    ASSERT_EQ(o->sweeps.size(), 2u);
    EXPECT_EQ(o->sweeps[0].name, "amplitude");
    EXPECT_EQ(o->sweeps[1].name, "lag");
    ASSERT_TRUE(o->shard);
    EXPECT_EQ(o->shard->index, 2);
    EXPECT_EQ(o->shard->count, 3);
    o = parse_lab_options({"--merge", "a.csv", "b.csv", "--csv", "all.csv"}, &error);
    ASSERT_TRUE(o) << error;
    EXPECT_EQ(o->merge_files, (std::vector<std::string>{"a.csv", "b.csv"}));
    EXPECT_EQ(o->csv_file, "all.csv");
}

// The grid's order (the first sweep slowest) and a shard's points in it.
TEST(LabOptions, AGridsPointsAndItsShards) {
    const std::vector<Sweep> grid = {{"amplitude", 10, 20, 10}, {"lag", 30, 90, 30}};
    EXPECT_EQ(grid_points(grid), 6);
    const std::vector<std::vector<double>> expected = {{10, 30}, {10, 60}, {10, 90},
                                                       {20, 30}, {20, 60}, {20, 90}};
    for (int p = 0; p < 6; ++p) EXPECT_EQ(grid_values(grid, p), expected[static_cast<std::size_t>(p)]) << p;
    EXPECT_TRUE(grid_values(grid, 6).empty());
    EXPECT_EQ(shard_points(6, std::nullopt), (std::vector<int>{0, 1, 2, 3, 4, 5}));
    EXPECT_EQ(shard_points(6, Shard{1, 4}), (std::vector<int>{0, 4}));
    EXPECT_EQ(shard_points(6, Shard{4, 4}), (std::vector<int>{3}));
    EXPECT_TRUE(shard_points(6, Shard{7, 7}).empty());
    // Every point in exactly one shard.
    std::vector<int> all;
    for (int k = 1; k <= 4; ++k)
        for (const int p : shard_points(6, Shard{k, 4})) all.push_back(p);
    std::sort(all.begin(), all.end());
    EXPECT_EQ(all, shard_points(6, std::nullopt));
    // The identity follows what shapes a run, not the shard or the outputs.
    LabOptions o;
    o.sweeps = grid;
    LabOptions sharded = o;
    sharded.shard = Shard{2, 3};
    sharded.csv_file = "part2.csv";
    EXPECT_EQ(grid_identity(o), grid_identity(sharded));
    EXPECT_TRUE(grid_identity(o).starts_with("6:")) << grid_identity(o);
    for (const auto& change : std::vector<std::function<void(LabOptions&)>>{
             [](LabOptions& x) { x.cycles = 11; },
             [](LabOptions& x) { x.robot.friction.sideways = 0.9; },
             [](LabOptions& x) { x.sweeps[1].to = 120; },
             [](LabOptions& x) { x.sweeps[1].name = "turn"; },
             [](LabOptions& x) { x.profile.channels[0].trim = 5; },
         }) {
        LabOptions other = o;
        change(other);
        EXPECT_NE(grid_identity(other), grid_identity(o));
    }
}

TEST(LabOptions, ASweepIncludesItsEnd) {
    const Sweep s{"amplitude", 10, 60, 10};
    EXPECT_EQ(s.values(), (std::vector<double>{10, 20, 30, 40, 50, 60}));
    const Sweep tenths{"sideways", 0.1, 0.4, 0.1};
    EXPECT_EQ(tenths.values().size(), 4u);
    // 0.7 + 593 × 0.1 rounds past 60, the period's end: the last value is 60.
    const Sweep periods{"period", 0.7, 60, 0.1};
    ASSERT_EQ(periods.points(), 594);
    EXPECT_EQ(periods.values().back(), 60);
    EXPECT_EQ(grid_values({periods}, 593), std::vector<double>{60});
    std::string error;
    EXPECT_TRUE(parse_lab_options({"--sweep", "period=0.7:60:0.1"}, &error)) << error;
}

TEST(LabOptions, ARobotProfileGivesSizesSpeedAndModules) {
    testing::ScriptFiles files;
    const QString good = files.write(
        R"({"format": "snake-console robot profile", "version": 1, "name": "lab snake", "modules": 6,
            "link_length_mm": 80, "link_mass_g": 150, "servo_speed_deg_s": 400, "channels": []})",
        QStringLiteral("good.json"));
    std::string error;
    const auto o = parse_lab_options({"--robot", good.toStdString()}, &error);
    ASSERT_TRUE(o) << error;
    EXPECT_EQ(o->robot.modules, 6);
    EXPECT_EQ(o->robot.link_length_mm, 80);
    EXPECT_EQ(o->robot.link_mass_g, 150);
    EXPECT_EQ(o->robot.servo_speed_deg_s, 400);
    const QString bad = files.write(
        R"({"format": "snake-console robot profile", "version": 1, "name": "lab snake", "modules": 6,
            "link_length_mm": "long", "link_mass_g": 150, "servo_speed_deg_s": 400, "channels": []})",
        QStringLiteral("bad.json"));
    EXPECT_FALSE(parse_lab_options({"--robot", bad.toStdString()}, &error));
    EXPECT_NE(error.find("link_length_mm"), std::string::npos) << error;
}

// The program as the operator runs it.
TEST(GaitLabProgram, PrintsTheResultLineAndExitsWithItsCodes) {
    testing::ScriptFiles files;
    const QString table_file =
        files.write(sine_table_to_json(travelling_wave(designed_sine_inputs(5, QStringLiteral("40")))),
                    QStringLiteral("t.json"));
    const QString script_file = files.write("timer 100\n$1\nSW 0 1200\nSW 0 1800\nGO 1\n");
    const QString broken_script = files.write("SW 0 1200\nJUMP 3\n", QStringLiteral("bad.sna"));
    const QString plot = files.path(QStringLiteral("sweep.png"));
    const QString csv = files.path(QStringLiteral("sweep.csv"));
    struct Case {
        QStringList args;
        int exit_code;
        const char* out_part;
    } cases[] = {
        {{"--cycles", "1"}, 0, "body lengths per cycle ("},
        {{"--sine-table", table_file, "--cycles", "1"}, 0, "; line: "},
        {{"--script", script_file, "--cycles", "1"}, 0, "turn: "},
        {{"--cycles", "1", "--sweep", "amplitude=20:40:20", "--csv", csv, "--plot", plot}, 0, "amplitude"},
        {{"--help"}, 0, "Usage"},
        {{"--version"}, 0, "snake-gait-lab " SNAKE_CONSOLE_VERSION "\n"},
        {{"--nonsense"}, 2, ""},
        {{"--sine-table", files.path(QStringLiteral("missing.json"))}, 1, ""},
        {{"--script", broken_script}, 1, ""},
        {{"--link-mass", "0", "--cycles", "1"}, 2, ""},
        // The drive's ticks follow the line: it carries all it can.
        {{"--period", "0.67", "--cycles", "1"}, 0, "; line: 960 B/s\n"},
        {{"--cycles", "1"}, 0, "; line: 960 B/s\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args.join(' ').toStdString());
        const testing::ProgramRun r = run_lab_program(c.args);
        EXPECT_EQ(r.exit_code, c.exit_code) << r.err.toStdString();
        EXPECT_TRUE(r.out.contains(c.out_part));
        EXPECT_FALSE(r.err.contains("cycle ")) << "progress only on a terminal: " << r.err.toStdString();
    }
    QFile csv_file(csv);
    ASSERT_TRUE(csv_file.open(QIODevice::ReadOnly));
    EXPECT_EQ(csv_file.readAll().count('\n'), 3);  // header and two values
    QImage picture(plot);
    EXPECT_FALSE(picture.isNull());
}

}  // namespace
}  // namespace snake::lab
