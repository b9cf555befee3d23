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
    adopting_ = true;
    console_.set_profile(profile);
    adopting_ = false;
}

void ProfileKeeper::save() {
    if (path_.isEmpty()) return;
    const QString error = save_profile(console_.profile(), path_);
    if (!error.isEmpty())
        show_message(QStringLiteral("Cannot save the robot profile %1: %2").arg(path_, error));
}

}  // namespace snake
