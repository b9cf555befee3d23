// Robot profiles as files: what is written reads back the same, and a bad
// file is refused by name and field and left as it was.
#include "profile/profile_file.h"

#include "profile_test_util.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sys/stat.h>

using namespace snake;
using namespace snake::testing;

namespace {

// Feeds JSON text and real paths through parse_profile and load_profile and checks the ProfileRead
// that comes back: a profile when ok(), otherwise a field path and a problem text, which message()
// gives together with the file's name. profile_json and save_profile close the loop, so that what
// is written can be compared with what is read. The text below is the base of the parsing tests,
// which vary it by replacing pieces of it. Its spacing is therefore part of the tests: a search
// text that no longer occurs leaves the JSON as it is, and the case then parses the plain robot.
const char* kLabSnake = R"({"format": "snake-console robot profile", "version": 1, "name": "lab snake",
 "modules": 3, "link_length_mm": 80.5, "link_mass_g": 120, "servo_speed_deg_s": 250, "colour": "green",
 "channels": [
  {"channel": 0, "name": "head", "lowest": 600, "highest": 2400, "trim": -20, "direction": 1, "joint": 0},
  {"channel": 1, "name": "mid", "lowest": 500, "highest": 2200, "trim": 40, "direction": -1, "joint": 1},
  {"channel": 4, "name": "tail", "lowest": 700, "highest": 2300, "trim": 0, "direction": 1, "joint": 2},
  {"channel": 9, "name": "light", "lowest": 500, "highest": 2500, "trim": 0, "direction": 1, "joint": null}]})";

TEST(ProfileFile, HandWrittenFileReads) {
    const ProfileRead read = parse_profile(kLabSnake);
    ASSERT_TRUE(read.ok()) << read.message("lab.json").toStdString();
    const RobotProfile& p = *read.profile;
    EXPECT_EQ(p.name, "lab snake");
    EXPECT_EQ(p.modules, 3);
    EXPECT_DOUBLE_EQ(p.link_length_mm, 80.5);
    EXPECT_DOUBLE_EQ(p.servo_speed_deg_s, 250);
    EXPECT_DOUBLE_EQ(p.servo_torque_nm, 1.5) << "a file from before the torque has a hobby servo's";
    // The braces give name, lowest, highest, trim, direction and joint in that order; the axis is
    // left to its default.
    EXPECT_EQ(p.channel(1), (ChannelProfile{"mid", 500, 2200, 40, -1, 1}));
    // channel() goes by channel number, not by place in the list: channel 4 is the third entry of
    // the text.
    EXPECT_EQ(p.channel(4).joint, 2);
    EXPECT_EQ(p.channel(9).joint, std::nullopt);
    // A channel the file leaves out may get anything, and is no joint.
    EXPECT_EQ(p.channel(2), (ChannelProfile{"Ch2", 500, 2500, 0, 1, std::nullopt}));
    // A file from before axes and cross-sections: every joint turns about
    // yaw, and the module is half a link wide and high.
    for (int channel : {0, 1, 4}) EXPECT_EQ(p.channel(channel).axis, JointAxis::Yaw);
    // Half of the 80.5 mm link, for both sides.
    EXPECT_DOUBLE_EQ(p.module_width_mm, 40.25);
    EXPECT_DOUBLE_EQ(p.module_height_mm, 40.25);
}

