// snake-gait-lab as the operator runs it, with what it must refuse: every
// refusal comes at once, before any simulation (the command lines below
// would run for hours, or wait for ever in an open, if it did not), on one
// line that says what is wrong, with exit status 2 for a bad command line
// and 1 for a file that cannot be read or written.
#include "gait/sine_presets.h"
#include "lab_program.h"
#include "support/program_run.h"
#include "support/pty.h"
#include "support/script_files.h"

#include <QFile>
#include <QImage>
#include <QProcess>
#include <QSet>
#include <QStringList>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace snake::lab {
namespace {

// Thirty seconds, the most a test waits where the program could hang or run for hours. A correct
// refusal needs a small part of it, so a loaded machine does not fail the test by itself.
constexpr int kNoHangMs = 30000;

using testing::ProgramRun;

// Sets up the files that make a careless program hang or overwrite something, runs the whole table
// of bad command lines against them, and looks at the files only after the last one, so that one
// pair of checks covers every row.
TEST(GaitLabProgram, RefusesAtOnceOnOneLineWithTheReason) {
    testing::ScriptFiles files;
    const QString fifo = files.path(QStringLiteral("pipe"));
    // Nobody opens the other end of this pipe. An ordinary open of it, for reading or for writing,
    // would therefore block, which is why the refusal has to come before the open.
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    // Only a path: nothing is created here, and the check after the loop relies on that.
    const QString csv = files.path(QStringLiteral("s.csv"));
    const QString kept = files.write("kept", QStringLiteral("kept.csv"));
    const QString other_name = files.path(QStringLiteral("kept.png"));
    // A hard link gives one file two names of equal standing. Comparing the paths, even with
    // symbolic links resolved, would call them different; it takes the identity of the file itself
    // to see that they are the same.
    ASSERT_EQ(::link(QFile::encodeName(kept).constData(), QFile::encodeName(other_name).constData()), 0);
    QByteArray twice = sine_table_to_json(travelling_wave(designed_sine_inputs(5, QStringLiteral("40"))));
    // A plain text replacement, so it depends on the writer's exact spacing. Were that to change,
    // nothing would be replaced, the table would stay valid and its row below would fail. The
    // second value differs from the first, so that keeping either one silently would change the
    // gait.
    twice.replace("\"timer\": \"40\"", "\"timer\": \"40\", \"timer\": \"4000\"");
    const QString twice_table = files.write(twice, QStringLiteral("twice.json"));
    // Hours of simulation, were it to start.
    const QStringList sweep = {QStringLiteral("--cycles"), QStringLiteral("10000"), QStringLiteral("--sweep"),
                               QStringLiteral("amplitude=0:90:10")};
    // The sweep rows go past the limit by a little and by a lot: 0:2000:0.001 makes 2,000,001
    // values, while 0:3000000:0.001 makes 3,000,000,001, more than a 32-bit int can hold. The
    // limit must hold for a count of that size too.
    const struct {
        QStringList args;
        int exit_code;
        // The wording expected in the refusal, in some rows only a part of it: "is a folder"
        // leaves out the path that was given.
        const char* says;
    } cases[] = {
        {{"--period", "1e6"}, 2, "--period needs a number in -60..-0.67 or 0.67..60 s, not '1e6'"},
        {{"--cycles", "1e9"}, 2, "--cycles needs a whole number in 1..10000, not '1e9'"},
        {{"--modules", "0"}, 2, "--modules needs a whole number in 2..9, not '0'"},
        {{"--sweep", "amplitude=0:2000:0.001"}, 2, "--sweep amplitude gives more than 10000 values"},
        {{"--sweep", "amplitude=0:3000000:0.001", "--csv", csv}, 2, "more than 10000 values"},
        {{"--friction", "sideways=1e200"}, 2, "--friction sideways needs a number in 0..10"},
        {{"--friction", "forward=0.1,forward=5"}, 2, "--friction names forward twice"},
        {QStringList(sweep) << "--csv"
                            << "",
         2, "--csv needs a file name"},
        {QStringList(sweep) << "--csv" << csv << "--plot" << csv, 2, "--csv and --plot name the same file"},
        {QStringList(sweep) << "--csv" << kept << "--plot" << other_name, 2,
         "--csv and --plot name the same file"},
        {{"--nonsense"}, 2, "unknown option '--nonsense'"},
        {QStringList(sweep) << "--csv" << fifo, 1, "is a pipe (FIFO) that nobody reads"},
        {QStringList(sweep) << "--plot" << fifo, 1, "is a pipe (FIFO) that nobody reads"},
        {QStringList(sweep) << "--csv"
                            << "/dev/null",
         1, "--csv: /dev/null is a device, not a file or a pipe"},
        {QStringList(sweep) << "--plot" << files.path(QString()), 1, "is a folder"},
        {QStringList(sweep) << "--csv" << files.path(QStringLiteral("no/s.csv")), 1,
         "cannot be written: No such file or directory"},
        {{"--sine-table", fifo}, 1, "pipe is a pipe (FIFO), not a file that can be read"},
        {{"--sine-table", files.path(QStringLiteral("missing.json"))}, 1, "missing.json does not exist"},
        {{"--script", "/dev/null"}, 1, "/dev/null is a device, not a file that can be read"},
        {{"--sine-table", twice_table}, 1, "the key \"timer\" is given twice"},
    };
    for (const auto& c : cases) {
        // A failure inside the helper then names the command line it belongs to.
        SCOPED_TRACE(c.args.join(QLatin1Char(' ')).toStdString());
        expect_refused(run_lab_program(c.args, kNoHangMs), c.exit_code, c.says);
    }
    // Several rows name this path as their output, so one look after the loop answers for them
    // all.
    EXPECT_FALSE(QFile::exists(csv)) << "no file made for a run that did not happen";
    QFile kept_file(kept);
    ASSERT_TRUE(kept_file.open(QIODevice::ReadOnly));
    // This file was offered as --csv and, by its other name, as --plot. Opening it for writing
    // would already have emptied it, so equal contents show that the refusal came before the open.
    EXPECT_EQ(kept_file.readAll(), "kept") << "a refused run leaves a file as it was";
}

// An output never overwrites an input or another output, under any of its
// names: each clash is refused before anything runs, naming both, and the
// files are left as they were.
TEST(GaitLabProgram, AnOutputThatIsAnInputOrAnotherOutputIsRefused) {
    testing::ScriptFiles files;
    // A complete profile, so that the clash of names is what there is to refuse in its row. Its
    // name, "lab snake", is looked for again at the end.
    const QString robot = files.write(
        R"({"format": "snake-console robot profile", "version": 1, "name": "lab snake", "modules": 4,
            "link_length_mm": 100, "link_mass_g": 150, "servo_speed_deg_s": 400, "channels": []})",
        QStringLiteral("robot.json"));
    const QString recording = files.write("# a recording\n", QStringLiteral("r.rec"));
    const QString shard = files.write("amplitude,speed\n", QStringLiteral("k2.csv"));
    // Here the second name is a symbolic link, where the first test used a hard link; both must
    // lead to the same file. The link points at the second of three files given to --merge, so
    // looking at the first alone would miss the clash.
    const QString shard_link = files.path(QStringLiteral("k2 link.csv"));
    ASSERT_TRUE(QFile::link(shard, shard_link));
    const QString out = files.path(QStringLiteral("x"));
    // The largest budget --optimise takes, so a search that started in spite of the clash would be
    // long at work.
    const QStringList search = {QStringLiteral("--optimise"), QStringLiteral("speed"),
                                QStringLiteral("--budget"), QStringLiteral("5000")};
    // In the --merge row k1.csv and k3.csv do not exist, yet the expected answer is the clash and
    // not a missing file: names are compared before any input is read.
    const struct {
        QStringList args;
        const char* says;
    } cases[] = {
        {QStringList(search) << "--plot" << out << "--export-sna" << out,
         "--plot and --export-sna name the same file"},
        {{"--record", out, "--export-sna", out}, "--record and --export-sna name the same file"},
        {{"--replay", recording, "--plot", recording}, "is the file --replay reads"},
        {{"--robot", robot, "--export-sna", robot}, "is the file --robot reads"},
        {{"--merge", files.path(QStringLiteral("k1.csv")), shard, files.path(QStringLiteral("k3.csv")),
          "--plot", shard_link},
         "is the file --merge reads"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args.join(QLatin1Char(' ')).toStdString());
        // Exit status 2 in every row, since it is the command line that contradicts itself and not
        // a file that fails.
        expect_refused(run_lab_program(c.args, kNoHangMs), 2, c.says);
    }
    EXPECT_FALSE(QFile::exists(out)) << "nothing written";
    for (const QString& input : {robot, recording, shard}) {
        QFile file(input);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        // A plot written over an input would begin with these four bytes, the start of the PNG
        // signature. The size check after it catches a file that was emptied and never filled.
        EXPECT_FALSE(file.readAll().startsWith("\x89PNG")) << input.toStdString();
        EXPECT_GT(file.size(), 0);
    }
    QFile robot_file(robot);
    ASSERT_TRUE(robot_file.open(QIODevice::ReadOnly));
    // The clash for this file was with --export-sna, whose output is no picture, so the PNG check
    // above would not notice it. Looking for the profile's own text does.
    EXPECT_TRUE(robot_file.readAll().contains("lab snake")) << "the profile is as it was";
}

