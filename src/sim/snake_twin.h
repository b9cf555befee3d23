#pragma once
// The physics twin: the snake as a MuJoCo chain of modules + 1 links under
// gravity, resting on a floor with anisotropic friction (larger across a link
// than along it, as a snake's belly scales are). Each joint turns about its
// axis: yaw (about the link's vertical, side to side) or pitch (across the
// body, lifting the next link). Each servo is a position actuator whose
// target moves toward the commanded angle no faster than the servo's speed.
// Plain C++; no clock of its own: callers advance it.
//
// Frame of the floor: x and y in millimetres, y to the left of the starting
// direction, z up from the floor. The head starts at the origin looking
// along +x with the body straight behind it, resting on the floor. Joint i
// sits between link i and link i + 1 (link 0 is the head); a positive yaw
// angle turns link i + 1 counter-clockwise against link i, as the Robot view
// draws it; a positive pitch angle lifts link i + 1's far end.
//
// Widths reach the joints through the robot's wiring, as a real robot's
// servos take what the wire carries: the senders place a computed width w
// for a joint at 1500 + trim + direction * (w - 1500) on the joint's channel,
// and the twin reads that back, so a mirrored or trimmed servo, or a joint on
// another channel, moves the snake as the unmirrored robot moves.

#include "base/joint_axis.h"
#include "sim/board.h"

#include <array>
#include <memory>
#include <string>
#include <vector>

struct mjModel_;
struct mjData_;
struct mjContact_;

namespace snake::sim {
struct MujocoFunctions;
}

namespace snake::sim {

// Coefficients of sliding friction for a link moving along itself toward its
// head (forward), toward its tail (backward) and across itself (sideways).
struct Friction {
    double forward = 0.1;
    double backward = 0.1;
    double sideways = 1.0;

    bool operator==(const Friction&) const = default;
};

// One servo channel as the robot profile has it: the joint it drives (none:
// -1), and the trim and direction the senders apply to its widths.
struct ChannelWiring {
    int joint = -1;
    int direction = 1;  // +1, or -1 for a servo mounted mirrored
    int trim = 0;       // microseconds added to the centre

    bool operator==(const ChannelWiring&) const = default;
};

using Wiring = std::array<ChannelWiring, kChannelCount>;

// The robot nobody described, the console's and the lab's alike: nine
// modules, channel i drives joint i, no trim, +1; the last channel is no joint.
constexpr int kDefaultModules = 9;
constexpr Wiring straight_wiring() {
    Wiring wiring{};
    for (int i = 0; i < kDefaultModules; ++i) wiring[static_cast<std::size_t>(i)].joint = i;
    return wiring;
}

// The joint angle, degrees, that a width on a channel wired so stands for:
// direction * (width - (1500 + trim)), the width first held within what
// the board sends a servo (500..2500), at 90 degrees per 1000 us.
double wired_angle_deg(const ChannelWiring& channel, int width);

struct TwinParameters {
    int modules = kDefaultModules;  // servos; the chain has one link more
    double link_length_mm = 100;
    double link_mass_g = 100;
    double servo_speed_deg_s = 300;
    // The most torque a servo gives its joint, N m.
    double servo_torque_nm = 1.5;
    // How wide a module is, across the body: each link is a rounded box
    // this wide on the floor; two links that are not neighbours closer than this pass
    // through each other. 0: half the link length.
    double module_width_mm = 0;
    // How tall a module is: the links rest on the floor with their axis at
    // half this height. 0: the same as the width.
    double module_height_mm = 0;
    Friction friction;
    Wiring wiring = straight_wiring();
    // Each joint's axis, head first; a joint without an entry is yaw.
    std::vector<JointAxis> axes;

    bool operator==(const TwinParameters&) const = default;
    double width_mm() const { return module_width_mm > 0 ? module_width_mm : link_length_mm / 2; }
    double height_mm() const { return module_height_mm > 0 ? module_height_mm : width_mm(); }
    JointAxis axis(int joint) const {
        return joint >= 0 && joint < static_cast<int>(axes.size()) ? axes[static_cast<std::size_t>(joint)]
                                                                   : JointAxis::Yaw;
    }
};

struct FloorPoint {
    double x = 0;  // mm
    double y = 0;
};

// Where a link presses on the floor, as of the last step.
struct FloorContact {
    FloorPoint at;         // the contact point on the floor, mm
    double load_n = 0;     // the normal force it carries, N (more than 0)
    double slip_mm_s = 0;  // how fast the body's point there slides over the floor
    int link = 0;          // head first
};

class SnakeTwin {
public:
    // Seconds per integration step. Friction is regularised below the speed
    // it could take away within one step, so the step and that speed go
    // together (see docs/physics-twin.md).
    static constexpr double kTimestep = 0.001;
    static constexpr int kMaxModules = 32;
    static constexpr double kMaxAngleDeg = 90.0;

