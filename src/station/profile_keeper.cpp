/*
 * Saves the console's profile whenever the console reports a change, through one listener that the
 * constructor registers, while adopting a profile mutes that listener for a single call.
 */
#include "station/profile_keeper.h"

#include "base/message.h"
#include "profile/profile_file.h"
#include "profile/profile_store.h"

namespace snake {

ProfileKeeper::ProfileKeeper(Console& console, QString path) : console_(console), path_(std::move(path)) {
    console_.add_profile_listener(this, [this] {
        if (!adopting_) save();
    });
}

void ProfileKeeper::adopt(const RobotProfile& profile, const QString& path) {
    path_ = path;
    remember_profile_path(path_);
    // Mutes the listener only while set_profile runs, so listeners must be called before it
    // returns, or the file just adopted would be rewritten.
    adopting_ = true;
    console_.set_profile(profile);
    adopting_ = false;
}

void ProfileKeeper::use(const RobotProfile& profile) {
    // An unchanged profile is saved directly, without counting on a listener call.
    if (profile == console_.profile()) {
        save();
        return;
    }
    console_.set_profile(profile);  // saved by the listener
}

bool ProfileKeeper::save_as(const RobotProfile& profile, const QString& path) {
    const QString error = save_profile(profile, path);
    if (!error.isEmpty()) {
        show_message(QStringLiteral("Cannot save the robot profile %1: %2").arg(path, error));
        return false;
    }
    adopt(profile, path);
    return true;
}

void ProfileKeeper::save() {
    if (path_.isEmpty()) return;
    const QString error = save_profile(console_.profile(), path_);
    if (!error.isEmpty())
        show_message(QStringLiteral("Cannot save the robot profile %1: %2").arg(path_, error));
}

}  // namespace snake