// A script is measured from where its repeating cycle begins: the rows
// before its loop and Auto's first tick come first, so two cycles read as
// a thousand do; a row the robot's limits refuse is told by its line and
// the limit, as the console's --run tells it.
TEST(GaitLabProgram, AScriptIsMeasuredOverItsLoopAndARefusedRowNamesItsLine) {
    testing::ScriptFiles files;
    const QString preamble =
        files.write("timer 20\nSO\nSE 0\n$1\nSW 0 1000\nSW 0 2000\nGO 1\n", QStringLiteral("preamble.sna"));
    // Two frames of nine bytes every 40 ms.
    for (const char* cycles : {"2", "10", "200"}) {
        // The loop holds two SW rows of 20 ms each: 2 x 9 bytes in 0.04 s is 450 B/s. Were the
        // rows before $1 counted, two cycles would give another rate than 200, where they nearly
        // vanish in the average.
        SCOPED_TRACE(cycles);
        const ProgramRun r = run_lab_program({"--script", preamble, "--cycles", cycles});
        ASSERT_EQ(r.exit_code, 0) << r.err.toStdString();
        EXPECT_TRUE(r.out.contains("line: 450 B/s")) << r.out.toStdString();
    }
    // One channel with limits narrower than the script below asks for. A width of 600 lies under
    // the lowest, 1000, while 2000 is exactly the highest and is still allowed.
    const QString robot = files.write(
        R"({"format": "snake-console robot profile", "version": 1, "name": "narrow", "modules": 2,
            "link_length_mm": 100, "link_mass_g": 100, "servo_speed_deg_s": 300,
            "channels": [{"channel": 0, "name": "Ch0", "joint": 0, "direction": 1, "trim": 0, "lowest": 1000,
                          "highest": 2000}]})",
        QStringLiteral("narrow.json"));
    const QString refused =
        files.write("timer 20\nSO\n$1\nSW 0 600\nSW 0 2000\nGO 1\n", QStringLiteral("low.sna"));
    const ProgramRun r = run_lab_program({"--script", refused, "--robot", robot});
    // Status 1 and not 2: the command line is in order, it is the script's contents that cannot be
    // used.
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_TRUE(r.err.contains("width 600 is outside its limits 1000..2000")) << r.err.toStdString();
    EXPECT_TRUE(r.err.contains("Line 4: SW 0 600")) << r.err.toStdString();
    // With a row refused the loop is not complete either. The operator must read the cause and not
    // a complaint about the loop that only follows from it.
    EXPECT_FALSE(r.err.contains("does not repeat itself")) << r.err.toStdString();
}

