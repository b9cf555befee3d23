#include "sim/snake_twin.h"

#include "sim/module_shape.h"
#include "sim/mujoco_functions.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <limits>
#include <numbers>
#include <sstream>

namespace snake::sim {

namespace {

constexpr double kGravity = 9.81;  // m/s^2
// The servo: a stiff position loop with some damping, and the gearbox's
// reflected rotor inertia, which also keeps light links stable at kTimestep.
constexpr double kServoStiffness = 20.0;  // N m per rad
constexpr double kServoDamping = 0.2;     // N m s per rad
constexpr double kServoArmature = 5e-4;   // kg m^2
// Below this speed friction grows linearly with speed instead of jumping
// from one direction to the other.
constexpr double kMinRegularisation = 0.001;  // m/s
// A gripping contact's spring: the load over this stretch, so that the
// most friction can give stretches it by the coefficient times this; damped
// at this ratio of critical for the mass the load stands for.
constexpr double kGripStretch_m = 0.0005;
constexpr double kGripDampingRatio = 0.7;
// A contact's load that falls away fades from what the friction feels
// over this time. The solver's load of one step can jump between
// neighbouring links, to 0 and back, while a near-rigid chain teeters by
// micrometres on its rounded links; a body at rest whose friction followed
// each step's load crept by a millimetre a second.
constexpr double kLoadSmoothing_s = 0.005;
// Less normal force than this is a touch, not a load.
constexpr double kLeastLoad_n = 1e-6;
constexpr int kFreeQpos = 7;  // the head's position and orientation quaternion
// The contacts' impedance held at MuJoCo's deep value however little a
// link sinks in: the same floor as MuJoCo's default to within 5 % of its
// stiffness, without a power law per contact and step.
constexpr const char* kContactImpedance = "0.95 0.95 0.001 0.5 2";

double radians(double degrees) { return degrees * std::numbers::pi / 180.0; }
double degrees(double radians) { return radians * 180.0 / std::numbers::pi; }
double wrap_pi(double a) { return std::remainder(a, 2 * std::numbers::pi); }

// The chain in MuJoCo's XML: link 0 moves freely (a free joint), every
// further link hangs behind the one before on a hinge about its joint's axis
// with a position actuator. Each link is a box of the module's cross-section
// along its length, which meets the floor with the rounded shape inside it
// (sim/module_shape.h) at one point, its lowest; the floor's
// contacts are frictionless (one dimension: the normal force only), the
// floor's friction is applied by hand (apply_friction). The boxes touch the
// floor only, never each other.
std::string chain_xml(const TwinParameters& p) {
    const double length = p.link_length_mm / 1000.0;
    const double mass = p.link_mass_g / 1000.0;
    const double width = p.width_mm() / 1000.0, height = p.height_mm() / 1000.0;
    const double across = mass * length * length / 12.0;                   // a thin rod about its centre
    const double along = mass * (width * width + height * height) / 12.0;  // a solid box about its axis
    std::ostringstream xml;
    xml.precision(10);
    xml << "<mujoco model=\"snake\">\n"
        << "<compiler angle=\"radian\" inertiafromgeom=\"false\"/>\n"
        << "<size njmax=\"" << 2 * (p.modules + 1) << "\" nconmax=\"" << (p.modules + 1) << "\"/>\n"
        << "<option timestep=\"" << SnakeTwin::kTimestep << "\" gravity=\"0 0 " << -kGravity
        << "\" integrator=\"Euler\"/>\n"
        << "<worldbody>\n"
        << "<geom name=\"floor\" type=\"plane\" size=\"0 0 1\" condim=\"1\" contype=\"0\" conaffinity=\"1\" "
           "solimp=\""
        << kContactImpedance << "\"/>\n";
    const auto link = [&](int i) {
        xml << "<inertial pos=\"" << -length / 2 << " 0 0\" mass=\"" << mass << "\" diaginertia=\"" << along
            << ' ' << across << ' ' << across << "\"/>\n";
        xml << "<geom name=\"box" << i << "\" type=\"box\" size=\"" << length / 2 << ' ' << width / 2 << ' '
            << height / 2 << "\" pos=\"" << -length / 2
            << " 0 0\" condim=\"1\" contype=\"1\" conaffinity=\"0\" solimp=\"" << kContactImpedance
            << "\"/>\n";
    };
    xml << "<body name=\"link0\" pos=\"0 0 " << height / 2 << "\">\n"
        << "<joint name=\"root\" type=\"free\"/>\n";
    link(0);
    for (int i = 1; i <= p.modules; ++i) {
        const char* axis = p.axis(i - 1) == JointAxis::Pitch ? "0 1 0" : "0 0 1";
        xml << "<body name=\"link" << i << "\" pos=\"" << -length << " 0 0\">\n"
            << "<joint name=\"j" << (i - 1) << "\" type=\"hinge\" axis=\"" << axis << "\" damping=\""
            << kServoDamping << "\" armature=\"" << kServoArmature << "\"/>\n";
        link(i);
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
    if (!not_negative(p.module_height_mm)) return "the module height must be 0 mm or more";
    for (std::size_t j = 0; j < p.axes.size(); ++j)
        if (p.axes[j] != JointAxis::Yaw && p.axes[j] != JointAxis::Pitch)
            return "joint " + std::to_string(j) + "'s axis must be yaw or pitch";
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
    // Once for the process: its models are all twins.
    static const bool rounded = (mj->collisions[mjGEOM_PLANE][mjGEOM_BOX] = &plane_module_collision, true);
    (void)rounded;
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
    for (int j = 0; j < parameters.modules; ++j)
        twin->joint_qpos_.push_back(twin->model_->jnt_qposadr[mj->name2id(
            twin->model_, mjOBJ_JOINT, ("j" + std::to_string(j)).c_str())]);
    twin->link_of_geom_.assign(static_cast<std::size_t>(twin->model_->ngeom), -1);
    for (int i = 0; i <= parameters.modules; ++i)
        twin->link_of_geom_[static_cast<std::size_t>(
            mj->name2id(twin->model_, mjOBJ_GEOM, ("box" + std::to_string(i)).c_str()))] = i;
    const auto links = static_cast<std::size_t>(parameters.modules + 1);
    twin->load_n_.assign(links, 0.0);
    twin->slip_mm_s_.assign(links, 0.0);
    twin->stretch_m_.assign(links, {0.0, 0.0});
    twin->gripping_.assign(links, 0);
    twin->felt_n_.assign(links, 0.0);
    mj->forward(twin->model_, twin->data_);
    twin->potential_j_ = twin->potential_energy_j();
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
    // The body as it stands at the start of the step (mj_step1's kinematics).
    const double potential = potential_energy_j();
    gravity_work_j_ += std::max(0.0, potential - potential_j_);
    potential_j_ = potential;
    apply_friction();
    mj_.step2(model_, data_);
    take_loads();
    for (int i = 0; i < model_->nu; ++i) {
        const int dof = model_->jnt_dofadr[model_->actuator_trnid[2 * i]];
        joint_work_j_ += std::abs(data_->actuator_force[i] * data_->qvel[dof]) * kTimestep;
    }
    // The head's direction, unwrapped: no step turns it by half a turn.
    head_yaw_rad_ += wrap_pi(head_yaw_wrapped() - wrap_pi(head_yaw_rad_));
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

double SnakeTwin::potential_energy_j() const {
    double height_sum = 0;
    for (const int body : link_body_) height_sum += data_->xipos[3 * body + 2];
    return parameters_.link_mass_g / 1000.0 * kGravity * height_sum;
}

// Hu et al.'s floor: at each contact the friction opposes the direction in
// which the body's point there slides, split into the part along the link
// (forward or backward coefficient) and across it (sideways), in proportion
// to the normal load the contact carries. MuJoCo's contacts are
// frictionless, so this is the only friction. The constraint solver gives
// the normal forces only in mj_step2, after the applied forces must be in
// place, so each contact carries the load its link had in the previous
// step (one that fell away fading over kLoadSmoothing_s): a link that has
// just touched down grips from its second millisecond on, one that has
// lifted off grips no more. Needs the
// positions and velocities of mj_step1.
//
// A contact whose point of the body comes (nearly) to rest grips: a stiff
// spring and damper hold it against what its point slides from there, for
// as long as that force stays within what friction can give (the ellipse
// of the along and sideways coefficients times the load). Beyond it the
// contact slides again under the sliding law. A link that rolls or rocks
// over the floor slides none and keeps its grip. Without the grip a contact
// held by friction would creep at the sliding law's smoothing speed, some
// 20 mm/s, and a sidewinder's standing contacts would crawl.
void SnakeTwin::apply_friction() {
    std::fill_n(data_->qfrc_applied, model_->nv, mjtNum(0));
    std::fill(slip_mm_s_.begin(), slip_mm_s_.end(), 0.0);
    const Friction& mu = parameters_.friction;
    const double eps2 = regularisation_m_s_ * regularisation_m_s_;
    const int links = modules() + 1;
    // Per link: the contacts' forces summed into one force and torque at its
    // centre of mass, one Jacobian per link instead of one per contact.
    mjtNum force[kMaxModules + 1][3] = {};
    mjtNum torque[kMaxModules + 1][3] = {};
    bool touched[kMaxModules + 1] = {};
    mjtNum velocity[kMaxModules + 1][6];  // angular, then linear at the centre of mass
    bool loaded[kMaxModules + 1] = {};
    for (int c = 0; c < data_->ncon; ++c) {
        const mjContact& contact = data_->contact[c];
        const int link = link_of(contact);
        if (link < 0) continue;
        const auto at = static_cast<std::size_t>(link);
        const int body = link_body_[static_cast<std::size_t>(link)];
        if (!touched[link]) {
            mj_.objectVelocity(model_, data_, mjOBJ_BODY, body, velocity[link], 0);
            touched[link] = true;
        }
        const mjtNum* com = data_->xipos + 3 * body;
        const mjtNum* rot = data_->xmat + 9 * body;
        const mjtNum* w = velocity[link];
        const double r[3] = {contact.pos[0] - com[0], contact.pos[1] - com[1], contact.pos[2] - com[2]};
        const double vx = w[3] + w[1] * r[2] - w[2] * r[1];
        const double vy = w[4] + w[2] * r[0] - w[0] * r[2];
        slip_mm_s_[at] = std::hypot(vx, vy) * 1000.0;
        const double load = felt_n_[at];
        if (!(load > kLeastLoad_n)) continue;
        loaded[at] = 1;
        // The link's axis toward its head end, projected on the floor; a
        // link standing upright has no along, only across.
        double tx = rot[0], ty = rot[3];
        const double projected = std::hypot(tx, ty);
        const bool upright = projected < 1e-6;
        if (upright)
            tx = 1, ty = 0;
        else
            tx /= projected, ty /= projected;
        const double nx = -ty, ny = tx;
        double fx = 0, fy = 0;
        if (!gripping_[at] && vx * vx + vy * vy < eps2) {
            gripping_[at] = 1;
            stretch_m_[at] = {0.0, 0.0};
        }
        if (gripping_[at]) {
            // The grip stretches by what the body's point at the contact
            // slides; a rounded link that rolls over the floor slides none.
            stretch_m_[at][0] += vx * kTimestep;
            stretch_m_[at][1] += vy * kTimestep;
            const double stiffness = load / kGripStretch_m;
            const double damping = kGripDampingRatio * 2 * load / std::sqrt(kGripStretch_m * kGravity);
            fx = -stiffness * stretch_m_[at][0] - damping * vx;
            fy = -stiffness * stretch_m_[at][1] - damping * vy;
            // A force toward the tail holds back a slide toward the head.
            const double ft = fx * tx + fy * ty, fn = fx * nx + fy * ny;
            const double mu_along = upright ? mu.sideways : ft <= 0 ? mu.forward : mu.backward;
            const double along = mu_along * load, across = mu.sideways * load;
            // Squared share of the most friction gives that way; any force
            // where there is no friction is beyond it.
            const auto share = [](double f, double most) {
                return most > 0 ? f * f / (most * most) : f != 0 ? 2.0 : 0.0;
            };
            const double reach = share(ft, along) + share(fn, across);
            if (reach > 1.0) gripping_[at] = 0;
            // A grip that held keeps its spot even where the point has not
            // quite stopped; slip is what it could not hold.
            if (gripping_[at]) slip_mm_s_[at] = 0;
        }
        if (!gripping_[at]) {
            const double scale = 1.0 / std::sqrt(vx * vx + vy * vy + eps2);
            const double ut = (vx * tx + vy * ty) * scale;
            const double un = (vx * nx + vy * ny) * scale;
            const double mu_along = upright ? mu.sideways : ut >= 0 ? mu.forward : mu.backward;
            fx = -load * (mu.sideways * un * nx + mu_along * ut * tx);
            fy = -load * (mu.sideways * un * ny + mu_along * ut * ty);
        }
        force[link][0] += fx;
        force[link][1] += fy;
        torque[link][0] += -r[2] * fy;
        torque[link][1] += r[2] * fx;
        torque[link][2] += r[0] * fy - r[1] * fx;
    }
    // A link off the floor lets go.
    for (std::size_t at = 0; at < gripping_.size(); ++at)
        if (!loaded[at]) gripping_[at] = 0;
    for (int link = 0; link < links; ++link) {
        if (!touched[link]) continue;
        const int body = link_body_[static_cast<std::size_t>(link)];
        mjtNum at[3] = {data_->xipos[3 * body], data_->xipos[3 * body + 1], data_->xipos[3 * body + 2]};
        mj_.applyFT(model_, data_, force[link], torque[link], at, body, data_->qfrc_applied);
    }
}

// The normal forces the solver has just found, per link, for the next step's
// friction, and the contacts that carried them.
void SnakeTwin::take_loads() {
    std::fill(load_n_.begin(), load_n_.end(), 0.0);
    contacts_.clear();
    for (int c = 0; c < data_->ncon; ++c) {
        const mjContact& contact = data_->contact[c];
        const int link = link_of(contact);
        if (link < 0) continue;
        mjtNum wrench[6];
        mj_.contactForce(model_, data_, c, wrench);
        const double load = wrench[0];
        if (!(load > kLeastLoad_n)) continue;
        load_n_[static_cast<std::size_t>(link)] += load;
        contacts_.push_back({{contact.pos[0] * 1000.0, contact.pos[1] * 1000.0},
                             load,
                             slip_mm_s_[static_cast<std::size_t>(link)],
                             link});
    }
    // What the friction feels: a load at once, a load that falls away
    // fading over kLoadSmoothing_s.
    constexpr double kFollow = kTimestep / kLoadSmoothing_s;
    for (std::size_t i = 0; i < felt_n_.size(); ++i)
        felt_n_[i] = std::max(load_n_[i], felt_n_[i] + (load_n_[i] - felt_n_[i]) * kFollow);
}

// Which link a contact is under; -1 for none.
int SnakeTwin::link_of(const mjContact& contact) const {
    const int link = link_of_geom_[static_cast<std::size_t>(contact.geom1)];
    return link >= 0 ? link : link_of_geom_[static_cast<std::size_t>(contact.geom2)];
}

double SnakeTwin::joint_angle_deg(int joint) const {
    if (joint < 0 || joint >= modules()) return 0;
    return degrees(data_->qpos[joint_qpos_[static_cast<std::size_t>(joint)]]);
}

double SnakeTwin::servo_target_deg(int joint) const {
    if (joint < 0 || joint >= modules()) return 0;
    return degrees(target_rad_[static_cast<std::size_t>(joint)]);
}

// From the joint state rather than MuJoCo's last kinematics, which lag the
// integrated state by one step.
std::vector<SnakeTwin::LinkPose> SnakeTwin::pose() const {
    std::vector<LinkPose> pose(static_cast<std::size_t>(modules()) + 1);
    const mjtNum* q = data_->qpos;
    LinkPose& head = pose[0];
    for (int i = 0; i < 3; ++i) head.origin[i] = q[i];
    const double w = q[3], x = q[4], y = q[5], z = q[6];
    const double n = w * w + x * x + y * y + z * z;
    const double s = n > 0 ? 2 / n : 0;
    const double m[9] = {1 - s * (y * y + z * z), s * (x * y - w * z),     s * (x * z + w * y),
                         s * (x * y + w * z),     1 - s * (x * x + z * z), s * (y * z - w * x),
                         s * (x * z - w * y),     s * (y * z + w * x),     1 - s * (x * x + y * y)};
    std::copy(std::begin(m), std::end(m), head.rot);
    const double length = parameters_.link_length_mm / 1000.0;
    for (int i = 1; i <= modules(); ++i) {
        const LinkPose& front = pose[static_cast<std::size_t>(i - 1)];
        LinkPose& link = pose[static_cast<std::size_t>(i)];
        for (int r = 0; r < 3; ++r) link.origin[r] = front.origin[r] - length * front.rot[3 * r];
        const double a = q[joint_qpos_[static_cast<std::size_t>(i - 1)]];
        const double c = std::cos(a), sn = std::sin(a);
        // The hinge's rotation in the front link's frame: about z (yaw) or y (pitch).
        double h[9];
        if (axis(i - 1) == JointAxis::Pitch) {
            const double hp[9] = {c, 0, sn, 0, 1, 0, -sn, 0, c};
            std::copy(std::begin(hp), std::end(hp), h);
        } else {
            const double hy[9] = {c, -sn, 0, sn, c, 0, 0, 0, 1};
            std::copy(std::begin(hy), std::end(hy), h);
        }
        for (int r = 0; r < 3; ++r)
            for (int col = 0; col < 3; ++col)
                link.rot[3 * r + col] = front.rot[3 * r] * h[col] + front.rot[3 * r + 1] * h[3 + col] +
                                        front.rot[3 * r + 2] * h[6 + col];
    }
    return pose;
}

// The height of the link's lowest point, m: its rounded shape's, whose
// centre lies half a link behind the link's front end.
double SnakeTwin::lowest_m(const LinkPose& link) const {
    const double* r = link.rot;
    const std::array<double, 3> half{parameters_.link_length_mm / 2000.0, parameters_.width_mm() / 2000.0,
                                     parameters_.height_mm() / 2000.0};
    const std::array<double, 3> lowest = module_support(half, {-r[6], -r[7], -r[8]});
    return link.origin[2] + r[6] * (lowest[0] - half[0]) + r[7] * lowest[1] + r[8] * lowest[2];
}

std::vector<FloorPoint> SnakeTwin::body() const {
    const std::vector<LinkPose> pose = this->pose();
    std::vector<FloorPoint> points;
    points.reserve(pose.size() + 1);
    for (const LinkPose& link : pose) points.push_back({link.origin[0] * 1000.0, link.origin[1] * 1000.0});
    const LinkPose& tail = pose.back();
    const double length = parameters_.link_length_mm;
    points.push_back(
        {tail.origin[0] * 1000.0 - length * tail.rot[0], tail.origin[1] * 1000.0 - length * tail.rot[3]});
    return points;
}

std::vector<double> SnakeTwin::body_z_mm() const {
    const std::vector<LinkPose> pose = this->pose();
    std::vector<double> heights;
    heights.reserve(pose.size() + 1);
    for (const LinkPose& link : pose) heights.push_back(link.origin[2] * 1000.0);
    const LinkPose& tail = pose.back();
    heights.push_back(tail.origin[2] * 1000.0 - parameters_.link_length_mm * tail.rot[6]);
    return heights;
}

std::vector<double> SnakeTwin::link_lift_mm() const {
    const std::vector<LinkPose> pose = this->pose();
    std::vector<double> lifts;
    lifts.reserve(pose.size());
    for (const LinkPose& link : pose) lifts.push_back(std::max(0.0, lowest_m(link) * 1000.0));
    return lifts;
}

std::vector<double> SnakeTwin::link_roll_deg() const {
    const std::vector<LinkPose> pose = this->pose();
    std::vector<double> rolls;
    rolls.reserve(pose.size());
    // The link's up axis against the world's up and the link's left axis's
    // height: atan2(left's z, up's z), each the third row of the matrix.
    for (const LinkPose& link : pose) rolls.push_back(-degrees(std::atan2(link.rot[7], link.rot[8])));
    return rolls;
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

double SnakeTwin::head_yaw_wrapped() const {
    // The head's x axis from its orientation quaternion, projected on the floor.
    const mjtNum* q = data_->qpos + 3;
    const double w = q[0], x = q[1], y = q[2], z = q[3];
    return std::atan2(2 * (x * y + w * z), w * w + x * x - y * y - z * z);
}

// The mean of the links' directions projected on the floor, each link's
// taken from the one before it (no neighbour turns half a turn against the
// next), from the head's, which step() carries unwrapped.
double SnakeTwin::body_yaw_rad() const {
    const std::vector<LinkPose> pose = this->pose();
    double yaw = head_yaw_rad_;
    double wrapped = std::atan2(pose[0].rot[3], pose[0].rot[0]);
    double sum = yaw;
    for (std::size_t i = 1; i < pose.size(); ++i) {
        const double* rot = pose[i].rot;
        if (std::hypot(rot[0], rot[3]) > 1e-9) {
            const double next = std::atan2(rot[3], rot[0]);
            yaw += wrap_pi(next - wrapped);
            wrapped = next;
        }
        sum += yaw;
    }
    return sum / static_cast<double>(pose.size());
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
    // Level and at the origin, then lowered (or raised) until the lowest
    // link rests on the floor.
    const double start[kFreeQpos] = {0, 0, 0, 1, 0, 0, 0};
    std::copy(std::begin(start), std::end(start), data_->qpos);
    std::fill_n(data_->qvel, model_->nv, mjtNum(0));
    const std::vector<LinkPose> pose = this->pose();
    double lowest = std::numeric_limits<double>::infinity();
    for (const LinkPose& link : pose) lowest = std::min(lowest, lowest_m(link));
    data_->qpos[2] = -lowest;
    std::fill(load_n_.begin(), load_n_.end(), 0.0);
    std::fill(felt_n_.begin(), felt_n_.end(), 0.0);
    std::fill(gripping_.begin(), gripping_.end(), 0);
    contacts_.clear();
    head_yaw_rad_ = 0;
    mj_.forward(model_, data_);
    potential_j_ = potential_energy_j();
}

}  // namespace snake::sim
