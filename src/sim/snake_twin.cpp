#include "sim/snake_twin.h"

#include "sim/mujoco_functions.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <numbers>
#include <sstream>

namespace snake::sim {

namespace {

constexpr double kGravity = 9.81;   // m/s^2: the floor carries each link's weight
constexpr int kFrictionPoints = 3;  // per link, at the centres of its thirds
// The servo: a stiff position loop with some damping, and the gearbox's
// reflected rotor inertia, which also keeps light links stable at kTimestep.
constexpr double kServoStiffness = 20.0;  // N m per rad
constexpr double kServoDamping = 0.2;     // N m s per rad
constexpr double kServoArmature = 5e-4;   // kg m^2
// Below this speed friction grows linearly with speed instead of jumping
// from one direction to the other.
constexpr double kMinRegularisation = 0.001;  // m/s

double radians(double degrees) { return degrees * std::numbers::pi / 180.0; }
double degrees(double radians) { return radians * 180.0 / std::numbers::pi; }

// The chain in MuJoCo's XML: link 0 moves freely in the plane (two slides
// and a hinge), every further link hangs behind the one before on a hinge
// about z with a position actuator. No geometry: the floor is applied as
// forces, gravity and MuJoCo's own contacts are off.
std::string chain_xml(const TwinParameters& p) {
    const double length = p.link_length_mm / 1000.0;
    const double mass = p.link_mass_g / 1000.0;
    const double across = mass * length * length / 12.0;  // a thin rod about its centre
    const double along = across / 10.0;
    std::ostringstream xml;
    xml.precision(10);
    xml << "<mujoco model=\"snake\">\n"
        << "<compiler angle=\"radian\"/>\n"
        << "<option timestep=\"" << SnakeTwin::kTimestep << "\" gravity=\"0 0 0\" integrator=\"Euler\">\n"
        << "<flag contact=\"disable\"/>\n"
        << "</option>\n<worldbody>\n";
    const auto inertial = [&] {
        xml << "<inertial pos=\"" << -length / 2 << " 0 0\" mass=\"" << mass << "\" diaginertia=\"" << along
            << ' ' << across << ' ' << across << "\"/>\n";
    };
    xml << "<body name=\"link0\" pos=\"0 0 0\">\n"
        << "<joint name=\"x\" type=\"slide\" axis=\"1 0 0\"/>\n"
        << "<joint name=\"y\" type=\"slide\" axis=\"0 1 0\"/>\n"
        << "<joint name=\"yaw\" type=\"hinge\" axis=\"0 0 1\"/>\n";
    inertial();
    for (int i = 1; i <= p.modules; ++i) {
        xml << "<body name=\"link" << i << "\" pos=\"" << -length << " 0 0\">\n"
            << "<joint name=\"j" << (i - 1) << "\" type=\"hinge\" axis=\"0 0 1\" damping=\"" << kServoDamping
            << "\" armature=\"" << kServoArmature << "\"/>\n";
        inertial();
    }
    for (int i = 0; i <= p.modules; ++i) xml << "</body>\n";
    xml << "</worldbody>\n<actuator>\n";
    for (int i = 0; i < p.modules; ++i)
        xml << "<position joint=\"j" << i << "\" kp=\"" << kServoStiffness
            << "\" forcelimited=\"true\" forcerange=\"" << -p.servo_torque_nm << ' ' << p.servo_torque_nm
            << "\"/>\n";
    xml << "</actuator>\n</mujoco>\n";
    return xml.str();
}

std::string check(const TwinParameters& p) {
    const auto positive = [](double v) { return std::isfinite(v) && v > 0; };
    const auto not_negative = [](double v) { return std::isfinite(v) && v >= 0; };
    if (p.modules < 1 || p.modules > SnakeTwin::kMaxModules)
        return "the number of modules must be 1 to " + std::to_string(SnakeTwin::kMaxModules);
    if (!positive(p.link_length_mm)) return "the link length must be more than 0 mm";
    if (!positive(p.link_mass_g)) return "the link mass must be more than 0 g";
    if (!not_negative(p.module_width_mm)) return "the module width must be 0 mm or more";
    if (!positive(p.servo_speed_deg_s)) return "the servo speed must be more than 0 degrees a second";
    if (!positive(p.servo_torque_nm)) return "the servo torque must be more than 0 N m";
    for (std::size_t c = 0; c < p.wiring.size(); ++c)
        if (p.wiring[c].direction != 1 && p.wiring[c].direction != -1)
            return "channel " + std::to_string(c) + "'s direction must be +1 or -1";
    if (!not_negative(p.friction.forward) || !not_negative(p.friction.backward) ||
        !not_negative(p.friction.sideways))
        return "friction coefficients must be 0 or more";
    return {};
}

}  // namespace

double wired_angle_deg(const ChannelWiring& channel, int width) {
    const int sent = std::clamp(width, kMinWidth, kMaxWidth);
    return channel.direction * (sent - (kCentreWidth + channel.trim)) * SnakeTwin::kMaxAngleDeg /
           (kMaxWidth - kCentreWidth);
}

std::unique_ptr<SnakeTwin> SnakeTwin::create(const TwinParameters& parameters, std::string* error) {
    if (std::string why = check(parameters); !why.empty()) {
        if (error) *error = why;
        return nullptr;
    }
    const MujocoFunctions* mj = mujoco_functions(error);
    if (mj == nullptr) return nullptr;
    std::unique_ptr<SnakeTwin> twin(new SnakeTwin(parameters, *mj));
    const std::string xml = chain_xml(parameters);
    // The model comes from memory through a virtual file system (large: on the heap).
    auto vfs = std::make_unique<mjVFS>();
    mj->defaultVFS(vfs.get());
    constexpr const char* kName = "snake.xml";
    if (mj->makeEmptyFileVFS(vfs.get(), kName, static_cast<int>(xml.size())) != 0) {
        if (error) *error = "cannot hold the chain's model in memory";
        return nullptr;
    }
    const int file = mj->findFileVFS(vfs.get(), kName);
    std::memcpy(vfs->filedata[file], xml.data(), xml.size());
    char load_error[1000] = "";
    twin->model_ = mj->loadXML(kName, vfs.get(), load_error, sizeof load_error);
    mj->deleteVFS(vfs.get());
    if (!twin->model_) {
        if (error) *error = std::string("MuJoCo cannot build the chain: ") + load_error;
        return nullptr;
    }
    twin->data_ = mj->makeData(twin->model_);
    if (!twin->data_) {
        if (error) *error = "MuJoCo cannot allocate the chain's state";
        return nullptr;
    }
    for (int i = 0; i <= parameters.modules; ++i)
        twin->link_body_.push_back(
            mj->name2id(twin->model_, mjOBJ_BODY, ("link" + std::to_string(i)).c_str()));
    mj->forward(twin->model_, twin->data_);
    return twin;
}

SnakeTwin::SnakeTwin(const TwinParameters& parameters, const MujocoFunctions& mj)
    : mj_(mj),
      parameters_(parameters),
      command_rad_(static_cast<std::size_t>(parameters.modules), 0.0),
      target_rad_(static_cast<std::size_t>(parameters.modules), 0.0) {
    // Friction that flips with the sign of a speed cannot be integrated
    // explicitly: below the speed the strongest friction removes in a step
    // or two it grows linearly instead.
    const Friction& f = parameters.friction;
    const double strongest = std::max({f.forward, f.backward, f.sideways});
    regularisation_m_s_ = std::max(kMinRegularisation, 2 * strongest * kGravity * kTimestep);
}

SnakeTwin::~SnakeTwin() {
    if (data_) mj_.deleteData(data_);
    if (model_) mj_.deleteModel(model_);
}

void SnakeTwin::command(int joint, double angle_deg) {
    if (joint < 0 || joint >= modules() || !std::isfinite(angle_deg)) return;
    command_rad_[static_cast<std::size_t>(joint)] =
        radians(std::clamp(angle_deg, -kMaxAngleDeg, kMaxAngleDeg));
}

double SnakeTwin::commanded(int joint) const {
    if (joint < 0 || joint >= modules()) return 0;
    return degrees(command_rad_[static_cast<std::size_t>(joint)]);
}

void SnakeTwin::command_width(int channel, int width) {
    if (channel < 0 || channel >= kChannelCount) return;
    const ChannelWiring& wired = parameters_.wiring[static_cast<std::size_t>(channel)];
    command(wired.joint, wired_angle_deg(wired, width));
}

void SnakeTwin::step() {
    // The servo's target walks toward the command at the servo's speed.
    const double most = radians(parameters_.servo_speed_deg_s) * kTimestep;
    for (std::size_t i = 0; i < target_rad_.size(); ++i) {
        target_rad_[i] += std::clamp(command_rad_[i] - target_rad_[i], -most, most);
        data_->ctrl[i] = target_rad_[i];
    }
    mj_.step1(model_, data_);
    apply_friction();
    mj_.step2(model_, data_);
    for (int i = 0; i < model_->nu; ++i) {
        const int dof = model_->jnt_dofadr[model_->actuator_trnid[2 * i]];
        joint_work_j_ += std::abs(data_->actuator_force[i] * data_->qvel[dof]) * kTimestep;
    }
}

double SnakeTwin::weight_n() const {
    return (parameters_.modules + 1) * parameters_.link_mass_g / 1000.0 * kGravity;
}

void SnakeTwin::advance(double seconds) {
    if (!(seconds > 0)) return;
    carried_s_ += seconds;
    while (carried_s_ >= kTimestep) {
        step();
        carried_s_ -= kTimestep;
    }
}

double SnakeTwin::time_s() const { return data_->time; }

// Hu et al.'s floor: at each point the friction opposes the direction of
// motion, split into the part along the link (forward or backward
// coefficient) and across it (sideways), with the link's weight shared among
// its points. Needs the positions and velocities of mj_step1.
void SnakeTwin::apply_friction() {
    std::fill_n(data_->qfrc_applied, model_->nv, mjtNum(0));
    const double length = parameters_.link_length_mm / 1000.0;
    const double load = parameters_.link_mass_g / 1000.0 * kGravity / kFrictionPoints;
    const Friction& mu = parameters_.friction;
    const double eps2 = regularisation_m_s_ * regularisation_m_s_;
    for (const int body : link_body_) {
        const mjtNum* origin = data_->xpos + 3 * body;
        const mjtNum* rot = data_->xmat + 9 * body;
        const double tx = rot[0], ty = rot[3];  // the link's x axis: toward its head end
        const double nx = rot[1], ny = rot[4];  // across the link
        mjtNum velocity[6];                     // angular, then linear at the centre of mass
        mj_.objectVelocity(model_, data_, mjOBJ_BODY, body, velocity, 0);
        const mjtNum* com = data_->xipos + 3 * body;
        // The points' forces summed into one force and torque at the centre
        // of mass: one Jacobian per link instead of one per point.
        mjtNum force[3] = {0, 0, 0};
        mjtNum torque[3] = {0, 0, 0};
        for (int k = 0; k < kFrictionPoints; ++k) {
            const double along = -(k + 0.5) * length / kFrictionPoints;
            const double rx = origin[0] + along * tx - com[0];
            const double ry = origin[1] + along * ty - com[1];
            const double vx = velocity[3] - velocity[2] * ry;
            const double vy = velocity[4] + velocity[2] * rx;
            const double scale = 1.0 / std::sqrt(vx * vx + vy * vy + eps2);
            const double ut = (vx * tx + vy * ty) * scale;
            const double un = (vx * nx + vy * ny) * scale;
            const double mu_along = ut >= 0 ? mu.forward : mu.backward;
            const double fx = -load * (mu.sideways * un * nx + mu_along * ut * tx);
            const double fy = -load * (mu.sideways * un * ny + mu_along * ut * ty);
            force[0] += fx;
            force[1] += fy;
            torque[2] += rx * fy - ry * fx;
        }
        mjtNum at[3] = {com[0], com[1], com[2]};
        mj_.applyFT(model_, data_, force, torque, at, body, data_->qfrc_applied);
    }
}

double SnakeTwin::joint_angle_deg(int joint) const {
    if (joint < 0 || joint >= modules()) return 0;
    return degrees(data_->qpos[3 + joint]);
}

double SnakeTwin::servo_target_deg(int joint) const {
    if (joint < 0 || joint >= modules()) return 0;
    return degrees(target_rad_[static_cast<std::size_t>(joint)]);
}

std::vector<FloorPoint> SnakeTwin::body() const {
    // From the joint angles rather than MuJoCo's last kinematics, which lag
    // the integrated state by one step.
    std::vector<FloorPoint> points;
    points.reserve(static_cast<std::size_t>(modules()) + 2);
    double x = data_->qpos[0] * 1000.0, y = data_->qpos[1] * 1000.0, yaw = data_->qpos[2];
    points.push_back({x, y});
    for (int i = 0; i <= modules(); ++i) {
        if (i > 0) yaw += data_->qpos[3 + i - 1];
        x -= parameters_.link_length_mm * std::cos(yaw);
        y -= parameters_.link_length_mm * std::sin(yaw);
        points.push_back({x, y});
    }
    return points;
}

FloorPoint SnakeTwin::centre() const {
    const std::vector<FloorPoint> points = body();
    FloorPoint sum;
    for (std::size_t i = 0; i + 1 < points.size(); ++i) {
        sum.x += (points[i].x + points[i + 1].x) / 2;
        sum.y += (points[i].y + points[i + 1].y) / 2;
    }
    const double links = static_cast<double>(points.size() - 1);
    return {sum.x / links, sum.y / links};
}

// The mean of the links' directions, which the root hinge carries unwrapped.
double SnakeTwin::body_yaw_rad() const {
    double yaw = data_->qpos[2];
    double sum = yaw;
    for (int i = 0; i < modules(); ++i) {
        yaw += data_->qpos[3 + i];
        sum += yaw;
    }
    return sum / (modules() + 1);
}

double SnakeTwin::heading_deg() const { return -degrees(body_yaw_rad()); }

bool SnakeTwin::finite() const {
    for (int i = 0; i < model_->nq; ++i)
        if (!std::isfinite(data_->qpos[i])) return false;
    for (int i = 0; i < model_->nv; ++i)
        if (!std::isfinite(data_->qvel[i])) return false;
    return true;
}

void SnakeTwin::reset_position() {
    for (int i = 0; i < 3; ++i) data_->qpos[i] = 0;
    std::fill_n(data_->qvel, model_->nv, mjtNum(0));
    mj_.forward(model_, data_);
}

}  // namespace snake::sim