// --optimise's command lines that make no sense, each refused at once with
// its reason; the plot asked for is not made.
TEST(GaitLabProgram, RefusesASearchThatMakesNoSense) {
    testing::ScriptFiles files;
    const QString plot = files.path(QStringLiteral("search.png"));
    // The rows probe each limit from its wrong side: budgets of 0 and 5001 around 1..5000, and a
    // range 30:30 with no width. In period=-2:2 both ends are periods that --period itself
    // accepts, but the range between them crosses the barred gap around zero.
    const struct {
        QStringList args;
        const char* says;
    } cases[] = {
        {{"--optimise", "fast"}, "--optimise needs speed, stride, economy or turn, not 'fast'"},
        {{"--optimise", "speed", "--over", "width=1:2"},
         "--over searches amplitude, lag, period, turn, pitch-amplitude, family, not 'width'"},
        {{"--optimise", "speed", "--over", "lag=20:40,lag=50:60"}, "--over names lag twice"},
        {{"--optimise", "speed", "--over", "amplitude=80:10"}, "--over amplitude needs LO < HI, not '80:10'"},
        {{"--optimise", "speed", "--over", "amplitude=30:30"}, "--over amplitude needs LO < HI, not '30:30'"},
        {{"--optimise", "speed", "--over", "amplitude=10:100"},
         "--over amplitude needs both bounds in 0..90 degrees, not '10:100'"},
        {{"--optimise", "speed", "--over", "period=0.5:4"}, "--over period needs both bounds in"},
        {{"--optimise", "speed", "--over", "period=-2:2"}, "--over period needs both bounds in"},
        {{"--optimise", "speed", "--over", "amplitude=10"}, "--over needs NAME=LO:HI, not 'amplitude=10'"},
        {{"--optimise", "speed", "--over", ""}, "--over needs NAME=LO:HI"},
        {{"--optimise", "speed", "--budget", "0"}, "--budget needs a whole number in 1..5000, not '0'"},
        {{"--optimise", "speed", "--budget", "5001"}, "--budget needs a whole number in 1..5000"},
        {{"--optimise", "speed", "--budget", "20.5"}, "--budget needs a whole number"},
        {{"--optimise", "economy", "--at-least", "0.01"},
         "--at-least needs a number in 0.05..2 body lengths per cycle, not '0.01'"},
        {{"--optimise", "economy", "--at-least", "3"}, "--at-least needs a number in 0.05..2"},
        {{"--optimise", "speed", "--at-least", "0.3"}, "--at-least is the speed --optimise economy asks for"},
        {{"--at-least", "0.3"}, "--over, --budget and --at-least belong to --optimise"},
        {{"--budget", "10"}, "--over, --budget and --at-least belong to --optimise"},
        {{"--optimise", "speed", "--sweep", "lag=20:40:10"}, "--optimise and --sweep: give one"},
        {{"--optimise", "speed", "--lag", "30", "--over", "lag=20:40"},
         "--over lag and a value given for lag clash"},
        {{"--optimise", "speed", "--amplitude", "30", "--lag", "40", "--period", "2"},
         "--optimise has every option given a value"},
        {{"--optimise", "speed", "--script", "a.sna"}, "--optimise searches the undulation"},
        {{"--optimise", "speed", "--csv", "a.csv"}, "--csv writes a sweep's table"},
        {{"--optimise", "speed", "--optimise", "turn"}, "--optimise is given twice"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args.join(QLatin1Char(' ')).toStdString());
        // The row is copied before --plot is added, because the table is const. Every row thus
        // asks for an output that must not appear.
        expect_refused(run_lab_program(QStringList(c.args) << "--plot" << plot, kNoHangMs), 2, c.says);
        // Checked after each row and not once at the end, so that the trace names the command line
        // that made the file.
        EXPECT_FALSE(QFile::exists(plot)) << "nothing written";
    }
}

