#pragma once
// A gait found in the gait lab, saved as a JSON file the Drive can run
// again and people can read and diff:
//   {"format": "snake-console gait", "version": 1, "name": "crawl",
//    "modules": 9, "family": "undulation", "amplitude": 30,
//    "pitch_amplitude": 10, "lag": 40, "period": 2, "turn": 0,
//    "robot": "default",
//    "floor": {"friction": {"forward": 0.1, "backward": 0.1, "sideways": 1}},
//    "speed_bl_per_cycle": 0.41, "speed_mm_s": 205.1, "cost_of_transport": 3.28}
// Degrees and seconds; a file without a family is an undulation (and its
// pitch amplitude, which the undulation does not use, the drive's default). Speed is what the lab measured in
// body lengths per cycle and in mm/s on that robot and floor, the cost of transport null where the snake
// gained no distance. Saved gaits live in the per-user data folder's "snake-console/gaits", beside the robot
// profiles, one file per gait named after it. A file is read as strictly as a robot profile: a foreign
// format, a newer version, a field missing, of the wrong kind or outside the drive's ranges, a key given
// twice are refused with the file and field.
#include "drive/drive_motion.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <limits>
#include <optional>

namespace snake {

inline constexpr const char* kGaitFormat = "snake-console gait";
inline constexpr int kGaitVersion = 1;
// A gait is a few hundred bytes; anything this large is not one.
inline constexpr qint64 kMaxGaitBytes = 64 * 1024;
inline constexpr int kMaxGaitNameChars = 64;
// The longest cycle a gait may have; the lab measures none longer.
inline constexpr double kMaxGaitPeriodS = 60;
// What a floor's friction coefficient may be, here and in the lab.
inline constexpr double kMaxGaitFriction = 10;

struct GaitFriction {
    double forward = 0.1;
    double backward = 0.1;
    double sideways = 1.0;
    bool operator==(const GaitFriction&) const = default;
};

struct GaitPreset {
    QString name;
    int modules = 9;
    GaitFamily family = GaitFamily::Undulation;
    double amplitude_deg = 30;
    double pitch_amplitude_deg = DriveTargets{}.pitch_amplitude_deg;
    double lag_deg = 40;
    double period_s = 2;  // negative: the wave runs tail to head, the snake backs up
    double turn_deg = 0;
    QString robot = QStringLiteral("default");  // the robot profile's name it was found on
    GaitFriction friction;
    double speed_bl_per_cycle = 0;
    double speed_mm_s = 0;  // the same speed a second (0 in files from before it was kept)
    double cost_of_transport = std::numeric_limits<double>::infinity();
    bool operator==(const GaitPreset&) const = default;
};

// The drive's wishes for the gait: its family, amplitudes, lag and turn,
// and 1/period cycles a second.
DriveTargets gait_targets(const GaitPreset& gait);

// The family's name as files and windows show it.
QString family_text(GaitFamily family);

// Why name cannot name a saved gait, or nothing: it must be a plain file
// name (no slash, no "..", not hidden, no control characters) of at most
// kMaxGaitNameChars characters.
std::optional<QString> gait_name_problem(const QString& name);

// The per-user data folder's "snake-console/gaits".
QString gaits_folder();
// The file of the gait called name in that folder.
QString gait_path(const QString& name);
// The gaits in the folder by name, sorted; files whose names could not be
// a gait's are left out.
QStringList saved_gait_names();

struct GaitRead {
    std::optional<GaitPreset> gait;
    QString path;     // the file read
    QString field;    // where it went wrong, empty for the file as a whole
    QString problem;  // what is wrong there
    QStringList unknown_fields;

    bool ok() const { return gait.has_value(); }
    // "Gait FILE, field FIELD: PROBLEM."
    QString message() const;
    // Names the fields read past, or empty when there are none.
    QString unknown_fields_warning() const;
};

GaitRead parse_gait(const QByteArray& json);
// Every number with the digits that read back as the same number.
QByteArray gait_json(const GaitPreset& gait);
// Read the safe way (at most kMaxGaitBytes; a FIFO or a device is refused).
GaitRead load_gait_file(const QString& path);
// The saved gait called name; a name that cannot be one is refused first.
GaitRead load_gait(const QString& name);
// Writes a new file and renames it over path. A gait that would not read
// back (a value outside its range) is refused. The reason, or empty.
QString save_gait(const GaitPreset& gait, const QString& path);

}  // namespace snake
