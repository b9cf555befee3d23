// Where profiles live: the first start takes over the pose window's old
// settings, a bad file leaves the profile in use and the file alone; the
// Robot profile window edits, saves as, loads and switches.
#include "ui/profile_window.h"

#include "profile/profile_file.h"
#include "profile/profile_store.h"
#include "profile_test_util.h"
#include "support/fake_console.h"
#include "support/keep_picture.h"
#include "ui/sinfo_window.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSettings>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>

using namespace snake;
using namespace snake::testing;

namespace {

// Checks which profile a start picks, then drives the Robot profile window and compares the
// console's profile, the file on disk and the remembered path. start_profile takes a path; given
// an empty one it uses the remembered path, and with none remembered it turns the old Pose
// settings into default.json. Settings and robot folders outlive a single test, so
// ProfileStoreTest clears them before each one, and ProfileWindowTest runs that set-up before it
// builds its window. The last test leaves the files aside and follows a narrow profile into the
// sine window's count of held widths.
bool write_file(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

// The file's bytes; empty when it cannot be read.
QByteArray file_bytes(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

class ProfileStoreTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Has to come before the folders are asked for: the next two lines delete whatever those
        // paths lead to.
        QStandardPaths::setTestModeEnabled(true);  // never the user's own folder
        QDir(robots_folder()).removeRecursively();
        QDir(earlier_robots_folder()).removeRecursively();
        // Removing the group takes every key below it along. Old limits left by another test would
        // otherwise be taken over into this one's default.json.
        QSettings().remove(QStringLiteral("Pose"));
        QSettings().remove(QLatin1String(kCurrentProfileKey));
    }
    void TearDown() override { QDir(robots_folder()).removeRecursively(); }
    QTemporaryDir dir;
};

TEST_F(ProfileStoreTest, OldPoseSettingsAreTakenOverOnceAndStrictly) {
    // The place in the table is the channel number, so the seven cases fill channels 0 to 6 and
    // channel 9 keeps its default name. A limit that is present but bad discards both: "abc" with
    // 2000 gives 500..2500, not 500..2000. A limit that is merely absent does not: 800 alone gives
    // 800..2500.
    struct Case {
        const char* name;
        QVariant lowest, highest;
        int expect_lowest, expect_highest;
    } cases[] = {
        {"both good", 900, 2100, 900, 2100},
        {"texts of numbers", "1000", "2000", 1000, 2000},
        {"garbage", "abc", 2000, 500, 2500},
        {"inverted", 2000, 1000, 500, 2500},
        {"outside the controller's range", 400, 2000, 500, 2500},
        {"a fraction", "1000.5", 2000, 500, 2500},
        {"only the lowest", 800, QVariant(), 800, 2500},
    };
    QSettings settings;
    for (int channel = 0; channel < int(std::size(cases)); ++channel) {
        const Case& c = cases[channel];
        settings.setValue(QStringLiteral("Pose/channel%1/name").arg(channel), QString::fromLatin1(c.name));
        // An invalid QVariant stands for a key that was never written, which is not the same as a
        // key with a bad value.
        if (c.lowest.isValid())
            settings.setValue(QStringLiteral("Pose/channel%1/lowest").arg(channel), c.lowest);
        if (c.highest.isValid())
            settings.setValue(QStringLiteral("Pose/channel%1/highest").arg(channel), c.highest);
    }
    // With no path given and none remembered, the old Pose settings are all there is to start
    // from.
    const StartProfile start = start_profile(QString());
    EXPECT_TRUE(start.problem.isEmpty()) << start.problem.toStdString();
    for (int channel = 0; channel < int(std::size(cases)); ++channel) {
        const Case& c = cases[channel];
        SCOPED_TRACE(c.name);
        EXPECT_EQ(start.profile.channel(channel).name, QString::fromLatin1(c.name));
        EXPECT_EQ(start.profile.channel(channel).lowest, c.expect_lowest);
        EXPECT_EQ(start.profile.channel(channel).highest, c.expect_highest);
    }
    EXPECT_EQ(start.profile.channel(9).name, "Ch9");
    // Kept in a file of its own, remembered, and the old keys are gone.
    EXPECT_EQ(start.path, robots_folder() + "/default.json");
    EXPECT_EQ(remembered_profile_path(), start.path);
    // Were the old keys still there, a later start could take them over again.
    EXPECT_FALSE(QSettings().contains("Pose/channel0/lowest"));
    // Reads the file itself, since start.profile alone would not show that the limits reached the
    // disk.
    const ProfileRead read = load_profile(start.path);
    ASSERT_TRUE(read.ok());
    EXPECT_EQ(*read.profile, start.profile);
    // The next start reads the file.
    EXPECT_EQ(start_profile(QString()).profile, start.profile);
}

TEST_F(ProfileStoreTest, ABadFileLeavesTheDefaultAndTheFileAlone) {
    const QString path = dir.filePath("bad.json");
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    // Valid JSON with the right format and version but no name, so the refusal comes from the
    // profile's own rules and has to mention that field.
    file.write(QByteArray(R"({"format": "snake-console robot profile", "version": 1})"));
    file.close();
    // The bad file is reached both ways: first as the path given to the start, then as the
    // remembered one with an empty path given.
    for (const bool remembered : {false, true}) {
        if (remembered) remember_profile_path(path);
        const StartProfile start = start_profile(remembered ? QString() : path);
        EXPECT_EQ(start.profile, RobotProfile{});
        EXPECT_TRUE(start.path.isEmpty()) << "nothing is ever saved over it";
        EXPECT_TRUE(start.problem.contains(path)) << start.problem.toStdString();
        EXPECT_TRUE(start.problem.contains("name")) << start.problem.toStdString();
    }
    QFile again(path);
    ASSERT_TRUE(again.open(QIODevice::ReadOnly));
    EXPECT_EQ(again.readAll(), QByteArray(R"({"format": "snake-console robot profile", "version": 1})"));
}

TEST_F(ProfileStoreTest, ProfilesInTheEarlierFolderMoveOverOnceWithoutOverwriting) {
    // Earlier versions named both the organisation and the application
    // "snake-console", and kept profiles in the application's data folder.
    struct Names {
        // The names are taken when the object is built and put back by its destructor, so they are
        // restored even if an ASSERT leaves the test early. They hold for the whole process, and a
        // default QSettings in any later test picks its store by them.
        QString organisation = QCoreApplication::organizationName();
        QString application = QCoreApplication::applicationName();
        ~Names() {
            QCoreApplication::setOrganizationName(organisation);
            QCoreApplication::setApplicationName(application);
        }
    } names;
    QCoreApplication::setOrganizationName(QStringLiteral("snake-console"));
    QCoreApplication::setApplicationName(QStringLiteral("snake-console"));
    const QString earlier = earlier_robots_folder();
    const QString now = robots_folder();
    EXPECT_TRUE(earlier.endsWith("/snake-console/snake-console/robots")) << earlier.toStdString();
    EXPECT_TRUE(now.endsWith("/snake-console/robots")) << now.toStdString();
    EXPECT_FALSE(now.endsWith("/snake-console/snake-console/robots"));
    // SetUp cleared the folders as they were worked out under the previous names. These paths come
    // from the new names, so they are cleared too.
    QDir(earlier).removeRecursively();
    QDir(now).removeRecursively();

    const auto profile_named = [](const char* name) {
        // Profiles that differ in nothing but the name, so the name tells which file was read.
        RobotProfile p = narrow_mirrored_profile();
        p.name = QString::fromLatin1(name);
        return p;
    };
    ASSERT_TRUE(QDir().mkpath(earlier) && QDir().mkpath(now));
    // The lab file exists only in the earlier folder and can move. The twin exists in both, so its
    // two contents have to stay where they are.
    ASSERT_EQ(save_profile(profile_named("lab"), earlier + "/lab.json"), QString());
    ASSERT_EQ(save_profile(profile_named("old twin"), earlier + "/twin.json"), QString());
    ASSERT_EQ(save_profile(profile_named("new twin"), now + "/twin.json"), QString());
    // Points to the place the file is about to leave: the start has to move the file and correct
    // this path as well.
    remember_profile_path(earlier + "/lab.json");

    // The second start finds the lab file already moved and the twin still in the way, and must
    // come to the same result as the first.
    for (int run = 0; run < 2; ++run) {
        SCOPED_TRACE(run == 0 ? "first start" : "second start");
        const StartProfile start = start_profile(QString());
        EXPECT_TRUE(start.problem.isEmpty()) << start.problem.toStdString();
        EXPECT_EQ(start.path, now + "/lab.json") << "the profile in use moved, and is used there";
        EXPECT_EQ(remembered_profile_path(), now + "/lab.json");
        EXPECT_EQ(start.profile.name, "lab");
        EXPECT_FALSE(QFileInfo::exists(earlier + "/lab.json"));
        // A file of the same name in the new folder is never written over.
        EXPECT_EQ(load_profile(now + "/twin.json").profile->name, "new twin");
        EXPECT_EQ(load_profile(earlier + "/twin.json").profile->name, "old twin");
    }
    // With nothing left behind, the earlier folder goes.
    ASSERT_TRUE(QFile::remove(earlier + "/twin.json"));
    // Called just for what it does to the folders. The twin was the last file there, so this start
    // finds the earlier folder empty.
    start_profile(QString());
    EXPECT_FALSE(QFileInfo::exists(earlier));
    // When TearDown asks for the robots folder, the previous names are back, so this one is
    // removed while its path is at hand.
    QDir(now).removeRecursively();
}

TEST(ProfileFileName, TheProfilesNameAsAFileName) {
    // Outer spaces and leading dots go, and each of / : * ? becomes a dash, so "a:b*c?" gives
    // "a-b-c-.json". An empty name falls back to "robot". Letters beyond ASCII stay, which is why
    // both sides are read as UTF-8.
    const struct {
        const char* name;
        const char* file;
    } cases[] = {
        {"lab snake", "lab snake.json"},
        {"  nine modules ", "nine modules.json"},
        {"arm/left", "arm-left.json"},
        {"..hidden", "hidden.json"},
        {"", "robot.json"},
        {"a:b*c?", "a-b-c-.json"},
        {"Schlange grün", "Schlange grün.json"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(profile_file_name(QString::fromUtf8(c.name)), QString::fromUtf8(c.file)) << c.name;
}

class ProfileWindowTest : public ProfileStoreTest, public FakeStation {
protected:
    void SetUp() override {
        // First, because it clears the settings and folders that the steps below build on.
        ProfileStoreTest::SetUp();
        path = dir.filePath("lab.json");
        ASSERT_EQ(save_profile(narrow_mirrored_profile(), path), QString());
        console.set_profile(narrow_mirrored_profile());
        // From here on a change of the console's profile is written to this file. The window comes
        // last, so that it opens on this profile and this path.
        station.profile_keeper().keep_in(path);
        window = std::make_unique<ProfileWindow>(station);
    }
    QString path;
    // Declared in the derived class, so it is destroyed before the FakeStation base whose station
    // it was built on.
    std::unique_ptr<ProfileWindow> window;
};

TEST_F(ProfileWindowTest, ShowsEditsAndSavesTheProfileInUse) {
    EXPECT_EQ(window->rows[2].name->text(), "elbow");
    // The box shows a text; the number the profile needs is kept as the entry's data.
    EXPECT_EQ(window->rows[2].direction->currentData().toInt(), -1);
    EXPECT_EQ(window->edited(), console.profile());
    window->rows[4].highest->setValue(1900);
    window->rows[4].trim->setValue(-30);
    // A pitch joint, and the module's cross-section.
    window->rows[3].axis->setCurrentIndex(window->rows[3].axis->findText(QStringLiteral("pitch")));
    window->module_width->setValue(64);
    window->module_height->setValue(38);
    // click() runs the connected slots before it returns, so the console and the file can be
    // checked right after it.
    window->use_button->click();
    EXPECT_EQ(console.profile().channel(4).highest, 1900);
    EXPECT_EQ(console.profile().channel(4).trim, -30);
    EXPECT_EQ(console.profile().channel(3).axis, JointAxis::Pitch);
    // The neighbouring row's axis must not follow the choice made in row 3.
    EXPECT_EQ(console.profile().channel(4).axis, JointAxis::Yaw);
    EXPECT_DOUBLE_EQ(console.profile().module_width_mm, 64);
    EXPECT_DOUBLE_EQ(console.profile().module_height_mm, 38);
    // Compares the optional itself, so a file that cannot be read fails the check instead of being
    // dereferenced.
    EXPECT_EQ(load_profile(path).profile, console.profile()) << "saved to its file";
    // A change from elsewhere (the pose window) shows here and is saved.
    RobotProfile p = console.profile();
    p.channels[0].lowest = 700;
    // No button is clicked this time: the console's change alone has to reach both the window's
    // row and the file.
    console.set_profile(p);
    EXPECT_EQ(window->rows[0].lowest->value(), 700);
    EXPECT_EQ(load_profile(path).profile->channel(0).lowest, 700);
    EXPECT_TRUE(recorder.messages.isEmpty());
    EXPECT_FALSE(window->picture->grab().isNull());
    window->resize(window->sizeHint());
    keep_picture({window.get()}, QStringLiteral("profile_window"));
}

TEST_F(ProfileWindowTest, SaveAsLoadAndSwitch) {
    const QString copy = dir.filePath("copy");
    // Answers in place of a file dialog, which would wait for a user. The path has no suffix, and
    // the window is expected to add ".json".
    window->ask_save_path = [&] { return copy; };
    window->robot_name->setText("copy snake");
    window->save_as_button->click();
    EXPECT_EQ(window->path(), copy + ".json");
    EXPECT_EQ(remembered_profile_path(), copy + ".json");
    EXPECT_EQ(console.profile().name, "copy snake");
    EXPECT_EQ(load_profile(copy + ".json").profile->name, "copy snake");

    // A bad file: named with its field, nothing changes, the file stays.
    const QString bad = dir.filePath("bad.json");
    QByteArray text = profile_json(narrow_mirrored_profile());
    // 2300 is within the controller's 500..2500 but above this channel's highest of 2200, so the
    // refusal names channel 2's lowest.
    text.replace("\"lowest\": 800", "\"lowest\": 2300");
    ASSERT_TRUE(write_file(bad, text));
    const RobotProfile before = console.profile();
    window->ask_load_path = [&] { return bad; };
    window->load_button->click();
    ASSERT_EQ(recorder.messages.size(), 1);
    EXPECT_TRUE(recorder.messages[0].contains(bad));
    EXPECT_TRUE(recorder.messages[0].contains("channels[2].lowest")) << recorder.messages[0].toStdString();
    EXPECT_EQ(console.profile(), before);
    EXPECT_EQ(window->path(), copy + ".json");
    EXPECT_EQ(file_bytes(bad), text);

    // Switching back to the first file uses it as written.
    const QByteArray lab_bytes = file_bytes(path);
    // The first file still holds the profile from SetUp: after "Save as" the new name went to the
    // copy and not here.
    EXPECT_TRUE(window->switch_to(path));
    EXPECT_EQ(console.profile(), narrow_mirrored_profile());
    QFile lab(path);
    ASSERT_TRUE(lab.open(QIODevice::ReadOnly));
    EXPECT_EQ(lab.readAll(), lab_bytes) << "reading a profile does not write it";

    // Fields this console does not know: the profile is used, the fields are
    // named, and the file stays as it was.
    const QString extra = dir.filePath("extra.json");
    QByteArray with_extra = profile_json(narrow_mirrored_profile());
    with_extra.replace("\"modules\"", "\"colour\": \"green\", \"modules\"");
    ASSERT_TRUE(write_file(extra, with_extra));
    // The message about the bad file is still in the list, and the count below is meant for this
    // load alone.
    recorder.messages.clear();
    window->ask_load_path = [&] { return extra; };
    window->load_button->click();
    EXPECT_EQ(window->path(), extra);
    ASSERT_EQ(recorder.messages.size(), 1);
    EXPECT_TRUE(recorder.messages[0].contains("colour")) << recorder.messages[0].toStdString();
    EXPECT_EQ(file_bytes(extra), with_extra);

    // "Save as…" proposes the edited profile's name.
    window->robot_name->setText("arm/left");
    EXPECT_EQ(window->suggested_file_name(), "arm-left.json");
}

class SineCorner : public ::testing::Test, public FakeStation {};

TEST_F(SineCorner, TheSineWindowCountsHeldWidths) {
    console.set_profile(narrow_mirrored_profile());
    TForm2 form(station);
    form.SetModuleCount(4);
    form.Timer_edit->setText("100");
    // The module count has to be set first: with four modules, number 3 is the last. Its channel
    // is the one the profile narrows to 1000..2000, so a swing of 600 about 1500 passes the limits
    // by 100 on each side.
    form.param_edits[3]->setText("600");  // module 3 swings 900..2100 against 1000..2000
    form.Button2Click();
    form.update_line_load();
    EXPECT_FALSE(form.Held->text().contains("gehalten")) << "the swing's start is inside every limit";
    // The gait is stepped by hand, so the test does not wait for a timer. Ten ticks carry the
    // swing past a limit. It is stopped before the counts are compared.
    for (int tick = 0; tick < 10; ++tick) form.gait.tick();
    form.gait.stop();
    ASSERT_GT(form.gait.held_widths(), 0u);
    // The console's one count, which here only the gait has added to.
    EXPECT_EQ(console.held_widths(), form.gait.held_widths());
    // The label is renewed by this call, so it has to come after the ticks for the new count to
    // show.
    form.update_line_load();
    EXPECT_TRUE(form.Held->text().contains(QStringLiteral("gehalten: %1").arg(console.held_widths())))
        << form.Held->text().toStdString();
}

}  // namespace