// The search's answer is the run line of the best gait and its values, as
// printed: run again with those values, the lab prints the same line. A
// range where no gait moves the snake gets no answer, and no plot.
TEST(GaitLabProgram, ASearchAnswersWithTheGaitItMeasured) {
    testing::ScriptFiles files;
    const QString plot = files.path(QStringLiteral("search.png"));
    // What the search and the run that repeats it have in common. Both must measure over the same
    // four cycles, or their lines could not agree to the last character.
    const QStringList robot = {QStringLiteral("--cycles"), QStringLiteral("4")};
    ProgramRun r = run_lab_program(QStringList(robot) << "--optimise"
                                                      << "speed"
                                                      << "--over"
                                                      << "amplitude=10:80,lag=20:100"
                                                      << "--budget"
                                                      << "12"
                                                      << "--plot" << plot);
    ASSERT_EQ(r.exit_code, 0) << r.err.toStdString();
    const QList<QByteArray> lines = r.out.split('\n');
    // Two lines of output give three pieces, the last one empty, because the text ends with a
    // newline.
    ASSERT_EQ(lines.size(), 3) << r.out.toStdString();
    EXPECT_TRUE(lines[0].startsWith("speed: ")) << r.out.toStdString();
    // "amplitude 34.6°, lag 27.3°"
    const QList<QByteArray> values = lines[1].split(',');
    // One value for each option named in --over; each becomes an option of the second run.
    ASSERT_EQ(values.size(), 2) << lines[1].toStdString();
    QStringList again = robot;
    for (const QByteArray& v : values) {
        const QList<QByteArray> words = v.trimmed().split(' ');
        ASSERT_EQ(words.size(), 2) << v.toStdString();
        // Turns "amplitude 34.6°" into --amplitude 34.6. The bytes are decoded from UTF-8 first,
        // since the degree sign takes two bytes there and is the single character 0xb0 only
        // afterwards.
        again << "--" + QString::fromUtf8(words[0]) << QString::fromUtf8(words[1]).remove(QChar(0xb0));
    }
    const ProgramRun single = run_lab_program(again);
    ASSERT_EQ(single.exit_code, 0) << single.err.toStdString();
    // Holds only if the search measured its best gait at the values as printed. Had it measured at
    // more decimals and rounded for the output, the repeated run could differ in its last digits.
    // The newline is the one that split() took away.
    EXPECT_EQ(single.out, lines[0] + "\n") << again.join(QLatin1Char(' ')).toStdString();
    QImage picture(plot);
    // An image that could not be loaded has width 0, so this fails for a missing plot as well.
    EXPECT_EQ(picture.width(), 1400) << "the convergence and the map of two options";

    // The first search made this file. Left in place, it would fail the check at the end, which is
    // about the second search alone.
    QFile::remove(plot);
    // Friction is the same forward, backward and sideways, so the body finds no better hold
    // sideways than along itself, and bending does not carry it forward whatever the amplitude.
    r = run_lab_program(QStringList(robot) << "--optimise"
                                           << "economy"
                                           << "--friction"
                                           << "forward=0.3,backward=0.3,sideways=0.3"
                                           << "--over"
                                           << "amplitude=10:80"
                                           << "--budget"
                                           << "6"
                                           << "--plot" << plot);
    EXPECT_EQ(r.exit_code, 1);
    // Standard output stays empty, so a script that reads the answer from there cannot take a
    // failed search for a result.
    EXPECT_TRUE(r.out.isEmpty()) << r.out.toStdString();
    EXPECT_TRUE(r.err.startsWith("snake-gait-lab: no gait in the range moves the snake: best stride "))
        << r.err.toStdString();
    EXPECT_FALSE(QFile::exists(plot));
}