// A pitch-yaw robot: each joint names its axis, the robot its module's
// cross-section; both read back as written.
TEST(ProfileFile, JointAxesAndTheModulesCrossSectionRead) {
    // The closing brace belongs to the search text: it ties the match to the end of one channel's
    // object, so that the axis lands inside that object.
    const ProfileRead read =
        parse_profile(QByteArray(kLabSnake)
                          .replace("\"joint\": 1}", "\"joint\": 1, \"axis\": \"pitch\"}")
                          .replace("\"joint\": 0}", "\"joint\": 0, \"axis\": \"yaw\"}")
                          .replace("\"modules\": 3",
                                   "\"modules\": 3, \"module_width_mm\": 60, \"module_height_mm\": 45.5"));
    ASSERT_TRUE(read.ok()) << read.message("lab.json").toStdString();
    const RobotProfile& p = *read.profile;
    EXPECT_EQ(p.channel(0).axis, JointAxis::Yaw);
    EXPECT_EQ(p.channel(1).axis, JointAxis::Pitch);
    EXPECT_EQ(p.channel(4).axis, JointAxis::Yaw) << "not named: yaw";
    EXPECT_DOUBLE_EQ(p.module_width_mm, 60);
    EXPECT_DOUBLE_EQ(p.module_height_mm, 45.5);
    // profile_json has to write the axes and the cross-section, or this second read would fall
    // back to yaw and to 40.25 mm and differ from the first.
    const ProfileRead again = parse_profile(profile_json(p));
    ASSERT_TRUE(again.ok());
    EXPECT_EQ(*again.profile, p);

    // Without them, half the link length, held within what a file may give,
    // so that a profile written with it reads back.
    for (const auto& [length, section] : {std::pair{"80.5", 40.25}, {"9100", 1000.0}, {"1", 1.0}}) {
        // Half of 80.5 is 40.25 and is taken as it is. Half of 9100 would be 4550 and is held to
        // 1000, half of 1 would be 0.5 and is raised to 1. Unheld, the 4550 would be written out
        // and then refused on reading, as a height of 1001 is.
        SCOPED_TRACE(length);
        const ProfileRead plain = parse_profile(QByteArray(kLabSnake).replace(
            "\"link_length_mm\": 80.5", QByteArray("\"link_length_mm\": ") + length));
        ASSERT_TRUE(plain.ok()) << plain.message("lab.json").toStdString();
        EXPECT_DOUBLE_EQ(plain.profile->module_width_mm, section);
        EXPECT_DOUBLE_EQ(plain.profile->module_height_mm, section);
        const ProfileRead written = parse_profile(profile_json(*plain.profile));
        ASSERT_TRUE(written.ok()) << written.message("lab.json").toStdString();
        EXPECT_EQ(*written.profile, *plain.profile);
    }
}

TEST(ProfileFile, SavedProfileReadsBackTheSame) {
    QTemporaryDir dir;
    const QString path = dir.filePath("narrow.json");
    for (const RobotProfile& profile : {RobotProfile{}, narrow_mirrored_profile()}) {
        // save_profile returns its problem as text, so an empty string means the file was written.
        // Both profiles go to the same path: the second save has to replace the first completely.
        ASSERT_EQ(save_profile(profile, path), QString());
        const ProfileRead read = load_profile(path);
        ASSERT_TRUE(read.ok()) << read.message(path).toStdString();
        EXPECT_EQ(*read.profile, profile);
    }
    // The file is the documented format, readable by hand.
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QJsonObject object = QJsonDocument::fromJson(file.readAll()).object();
    EXPECT_EQ(object.value("format").toString(), "snake-console robot profile");
    EXPECT_EQ(object.value("version").toInt(), 1);
    // The file now holds the last profile of the loop, the mirrored one. Here at(2) is a place in
    // the list, and the third entry is channel 2 with its direction of -1.
    EXPECT_EQ(object.value("channels").toArray().at(2).toObject().value("direction").toInt(), -1);
}

// Works on a copy, so the base text stays the same for the next case. It replaces every
// occurrence: a search text has to be long enough to hit just the one place meant, as the trim of
// 40 does.
QByteArray with(const char* from, const char* to) { return QByteArray(kLabSnake).replace(from, to); }

