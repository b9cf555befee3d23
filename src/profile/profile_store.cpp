#include "profile/profile_store.h"

#include "base/int_text.h"

#include <QDir>
#include <QFileInfo>
#include <QSettings>
#include <QStandardPaths>

#include <optional>

namespace snake {

namespace {

QString pose_key(int channel, const char* what) {
    return QStringLiteral("Pose/channel%1/%2").arg(channel).arg(QLatin1String(what));
}

std::optional<int> strict_width(const QVariant& value) {
    if (!value.isValid()) return std::nullopt;
    const std::optional<int> width = text_to_int(value.toString().trimmed());
    if (!width || !servo::valid_width(*width)) return std::nullopt;
    return width;
}

}  // namespace

QString robots_folder() {
    return QStandardPaths::writableLocation(QStandardPaths::AppDataLocation) + QStringLiteral("/robots");
}

QString remembered_profile_path() { return QSettings().value(QLatin1String(kCurrentProfileKey)).toString(); }

void remember_profile_path(const QString& path) {
    QSettings().setValue(QLatin1String(kCurrentProfileKey), path);
}

bool take_over_pose_settings(RobotProfile& profile) {
    QSettings settings;
    bool found = false;
    for (int channel = 0; channel < servo::kChannels; ++channel) {
        ChannelProfile& c = profile.channels[size_t(channel)];
        const QVariant name = settings.value(pose_key(channel, "name"));
        const QVariant lowest = settings.value(pose_key(channel, "lowest"));
        const QVariant highest = settings.value(pose_key(channel, "highest"));
        found = found || name.isValid() || lowest.isValid() || highest.isValid();
        const QString text = name.toString().trimmed();
        if (!text.isEmpty()) c.name = text.left(64);
        // Both limits or neither: half a pair says nothing about the other.
        const std::optional<int> low = lowest.isValid() ? strict_width(lowest) : servo::kMinWidth;
        const std::optional<int> high = highest.isValid() ? strict_width(highest) : servo::kMaxWidth;
        if (low && high && *low <= *high) {
            c.lowest = *low;
            c.highest = *high;
        }
    }
    settings.remove(QStringLiteral("Pose"));
    return found;
}

StartProfile start_profile(const QString& robot_file) {
    StartProfile start;
    const auto use = [&start](const QString& path) {
        const ProfileRead read = load_profile(path);
        if (!read.ok()) {
            start.problem = read.problem_text(path);
            return false;
        }
        start.warning = read.unknown_fields_warning(path);
        start.profile = *read.profile;
        start.path = path;
        return true;
    };
    if (!robot_file.isEmpty()) {
        use(robot_file);
        return start;
    }
    const QString remembered = remembered_profile_path();
    if (!remembered.isEmpty()) {
        use(remembered);
        return start;
    }
    // The first start with profiles: the pose window's limits become the
    // robot's, in a file of its own.
    const QString path = robots_folder() + QStringLiteral("/default.json");
    if (QFileInfo::exists(path)) {
        if (use(path)) remember_profile_path(path);
        return start;
    }
    take_over_pose_settings(start.profile);
    if (!QDir().mkpath(robots_folder())) {
        start.problem =
            QStringLiteral("Cannot create the folder %1 for robot profiles.").arg(robots_folder());
        return start;
    }
    const QString error = save_profile(start.profile, path);
    if (!error.isEmpty()) {
        start.problem = QStringLiteral("Cannot write the robot profile %1: %2").arg(path, error);
        return start;
    }
    start.path = path;
    remember_profile_path(path);
    return start;
}

}  // namespace snake