// The open is checked with EXPECT because ASSERT can only be used in a function that returns
// nothing. After a failed open the result is empty, and the caller's comparison goes on with that.
QByteArray read_all(const QString& path) {
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << path.toStdString();
    return file.readAll();
}

// A small grid of 2 x 3 points, two modules and one cycle: quick.
const QStringList kGrid = {QStringLiteral("--modules"), QStringLiteral("2"),
                           QStringLiteral("--cycles"),  QStringLiteral("1"),
                           QStringLiteral("--sweep"),   QStringLiteral("amplitude=20:40:20"),
                           QStringLiteral("--sweep"),   QStringLiteral("lag=30:90:30")};

// Runs the grid's shards K/N, each into its own CSV; their paths.
QStringList run_shards(testing::ScriptFiles& files, const QStringList& grid, int n, const QString& prefix) {
    // The paths come back in shard order, so parts[0] is shard 1. A shard that failed is reported
    // but still listed, which keeps the list at n entries for callers that index it.
    QStringList parts;
    for (int k = 1; k <= n; ++k) {
        const QString part = files.path(QStringLiteral("%1%2of%3.csv").arg(prefix).arg(k).arg(n));
        const ProgramRun r = run_lab_program(
            QStringList(grid) << "--shard" << QStringLiteral("%1/%2").arg(k).arg(n) << "--csv" << part);
        EXPECT_EQ(r.exit_code, 0) << r.err.toStdString();
        parts << part;
    }
    return parts;
}

// The shards of a grid, merged, are the grid run on one machine, byte for
// byte, whatever the files' order; so are the table and, for two sweeps,
// the plot's picture. A shard past the grid's end is a header alone.
TEST(GaitLabProgram, AGridsShardsMergedAreTheWholeRun) {
    // The run of the whole grid comes first and is the yardstick: its CSV and its table are what
    // every merge below must reproduce.
    testing::ScriptFiles files;
    const QString whole_csv = files.path(QStringLiteral("whole.csv"));
    const ProgramRun whole = run_lab_program(QStringList(kGrid) << "--csv" << whole_csv);
    ASSERT_EQ(whole.exit_code, 0) << whole.err.toStdString();
    const QByteArray expected = read_all(whole_csv);
    const QList<QByteArray> lines = expected.split('\n');
    ASSERT_EQ(lines.size(), 8) << expected.toStdString();  // the header, six points, the end
    EXPECT_TRUE(lines[0].startsWith("point,amplitude,lag,speed_body_lengths_per_cycle,"))
        << lines[0].toStdString();
    EXPECT_TRUE(lines[1].startsWith("0,20,30,")) << lines[1].toStdString();
    // A point's number is the amplitude's index times three plus the lag's index, both from 0. So
    // 20 with 90 is 0 x 3 + 2 = 2, and 40 with 30 is 1 x 3 + 0 = 3.
    EXPECT_TRUE(lines[3].startsWith("2,20,90,")) << "the first sweep varies slowest";
    EXPECT_TRUE(lines[4].startsWith("3,40,30,")) << lines[4].toStdString();
    // The table has the same shape as the CSV: a heading, six rows and the empty piece after the
    // last newline.
    EXPECT_EQ(whole.out.split('\n').size(), 8) << whole.out.toStdString();
    EXPECT_TRUE(whole.out.startsWith(QByteArray("   amplitude           lag  body lengths per cycle")))
        << whole.out.toStdString();

    // Three shards hold two points each; seven are one more than there are points, so the last
    // gets none.
    for (const int n : {3, 7}) {
        SCOPED_TRACE(n);
        QStringList parts = run_shards(files, kGrid, n, QStringLiteral("part"));
        if (n == 7) {
            const QByteArray empty = read_all(parts.last());
            // The header is written even without points, so an empty shard is still a file that
            // the merge accepts along with the others.
            EXPECT_EQ(empty, lines[0] + "\n") << "the seventh of seven shards of six points is empty";
        }
        // Hands the shards over last first. Files merely joined in the order given would come out
        // with their points backwards.
        std::reverse(parts.begin(), parts.end());
        const QString merged_csv = files.path(QStringLiteral("merged%1.csv").arg(n));
        const ProgramRun merged = run_lab_program(QStringList("--merge") << parts << "--csv" << merged_csv);
        ASSERT_EQ(merged.exit_code, 0) << merged.err.toStdString();
        EXPECT_EQ(read_all(merged_csv), expected);
        EXPECT_EQ(merged.out, whole.out);
        EXPECT_TRUE(merged.err.isEmpty()) << merged.err.toStdString();
    }
    // Without --csv the merge prints the table; with --plot it draws the grid.
    const QString plot = files.path(QStringLiteral("grid.png"));
    // The CSV of the whole run counts as a full set of shards by itself, so it can be merged alone
    // to draw it later.
    const ProgramRun drawn =
        run_lab_program({QStringLiteral("--merge"), whole_csv, QStringLiteral("--plot"), plot});
    ASSERT_EQ(drawn.exit_code, 0) << drawn.err.toStdString();
    EXPECT_EQ(drawn.out, whole.out);
    const QImage picture(plot);
    // A picture that failed to load has no pixels, and the loops below would then report missing
    // colours instead of the real trouble.
    ASSERT_FALSE(picture.isNull());
    // Three lines, one per lag, each in its own colour: more colours than
    // the one-sweep picture's two curves and its frame.
    QSet<QRgb> colours;
    for (int y = 0; y < picture.height(); y += 2)
        for (int x = 0; x < picture.width(); x += 2) {
            const QColor c = picture.pixelColor(x, y);
            // Leaves out greys and dark pixels, such as text, frame and background. The mask keeps
            // the upper four bits of each channel, so close shades count as one: 0x1f77b4 becomes
            // 0x1070b0.
            if (c.saturation() > 120 && c.value() > 60) colours.insert(c.rgb() & 0xf0f0f0);
        }
    // A lower bound, since the softened edges of a line may add shades of their own.
    EXPECT_GE(colours.size(), 3) << "a line per lag";
}