TEST(ProfileFile, BadContentNamesTheField) {
    // Each case spoils one thing in a text that otherwise reads. The number in a field path is the
    // place in the list: channel 4 stands third, so its limit of 499 is reported as
    // channels[2].lowest. A joint given twice is the exception and names the channel itself. The
    // limits show the range's edges: 499 and 2501 are refused here, while the light's 500 and 2500
    // are read. With three modules the joints run from 0 to 2, so joint 3 is one too many.
    struct Case {
        const char* name;
        QByteArray json;
        // Empty for the two texts that are no JSON object at all: there is no field to name.
        const char* field;
    } cases[] = {
        {"not JSON", "{\"format\": ", ""},
        {"not an object", "[1, 2]", ""},
        {"another format", with("snake-console robot profile", "something else"), "format"},
        {"a later version", with("\"version\": 1", "\"version\": 2"), "version"},
        {"missing name", with("\"name\": \"lab snake\",", ""), "name"},
        {"name of the wrong type", with("\"lab snake\"", "7"), "name"},
        {"modules as text", with("\"modules\": 3", "\"modules\": \"3\""), "modules"},
        {"no modules", with("\"modules\": 3", "\"modules\": 0"), "modules"},
        {"fractional width", with("\"lowest\": 600", "\"lowest\": 600.5"), "channels[0].lowest"},
        {"lowest above highest",
         with("\"lowest\": 600, \"highest\": 2400", "\"lowest\": 2401, \"highest\": 2400"),
         "channels[0].lowest"},
        {"limit below the controller's", with("\"lowest\": 700", "\"lowest\": 499"), "channels[2].lowest"},
        {"limit above the controller's", with("\"highest\": 2300", "\"highest\": 2501"),
         "channels[2].highest"},
        {"direction zero", with("\"direction\": -1", "\"direction\": 0"), "channels[1].direction"},
        {"direction two", with("\"direction\": -1", "\"direction\": 2"), "channels[1].direction"},
        {"missing trim", with("\"trim\": 40, ", ""), "channels[1].trim"},
        {"missing joint", with(", \"joint\": null", ""), "channels[3].joint"},
        {"joint beyond the modules", with("\"joint\": 2", "\"joint\": 3"), "channels[2].joint"},
        {"joint twice", with("\"joint\": 2", "\"joint\": 1"), "channels[channel 4].joint"},
        {"channel twice", with("\"channel\": 4", "\"channel\": 1"), "channels[2].channel"},
        {"channel 10", with("\"channel\": 9", "\"channel\": 10"), "channels[3].channel"},
        {"channels not a list", with("\"channels\": [", "\"channels\": 5, \"more\": ["), "channels"},
        {"channel not an object", with("{\"channel\": 0", "7, {\"channel\": 0"), "channels[0]"},
        {"no servo speed", with("\"servo_speed_deg_s\": 250,", ""), "servo_speed_deg_s"},
        {"no servo torque to speak of",
         with("\"servo_speed_deg_s\": 250,", "\"servo_speed_deg_s\": 250, \"servo_torque_nm\": 0,"),
         "servo_torque_nm"},
        {"negative link", with("\"link_length_mm\": 80.5", "\"link_length_mm\": -1"), "link_length_mm"},
        // Qt's reader keeps the last of two: the first limit must not be lost.
        {"a limit given twice",
         with("\"lowest\": 600,", "\"lowest\": 1400, \"highest\": 1600, \"lowest\": 500,"),
         "channels[0].lowest"},
        {"a key twice, written with an escape",
         with("\"modules\": 3", "\"modules\": 3, \"modul\\u0065s\": 2"), "modules"},
        {"cycle test as text", with("\"modules\": 3", "\"modules\": 3, \"cycle_test\": \"no\""),
         "cycle_test"},
        {"an axis there is none of", with("\"joint\": 1}", "\"joint\": 1, \"axis\": \"roll\"}"),
         "channels[1].axis"},
        {"an axis as a number", with("\"joint\": 1}", "\"joint\": 1, \"axis\": 1}"), "channels[1].axis"},
        {"a module no width", with("\"modules\": 3", "\"modules\": 3, \"module_width_mm\": 0"),
         "module_width_mm"},
        {"a module a metre high and more",
         with("\"modules\": 3", "\"modules\": 3, \"module_height_mm\": 1001"), "module_height_mm"},
        {"a cross-section as text", with("\"modules\": 3", "\"modules\": 3, \"module_width_mm\": \"5\""),
         "module_width_mm"},
    };
    for (const Case& c : cases) {
        // Every case runs through the same lines, so a failure has to carry the case's name to be
        // found.
        SCOPED_TRACE(c.name);
        const ProfileRead read = parse_profile(c.json);
        // An accepted text has no problem to look at, so the test ends here instead of running the
        // checks below on it.
        ASSERT_FALSE(read.ok());
        EXPECT_EQ(read.field, QString::fromLatin1(c.field)) << read.problem.toStdString();
        // The problem text must say something even where no field can be named.
        EXPECT_FALSE(read.problem.isEmpty());
        const QString message = read.message("/robots/lab.json");
        EXPECT_TRUE(message.contains("/robots/lab.json")) << message.toStdString();
        EXPECT_TRUE(message.contains(c.field)) << message.toStdString();
    }
}

