/*
 * Settles which robot profile the console starts with and brings older data along. start_profile
 * first moves files from the earlier folder into the current one, then profile_to_start_with tries
 * the file named for this run, the remembered path, an existing default.json, and last a new
 * default filled from the old Pose settings. The remembered path in QSettings is shared state:
 * move_profiles rewrites it when its file moves, so the move has to come before the lookup.
 * Failures travel back as text for the operator while the built-in default profile stays in place.
 */
#include "profile/profile_store.h"

#include "base/int_text.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSettings>
#include <QStandardPaths>

#include <optional>

namespace snake {

namespace {

QString pose_key(int channel, const char* what) {
    return QStringLiteral("Pose/channel%1/%2").arg(channel).arg(QLatin1String(what));
}

// Going through text lets a setting stored as a number or as a string pass the same check. A
// missing, non-numeric or out-of-range value gives nullopt, which take_over_pose_settings treats
// as spoiling the pair.
std::optional<int> strict_width(const QVariant& value) {
    if (!value.isValid()) return std::nullopt;
    const std::optional<int> width = text_to_int(value.toString().trimmed());
    if (!width || !servo::valid_width(*width)) return std::nullopt;
    return width;
}

}  // namespace

QString console_data_folder() {
    return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) +
           QStringLiteral("/snake-console");
}

QString robots_folder() { return console_data_folder() + QStringLiteral("/robots"); }

// AppDataLocation is built from the organisation and application names, so both must be set before
// this is called or the old folder is not found.
QString earlier_robots_folder() {
    return QStandardPaths::writableLocation(QStandardPaths::AppDataLocation) + QStringLiteral("/robots");
}

QString move_profiles(const QString& from, const QString& to) {
    QDir source(from);
    // Canonical paths also catch one folder reached through a link. A `to` that does not exist yet
    // has an empty canonical path, so it does not match an existing `from`.
    if (!source.exists() || QFileInfo(from).canonicalFilePath() == QFileInfo(to).canonicalFilePath())
        return {};
    const QFileInfoList files = source.entryInfoList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot);
    if (files.isEmpty()) {
        // rmdir takes only an empty folder, so one that still holds subfolders stays.
        source.rmdir(from);
        return {};
    }
    if (!QDir().mkpath(to)) return QStringLiteral("Cannot create the folder %1 for robot profiles.").arg(to);
    // Read before the loop, since the loop may change the setting, and made absolute to compare
    // with the entries' absolute paths.
    const QString remembered = QFileInfo(remembered_profile_path()).absoluteFilePath();
    QStringList stayed;
    for (const QFileInfo& file : files) {
        const QString target = QDir(to).filePath(file.fileName());
        // Never over a file of the new folder: the operator's newer one wins.
        if (QFileInfo::exists(target)) continue;
        if (!QFile::rename(file.absoluteFilePath(), target)) {
            // One file that cannot be moved does not stop the rest; its name is collected for the
            // message.
            stayed << file.fileName();
            continue;
        }
        // Only after the rename has succeeded, so that the setting does not point to a place the
        // file never reached.
        if (file.absoluteFilePath() == remembered) remember_profile_path(target);
    }
    if (source.entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot).isEmpty())
        source.rmdir(from);
    // Files left behind because their name was taken are not reported; only failed renames are.
    if (stayed.isEmpty()) return {};
    return QStringLiteral("Cannot move the robot profiles %1 from %2 to %3.")
        .arg(stayed.join(QStringLiteral(", ")), from, to);
}

// Each character outside letters, digits and the listed signs becomes '-'. For example "../x"
// turns into "..-x", loses its leading dots and ends as "-x.json".
QString profile_file_name(const QString& name) {
    QString file;
    for (const QChar c : name.trimmed())
        file += c.isLetterOrNumber() || QStringLiteral(" -_.()+").contains(c) ? c : u'-';
    while (file.startsWith(u'.')) file.remove(0, 1);  // not a hidden file
    // Trimmed again because removing dots can bare a space: ". lab" becomes " lab", then "lab". A
    // name of dots alone ends up empty and falls back to "robot".
    file = file.trimmed();
    if (file.isEmpty()) file = QStringLiteral("robot");
    return file + QStringLiteral(".json");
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
        // A key counts as found even when its value is then rejected.
        found = found || name.isValid() || lowest.isValid() || highest.isValid();
        const QString text = name.toString().trimmed();
        if (!text.isEmpty()) c.name = text.left(64);
        // Both limits or neither: half a pair says nothing about the other.
        const std::optional<int> low = lowest.isValid() ? strict_width(lowest) : servo::kMinWidth;
        const std::optional<int> high = highest.isValid() ? strict_width(highest) : servo::kMaxWidth;
        // A missing key stands for the default end, so a lone lowest of 800 gives 800..2500. A key
        // that is there but unusable drops both: 800 with 3000 leaves the channel's limits as they
        // were.
        if (low && high && *low <= *high) {
            c.lowest = *low;
            c.highest = *high;
        }
    }
    // Takes the whole group, rejected values included.
    settings.remove(QStringLiteral("Pose"));
    return found;
}

namespace {

StartProfile profile_to_start_with(const QString& robot_file) {
    StartProfile start;
    // On failure only the problem is set: the profile stays the default and the path stays empty,
    // so later edits have no file to go to and the unreadable one is kept.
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
        // The result is ignored on purpose of order: a named file that fails does not fall through
        // to the remembered one.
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
        // Remembered only once it has loaded; the old Pose settings are not touched on this path.
        if (use(path)) remember_profile_path(path);
        return start;
    }
    // Done before anything is written, so the names and limits apply to this run even if the
    // folder or file cannot be made.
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
    // Set only after the save succeeded, so a path here means the file exists.
    start.path = path;
    remember_profile_path(path);
    return start;
}

}  // namespace

StartProfile start_profile(const QString& robot_file) {
    // What an earlier version left in its folder comes over, once.
    const QString moved = move_profiles(earlier_robots_folder(), robots_folder());
    StartProfile start = profile_to_start_with(robot_file);
    // Both problems are kept, the move's first, each on its own line.
    if (!moved.isEmpty()) start.problem = start.problem.isEmpty() ? moved : moved + u'\n' + start.problem;
    return start;
}

}  // namespace snake