// What a merge refuses, each with its reason and nothing written: files
// that are no shards of a sweep, of different grids, a point twice or
// missing, a file that cannot be read.
TEST(GaitLabProgram, AMergeRefusesWhatIsNoWholeGrid) {
    testing::ScriptFiles files;
    const QStringList parts = run_shards(files, kGrid, 3, QStringLiteral("part"));
    ASSERT_EQ(parts.size(), 3);
    // The same sweeps over two cycles: another grid, the same columns.
    QStringList longer = kGrid;
    // Index 3 is the value that follows --cycles in the grid's arguments.
    longer[3] = QStringLiteral("2");
    // The third shard, used below in place of the proper third one. Its point numbers complete the
    // set exactly, so neither a missing nor a doubled point can give it away, only the grid it
    // came from.
    const QString other_grid = run_shards(files, longer, 3, QStringLiteral("longer")).last();
    const QByteArray first = read_all(parts[0]);
    // Each change is made on a copy, because replace() works in place and the first shard's bytes
    // are needed again.
    const QString other_columns =
        files.write(QByteArray(first).replace("amplitude,lag", "amplitude,turn"), QStringLiteral("turn.csv"));
    // Without its last five bytes the file ends in the middle of a row, as after a copy that was
    // broken off.
    const QString cut = files.write(first.left(first.size() - 5), QStringLiteral("cut.csv"));
    const QString foreign = files.write("time,speed\n1,2\n", QStringLiteral("foreign.csv"));
    // The grid's six points are numbered 0 to 5, so 6 is the first number beyond it. The newline
    // in the pattern ties it to the start of a row; a 0 in another column is left alone.
    const QString bad_point =
        files.write(QByteArray(first).replace("\n0,", "\n6,"), QStringLiteral("bad_point.csv"));
    const QString empty = files.write("", QStringLiteral("empty.csv"));
    // A swept value changed by hand: to one no sweep gave, or to another
    // point's.
    const QString new_value =
        files.write(QByteArray(first).replace("\n0,20,30,", "\n0,20,35,"), QStringLiteral("new_value.csv"));
    // A lag of 60 does occur in the sweep, but with amplitude 40 it belongs to point 4. Checking
    // that each value is one of the sweep's would let this pass; it has to fit the point's number.
    const QString moved_value =
        files.write(QByteArray(first).replace("\n3,40,30,", "\n3,40,60,"), QStringLiteral("moved_value.csv"));
    // A header alone is what an empty shard looks like, so the file is in order by itself. It is
    // refused only when no other file brings a point.
    const QString header_only =
        files.write(first.left(first.indexOf('\n') + 1), QStringLiteral("header.csv"));
    // A table of three swept options, written by hand. Its row expects status 2, unlike the
    // damaged files: what is wrong is asking for a plot of it.
    const QString three = files.write(
        "point,amplitude,lag,turn,speed_body_lengths_per_cycle,speed_mm_s,turn_deg_per_cycle,cost_of_"
        "transport,"
        "line_bytes_per_s,line_asked_bytes_per_s,line_overloaded,crosses_itself,travel_deg,slip_share,"
        "lifting_cost,grid\n"
        "0,20,30,0,0.1,1,0,2,900,36,0,0,3,1.5,0,1:0123456789abcdef\n",
        QStringLiteral("three.csv"));
    const QString fifo = files.path(QStringLiteral("pipe"));
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    const QString out_csv = files.path(QStringLiteral("all.csv"));
    const QString out_png = files.path(QStringLiteral("all.png"));
    // The expected texts hold paths known only at run time, so they are QStrings here. The row
    // with four files gives the second shard twice, and the message names that file on both sides.
    const struct {
        QStringList files;
        int exit_code;
        QString says;
    } cases[] = {
        {{foreign, parts[1], parts[2]},
         1,
         foreign + " is no snake-gait-lab sweep CSV: its first line is not"},
        {{parts[0], parts[1], cut},
         1,
         cut + " is no snake-gait-lab sweep CSV: it does not end with a whole line"},
        {{empty}, 1, empty + " is no snake-gait-lab sweep CSV"},
        {{parts[0], bad_point},
         1,
         bad_point + " is no snake-gait-lab sweep CSV: line 2 has no point of the grid's 6, but '6'"},
        {{parts[0], parts[1], other_columns},
         1,
         other_columns + " and " + parts[0] + " have different columns"},
        {{parts[0], parts[1], other_grid}, 1, other_grid + " line 2 is from another grid than " + parts[0]},
        {{parts[0], parts[1], parts[2], parts[1]},
         1,
         "point 1 is given twice (in " + parts[1] + " and in " + parts[1] + "): give each shard once"},
        {{parts[0], parts[2]}, 1, "2 of the grid's 6 points are missing (1, 4): give every shard"},
        {{new_value, parts[1], parts[2]},
         1,
         new_value + " line 2 has lag = 35 at point 0, which does not fit the grid"},
        {{moved_value, parts[1], parts[2]},
         1,
         moved_value + " line 3 has lag = 60 at point 3, which does not fit the grid"},
        {{header_only}, 1, "the files hold no points, only headers"},
        {{parts[0], files.path(QStringLiteral("missing.csv"))},
         1,
         files.path(QStringLiteral("missing.csv")) + " does not exist"},
        {{parts[0], fifo}, 1, fifo + " is a pipe (FIFO)"},
        {{parts[0], files.path(QString())}, 1, files.path(QString()) + " is a folder"},
        {{three}, 2, "--plot draws one or two sweeps, not 3"},
        {{}, 2, "--merge needs the shards' CSV files"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.files.join(QLatin1Char(' ')).toStdString());
        // Both outputs are asked for in every row, so a merge that wrote one of them before
        // finding the fault would be caught.
        expect_refused(
            run_lab_program(QStringList("--merge") << c.files << "--csv" << out_csv << "--plot" << out_png,
                            kNoHangMs),
            c.exit_code, c.says.toUtf8());
        EXPECT_FALSE(QFile::exists(out_csv)) << "nothing written";
        EXPECT_FALSE(QFile::exists(out_png)) << "nothing written";
    }
}

