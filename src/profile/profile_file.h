#pragma once
// A robot profile as a JSON file that people can write and diff by hand:
//   {"format": "snake-console robot profile", "version": 1, "name": "lab snake",
//    "modules": 9, "link_length_mm": 100, "link_mass_g": 100,
//    "servo_speed_deg_s": 300, "cycle_test": true,
//    "channels": [{"channel": 0, "name": "head", "lowest": 500, "highest": 2500,
//                  "trim": 0, "direction": 1, "joint": 0}, ...]}
// Fields may be added, none renamed: unknown fields are read past and named
// in a warning, every known one must be there and make sense (cycle_test,
// added later, may be left out: it is then allowed). A key given twice in
// one object is refused. Channels a file does not list keep the
// default (full range, no trim, +1, no joint).
#include "profile/robot_profile.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <optional>

namespace snake {

inline constexpr const char* kProfileFormat = "snake-console robot profile";
inline constexpr int kProfileVersion = 1;
// A profile of ten channels is a few kilobytes; anything this large is not one.
inline constexpr qint64 kMaxProfileBytes = 256 * 1024;

struct ProfileRead {
    std::optional<RobotProfile> profile;
    // Where it went wrong ("channels[2].lowest", or empty for the file as a
    // whole) and what is wrong there.
    QString field;
    QString problem;

    // Fields the console does not know, read past ("channels[0].colour").
    QStringList unknown_fields;

    bool ok() const { return profile.has_value(); }
    // What is wrong, naming file and field, as one sentence.
    QString problem_text(const QString& path) const;
    // The same, for a console that keeps the profile it uses.
    QString message(const QString& path) const;
    // Names the unknown fields, or empty when there are none.
    QString unknown_fields_warning(const QString& path) const;
};

ProfileRead parse_profile(const QByteArray& json);
QByteArray profile_json(const RobotProfile& profile);

// Reads a regular file of at most kMaxProfileBytes without ever blocking (a
// FIFO or a device is refused).
ProfileRead load_profile(const QString& path);
// Writes a new file and renames it over the old one, so that a crash never
// leaves half a profile. The system's text on failure, else empty.
QString save_profile(const RobotProfile& profile, const QString& path);

}  // namespace snake