TEST(ProfileFile, UnknownFieldsAreReadPastAndNamed) {
    // The base text carries one unknown field, the colour. It has to go first to get a file
    // without any.
    const ProfileRead plain = parse_profile(with("\"colour\": \"green\",", ""));
    ASSERT_TRUE(plain.ok());
    EXPECT_TRUE(plain.unknown_fields.isEmpty());
    EXPECT_EQ(plain.unknown_fields_warning("lab.json"), QString());
    EXPECT_TRUE(plain.profile->cycle_test);  // older files say nothing of it

    const ProfileRead read = parse_profile(with("\"trim\": 40,", "\"trim\": 40, \"gear\": 3,"));
    ASSERT_TRUE(read.ok());
    // The comparison minds the order: the channel's field comes first, although the colour stands
    // earlier in the text. A field inside a channel is named with its whole path.
    EXPECT_EQ(read.unknown_fields, QStringList({"channels[1].gear", "colour"}));
    const QString warning = read.unknown_fields_warning("lab.json");
    EXPECT_TRUE(warning.contains("lab.json") && warning.contains("colour") &&
                warning.contains("channels[1].gear"))
        << warning.toStdString();

    // A missing cycle_test reads as true, so only an explicit false can show that the field is
    // read at all.
    const ProfileRead off = parse_profile(with("\"modules\": 3", "\"modules\": 3, \"cycle_test\": false"));
    ASSERT_TRUE(off.ok());
    EXPECT_FALSE(off.profile->cycle_test);
}

TEST(ProfileFile, FilesThatAreNoProfileAreLeftAlone) {
    QTemporaryDir dir;
    struct Case {
        const char* name;
        // Called inside the loop, after the trace is set, so that a file that cannot be prepared
        // is reported under its case's name.
        std::function<QString()> make;
    } cases[] = {
        {"missing file", [&] { return dir.filePath("none.json"); }},
        {"a FIFO nobody writes",
         [&] {
             const QString path = dir.filePath("fifo.json");
             // Opening a FIFO for reading normally blocks until somebody opens it for writing. A
             // reader that simply opened the path would hang here rather than fail.
             EXPECT_EQ(::mkfifo(QFile::encodeName(path).constData(), 0600), 0);
             return path;
         }},
        {"a directory", [&] { return dir.path(); }},
        {"100 MB",
         [&] {
             const QString path = dir.filePath("huge.json");
             QFile file(path);
             EXPECT_TRUE(file.open(QIODevice::WriteOnly));
             EXPECT_TRUE(file.resize(100LL * 1024 * 1024));  // sparse: no disk used
             return path;
         }},
        {"bad JSON",
         [&] {
             const QString path = dir.filePath("bad.json");
             QFile file(path);
             EXPECT_TRUE(file.open(QIODevice::WriteOnly));
             // Format and version are right, but the text breaks off after a comma and the object
             // never closes. The QFile goes out of scope on return, which writes the buffered
             // bytes before load_profile opens the path.
             file.write("{\"format\": \"snake-console robot profile\", \"version\": 1,");
             return path;
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString path = c.make();
        const QFileInfo before(path);
        const ProfileRead read = load_profile(path);
        EXPECT_FALSE(read.ok());
        // The path has to be in the message for a missing file and a directory as well, not just
        // for content that fails to parse.
        EXPECT_TRUE(read.message(path).contains(path));
        // One full stop between the reader's sentence and the next.
        EXPECT_FALSE(read.message(path).contains("..")) << read.message(path).toStdString();
        EXPECT_FALSE(read.problem_text(path).contains("stays")) << read.problem_text(path).toStdString();
        const QFileInfo after(path);
        EXPECT_EQ(after.exists(), before.exists());
        EXPECT_EQ(after.size(), before.size());
        EXPECT_EQ(after.lastModified(), before.lastModified());
    }
}

}  // namespace
