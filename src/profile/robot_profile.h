#pragma once
// What the console knows about one robot: per servo channel its name, the
// widths it may get, the trim of its centre, the way it is mounted and which
// joint of the snake it drives; for the simulation the links' length and
// mass and how fast the servos turn. The default profile is a robot the
// console knows nothing about: every channel 500..2500, no trim, +1, nine
// modules on channels 0-8.
#include "base/joint_axis.h"
#include "base/servo_facts.h"

#include <QString>

#include <array>
#include <optional>

namespace snake {

struct ChannelProfile {
    QString name;
    int lowest = servo::kMinWidth;
    int highest = servo::kMaxWidth;
    // Added to the centre of computed motion, in µs.
    int trim = 0;
    // +1, or -1 for a servo mounted mirrored.
    int direction = 1;
    // The joint's place from the head; none for a channel that is no joint.
    std::optional<int> joint;
    JointAxis axis = JointAxis::Yaw;

    bool operator==(const ChannelProfile&) const = default;
};

struct RobotProfile {
    static constexpr int kMaxTrim = 1000;
    static constexpr int kMaxModules = servo::kChannels;
    // The robot nobody described, the gait lab's as well: nine modules on
    // channels 0-8, as many as the drive and the sine gait move.
    static constexpr int kDefaultModules = 9;

    QString name = QStringLiteral("default");
    int modules = kDefaultModules;
    double link_length_mm = 100;
    double link_mass_g = 100;
    double servo_speed_deg_s = 300;
    // The most torque a servo gives, N m (a standard hobby servo gives 1 to
    // 2): the twin's joints get no more.
    double servo_torque_nm = 1.5;
    static constexpr double kMinServoTorqueNm = 0.01, kMaxServoTorqueNm = 100;
    // A module's cross-section, mm, where it meets the floor and other
    // links: a file without it has half the link length for both.
    double module_width_mm = 50;
    double module_height_mm = 50;
    static constexpr double kMinSectionMm = 1, kMaxSectionMm = 1000;
    std::array<ChannelProfile, servo::kChannels> channels = default_channels();
    // Whether the controller's cycle test (YT) may run on this robot: it
    // swings the servos between widths the console does not choose.
    bool cycle_test = true;

    const ChannelProfile& channel(int channel) const { return channels.at(static_cast<size_t>(channel)); }
    bool is_joint(int channel) const { return this->channel(channel).joint.has_value(); }
    // The channel that moves joint (0 = head), if this robot has one.
    std::optional<int> channel_of_joint(int joint) const;

    // How far a servo may move in ms milliseconds, in µs of pulse width.
    double width_per_ms() const;

    bool operator==(const RobotProfile&) const = default;

    // "Ch0".."Ch9", full range, no trim, +1, channel i is joint i for the
    // default modules; the last channel is no joint.
    static std::array<ChannelProfile, servo::kChannels> default_channels();
};

}  // namespace snake
