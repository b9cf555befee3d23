#pragma once
// Where robot profiles live and which one the console starts with: files in
// the per-user data folder's "robots", the one in use remembered in the
// settings; a file named for one run (--robot) is used but not remembered.
#include "profile/profile_file.h"
#include "profile/robot_profile.h"

#include <QString>

namespace snake {

inline constexpr const char* kCurrentProfileKey = "Robot/profile";

// The per-user data folder's "snake-console" (on Linux
// ~/.local/share/snake-console): robot profiles and saved gaits live below it.
QString console_data_folder();
// The per-user data folder's "snake-console/robots" (on Linux
// ~/.local/share/snake-console/robots).
QString robots_folder();
// Where earlier versions kept them: the application's data folder, which
// with both the organisation and the application named "snake-console" is
// .../snake-console/snake-console/robots.
QString earlier_robots_folder();

// Moves the profiles of `from` into `to` (made if need be), never over a
// file of the same name there, which stays in `from`; a remembered profile
// that moved is remembered at its new place. Empty `from` folders go.
// Returns what could not be moved, for the operator; empty when all went.
QString move_profiles(const QString& from, const QString& to);

// A file name for a profile called `name`: the name without what a file
// name cannot hold, ".json" added; "robot.json" for an empty name.
QString profile_file_name(const QString& name);
QString remembered_profile_path();
void remember_profile_path(const QString& path);

// The pose window's names and limits as it kept them in the settings
// ("Pose/channelN/name", "/lowest", "/highest"), read strictly: a channel
// whose limits are not whole numbers within 500..2500, lowest not above
// highest, keeps the default limits. The old keys are removed, so this
// happens once. True when there was anything to take over.
bool take_over_pose_settings(RobotProfile& profile);

struct StartProfile {
    RobotProfile profile;
    QString path;     // the file edits are saved to; empty: none
    QString problem;  // a file that could not be used, for the operator: what is wrong
    QString warning;  // fields of the file the console read past, or empty
};

// Profiles still in the earlier folder are moved over first. Then
// robot_file when given; else the remembered profile; else a first
// "default" profile in the robots folder that takes over the pose window's
// old settings and is remembered. A file that cannot be read leaves the
// default in use, and is never written over.
StartProfile start_profile(const QString& robot_file);

}  // namespace snake
