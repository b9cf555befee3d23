/*
 * Tests driving from the command line at three levels: the drive text parsed into settings, the
 * console options accepted beside it, and whole runs of drive_headless. Parsed settings hold what
 * the text named, and targets() fills the rest from a saved gait or the defaults. The runs fill a
 * HeadlessDrive and judge it by its exit code, its printed output and, on the simulator, the
 * frames that arrived. The simulated controller has to be started before its device path can serve
 * as the port.
 */
#include "app/headless_drive.h"

#include "app/console_options.h"
#include "sim/pty_controller.h"
#include "support/data_home.h"
#include "support/frame_arrivals.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTimer>

#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <string>
#include <thread>

namespace snake::testing {
namespace {

// All four values named.
DriveSettings wishes(const DriveTargets& t) {
    // Gait, family and pitch are left as DriveSettings constructs them, so a run built from this
    // needs no saved gait.
    DriveSettings s;
    s.speed_cps = t.speed_cps;
    s.turn_deg = t.turn_deg;
    s.amplitude_deg = t.amplitude_deg;
    s.lag_deg = t.lag_deg;
    return s;
}

TEST(DriveSettings, NamedValuesInAnyOrderTheRestAsBefore) {
    struct Case {
        const char* text;
        std::optional<DriveTargets> targets;
    };
    // The defaults stand in for whatever a text leaves out, so these rows hold even if a default
    // changes.
    const DriveTargets d;
    // The braces fill amplitude, lag, speed and turn in that order, not in the order of the text:
    // in the first row 0.5 is the speed and 10 the turn. A nullopt row must be refused.
    const Case cases[] = {
        {"speed=0.5,turn=10,amplitude=30,lag=40", DriveTargets{30, 40, 0.5, 10}},
        {"lag=55, speed=-1", DriveTargets{d.amplitude_deg, 55, -1, d.turn_deg}},
        {"", d},
        {"turn=-60", DriveTargets{d.amplitude_deg, d.lag_deg, d.speed_cps, -60}},
        {"speed=2", std::nullopt},
        {"amplitude=-1", std::nullopt},
        {"lag=abc", std::nullopt},
        {"sped=0.5", std::nullopt},
        {"speed", std::nullopt},
        {"speed=nan", std::nullopt},
        // The last one must not silently win.
        {"speed=0.5,speed=-0.5", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        QString why;
        const auto got = parse_drive_settings(QString::fromLatin1(c.text), &why);
        // Fatal on a mismatch, because the lines below read both optionals. Once past it, a
        // missing result means that a refusal was expected.
        ASSERT_EQ(got.has_value(), c.targets.has_value()) << why.toStdString();
        if (!got) {
            // A refusal has to come with a reason, whatever its wording.
            EXPECT_FALSE(why.isEmpty());
            continue;
        }
        EXPECT_TRUE(got->gait.isEmpty());
        EXPECT_EQ(got->targets().speed_cps, c.targets->speed_cps);
        EXPECT_EQ(got->targets().turn_deg, c.targets->turn_deg);
        EXPECT_EQ(got->targets().amplitude_deg, c.targets->amplitude_deg);
        EXPECT_EQ(got->targets().lag_deg, c.targets->lag_deg);
    }
}

TEST(DriveSettings, ASavedGaitsValuesUnderTheValuesNamedBesideIt) {
    // The parser keeps only the gait's name. The preset itself is handed to targets() later, so no
    // gait file is needed here.
    GaitPreset crawl;
    crawl.amplitude_deg = 35;
    crawl.lag_deg = 50;
    crawl.period_s = 1.6;
    crawl.turn_deg = 4;
    QString why;
    // The gait stands between two named values and has blanks around it: neither its place nor the
    // blanks may matter.
    const auto got = parse_drive_settings(QStringLiteral("speed=-0.3, gait=crawl ,lag=60"), &why);
    ASSERT_TRUE(got) << why.toStdString();
    EXPECT_EQ(got->gait, QStringLiteral("crawl"));
    // The named lag of 60 beats the preset's 50, and the named speed of -0.3 beats the one its
    // period would give. Amplitude 35 and turn 4 come through from the preset.
    const DriveTargets t = got->targets(crawl);
    EXPECT_EQ(t.amplitude_deg, 35);
    EXPECT_EQ(t.lag_deg, 60);
    EXPECT_EQ(t.speed_cps, -0.3);
    EXPECT_EQ(t.turn_deg, 4);
    // With no speed named, it is derived from the preset's period: 1 / 1.6 s gives 0.625 cycles
    // per second.
    EXPECT_EQ(parse_drive_settings(QStringLiteral("gait=crawl"), &why)->targets(crawl).speed_cps, 1 / 1.6);

    // A gait name must be a plain file name: path separators, a leading dot and an empty name are
    // refused, as are a second gait and a key without a value.
    for (const char* text : {"gait=../crawl", "gait=", "gait=a/b", "gait=a,gait=b", "gait", "gait=.hidden"}) {
        SCOPED_TRACE(text);
        // Cleared for each text, so that the reason left by the one before cannot satisfy the
        // check below.
        why.clear();
        EXPECT_FALSE(parse_drive_settings(QString::fromLatin1(text), &why));
        EXPECT_FALSE(why.isEmpty());
    }
}

// family= and pitch= name the gait's family and its lifting wave; a
// saved gait's family gives way to the one named beside it.
TEST(DriveSettings, TheFamilyAndThePitchAmplitude) {
    struct Case {
        const char* text;
        bool ok;
        GaitFamily family;
        double pitch;
        // A fragment is enough, matched anywhere in the message; it is empty for accepted texts,
        // where it is not read.
        const char* why;  // what the refusal names
    };
    const DriveTargets d;
    // Both ends of the pitch range, 0 and 90, are accepted, while -1 and 91 are not. Family names
    // are case-sensitive, and a key given twice is refused even when both values agree. In refused
    // rows the family and pitch are mere fillers.
    const Case cases[] = {
        {"family=sidewinding,pitch=35", true, GaitFamily::Sidewinding, 35, ""},
        {"pitch=0, family=rolling", true, GaitFamily::Rolling, 0, ""},
        {"family=undulation", true, GaitFamily::Undulation, d.pitch_amplitude_deg, ""},
        {"speed=0.5", true, d.family, d.pitch_amplitude_deg, ""},
        {"pitch=90", true, d.family, 90, ""},
        {"family=slithering", false, d.family, 0,
         "family is undulation, sidewinding or rolling, not 'slithering'"},
        {"family=", false, d.family, 0, "family is undulation"},
        {"family=Rolling", false, d.family, 0, "not 'Rolling'"},
        {"pitch=91", false, d.family, 0, "pitch must lie within 0..90"},
        {"pitch=-1", false, d.family, 0, "pitch must lie within"},
        {"pitch=high", false, d.family, 0, "pitch needs a number"},
        {"family=rolling,family=rolling", false, d.family, 0, "family is given twice"},
        {"lift=20", false, d.family, 0, "family=, speed=, turn=, amplitude=, pitch=, lag="},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        QString why;
        const auto got = parse_drive_settings(QString::fromLatin1(c.text), &why);
        ASSERT_EQ(got.has_value(), c.ok) << why.toStdString();
        if (!got) {
            EXPECT_TRUE(why.contains(QLatin1String(c.why))) << why.toStdString();
            continue;
        }
        EXPECT_EQ(got->targets().family, c.family);
        EXPECT_EQ(got->targets().pitch_amplitude_deg, c.pitch);
    }
    // The same gait is resolved alone and then with a family named beside it. Each value is
    // settled by itself: rolling replaces sidewinding, yet the gait's pitch of 40 stays.
    GaitPreset lift;
    lift.family = GaitFamily::Sidewinding;
    lift.pitch_amplitude_deg = 40;
    QString why;
    EXPECT_EQ(parse_drive_settings(QStringLiteral("gait=lift"), &why)->targets(lift).family,
              GaitFamily::Sidewinding);
    EXPECT_EQ(parse_drive_settings(QStringLiteral("gait=lift"), &why)->targets(lift).pitch_amplitude_deg, 40);
    const DriveTargets rolled =
        parse_drive_settings(QStringLiteral("gait=lift,family=rolling"), &why)->targets(lift);
    EXPECT_EQ(rolled.family, GaitFamily::Rolling) << "the named family over the gait's";
    EXPECT_EQ(rolled.pitch_amplitude_deg, 40);
}

TEST(DriveOptions, WhatGoesTogetherAndWhatDoesNot) {
    struct Case {
        QStringList args;
        bool run;
    };
    const Case cases[] = {
        {{"--drive", "speed=0.5", "--for", "3"}, true},
        {{"--drive", "speed=0.5", "--for", "0.5", "--modules", "4", "--simulate"}, true},
        {{"--drive", "speed=0.5"}, false},                                   // no time
        {{"--drive", "speed=0.5", "--for", "0"}, false},                     // no time
        {{"--drive", "speed=0.5", "--for", "3", "--modules", "10"}, false},  // too many
        {{"--drive", "speed=0.5", "--for", "3", "--modules", "1"}, false},   // too few
        {{"--drive", "speed=9", "--for", "3"}, false},                       // out of range
        {{"--drive", "speed=0.5", "--for", "3", "--run", "x.sna"}, false},   // one at a time
        {{"--for", "3"}, false},                                             // nothing to time
        {{"--modules", "4"}, false},
        {{"--drive", "speed=0.5", "--for", "86400"}, true},
        {{"--drive", "speed=0.5", "--for", "1e9"}, false},  // beyond a day
        {{"--gamepad", "off"}, true},
        {{"--drive", "gait=crawl,turn=5", "--for", "3"}, true},
        {{"--drive", "gait=../crawl", "--for", "3"}, false},
        {{"--drive", "family=sidewinding,pitch=30,speed=0.5", "--for", "3"}, true},
        {{"--drive", "family=slithering", "--for", "3"}, false},
        {{"--drive", "pitch=100", "--for", "3"}, false},
        {{"--gamepad", "maybe"}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args.join(' ').toStdString());
        // The program name comes first, as in argv, so each row lists only what follows it.
        const ParsedOptions parsed = parse_console_options(QStringList{"snake-console"} + c.args);
        EXPECT_EQ(parsed.action == ParsedOptions::Action::Run, c.run);
        if (!c.run) {
            // Refused options exit with 2, which tells them apart from a drive that was tried and
            // failed, which exits with 1.
            EXPECT_EQ(parsed.exit_code, 2);
        }
    }
    const ParsedOptions off = parse_console_options({"snake-console", "--gamepad", "off"});
    EXPECT_FALSE(off.options.gamepad);
    const ParsedOptions drive =
        parse_console_options({"snake-console", "--drive", "turn=10", "--for", "1.5", "--modules", "4"});
    EXPECT_TRUE(drive.options.drive);
    EXPECT_EQ(drive.options.drive_modules, 4);
    EXPECT_EQ(drive.options.drive_seconds, 1.5);
    EXPECT_EQ(drive.options.drive_settings.targets().turn_deg, 10);
    // The flag separates a typed module count from the default one. Without it a saved gait's own
    // count could not take effect when --modules is absent.
    EXPECT_TRUE(drive.options.drive_modules_given);
    EXPECT_FALSE(parse_console_options({"snake-console", "--drive", "gait=crawl", "--for", "1"})
                     .options.drive_modules_given)
        << "a gait's own module count counts";
}

// Many width frames arrived, all for the first three channels.
template <typename Frames>
void expect_widths_for_three_modules(const Frames& frames) {
    int widths = 0;
    for (const auto& f : frames) {
        // Matches only at the very start of the frame; other frames are passed over.
        if (f.frame.rfind("SW", 0) != 0) continue;
        ++widths;
        // The character at index 3 holds the channel digit: '2' - '0' is 2 and passes, '3' gives 3
        // and fails.
        EXPECT_LT(f.frame[3] - '0', 3) << "only three modules move: " << f.frame;
    }
    // Keeps the loop from passing on a run that sent few width frames or none.
    EXPECT_GT(widths, 20);
}

// A drive on a simulated controller whose arrivals are kept.
class HeadlessDriveOnSimulator : public ::testing::Test {
protected:
    void SetUp() override {
        // Attached before the start, so that the first frame is kept too; tests below compare from
        // the very first one.
        arrivals.attach(controller);
        std::string error;
        // A failure here is fatal in SetUp, so the test body does not run against a missing
        // device. The path is read only after the start has succeeded.
        ASSERT_TRUE(controller.start(&error)) << error;
        run.line.port = QString::fromStdString(controller.device_path());
    }

    // Declared before the controller and so destroyed after it: the controller attached to it
    // never outlives it.
    FrameArrivals arrivals;
    sim::PtyController controller;
    HeadlessDrive run;
};

TEST_F(HeadlessDriveOnSimulator, DrivesTheSimulatedControllerForItsTimeThenHalts) {
    run.settings = wishes({30, 40, 0.8, 10});
    run.modules = 3;
    run.seconds = 1.0;
    // The call blocks until the drive is over, so the frames can be examined right after it.
    EXPECT_EQ(drive_headless(run), 0);
    const auto frames = arrivals.all();
    // Fatal, since front() below needs at least one frame.
    ASSERT_GT(frames.size(), 20u);
    EXPECT_EQ(frames.front().frame, "SO");
    expect_widths_for_three_modules(frames);
}

// What a headless drive prints is what the window's log shows with Debug
// ticked: every frame that went out, the start's first, in the order the
// controller took them; --quiet prints the summary alone.
TEST_F(HeadlessDriveOnSimulator, PrintsTheFramesTheControllerGotOrOnlyTheSummary) {
    for (const bool quiet : {false, true}) {
        SCOPED_TRACE(quiet ? "quiet" : "the log");
        // Takes out what was kept before this round, so that the printed lines are compared with
        // this run's frames alone.
        arrivals.take();
        run.settings = wishes({30, 40, 0.8, 0});
        run.modules = 3;
        run.seconds = 0.6;
        run.line.quiet = quiet;
        ::testing::internal::CaptureStdout();
        EXPECT_EQ(drive_headless(run), 0);
        // The output ends in a newline, so splitting leaves an empty last element: "a\nb\n"
        // becomes "a", "b" and "". That is why two elements are taken off the end, the empty one
        // and then the summary.
        QStringList lines = QString::fromStdString(::testing::internal::GetCapturedStdout()).split(u'\n');
        ASSERT_GE(lines.size(), 2);
        EXPECT_TRUE(lines.takeLast().isEmpty());
        EXPECT_TRUE(lines.takeLast().startsWith(QLatin1String("drive: 3 modules"))) << "the summary last";
        if (quiet) {
            EXPECT_TRUE(lines.isEmpty()) << lines.join(u'\n').toStdString();
            continue;
        }
        // The last frames may still be on the wire as the drive halts.
        for (int i = 0; i < 100 && arrivals.all().size() < std::size_t(lines.size()); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        // The wait above lasts at most 100 times 10 ms, one second. If frames are still missing
        // then, the comparison fails instead of hanging.
        QStringList arrived;
        for (const auto& f : arrivals.all()) arrived << QString::fromStdString(f.frame);
        EXPECT_EQ(lines, arrived);
        // The start sequence grows with the module count: one SE frame for each of the three
        // channels, between SO and SC.
        EXPECT_EQ(lines.mid(0, 5), (QStringList{"SO", "SE00", "SE01", "SE02", "SC"}));
    }
}

TEST_F(HeadlessDriveOnSimulator, ASavedGaitDrivesItsOwnModules) {
    // Has to exist before gaits_folder() and gait_path() are called, so that the gait is saved and
    // looked up under the temporary home.
    TemporaryDataHome home;
    GaitPreset three;
    three.name = QStringLiteral("three");
    three.modules = 3;
    three.period_s = 1.25;
    ASSERT_TRUE(QDir().mkpath(gaits_folder()));
    // save_gait answers with an error text; an empty one means that the file was written.
    ASSERT_EQ(save_gait(three, gait_path(three.name)), QString());
    // run.modules is left alone, so the three modules seen below can only come from the gait file.
    run.settings.gait = three.name;
    run.seconds = 1.0;
    ::testing::internal::CaptureStdout();
    EXPECT_EQ(drive_headless(run), 0);
    EXPECT_NE(::testing::internal::GetCapturedStdout().find("drive: 3 modules"), std::string::npos);
    expect_widths_for_three_modules(arrivals.all());
}

TEST(HeadlessDrive, AGaitThatCannotBeReadSendsNothingAndExitsWithOne) {
    TemporaryDataHome home;
    GaitPreset steep;
    steep.name = QStringLiteral("steep");
    // A valid gait with one value pushed out of range, 95 against a limit of 90. The replacement
    // relies on the default amplitude being 30 and on the exact spacing of the JSON; if either
    // changes, the file stays valid and the row fails.
    const QString steep_file = home.write(QStringLiteral("snake-console/gaits"), QStringLiteral("steep.json"),
                                          gait_json(steep).replace("\"amplitude\": 30", "\"amplitude\": 95"));
    const struct {
        const char* gait;
        QString said;
    } cases[] = {
        {"missing", gait_path(QStringLiteral("missing"))},
        {"steep", QStringLiteral("Gait %1, field amplitude: 95 is outside 0..90").arg(steep_file)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.gait);
        HeadlessDrive run;
        run.settings.gait = QString::fromLatin1(c.gait);
        run.seconds = 0.2;
        // Were the port tried, it would say so.
        run.line.port = QStringLiteral("/dev/no-such-snake-port");
        ::testing::internal::CaptureStderr();
        EXPECT_EQ(drive_headless(run), 1);
        const std::string said = ::testing::internal::GetCapturedStderr();
        EXPECT_NE(said.find(c.said.toStdString()), std::string::npos) << said;
        EXPECT_NE(said.find("Nothing was sent."), std::string::npos) << said;
        // The port does not exist, so its name would appear in the output if the drive had tried
        // it. Its absence shows that the gait is checked first.
        EXPECT_EQ(said.find("no-such-snake-port"), std::string::npos) << "the port stays closed: " << said;
    }
}

TEST(HeadlessDrive, APortThatCannotBeOpenedExitsWithOneAndTerminalAdvice) {
    HeadlessDrive run;
    // No gait is named, so nothing stops the drive before it reaches the port.
    run.seconds = 0.2;
    run.line.port = QStringLiteral("/dev/no-such-snake-port");
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(drive_headless(run), 1);
    const std::string said = ::testing::internal::GetCapturedStderr();
    EXPECT_NE(said.find("does not exist"), std::string::npos) << said;
    // Connect would be advice for the window; someone at a terminal has nothing of that name to
    // press.
    EXPECT_EQ(said.find("Connect"), std::string::npos) << said;
}

TEST_F(HeadlessDriveOnSimulator, TheSummaryTellsTheTimeReallyDriven) {
    // The far end goes away a little after the start: the drive ends there,
    // not after the time asked for.
    run.settings = wishes({30, 40, 0.8, 0});
    run.modules = 3;
    run.seconds = 30;
    // The timer fires only while this thread runs an event loop, which drive_headless has to do
    // during the drive. Otherwise the controller would stay up for the full 30 seconds.
    QTimer::singleShot(300, [this] { controller.stop(); });
    ::testing::internal::CaptureStdout();
    EXPECT_EQ(drive_headless(run), 1);
    const QString summary = QString::fromStdString(::testing::internal::GetCapturedStdout());
    const QRegularExpressionMatch seconds =
        QRegularExpression(QStringLiteral("drive: 3 modules, ([0-9.]+) s")).match(summary);
    ASSERT_TRUE(seconds.hasMatch()) << summary.toStdString();
    // A loose bound between the 0.3 s until the controller stops and the 30 s asked for, so a slow
    // machine still passes while printing the requested time fails.
    EXPECT_LT(seconds.captured(1).toDouble(), 10.0) << summary.toStdString();
}

TEST_F(HeadlessDriveOnSimulator, TheRecordingKeepsItsLimit) {
    QTemporaryDir dir;
    run.settings = wishes({30, 40, 1.0, 0});
    run.modules = 9;
    run.seconds = 2.0;
    run.line.record = dir.filePath(QStringLiteral("limited.rec"));
    run.line.record_limit = 4096;
    ::testing::internal::CaptureStdout();
    // Reaching the limit ends the recording, not the drive, which still exits with 0.
    EXPECT_EQ(drive_headless(run), 0);
    ::testing::internal::GetCapturedStdout();
    QFile file(run.line.record);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray recorded = file.readAll();
    // Two seconds of nine modules is some 18 kB of lines: the limit ends it
    // with its note.
    EXPECT_LE(recorded.size(), 4096 + 512);
    // Only the tail is searched, because the note has to be the end of the recording. The 512
    // bytes allowed above leave room for it past the limit.
    EXPECT_TRUE(recorded.right(300).contains("size bound of 4096 bytes"))
        << recorded.right(300).toStdString();
}

}  // namespace
}  // namespace snake::testing
