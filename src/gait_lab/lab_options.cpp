#include "gait_lab/lab_options.h"

#include "profile/profile_file.h"

#include <cmath>
#include <cstdlib>
#include <sstream>

namespace snake::lab {

const char* const kLabUsage =
    "Usage: snake-gait-lab GAIT [ROBOT] [--cycles N] [--sweep NAME=FROM:TO:STEP [--csv FILE] [--plot "
    "FILE.png]]\n"
    "Runs a gait on the physics twin over a modelled 9600-baud line, faster than real time,\n"
    "and prints after two cycles of warm-up, over N cycles (default 10):\n"
    "  speed: X body lengths per cycle (Y mm/s); turn: Z degrees per cycle; line: W B/s\n"
    "Positive speed: the way the head points; positive turn: clockwise seen from above.\n"
    "\n"
    "GAIT, one of:\n"
    "  --modules M --amplitude DEG --lag DEG --period S [--turn DEG]\n"
    "                       the drive's undulation (defaults 9, 30, 40, 2, 0); a negative\n"
    "                       period runs the wave from tail to head: the snake backs up\n"
    "  --sine-table FILE    a table saved from the sine window, run as its Start runs it\n"
    "  --script FILE.sna    a motion script, played as Auto plays it\n"
    "ROBOT and floor (defaults in brackets):\n"
    "  --friction \"forward=F,backward=B,sideways=S\"   [0.1, 0.1, 1.0]\n"
    "  --link-length MM [100]  --link-mass G [100]  --servo-speed DEG_PER_S [300]\n"
    "  --robot PROFILE      sizes and servo speed from a robot profile\n"
    "OUTPUT:\n"
    "  --sweep NAME=FROM:TO:STEP  one line per value of a numeric option (amplitude, lag,\n"
    "                       period, turn, modules, cycles, link-length, link-mass,\n"
    "                       servo-speed, forward, backward, sideways)\n"
    "  --csv FILE           the sweep's table as CSV\n"
    "  --plot FILE.png      speed and turn against the swept value\n"
    "  --help               this text\n"
    "  --version            the program's name and version\n"
    "Exit status: 0 done, 1 the run failed, 2 a bad command line.\n";

namespace {

std::optional<double> number(const std::string& text) {
    if (text.empty()) return std::nullopt;
    char* end = nullptr;
    const double v = std::strtod(text.c_str(), &end);
    if (end != text.c_str() + text.size() || !std::isfinite(v)) return std::nullopt;
    return v;
}

bool parse_friction(const std::string& text, sim::Friction* f, std::string* error) {
    std::stringstream parts(text);
    std::string part;
    while (std::getline(parts, part, ',')) {
        const std::size_t eq = part.find('=');
        const std::string name = part.substr(0, eq);
        const auto v = eq == std::string::npos ? std::nullopt : number(part.substr(eq + 1));
        if (!v || *v < 0) {
            *error = "--friction needs forward=, backward= and sideways= with numbers of 0 or more, not '" +
                     part + "'";
            return false;
        }
        if (name == "forward")
            f->forward = *v;
        else if (name == "backward")
            f->backward = *v;
        else if (name == "sideways")
            f->sideways = *v;
        else {
            *error = "--friction knows forward, backward and sideways, not '" + name + "'";
            return false;
        }
    }
    return true;
}

}  // namespace

std::vector<double> Sweep::values() const {
    std::vector<double> out;
    if (!(step > 0) || to < from) return out;
    const int n = static_cast<int>(std::floor((to - from) / step + 1e-9));
    for (int i = 0; i <= n; ++i) out.push_back(from + i * step);
    return out;
}

bool set_numeric_option(LabOptions& o, const std::string& name, double v) {
    const auto whole = [&](int* field) {
        if (v != std::floor(v)) return false;
        *field = static_cast<int>(v);
        return true;
    };
    if (name == "cycles") return whole(&o.cycles);
    if (name == "link-length") return o.robot.link_length_mm = v, true;
    if (name == "link-mass") return o.robot.link_mass_g = v, true;
    if (name == "servo-speed") return o.robot.servo_speed_deg_s = v, true;
    if (name == "forward" || name == "friction.forward") return o.robot.friction.forward = v, true;
    if (name == "backward" || name == "friction.backward") return o.robot.friction.backward = v, true;
    if (name == "sideways" || name == "friction.sideways") return o.robot.friction.sideways = v, true;
    if (name == "modules") {
        o.robot_modules_given = true;
        return whole(&o.robot.modules);
    }
    if (o.gait != GaitKind::Undulation) return false;
    if (name == "amplitude") return o.undulation.wave.amplitude_deg = v, true;
    if (name == "lag") return o.undulation.wave.lag_deg = v, true;
    if (name == "period") return o.undulation.period_s = v, true;
    if (name == "turn") return o.undulation.wave.turn_deg = v, true;
    return false;
}

bool read_robot_profile(const std::string& file, sim::TwinParameters* robot, std::string* error) {
    const QString path = QString::fromStdString(file);
    const ProfileRead read = load_profile(path);
    if (!read.ok()) {
        *error = read.message(path).toStdString();
        return false;
    }
    robot->modules = read.profile->modules;
    robot->link_length_mm = read.profile->link_length_mm;
    robot->link_mass_g = read.profile->link_mass_g;
    robot->servo_speed_deg_s = read.profile->servo_speed_deg_s;
    return true;
}

std::optional<LabOptions> parse_lab_options(const std::vector<std::string>& args, std::string* error) {
    LabOptions o;
    bool undulation_given = false;
    std::vector<std::pair<std::string, double>> numeric;
    std::string robot_file;
    for (std::size_t i = 0; i < args.size(); ++i) {
        std::string arg = args[i];
        std::string value;
        bool has_value = false;
        if (const std::size_t eq = arg.find('='); arg.starts_with("--") && eq != std::string::npos) {
            value = arg.substr(eq + 1);
            arg = arg.substr(0, eq);
            has_value = true;
        }
        const auto take = [&]() -> bool {
            if (has_value) return true;
            if (i + 1 >= args.size()) {
                *error = arg + " needs a value";
                return false;
            }
            value = args[++i];
            return true;
        };
        if (arg == "--help" || arg == "-h") {
            o.help = true;
            return o;
        }
        if (arg == "--version") {
            o.version = true;
            return o;
        }
        if (arg == "--sine-table" || arg == "--script" || arg == "--friction" || arg == "--robot" ||
            arg == "--sweep" || arg == "--csv" || arg == "--plot") {
            if (!take()) return std::nullopt;
            if (arg == "--sine-table")
                o.sine_table_file = value;
            else if (arg == "--script")
                o.script_file = value;
            else if (arg == "--robot")
                robot_file = value;
            else if (arg == "--csv")
                o.csv_file = value;
            else if (arg == "--plot")
                o.plot_file = value;
            else if (arg == "--friction") {
                if (!parse_friction(value, &o.robot.friction, error)) return std::nullopt;
            } else {
                const std::size_t eq = value.find('=');
                Sweep s;
                s.name = value.substr(0, eq);
                std::stringstream range(eq == std::string::npos ? "" : value.substr(eq + 1));
                std::string a, b, c;
                std::getline(range, a, ':');
                std::getline(range, b, ':');
                std::getline(range, c);
                const auto from = number(a), to = number(b), step = number(c);
                if (!from || !to || !step || *step <= 0 || *to < *from) {
                    *error =
                        "--sweep needs NAME=FROM:TO:STEP with FROM <= TO and STEP > 0, not '" + value + "'";
                    return std::nullopt;
                }
                s.from = *from, s.to = *to, s.step = *step;
                o.sweep = s;
            }
            continue;
        }
        static const char* const kNumeric[] = {"--modules",     "--amplitude", "--lag",
                                               "--period",      "--turn",      "--cycles",
                                               "--link-length", "--link-mass", "--servo-speed"};
        bool known = false;
        for (const char* n : kNumeric) known = known || arg == n;
        if (!known) {
            *error = (arg.starts_with('-') ? "unknown option '" : "unexpected argument '") + arg + "'";
            return std::nullopt;
        }
        if (!take()) return std::nullopt;
        const auto v = number(value);
        if (!v) {
            *error = arg + " needs a number, not '" + value + "'";
            return std::nullopt;
        }
        const std::string name = arg.substr(2);
        if (name == "amplitude" || name == "lag" || name == "period" || name == "turn")
            undulation_given = true;
        numeric.push_back({name, *v});
    }
    const int gaits = undulation_given + !o.sine_table_file.empty() + !o.script_file.empty();
    if (gaits > 1) {
        *error = "choose one gait: the undulation's options, --sine-table or --script";
        return std::nullopt;
    }
    o.gait = !o.sine_table_file.empty() ? GaitKind::SineTable
             : !o.script_file.empty()   ? GaitKind::Script
                                        : GaitKind::Undulation;
    if (!robot_file.empty()) {
        if (!read_robot_profile(robot_file, &o.robot, error)) return std::nullopt;
        o.robot_modules_given = true;
    }
    for (const auto& [name, v] : numeric)
        if (!set_numeric_option(o, name, v)) {
            *error = "--" + name + " needs a whole number here, or belongs to the undulation gait";
            return std::nullopt;
        }
    if (o.sweep) {
        LabOptions probe = o;
        if (!set_numeric_option(probe, o.sweep->name, o.sweep->from)) {
            *error = "--sweep: '" + o.sweep->name + "' is no numeric option of this gait";
            return std::nullopt;
        }
    } else if (!o.csv_file.empty() || !o.plot_file.empty()) {
        *error = "--csv and --plot draw a sweep: give --sweep too";
        return std::nullopt;
    }
    if (o.cycles < 1) {
        *error = "--cycles needs 1 or more";
        return std::nullopt;
    }
    if (o.gait == GaitKind::Undulation && !(std::abs(o.undulation.period_s) > 0)) {
        *error = "--period needs seconds other than 0";
        return std::nullopt;
    }
    return o;
}

}  // namespace snake::lab