// A pipe with a reader takes the CSV; a file that was there gets the sweep
// in place of what it held.
TEST(GaitLabProgram, WritesTheSweepToAPipeThatIsReadAndOverAnOldFile) {
    testing::ScriptFiles files;
    const QString fifo = files.path(QStringLiteral("pipe"));
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    // Opened before the program starts, so the pipe has a reader. Without O_NONBLOCK this open
    // would itself wait for a writer, which only comes later from this same thread.
    const int reader = ::open(QFile::encodeName(fifo).constData(), O_RDONLY | O_NONBLOCK);
    ASSERT_GE(reader, 0);
    // Longer than the new table of three lines. If the old contents were not cut off, a tail of x
    // would remain and the comparison with the pipe would fail.
    const QString old = files.write(QByteArray(10000, 'x'), QStringLiteral("old.csv"));
    for (const QString& target : {fifo, old}) {
        SCOPED_TRACE(target.toStdString());
        const ProgramRun r =
            run_lab_program({QStringLiteral("--cycles"), QStringLiteral("1"), QStringLiteral("--sweep"),
                             QStringLiteral("lag=30:40:10"), QStringLiteral("--csv"), target});
        EXPECT_EQ(r.exit_code, 0) << r.err.toStdString();
    }
    // Nothing is read while the program runs, so the whole CSV must fit into the pipe's own
    // buffer, or the program would block on it. Three short lines are far below that.
    QByteArray piped(65536, '\0');
    const ssize_t n = ::read(reader, piped.data(), static_cast<size_t>(piped.size()));
    ::close(reader);
    // Zero would mean that the writer closed the pipe without sending anything, and -1 that the
    // read failed.
    ASSERT_GT(n, 0);
    piped.resize(n);
    QFile file(old);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray written = file.readAll();
    // Both targets were given the same sweep, so the way the table is written must not show in its
    // bytes.
    EXPECT_EQ(written, piped);
    EXPECT_TRUE(written.startsWith("point,lag,speed_body_lengths_per_cycle,")) << written.toStdString();
    // The header and one row each for lag 30 and lag 40.
    EXPECT_EQ(written.count('\n'), 3);
}

