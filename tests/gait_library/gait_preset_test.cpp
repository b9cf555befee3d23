/*
 * Checks that a gait survives being written as JSON and read back, and that files or names which
 * don't fit are refused with a message. One gait built in code is the source: it is turned into
 * text, the text is edited where a case needs a fault, and the result goes through the parser
 * directly or through a file in the gaits folder. Tests that touch files first create a temporary
 * data home, since the gaits folder is looked up beneath it. Reads return the gait or a field and
 * problem, and the message for the operator is built from those.
 */
#include "gait_library/gait_preset.h"

#include "support/data_home.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace snake::testing {
namespace {

// A gait whose numbers have more digits than any short format keeps.
GaitPreset awkward_gait() {
    GaitPreset g;
    g.name = QStringLiteral("slow crawl (2)");
    g.modules = 7;
    g.amplitude_deg = 31.234567891234567;
    g.lag_deg = 47.1 / 3;
    g.period_s = -1.2345678901234567;
    g.turn_deg = -0.1;
    g.robot = QStringLiteral("lab snake");
    g.friction = {0.1 / 3, 0.2, 1.0 / 7};
    g.speed_bl_per_cycle = 0.41234567890123;
    g.speed_mm_s = 233.85;
    g.cost_of_transport = 3.2800000000000002;
    return g;
}

// One field of a good file replaced by raw JSON text.
QByteArray with(const char* key, const char* raw_value) {
    QByteArray json = gait_json(awkward_gait());
    const QByteArray needle = QByteArray("\"") + key + "\": ";
    // The needle begins with the quote, so "amplitude" does not match inside "pitch_amplitude". A
    // missing key is recorded as a failure but does not stop here, because gtest's ASSERT macros
    // can't be used in a function that returns a value.
    const qsizetype at = json.indexOf(needle);
    EXPECT_GE(at, 0) << key;
    const qsizetype value = at + needle.size();
    qsizetype end = value;
    int depth = 0;
    // The value ends at the first comma or newline outside braces, so the nested floor object is
    // replaced whole. Quotes are not tracked: a text value with a comma in it would be cut short.
    while (end < json.size() && (depth > 0 || (json[end] != ',' && json[end] != '\n'))) {
        if (json[end] == '{') ++depth;
        if (json[end] == '}') --depth;
        ++end;
    }
    // The raw text goes in unescaped and the old comma stays behind it. That lets one call add a
    // second field: "0, \"colour\": \"green\"" for turn gives both turn and colour.
    return json.left(value) + raw_value + json.mid(end);
}

TEST(GaitPreset, SavedGaitsReadBackAsTheSameGait) {
    TemporaryDataHome home;
    GaitPreset no_travel = awkward_gait();
    no_travel.name = QStringLiteral("stands");
    no_travel.speed_bl_per_cycle = 0;
    // JSON has no infinity: the cost is written as null, and the comparisons in the loop need it
    // to come back as infinity.
    no_travel.cost_of_transport = std::numeric_limits<double>::infinity();
    GaitPreset lifting = awkward_gait();
    lifting.name = QStringLiteral("lifting");
    lifting.family = GaitFamily::Sidewinding;
    lifting.pitch_amplitude_deg = 17.0 / 3;
    for (const GaitPreset& g : {awkward_gait(), no_travel, lifting}) {
        SCOPED_TRACE(g.name.toStdString());
        const GaitRead parsed = parse_gait(gait_json(g));
        ASSERT_TRUE(parsed.ok()) << parsed.message().toStdString();
        EXPECT_EQ(*parsed.gait, g) << gait_json(g).toStdString();
        EXPECT_TRUE(parsed.unknown_fields.isEmpty());

        // The new data home starts without this folder; mkpath also succeeds when it already
        // exists, so later passes are fine.
        ASSERT_TRUE(QDir().mkpath(gaits_folder()));
        // save_gait returns the problem as text, and an empty string means the file was written.
        ASSERT_EQ(save_gait(g, gait_path(g.name)), QString());
        const GaitRead loaded = load_gait(g.name);
        ASSERT_TRUE(loaded.ok()) << loaded.message().toStdString();
        EXPECT_EQ(*loaded.gait, g);
    }
    // Beside the robot profiles, in the test's own data folder.
    EXPECT_EQ(gaits_folder(), home.path() + QStringLiteral("/snake-console/gaits"));
    EXPECT_TRUE(gait_json(no_travel).contains("\"cost_of_transport\": null"));
    // The drive's speed is cycles a second.
    const DriveTargets t = gait_targets(awkward_gait());
    // The sign must survive: 1 / -1.2345678901234567 is about -0.81 cycles a second.
    EXPECT_EQ(t.speed_cps, 1 / awkward_gait().period_s);
    EXPECT_EQ(t.amplitude_deg, awkward_gait().amplitude_deg);
    EXPECT_EQ(t.lag_deg, awkward_gait().lag_deg);
    EXPECT_EQ(t.turn_deg, awkward_gait().turn_deg);
    // And the family with its lifting wave.
    EXPECT_TRUE(gait_json(lifting).contains("\"family\": \"sidewinding\""));
    const DriveTargets lift = gait_targets(lifting);
    EXPECT_EQ(lift.family, GaitFamily::Sidewinding);
    EXPECT_EQ(lift.pitch_amplitude_deg, lifting.pitch_amplitude_deg);
}

// A gait saved before the families had none: it is an undulation, its
// pitch amplitude the drive's default.
TEST(GaitPreset, AFileWithoutAFamilyIsAnUndulation) {
    GaitPreset rolling = awkward_gait();
    rolling.family = GaitFamily::Rolling;
    rolling.pitch_amplitude_deg = 33;
    QByteArray json = gait_json(rolling);
    for (const char* key : {"family", "pitch_amplitude"}) {
        const qsizetype at = json.indexOf(QByteArray("\"") + key + "\": ");
        ASSERT_GE(at, 0) << key;
        // Cuts from the key's opening quote through the newline, trailing comma included. This
        // needs one field to a line and another field after it, or a comma would be left dangling.
        json.remove(at, json.indexOf('\n', at) - at + 1);
    }
    ASSERT_FALSE(json.contains("family"));
    const GaitRead read = parse_gait(json);
    ASSERT_TRUE(read.ok()) << read.message().toStdString();
    EXPECT_EQ(read.gait->family, GaitFamily::Undulation);
    // Compared with a fresh DriveTargets, not a number, so the test follows the default if that
    // changes.
    EXPECT_EQ(read.gait->pitch_amplitude_deg, DriveTargets{}.pitch_amplitude_deg);
    EXPECT_TRUE(read.unknown_fields.isEmpty());
}

TEST(GaitPreset, BadOrForeignFilesAreRefusedByFileAndField) {
    TemporaryDataHome home;
    const QByteArray good = gait_json(awkward_gait());
    // Each row spoils one thing and keeps the rest good, so the refusal can be pinned to it. In
    // "amplitude twice" both 30 and 89 lie within 0..90, which leaves the repetition as the
    // reason. "no lag" first sets lag to 1 so that the exact text to delete is known.
    const struct {
        const char* what;
        QByteArray json;
        // Empty when the file as a whole is refused and no field is to blame.
        const char* field;
        // A fragment of the expected problem, not its full wording.
        const char* problem;
    } cases[] = {
        {"a robot profile", with("format", "\"snake-console robot profile\""), "format", "is not"},
        {"a version from the future", with("version", "2"), "version", "newer than this console reads"},
        {"version 0", with("version", "0"), "version", "outside"},
        {"no lag", with("lag", "1").replace("\"lag\": 1,", ""), "lag", "missing"},
        {"amplitude out of range", with("amplitude", "95"), "amplitude", "95 is outside 0..90"},
        {"lag as a text", with("lag", "\"40\""), "lag", "must be a number, not a text"},
        {"a family the drive does not know", with("family", "\"slithering\""), "family",
         "none of undulation, sidewinding, rolling"},
        {"a family as a number", with("family", "1"), "family", "text"},
        {"a pitch amplitude out of range", with("pitch_amplitude", "91"), "pitch_amplitude", "outside 0..90"},
        {"faster than the drive", with("period", "0.5"), "period", "faster than the drive"},
        {"too many modules", with("modules", "10"), "modules", "outside 2..9"},
        {"half a module", with("modules", "4.5"), "modules", "whole number"},
        {"a floor too rough",
         with("floor", R"({"friction": {"forward": 0.1, "backward": 0.1, "sideways": 11}})"),
         "floor.friction.sideways", "outside"},
        {"a negative cost", with("cost_of_transport", "-1"), "cost_of_transport", "outside"},
        {"an empty name", with("name", "\"  \""), "name", "must not be empty"},
        {"amplitude twice", with("amplitude", "30, \"amplitude\": 89"), "amplitude", "is given twice"},
        {"a friction part twice",
         with("floor", R"({"friction": {"forward": 0.1, "forward": 9, "backward": 0.1, "sideways": 1}})"),
         "floor.friction.forward", "is given twice"},
        {"a truncated file", good.left(good.size() / 2), "", "not JSON"},
        {"a list", "[1, 2]", "", "not a JSON object"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Every case overwrites the same bad.json, and the returned path is what the message must
        // begin with.
        const QString path =
            home.write(QStringLiteral("snake-console/gaits"), QStringLiteral("bad.json"), c.json);
        const GaitRead read = load_gait(QStringLiteral("bad"));
        ASSERT_FALSE(read.ok()) << c.json.toStdString();
        EXPECT_EQ(read.field, QString::fromLatin1(c.field));
        EXPECT_TRUE(read.problem.contains(QLatin1String(c.problem))) << read.problem.toStdString();
        // The operator's message names the file and the field.
        EXPECT_TRUE(read.message().startsWith(QStringLiteral("Gait ") + path))
            << read.message().toStdString();
        if (*c.field) {
            EXPECT_TRUE(read.message().contains(QStringLiteral("field %1:").arg(QLatin1String(c.field))))
                << read.message().toStdString();
        }
    }
    // Saving what would not read back writes nothing.
    GaitPreset wild = awkward_gait();
    // Outside the 0..90 that the reader accepts for amplitude.
    wild.amplitude_deg = 120;
    const QString path = gait_path(QStringLiteral("wild"));
    EXPECT_TRUE(save_gait(wild, path).contains(QLatin1String("amplitude")));
    EXPECT_FALSE(QFileInfo::exists(path));
}

TEST(GaitPreset, FieldsItDoesNotKnowAreReadPastAndNamed) {
    const GaitRead read = parse_gait(with("turn", "0, \"colour\": \"green\""));
    ASSERT_TRUE(read.ok()) << read.message().toStdString();
    // An unknown field is reported without failing the read, unlike a known field given twice.
    EXPECT_EQ(read.unknown_fields, QStringList{QStringLiteral("colour")});
}

// The rows sit on both sides of a rule: 64 characters pass and 65 fail, "a.b" passes and "a..b"
// fails, inner spaces pass and a leading one fails.
TEST(GaitPreset, NamesArePlainFileNamesInTheGaitsFolder) {
    const struct {
        QString name;
        bool ok;
    } cases[] = {
        {QStringLiteral("crawl"), true},
        {QStringLiteral("slow crawl (2)"), true},
        {QStringLiteral("schlängeln"), true},
        {QStringLiteral("a.b"), true},
        {QString(64, u'x'), true},
        {QString(65, u'x'), false},
        {QString(), false},
        {QStringLiteral("   "), false},
        {QStringLiteral("../crawl"), false},
        {QStringLiteral(".."), false},
        {QStringLiteral("a..b"), false},
        {QStringLiteral("robots/default"), false},
        {QStringLiteral("/etc/passwd"), false},
        {QStringLiteral("a\\b"), false},
        {QStringLiteral(".hidden"), false},
        {QStringLiteral("tab\there"), false},
        {QStringLiteral(" crawl"), false},
        {QStringLiteral("fast,left"), false},  // --drive gait=fast,left splits there
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name.toStdString());
        // The result tests true when there is a problem, so its negation is compared with ok.
        EXPECT_EQ(!gait_name_problem(c.name), c.ok);
    }

    TemporaryDataHome home;
    // A name that is no plain file name reads no file, wherever it points.
    home.write(QStringLiteral("snake-console"), QStringLiteral("outside.json"), gait_json(awkward_gait()));
    // From the gaits folder this path would lead to the good gait just written one level up, so a
    // missing or bad file can't be the cause of the refusal.
    const GaitRead outside = load_gait(QStringLiteral("../outside"));
    EXPECT_FALSE(outside.ok());
    EXPECT_TRUE(outside.message().contains(QLatin1String("../outside"))) << outside.message().toStdString();

    // The folder's gaits by name, sorted; other files are no gaits.
    const QString folder = QStringLiteral("snake-console/gaits");
    // "{}" is no readable gait, yet zigzag is listed: the listing goes by file name, not content.
    // Writing it before crawl lets the sorting show.
    home.write(folder, QStringLiteral("zigzag.json"), "{}");
    home.write(folder, QStringLiteral("crawl.json"), gait_json(awkward_gait()));
    home.write(folder, QStringLiteral("notes.txt"), "not a gait");
    home.write(folder, QStringLiteral(".hidden.json"), gait_json(awkward_gait()));
    EXPECT_EQ(saved_gait_names(), (QStringList{QStringLiteral("crawl"), QStringLiteral("zigzag")}));
}

}  // namespace
}  // namespace snake::testing