    // Empty, with *error saying why, for parameters no chain can have
    // (no module, a non-positive length or mass, negative friction, ...).
    static std::unique_ptr<SnakeTwin> create(const TwinParameters& parameters, std::string* error);
    ~SnakeTwin();
    SnakeTwin(const SnakeTwin&) = delete;
    SnakeTwin& operator=(const SnakeTwin&) = delete;

    const TwinParameters& parameters() const { return parameters_; }
    int modules() const { return parameters_.modules; }
    double body_length_mm() const { return parameters_.link_length_mm * (parameters_.modules + 1); }

    // The angle the servo of joint is told to reach, held inside +-90 degrees.
    // Joints outside 0..modules-1 are ignored.
    void command(int joint, double angle_deg);
    double commanded(int joint) const;
    // A width as it arrives on channel: through the wiring to its joint's
    // command. A channel that is no joint, or a joint this chain does not
    // have, moves nothing.
    void command_width(int channel, int width);

    // One step of kTimestep.
    void step();
    // Whole steps for the given time; what is left over below a step is
    // carried to the next call, so many small advances keep real time.
    void advance(double seconds);
    double time_s() const;
    // The work the servos have done on the joints since the twin was made,
    // in joules: the sum of |torque x joint speed| over every step, so that
    // braking costs as pushing does (a servo pays for both).
    double joint_work_j() const { return joint_work_j_; }
    // The work done lifting the body against gravity since the twin was
    // made, in joules: every step's rise of the body's potential energy,
    // falls not subtracted (a servo that lowers a link gets nothing back).
    double gravity_work_j() const { return gravity_work_j_; }
    // What the whole body weighs, in newtons.
    double weight_n() const;

    // The joint's angle now, degrees.
    double joint_angle_deg(int joint) const;
    // The servo's target on its way to the commanded angle.
    double servo_target_deg(int joint) const;
    // The head's front end, the joints, the tail's end: modules + 2 points,
    // projected on the floor.
    std::vector<FloorPoint> body() const;
    // The same points' heights: where the body's axis is above the floor, mm
    // (half the module height for a link resting on it).
    std::vector<double> body_z_mm() const;
    // How far each link's underside is above the floor, mm, head first: 0
    // for a link touching it.
    std::vector<double> link_lift_mm() const;
    // How far each link has rolled about its own axis, degrees: its up
    // side's tilt toward its left, head first (0 level, 90 on its side).
    std::vector<double> link_roll_deg() const;
    // The contacts that carried load in the last step.
    const std::vector<FloorContact>& contacts() const { return contacts_; }
    JointAxis axis(int joint) const { return parameters_.axis(joint); }
    // Mean of the links' centres (every link weighs the same).
    FloorPoint centre() const;
    // The direction the body as a whole points in, as on a compass: the
    // mean of the links' directions projected on the floor, 0 at the start,
    // growing clockwise seen from above, not wrapped (two turns to the right
    // read 720).
    double heading_deg() const;
    // Every position and velocity is a finite number.
    bool finite() const;

    // Back to the origin looking along +x with the body at rest, its lowest
    // point on the floor; the joints keep their angles and the servos their
    // commands.
    void reset_position();

private:
    // A link's front end, m, and its axes as the columns of a row-major
    // matrix (x toward the head, z up when level), from the joint state.
    struct LinkPose {
        double origin[3];
        double rot[9];
    };
    SnakeTwin(const TwinParameters& parameters, const MujocoFunctions& mj);
    void apply_friction();
    void take_loads();
    double potential_energy_j() const;
    std::vector<LinkPose> pose() const;
    double lowest_m(const LinkPose& link) const;
    int link_of(const mjContact_& contact) const;
    double head_yaw_wrapped() const;
    double body_yaw_rad() const;

    const MujocoFunctions& mj_;  // loaded for the process, outlives every twin
    TwinParameters parameters_;
    mjModel_* model_ = nullptr;
    mjData_* data_ = nullptr;
    std::vector<double> command_rad_;
    std::vector<double> target_rad_;
    std::vector<int> link_body_;
    std::vector<int> joint_qpos_;
    std::vector<int> link_of_geom_;  // -1: the floor
    // Per link, which meets the floor at one point, its rounded shape's
    // lowest (sim/module_shape.h):
    std::vector<double> load_n_;     // the normal force of the last step
    std::vector<double> felt_n_;     // that force as friction feels it
    std::vector<double> slip_mm_s_;  // in the step now being taken
    // how far a contact that grips has been pulled from
    // where it took hold, m, and whether it grips (static friction) or slides.
    std::vector<std::array<double, 2>> stretch_m_;
    std::vector<char> gripping_;
    std::vector<FloorContact> contacts_;
    double head_yaw_rad_ = 0;  // unwrapped
    double potential_j_ = 0;
    double gravity_work_j_ = 0;
    double carried_s_ = 0;
    double joint_work_j_ = 0;
    double regularisation_m_s_ = 0;
};

}  // namespace snake::sim