// A result that cannot reach standard output (a full disk) is a failure,
// and a CSV that was to come with it is not left behind half made.
TEST(GaitLabProgram, AResultThatCannotBeWrittenIsAFailure) {
    testing::ScriptFiles files;
    const QString csv = files.path(QStringLiteral("s.csv"));
    // One plain run, and one that also makes a CSV. Only the second can leave a file behind.
    const QStringList runs[] = {
        {QStringLiteral("--cycles"), QStringLiteral("1")},
        {QStringLiteral("--cycles"), QStringLiteral("1"), QStringLiteral("--sweep"),
         QStringLiteral("lag=30:40:10"), QStringLiteral("--csv"), csv},
    };
    for (const QStringList& args : runs) {
        SCOPED_TRACE(args.join(u' ').toStdString());
        QProcess lab;
        // Every write to this Linux device fails as on a full disk. QProcess is used directly
        // because its standard output has to be redirected before the start; standard error stays
        // readable.
        lab.setStandardOutputFile(QStringLiteral("/dev/full"));
        lab.start(QStringLiteral(SNAKE_GAIT_LAB), args);
        ASSERT_TRUE(lab.waitForFinished(kNoHangMs));
        EXPECT_EQ(lab.exitCode(), 1);
        EXPECT_TRUE(lab.readAllStandardError().contains("cannot write the result to standard output"));
        EXPECT_FALSE(QFile::exists(csv));
    }
}

// A run of hours on a terminal: after its quiet first seconds, standard
// error shows which cycle it is at, or for a search a bar, the evaluations,
// the best so far and the time left, rewritten in place.
TEST(GaitLabProgram, ALongRunShowsItsProgressOnATerminal) {
    // Shard 2 of 3 of this grid of six holds points 1 and 4. Point 1 is amplitude 10 with lag 40,
    // which is why its line says 1 of 2.
    const struct {
        QStringList args;
        // Pieces to be found in this order, with the changing numbers between them left out. The
        // carriage return goes back to the start of the line and the closing escape sequence
        // erases what a longer text left there.
        std::vector<std::string> shows;
    } cases[] = {
        {{"--cycles", "10000"}, {"\rsnake-gait-lab: cycle ", " of 10002\033[K"}},
        {{"--cycles", "10000", "--sweep", "amplitude=10:20:10", "--sweep", "lag=30:50:10", "--shard", "2/3"},
         {"\rsnake-gait-lab: amplitude = 10, lag = 40 (1 of 2 in shard 2/3), cycle ", " of 10002\033[K"}},
        {{"--optimise", "speed", "--budget", "5000"},
         {"\rsnake-gait-lab: [", "] ", " of 5000 evaluations, best speed ",
          " body lengths per second, at most ", " s left\033[K"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args.join(QLatin1Char(' ')).toStdString());
        testing::PtyPeer terminal;
        ASSERT_TRUE(terminal.ok());
        QProcess lab;
        // Standard error has to be a terminal here, since that is where the progress is shown.
        lab.setStandardErrorFile(terminal.path());
        lab.start(QStringLiteral(SNAKE_GAIT_LAB), c.args);
        ASSERT_TRUE(lab.waitForStarted());
        std::string shown;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kNoHangMs);
        // Waits for the last piece, which ends a complete progress line. The search covers
        // everything received so far, so a piece split between two reads is still found.
        while (shown.find(c.shows.back()) == std::string::npos && std::chrono::steady_clock::now() < deadline)
            shown += terminal.received_bytes(200);
        // The run would go on for hours, so it is stopped as soon as enough was seen, and waited
        // for so that no process is alive when its QProcess goes.
        lab.kill();
        lab.waitForFinished();
        std::size_t at = 0;
        for (const std::string& part : c.shows) {
            // Each search starts where the piece before was found, which enforces the order. Once
            // a piece is missing, the position is npos and the pieces after it fail too, so the
            // first failure is the one to read.
            at = shown.find(part, at);
            EXPECT_NE(at, std::string::npos) << part << " in " << shown;
        }
    }
}

}  // namespace
}  // namespace snake::lab
