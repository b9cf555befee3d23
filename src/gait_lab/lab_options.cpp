/*
 * Turns the gait lab's command line into one checked LabOptions and builds the usage text from the
 * same limits. kRanges is the shared table: parsing, sweeps, searches, the profile check and the
 * help look options up in it by name. parse_lab_options first collects the arguments, then looks
 * for file clashes, settles which gait runs, reads the robot profile, lays the given numbers over
 * it and last checks the search or the sweeps. That order matters, as later steps read what
 * earlier ones stored. A refusal comes back as false or an empty optional, with its reason in
 * *error.
 */
#include "gait_lab/lab_options.h"

#include "drive/drive.h"
#include "gait_lab/lab_saved_gait.h"
#include "profile/profile_file.h"
#include "sim/profile_wiring.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <iterator>
#include <set>
#include <sstream>
#include <sys/stat.h>

namespace snake::lab {

namespace {

// Sizes and servo speeds where the twin still behaves like a robot (beyond
// them a chain of 10 m links of 1 g flies apart, one of 10 m and 10 kg lies
// still); friction beyond 10 adds nothing a floor could give and, far beyond,
// overflows the contact's regularised forces.
constexpr NumericRange kRanges[] = {
    // The undulation is the Drive's: its ranges, where the drive holds them
    // (0.67 s is about the drive's fastest 1.5 cycles a second).
    {"modules", Drive::kMinModules, Drive::kMaxModules, "", true, false, false},
    {"amplitude", DriveRanges::kMinAmplitude, DriveRanges::kMaxAmplitude, "degrees", false, false, true},
    {"lag", DriveRanges::kMinLag, DriveRanges::kMaxLag, "degrees", false, false, true},
    {"period", 0.67, kMaxGaitPeriodS, "s", false, true, true},
    {"turn", DriveRanges::kMinTurn, DriveRanges::kMaxTurn, "degrees", false, false, true},
    {"pitch-amplitude", DriveRanges::kMinPitchAmplitude, DriveRanges::kMaxPitchAmplitude, "degrees", false,
     false, true},
    // The family by its place in kGaitFamilies (0 undulation, 1 sidewinding,
    // 2 rolling), so that a sweep or a search runs through the families;
    // --family itself takes the names.
    {"family", 0, std::size(kGaitFamilies) - 1.0, "", true, false, true},
    {"cycles", 1, 10000, "", true, false, false},
    {"link-length", 10, 1000, "mm", false, false, false},
    {"link-mass", 1, 10000, "g", false, false, false},
    {"servo-speed", 10, 3600, "degrees per second", false, false, false},
    {"servo-torque", RobotProfile::kMinServoTorqueNm, RobotProfile::kMaxServoTorqueNm, "N m", false, false,
     false},
    {"forward", 0, kMaxGaitFriction, "", false, false, false},
    {"backward", 0, kMaxGaitFriction, "", false, false, false},
    {"sideways", 0, kMaxGaitFriction, "", false, false, false},
};

std::optional<double> number(const std::string& text) { return read_number(text); }

// "a whole number in 1..10000" / "a number in 0..90 degrees"
std::string wanted(const NumericRange& r) {
    return std::string(r.whole ? "a whole number" : "a number") + " in " + r.text();
}

// Why value is no value for the option, or "" when it is one.
std::string refusal(const NumericRange& r, double v) {
    // The empty string stands for acceptance, so callers test .empty(). For cycles and 2.5 the
    // text is "a whole number in 1..10000, not 2.5"; exact_text keeps enough digits that a value
    // just past a bound does not print as the bound itself.
    if (r.holds(v)) return {};
    return wanted(r) + ", not " + exact_text(v);
}

// Brings both spellings of a friction part to one: "friction.forward" loses its first 9
// characters, the length of "friction.", and becomes "forward". Duplicate checks compare the short
// form, so the two spellings count as one option.
std::string canonical_name(const std::string& name) {
    if (name.starts_with("friction.")) return name.substr(9);
    return name;
}

// Splits "forward=0.1,sideways=1" at the commas and appends name and value to parts in the order
// given. A part left out is simply not appended, so its earlier value stands. On a refusal parts
// may already hold the entries before the bad one, and the caller has to drop them.
bool parse_friction(const std::string& text, std::vector<std::pair<std::string, double>>* parts,
                    std::string* error) {
    std::stringstream stream(text);
    std::string part;
    std::set<std::string> seen;
    while (std::getline(stream, part, ',')) {
        // Without an '=' eq is npos, and substr(0, npos) then takes the whole part as the name.
        const std::size_t eq = part.find('=');
        const std::string name = part.substr(0, eq);
        // The npos test is needed because npos + 1 wraps to 0: a bare "forward" would otherwise be
        // read again from its start as its own value. The empty text gives no number, so the part
        // is refused further down.
        const std::optional<double> v = number(eq == std::string::npos ? "" : part.substr(eq + 1));
        if (name != "forward" && name != "backward" && name != "sideways") {
            *error = "--friction knows forward, backward and sideways, not '" + name + "'";
            return false;
        }
        if (!seen.insert(name).second) {
            *error = "--friction names " + name + " twice";
            return false;
        }
        // Dereferenced without a null test, which holds because the three names let through above
        // have rows in kRanges. A fourth name accepted there needs a row too.
        const NumericRange& range = *numeric_range(name);
        if (!v || !range.holds(*v)) {
            *error =
                "--friction " + name + " needs " + wanted(range) + " (a coefficient), not '" + part + "'";
            return false;
        }
        parts->emplace_back(name, v.value_or(0));
    }
    // Reached with nothing seen only for an empty text, since an empty part between commas already
    // fails as an unknown name.
    if (seen.empty()) {
        *error = "--friction needs forward=F, backward=B or sideways=S";
        return false;
    }
    return true;
}

// The profile's values against the lab's ranges: a profile may describe a
// robot the twin cannot stand for.
bool check_profile(const std::string& file, const sim::TwinParameters& robot, std::string* error) {
    // Pairs each profile field with the option whose range it must keep: the range is looked up by
    // option, while the message uses the field's name, the one found in the profile. The lookup is
    // dereferenced unchecked, so a new row must name an option in kRanges.
    const struct {
        const char* field;
        const char* option;
        double value;
    } fields[] = {
        {"link_length_mm", "link-length", robot.link_length_mm},
        {"link_mass_g", "link-mass", robot.link_mass_g},
        {"servo_speed_deg_s", "servo-speed", robot.servo_speed_deg_s},
        {"servo_torque_nm", "servo-torque", robot.servo_torque_nm},
    };
    // Stops at the first value out of range, so a profile with two bad fields reports the earlier
    // row.
    for (const auto& f : fields) {
        const NumericRange& range = *numeric_range(f.option);
        if (!range.holds(f.value)) {
            *error =
                file + ": the lab takes " + f.field + " in " + range.text() + ", not " + exact_text(f.value);
            return false;
        }
    }
    return true;
}

// One file under any of its names: links followed, and for a file that is
// there, its device and inode (a hard link is the same file too).
bool same_file(const std::string& a, const std::string& b) {
    // Equal text is the same file even when nothing exists there yet, and it needs no look at the
    // disk.
    if (a == b) return true;
    struct stat sa {
    }, sb{};
    // stat follows symbolic links, so a link and its target give the same device and inode. This
    // answer holds only when both paths exist; otherwise the names have to decide.
    if (::stat(a.c_str(), &sa) == 0 && ::stat(b.c_str(), &sb) == 0)
        return sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
    // For an output not written yet the paths are compared instead. absolute comes first because
    // weakly_canonical may leave a relative path relative when no part of it exists; after it
    // "out.csv" and "./out.csv" both become the working directory's out.csv.
    std::error_code ea, eb;
    const auto pa = std::filesystem::weakly_canonical(std::filesystem::absolute(a, ea), ea);
    const auto pb = std::filesystem::weakly_canonical(std::filesystem::absolute(b, eb), eb);
    // A path that could not be resolved counts as a different file, so an error here does not turn
    // into a clash.
    return !ea && !eb && pa == pb;
}

// A path together with the option that named it, so that a clash can be reported in the user's own
// terms.
struct NamedFile {
    std::string option;
    std::string path;
};

// An output never overwrites an input or another output: every pair is
// compared before anything runs, and a clash names both.
std::string file_clash(const LabOptions& o, const std::string& robot_file) {
    // Returns the message of the first clash, or an empty string when there is none. Inputs are
    // not compared with one another: two options may read the same file.
    std::vector<NamedFile> inputs, outputs;
    // Leaves out options that were not given. Without the test two absent outputs would both have
    // the path "", which same_file takes for equal, and nearly every command line would clash.
    const auto add = [](std::vector<NamedFile>& to, const char* option, const std::string& path) {
        if (!path.empty()) to.push_back({option, path});
    };
    add(inputs, "--sine-table", o.sine_table_file);
    add(inputs, "--script", o.script_file);
    add(inputs, "--robot", robot_file);
    add(inputs, "--replay", o.replay_file);
    for (const std::string& shard : o.merge_files) add(inputs, "--merge", shard);
    add(outputs, "--csv", o.csv_file);
    add(outputs, "--plot", o.plot_file);
    add(outputs, "--record", o.record_file);
    add(outputs, "--export-sna", o.export_sna_file);
    // --save-gait names a gait, not a file, so the path it will write is worked out here. That is
    // done only for a name gait_name_problem has nothing against; with a bad name there is no path
    // to compare.
    if (!o.save_gait.empty() && !gait_name_problem(QString::fromStdString(o.save_gait)))
        add(outputs, "--save-gait", gait_path(QString::fromStdString(o.save_gait)).toStdString());
    for (std::size_t i = 0; i < outputs.size(); ++i) {
        const NamedFile& out = outputs[i];
        for (const NamedFile& in : inputs)
            if (same_file(out.path, in.path))
                return out.option + " " + out.path + " is the file " + in.option + " reads: give another";
        // Comparing with the earlier outputs alone meets each pair once and keeps an output from
        // being compared with itself. The message names the two options in the order they were
        // added above.
        for (std::size_t j = 0; j < i; ++j)
            if (same_file(out.path, outputs[j].path))
                return outputs[j].option + " and " + out.option + " name the same file: give two";
    }
    return {};
}

// Budgets beyond this run for hours at long periods.
constexpr NumericRange kBudgetRange{"budget", 1, 5000, "", true};
// A speed asked below the one that counts as moving at all asks nothing.
constexpr NumericRange kAtLeastRange{"at-least", kLeastMovingSpeed, 2, "body lengths per cycle"};

// Joins the names flagged undulation in table order: "amplitude, lag, period, turn,
// pitch-amplitude, family". Both the help and the --over refusal use it, so a new undulation row
// in kRanges shows up in each.
std::string undulation_names() {
    std::string names;
    for (const NumericRange& r : kRanges) {
        if (!r.undulation) continue;
        if (!names.empty()) names += ", ";
        names += r.name;
    }
    return names;
}

// "amplitude=10:80,lag=20:180": every name an undulation option, once, with
// lo < hi inside its range.
bool parse_over(const std::string& text, std::vector<SearchBound>* over, std::string* error) {
    // Appends one SearchBound per entry, under its canonical name. As with the friction parts, a
    // refusal can leave earlier entries in over, so the caller must give up when this returns
    // false.
    std::stringstream stream(text);
    std::string part;
    std::set<std::string> seen;
    while (std::getline(stream, part, ',')) {
        const std::size_t eq = part.find('=');
        const std::string name = canonical_name(part.substr(0, eq));
        // Null for an unknown name, which is why the next test looks at the pointer before its
        // undulation flag. A known option such as link-mass is refused there too, because a search
        // varies the gait and not the robot.
        const NumericRange* range = numeric_range(name);
        if (!range || !range->undulation) {
            *error = "--over searches " + undulation_names() + ", not '" + name + "'";
            return false;
        }
        if (!seen.insert(name).second) {
            *error = "--over names " + name + " twice";
            return false;
        }
        // For "lag=20:180" the bounds are "20:180", the colon is at 2 and the ends read 20 and
        // 180. With no '=' the bounds are empty, and with no ':' the upper end is absent; both end
        // in the NAME=LO:HI refusal.
        const std::string bounds = eq == std::string::npos ? "" : part.substr(eq + 1);
        const std::size_t colon = bounds.find(':');
        const auto lo = number(bounds.substr(0, colon));
        const auto hi = colon == std::string::npos ? std::nullopt : number(bounds.substr(colon + 1));
        if (!lo || !hi) {
            *error = "--over needs NAME=LO:HI, not '" + part + "'";
            return false;
        }
        // Equal ends are refused as well, since they leave nothing to search; a fixed value is
        // given by the option itself.
        if (!(*lo < *hi)) {
            *error = "--over " + name + " needs LO < HI, not '" + bounds + "'";
            return false;
        }
        // Both ends in range, and for the period no 0 between them.
        if (!range->holds(*lo) || !range->holds(*hi) || (range->magnitude && (*lo < 0) != (*hi < 0))) {
            *error = "--over " + name + " needs both bounds in " + range->text() + ", not '" + bounds + "'";
            return false;
        }
        over->push_back({name, *lo, *hi});
    }
    // Only an empty text gets here with no entry, because an entry that cannot be read has
    // returned already.
    if (over->empty()) {
        *error = "--over needs NAME=LO:HI, not an empty list";
        return false;
    }
    return true;
}

}  // namespace

// The ranges a search takes when --over is not given. The period's range is positive, so a default
// search does not try waves run from tail to head. lab_usage picks entries by position, amplitude,
// lag, period, then turn for the turn goal, and takes the last one for sidewinding, so a changed
// order or a new entry has to be matched there. Turn with sidewinding gives five entries.
std::vector<SearchBound> default_search_bounds(SearchGoal goal, GaitFamily family) {
    std::vector<SearchBound> over = {{"amplitude", 10, 80}, {"lag", 20, 180}, {"period", 0.67, 4}};
    if (goal == SearchGoal::Turn) over.push_back({"turn", 0, 60});
    // Only sidewinding lifts by the pitch amplitude.
    if (family == GaitFamily::Sidewinding) over.push_back({"pitch-amplitude", 5, 60});
    return over;
}

// Both ends belong to the range. NaN and the infinities fail first, and a whole option refuses
// fractions. With magnitude the absolute value is compared: a period of -2 is held as 2, while 0
// and -0.5 fall below 0.67 and are refused.
bool NumericRange::holds(double v) const {
    if (!std::isfinite(v)) return false;
    if (whole && v != std::floor(v)) return false;
    const double m = magnitude ? std::abs(v) : v;
    return m >= lo && m <= hi;
}

// With magnitude both halves are written, the negative one first and with its ends swapped so that
// it still runs upwards: a lower end of 0.67 shows as "-0.67 or 0.67" in the middle. The unit
// comes last and covers both halves; an option without one has an empty string, not a null
// pointer.
std::string NumericRange::text() const {
    std::string t = exact_text(lo) + ".." + exact_text(hi);
    if (magnitude) t = exact_text(-hi) + ".." + exact_text(-lo) + " or " + t;
    if (*unit) t += std::string(" ") + unit;
    return t;
}

// The span looks straight into the constant table, so it stays valid for the whole run and nobody
// has to free it.
std::span<const NumericRange> numeric_ranges() { return kRanges; }

// Finds the row whose name matches exactly, in either friction spelling. The result points into
// kRanges and must not be freed; it is null for an unknown name, which callers test unless the
// name is fixed in the code.
const NumericRange* numeric_range(const std::string& name) {
    const std::string n = canonical_name(name);
    for (const NumericRange& r : kRanges)
        if (n == r.name) return &r;
    return nullptr;
}

// Ranges, defaults and limits are spliced in from the constants the parser checks against, so a
// changed bound reaches the help by itself. The prose between them, such as the lists of option
// names, is fixed text and has to be edited by hand.
std::string lab_usage() {
    // Dereferences the lookup without a test, so a name passed to r must be spelled as in kRanges.
    const auto r = [](const char* name) { return numeric_range(name)->text(); };
    // The turn goal's ranges: the others' and the turn's.
    const std::vector<SearchBound> searched = default_search_bounds(SearchGoal::Turn);
    // Writes a bound the way --over reads it, for example "amplitude=10:80", so a user can copy it
    // from the help.
    const auto bound_text = [](const SearchBound& b) {
        return b.name + "=" + exact_text(b.lo) + ":" + exact_text(b.hi);
    };
    std::string u =
        "Usage: snake-gait-lab GAIT [ROBOT] [--cycles N] [--sweep NAME=FROM:TO:STEP [--csv FILE] [--plot "
        "FILE.png]]\n"
        "       snake-gait-lab GAIT [ROBOT] [--cycles N] --sweep NAME=FROM:TO:STEP --sweep ... [--shard "
        "K/N]\n"
        "                      [--csv FILE] [--plot FILE.png]\n"
        "       snake-gait-lab --merge FILE.csv... [--csv FILE] [--plot FILE.png]\n"
        "       snake-gait-lab --optimise speed|stride|economy|turn [--over NAME=LO:HI,...] [--budget N]\n"
        "                      [--at-least S] [GAIT] [ROBOT] [--cycles N] [--plot FILE.png]\n"
        "Runs a gait on the physics twin over a modelled 9600-baud line, faster than real time,\n"
        "and prints after two cycles of warm-up, over N cycles (default 10, " +
        r("cycles") +
        "):\n"
        "  speed: X body lengths per cycle (Y mm/s); turn: Z degrees per cycle;\n"
        "  cost of transport: C; line: W B/s\n"
        "Positive speed: the way the head points; positive turn: clockwise seen from above.\n"
        "Cost of transport: the servos' joint work over weight times distance (inf: no travel).\n"
        "The line carries 960 B/s; a gait that needs more than went says so: \"line: A B/s asked, S B/s "
        "sent\"\n"
        "(the undulation asks for four rounds of widths a cycle, a sine table for a round every tick).\n"
        "\n"
        "GAIT, one of:\n"
        "  --modules M --amplitude DEG --lag DEG --period S [--turn DEG]\n"
        "  [--family undulation|sidewinding|rolling] [--pitch-amplitude DEG]\n"
        "                       the Drive's gait, run by the console's drive (defaults\n"
        "                       9, 30, 40, 2, 0, undulation, " +
        exact_text(UndulationSettings{}.pitch_amplitude_deg) +
        "; 2 to 9 modules); a negative\n"
        "                       period runs the wave from tail to head: the snake backs up;\n"
        "                       the pitch amplitude is sidewinding's lifting wave, on the\n"
        "                       joints --robot's profile gives the pitch axis\n"
        "                       modules " +
        r("modules") + ", amplitude " + r("amplitude") +
        ",\n"
        "                       lag " +
        r("lag") + ", period " + r("period") +
        ",\n"
        "                       turn " +
        r("turn") + ", pitch-amplitude " + r("pitch-amplitude") +
        "\n"
        "  --sine-table FILE    a table saved from the sine window, run as its Start runs it\n"
        "  --script FILE.sna    a motion script, played as Auto plays it\n"
        "                       (a table's or script's cycle may last at most " +
        exact_text(kMaxCycle_s) +
        " s)\n"
        "ROBOT and floor (defaults in brackets):\n"
        "  --friction \"forward=F,backward=B,sideways=S\"   [0.1, 0.1, 1.0], each " +
        r("forward") +
        "\n"
        "  --link-length MM [100]  " +
        r("link-length") +
        "\n"
        "  --link-mass G [100]     " +
        r("link-mass") +
        "\n"
        "  --servo-speed DEG_PER_S [300]  " +
        r("servo-speed") +
        "\n"
        "  --servo-torque NM [1.5]  the most torque a servo gives its joint, " +
        r("servo-torque") +
        "\n"
        "  --robot PROFILE      a robot profile: the console sends the gait through its channels,\n"
        "                       trims, directions and limits; modules, sizes, servo speed and torque\n"
        "                       from it (same ranges)\n"
        "OUTPUT:\n"
        "  --sweep NAME=FROM:TO:STEP  one line per value of a numeric option (amplitude, lag,\n"
        "                       period, turn, pitch-amplitude, family, modules, cycles,\n"
        "                       link-length, link-mass, servo-speed, servo-torque, forward,\n"
        "                       backward, sideways; the family by its place: 0 undulation,\n"
        "                       1 sidewinding, 2 rolling), at most " +
        std::to_string(kMaxSweepPoints) +
        " values,\n"
        "                       each within the option's range\n"
        "  --sweep ... --sweep ...  a grid: every combination of the values, the first sweep\n"
        "                       varying slowest, the last fastest; each option swept once, at\n"
        "                       most " +
        std::to_string(kMaxSweepPoints) +
        " points in all\n"
        "  --shard K/N          the K-th of N interleaved parts of the grid: its points K-1,\n"
        "                       K-1+N, K-1+2N, ... (N 1.." +
        std::to_string(kMaxShards) +
        ", K 1..N); a part may be empty. For GNU\n"
        "                       parallel, a Slurm job array or any scheduler that runs a\n"
        "                       command N times\n"
        "  --merge FILE.csv...  join the parts' CSV files into the whole grid's, byte for byte\n"
        "                       the CSV of the grid run at once; refuses files that are no\n"
        "                       sweep CSV, of another grid, a point twice or points missing\n"
        "  --csv FILE           the sweep's table as CSV (a file, or a pipe that is read): the\n"
        "                       point (its place in the grid, from 0), the swept values, the\n"
        "                       results and the grid (its points and a hash of the options)\n"
        "  --plot FILE.png      speed and turn against the swept value (a file, or a pipe that is\n"
        "                       read); for two sweeps speed against the first, a line for each\n"
        "                       value of the second; not for three or more, nor with --shard\n"
        "  --record FILE        the frames one run sent, with their simulated times, in the\n"
        "                       console's recording format (not with --sweep or --optimise)\n"
        "  --save-gait NAME     save the undulation with what the run measured as a gait the\n"
        "                       console's Drive runs (the Drive window's list; gait=NAME when the\n"
        "                       console drives without a window):\n"
        "                       NAME.json in ~/.local/share/snake-console/gaits; a saved gait of\n"
        "                       that name is replaced, and standard error says so\n"
        "  --export-sna FILE    the undulation as a motion script for the robot (--robot): the\n"
        "                       drive's start, then one cycle repeated by a loop, a width every\n"
        "                       20 ms (a file, or a pipe that is read)\n"
        "SEARCH (the undulation; NLopt's DIRECT-L over the ranges, then Nelder-Mead from its best, in "
        "rounds):\n"
        "  --optimise speed     the most body lengths per second (and so mm/s)\n"
        "  --optimise stride    the most body lengths per cycle\n"
        "  --optimise economy   the least cost of transport (work over weight times net\n"
        "                       distance) at --at-least S body lengths per\n"
        "                       cycle (default " +
        exact_text(Search{}.at_least) + ", " + kAtLeastRange.text() +
        ")\n"
        "  --optimise turn      the most degrees of turn per cycle, either way\n"
        "  --over NAME=LO:HI,...  the options searched, each once, LO < HI within its range:\n"
        "                       " +
        undulation_names() +
        "\n"
        "                       (default " +
        bound_text(searched[0]) + ", " + bound_text(searched[1]) + ",\n                       " +
        bound_text(searched[2]) + ", and " + bound_text(searched[3]) +
        " for turn,\n"
        "                       " +
        bound_text(default_search_bounds(SearchGoal::Speed, GaitFamily::Sidewinding).back()) +
        " for sidewinding; without the ones given a\n"
        "                       value; family=0:2 searches the families too)\n"
        "  --budget N           runs of the lab at most (default " +
        std::to_string(Search{}.budget) + ", " + kBudgetRange.text() +
        ")\n"
        "  --plot FILE.png      the best so far against the evaluation; for two options also\n"
        "                       every evaluation over their ranges, coloured by the goal\n"
        "  A gait counts only when it keeps to the line, its servos keep up and the robot's\n"
        "  limits hold none of its widths. Prints the best gait's run line and its values,\n"
        "  e.g. \"amplitude 37.2°, lag 41.0°, period 1.84 s\"; fails (1) when no gait in the\n"
        "  range moves the snake (" +
        exact_text(kLeastMovingSpeed) +
        " body lengths per cycle) or keeps to these limits.\n"
        "REPLAY:\n"
        "  --replay FILE.rec    play the frames a recording of the line sent (snake-console's\n"
        "                       --record or \"Record the line…\"; of several recordings in the\n"
        "                       file, the last) at their times over a 9600-baud line through the\n"
        "                       twin of --robot on the floor of --friction; prints the distance,\n"
        "                       the heading change, the mean speed and the time the servos were\n"
        "                       on; --plot FILE.png draws the path on the floor with time marks\n"
        "  --help               this text\n"
        "  --version            the program's name and version\n"
        "A run of more than a few seconds shows its progress on standard error when that is a terminal\n"
        "(a search: a bar, the evaluations, the best so far and the time left at most).\n"
        "Exit status: 0 done, 1 the run failed (a file that cannot be read or written,\n"
        "a gait that cannot run), 2 a bad command line.\n";
    return u;
}

// The number of values from FROM to TO, both counted when the step lands on TO. 10:80:30 gives
// floor(2.33) + 1 = 3, and TO itself is not reached. FROM equal to TO gives 1; a step of 0 or
// less, a TO below FROM or a NaN gives 0.
int Sweep::points() const {
    if (!(step > 0) || !(to >= from)) return 0;
    // The 1e-9 makes up for rounding in the division: 0.3 / 0.1 comes out just under 3, and
    // without it 0:0.3:0.1 would lose its last value and give 3 points instead of 4.
    const double n = std::floor((to - from) / step + 1e-9) + 1;
    // Tested while n is still a double, since a tiny step can make it too large for an int or
    // infinite. One more than the limit means "too many" and is not a count; grid_points and the
    // parser compare against the limit.
    if (!(n <= kMaxSweepPoints)) return kMaxSweepPoints + 1;
    return static_cast<int>(n);
}

// The product of the sweeps' counts, with the same "too many" mark as Sweep::points: sweeps of 3
// and 4 values make 12 points. No sweeps give 0 and not the empty product 1, so a plain run does
// not pass for a grid of one point.
int grid_points(const std::vector<Sweep>& sweeps) {
    if (sweeps.empty()) return 0;
    long long n = 1;
    for (const Sweep& s : sweeps) {
        // Each factor is at most kMaxSweepPoints + 1: the product stays in range.
        n *= s.points();
        // Leaving at the first excess keeps n within the limit before the next multiplication,
        // which is what bounds the product.
        if (n > kMaxSweepPoints) return kMaxSweepPoints + 1;
    }
    return static_cast<int>(n);
}

std::vector<double> Sweep::values() const {
    std::vector<double> out;
    const int n = points();
    // Too many values give an empty list, the same as a sweep with none. A caller that checks the
    // values one by one has to test points() first, or it would find nothing to object to.
    if (n > kMaxSweepPoints) return out;
    for (int i = 0; i < n; ++i) out.push_back(value(i));
    return out;
}

// The shortest text, from 6 significant digits up, that reads back as the same double. 0.1 stops
// at once as "0.1", while a third needs 16 digits. 17 digits are enough for any finite double, so
// the loop ends with an exact text; a NaN equals nothing, runs through all lengths and still
// prints as a NaN. The longest result fits well within the 32 characters.
std::string exact_text(double v) {
    char text[32];
    for (int digits = 6; digits <= 17; ++digits) {
        std::snprintf(text, sizeof text, "%.*g", digits, v);
        if (std::strtod(text, nullptr) == v) break;
    }
    return text;
}

// Takes the text only when strtod used it up to the last character, so "10mm" and "1,5" are no
// numbers. An overflowing "1e999" reads as infinity and is refused along with a written "inf"
// unless infinite_too is set; NaN is refused either way.
std::optional<double> read_number(const std::string& text, bool infinite_too) {
    if (text.empty()) return std::nullopt;
    char* end = nullptr;
    // strtod leaves end at the start when it finds no number, so the comparison with the text's
    // end catches that case too.
    const double v = std::strtod(text.c_str(), &end);
    if (end != text.c_str() + text.size() || std::isnan(v) || (!infinite_too && std::isinf(v)))
        return std::nullopt;
    return v;
}

// Writes one value into the field its option stands for; false means that the option does not fit
// this gait or that the value cannot be stored. Apart from whole numbers and the family's place
// the value is not checked against its range, which is the caller's part. o.gait must be settled
// before the call, because the undulation's options depend on it.
bool set_numeric_option(LabOptions& o, const std::string& name, double v) {
    // The bound of 1e9 is tested before the cast, since converting a double too large for an int
    // is undefined. Written with !(... < ...), it refuses NaN as well.
    const auto whole = [&](int* field) {
        if (v != std::floor(v) || !(std::abs(v) < 1e9)) return false;
        *field = static_cast<int>(v);
        return true;
    };
    if (name == "cycles") return whole(&o.cycles);
    // The comma operator stores the value and then returns true; the lines of this shape below
    // work the same way.
    if (name == "link-length") return o.robot.link_length_mm = v, true;
    if (name == "link-mass") return o.robot.link_mass_g = v, true;
    if (name == "servo-speed") return o.robot.servo_speed_deg_s = v, true;
    if (name == "servo-torque") return o.robot.servo_torque_nm = v, true;
    if (name == "forward" || name == "friction.forward") return o.robot.friction.forward = v, true;
    if (name == "backward" || name == "friction.backward") return o.robot.friction.backward = v, true;
    if (name == "sideways" || name == "friction.sideways") return o.robot.friction.sideways = v, true;
    if (name == "modules") {
        // Records that the module count was chosen and is not merely the default; a robot profile
        // sets the same flag in parse_lab_options.
        o.robot_modules_given = true;
        return whole(&o.robot.modules);
    }
    // The options above describe the run, the robot or the floor and fit any gait. Those below
    // belong to the undulation, so a sine table or a script refuses them here.
    if (o.gait != GaitKind::Undulation) return false;
    if (name == "amplitude") return o.undulation.wave.amplitude_deg = v, true;
    if (name == "lag") return o.undulation.wave.lag_deg = v, true;
    if (name == "period") return o.undulation.period_s = v, true;
    if (name == "turn") return o.undulation.wave.turn_deg = v, true;
    if (name == "pitch-amplitude") return o.undulation.pitch_amplitude_deg = v, true;
    if (name == "family") {
        // Takes the nearest family, so a search moving through fractions lands on a real one: 1.4
        // gives place 1, sidewinding. The limits are tested after rounding and before the cast, so
        // 2.5, which rounds to 3, is refused rather than read past the table.
        const double at = std::round(v);
        if (!(at >= 0 && at < double(std::size(kGaitFamilies)))) return false;
        o.undulation.family = kGaitFamilies[static_cast<std::size_t>(at)];
        return true;
    }
    return false;
}

// Fills both outputs from one profile file; if loading fails it sets *error and leaves profile and
// robot as they were. robot is also an input: what it holds on entry goes into twin_parameters
// together with the profile. The module count is then set from the profile separately.
bool read_robot_profile(const std::string& file, RobotProfile* profile, sim::TwinParameters* robot,
                        std::string* error) {
    const QString path = QString::fromStdString(file);
    const ProfileRead read = load_profile(path);
    if (!read.ok()) {
        *error = read.problem_text(path).toStdString();
        return false;
    }
    *profile = *read.profile;
    *robot = sim::twin_parameters(*profile, *robot);
    robot->modules = profile->modules;
    return true;
}

// Returns the options, or nothing with the reason in *error. Numbers are kept aside in numeric
// during the loop, because the gait they must fit may be named later and the profile, read after
// the loop, would otherwise overwrite them. Help, version, merge and replay return early, each
// past the checks that do not concern it.
std::optional<LabOptions> parse_lab_options(const std::vector<std::string>& args, std::string* error) {
    LabOptions o;
    bool undulation_given = false;
    std::vector<std::pair<std::string, double>> numeric;  // in the order given; friction parts too
    std::set<std::string> seen;                           // options and friction parts set
    std::string robot_file;
    std::optional<SearchGoal> goal;
    std::vector<SearchBound> over;
    std::optional<double> budget, at_least;
    // Sets the reason and returns the empty result in one expression, so that a refusal is a
    // single return statement.
    const auto fail = [error](const std::string& why) -> std::optional<LabOptions> {
        *error = why;
        return std::nullopt;
    };
    for (std::size_t i = 0; i < args.size(); ++i) {
        std::string arg = args[i];
        std::string value;
        bool has_value = false;
        // Splits at the first '=' only, so "--sweep=lag=20:180:40" gives the option "--sweep" and
        // the value "lag=20:180:40". An argument without the leading dashes is left whole.
        if (const std::size_t eq = arg.find('='); arg.starts_with("--") && eq != std::string::npos) {
            value = arg.substr(eq + 1);
            arg = arg.substr(0, eq);
            has_value = true;
        }
        // Gets the value from behind the '=' or else from the next argument, moving the loop's
        // index past it. The next argument is taken even when it starts with a dash, which is what
        // lets "--period -2" work.
        const auto take = [&]() -> bool {
            if (has_value) return true;
            if (i + 1 >= args.size()) {
                *error = arg + " needs a value";
                return false;
            }
            value = args[++i];
            return true;
        };
        // Returns at once, so later arguments are not looked at; a mistake before this point has
        // already been refused.
        if (arg == "--help" || arg == "-h") {
            o.help = true;
            return o;
        }
        if (arg == "--version") {
            o.version = true;
            return o;
        }
        // An option that takes text must be listed here to be known at all. It also needs its own
        // branch below, because whatever no branch claims is parsed as --sweep.
        const bool text_option = arg == "--sine-table" || arg == "--script" || arg == "--friction" ||
                                 arg == "--robot" || arg == "--sweep" || arg == "--csv" || arg == "--plot" ||
                                 arg == "--record" || arg == "--save-gait" || arg == "--export-sna" ||
                                 arg == "--replay" || arg == "--optimise" || arg == "--over" ||
                                 arg == "--budget" || arg == "--at-least" || arg == "--shard" ||
                                 arg == "--merge" || arg == "--family";
        const NumericRange* range = arg.starts_with("--") ? numeric_range(arg.substr(2)) : nullptr;
        // The friction's parts are no options of their own.
        if (range && (std::string(range->name) == "forward" || std::string(range->name) == "backward" ||
                      std::string(range->name) == "sideways"))
            range = nullptr;
        if (!text_option && !range)
            return fail((arg.starts_with('-') ? "unknown option '" : "unexpected argument '") + arg + "'");
        if (arg == "--merge") {
            // The files follow, up to the next option.
            if (!seen.insert(arg).second) return fail("--merge is given twice");
            // Files may come as "--merge=a.csv b.csv": the first from behind the '=', the rest
            // from the arguments up to the next one starting with "--". A name with a single
            // leading dash still counts as a file.
            if (has_value) o.merge_files.push_back(value);
            while (i + 1 < args.size() && !args[i + 1].starts_with("--")) o.merge_files.push_back(args[++i]);
            if (o.merge_files.empty()) return fail("--merge needs the shards' CSV files");
            for (const std::string& f : o.merge_files)
                if (f.empty()) return fail("--merge needs file names, not an empty one");
            continue;
        }
        if (!take()) return std::nullopt;
        // A grid takes --sweep once per option swept.
        if (!seen.insert(arg).second && arg != "--sweep") return fail(arg + " is given twice");
        // Stands before the numeric branch because "family" has a row in kRanges too, and this
        // option takes names. The name becomes its place in kGaitFamilies, sidewinding 1 for
        // example, and then travels with the other numbers.
        if (arg == "--family") {
            const auto family = family_from_name(value);
            if (!family)
                return fail("--family needs undulation, sidewinding or rolling, not '" + value + "'");
            undulation_given = true;
            const auto at = std::ranges::find(kGaitFamilies, *family);
            numeric.push_back({"family", double(at - std::begin(kGaitFamilies))});
            continue;
        }
        if (range) {
            const auto v = number(value);
            if (!v || !range->holds(*v))
                return fail(arg + " needs " + wanted(*range) + ", not '" + value + "'");
            // Modules and cycles are not flagged as the undulation's, so giving them does not
            // choose that gait and they can stand beside --sine-table or --script.
            if (range->undulation) undulation_given = true;
            numeric.push_back({range->name, *v});
            continue;
        }
        if (arg == "--save-gait") {
            if (value.empty()) return fail("--save-gait needs a name, not an empty one");
            o.save_gait = value;
        } else if (arg == "--sine-table" || arg == "--script" || arg == "--robot" || arg == "--csv" ||
                   arg == "--plot" || arg == "--record" || arg == "--export-sna" || arg == "--replay") {
            if (value.empty()) return fail(arg + " needs a file name, not an empty one");
            if (arg == "--sine-table")
                o.sine_table_file = value;
            else if (arg == "--script")
                o.script_file = value;
            else if (arg == "--robot")
                robot_file = value;
            else if (arg == "--csv")
                o.csv_file = value;
            else if (arg == "--record")
                o.record_file = value;
            else if (arg == "--replay")
                o.replay_file = value;
            else if (arg == "--export-sna")
                o.export_sna_file = value;
            else
                o.plot_file = value;
        } else if (arg == "--optimise") {
            // Matches the value against the option name of each goal in kGoals, exactly and with
            // no abbreviations.
            const auto named = std::ranges::find(kGoals, value, &GoalFacts::option);
            if (named == std::end(kGoals))
                return fail("--optimise needs speed, stride, economy or turn, not '" + value + "'");
            goal = named->goal;
        } else if (arg == "--over") {
            if (!parse_over(value, &over, error)) return std::nullopt;
        } else if (arg == "--budget" || arg == "--at-least") {
            const NumericRange& r = arg == "--budget" ? kBudgetRange : kAtLeastRange;
            const auto v = number(value);
            if (!v || !r.holds(*v)) return fail(arg + " needs " + wanted(r) + ", not '" + value + "'");
            (arg == "--budget" ? budget : at_least) = *v;
        } else if (arg == "--shard") {
            const std::size_t slash = value.find('/');
            // Digits only, and at most four of them, so stoi can neither throw nor overflow, and
            // signs or blanks are refused. Without a slash the count N stays empty and the whole
            // value is refused.
            const auto whole = [](const std::string& t) -> std::optional<int> {
                if (t.empty() || t.size() > 4 || t.find_first_not_of("0123456789") != std::string::npos)
                    return std::nullopt;
                return std::stoi(t);
            };
            const auto k = whole(value.substr(0, slash));
            const auto n = slash == std::string::npos ? std::nullopt : whole(value.substr(slash + 1));
            if (!k || !n || *n < 1 || *n > kMaxShards || *k < 1 || *k > *n)
                return fail("--shard needs K/N, whole numbers with N in 1.." + std::to_string(kMaxShards) +
                            " and K in 1..N, not '" + value + "'");
            o.shard = Shard{*k, *n};
        } else if (arg == "--friction") {
            std::vector<std::pair<std::string, double>> parts;
            if (!parse_friction(value, &parts, error)) return std::nullopt;
            // The parts go into seen without dashes, unlike the options. The sweep check looks for
            // that form, and the merge check uses the missing dashes to name --friction in its
            // message.
            for (const auto& part : parts) {
                seen.insert(part.first);
                numeric.push_back(part);
            }
        } else {
            // What is left is --sweep. Only the form is checked here; whether the name fits the
            // gait and the values fit the range has to wait until the whole command line is read.
            const std::size_t eq = value.find('=');
            Sweep s;
            s.name = canonical_name(value.substr(0, eq));
            std::stringstream range_text(eq == std::string::npos ? "" : value.substr(eq + 1));
            std::string a, b, c;
            std::getline(range_text, a, ':');
            std::getline(range_text, b, ':');
            // Read to the end and not to the next ':', so a surplus field stays in the text:
            // "1:2:3:4" leaves "3:4" as the step, which is no number and is refused.
            std::getline(range_text, c);
            const auto from = number(a), to = number(b), step = number(c);
            if (!from || !to || !step || *step <= 0 || *to < *from)
                return fail("--sweep needs NAME=FROM:TO:STEP with FROM <= TO and STEP > 0, not '" + value +
                            "'");
            s.from = *from, s.to = *to, s.step = *step;
            // Names were made canonical above, so "friction.forward" and "forward" are caught as
            // the same sweep.
            for (const Sweep& before : o.sweeps)
                if (before.name == s.name) return fail("--sweep " + s.name + " is given twice");
            o.sweeps.push_back(s);
        }
    }
    // Before any file is read.
    if (const std::string clash = file_clash(o, robot_file); !clash.empty()) return fail(clash);
    if (!o.merge_files.empty()) {
        // A merge runs nothing: what the shards ran is in their files.
        for (const std::string& option : seen)
            if (option != "--merge" && option != "--csv" && option != "--plot")
                return fail("--merge joins the shards' files and takes only --csv and --plot, not " +
                            (option.starts_with("--") ? option : "--friction"));
        return o;
    }
    // The flags add up as 0 or 1 each. A sum of 0 is allowed: with no gait named the undulation
    // runs with its defaults.
    const int gaits = undulation_given + !o.sine_table_file.empty() + !o.script_file.empty();
    if (gaits > 1) return fail("choose one gait: the undulation's options, --sine-table or --script");
    o.gait = !o.sine_table_file.empty() ? GaitKind::SineTable
             : !o.script_file.empty()   ? GaitKind::Script
                                        : GaitKind::Undulation;
    // Read before the numbers are applied, so an option on the command line overrides the profile:
    // --link-mass 200 wins over the profile's mass. For the same reason check_profile sees the
    // profile's own values, and an override does not rescue one that is out of range.
    if (!robot_file.empty()) {
        if (!read_robot_profile(robot_file, &o.profile, &o.robot, error)) return std::nullopt;
        if (!check_profile(robot_file, o.robot, error)) return std::nullopt;
        o.robot_modules_given = true;
    }
    if (!o.replay_file.empty()) {
        // The recording says what was sent, and so which modules move: only
        // the robot's sizes, its floor and the path's plot are the command line's.
        for (const char* gait_option :
             {"--sine-table", "--script", "--sweep", "--optimise", "--over", "--budget", "--at-least",
              "--csv", "--record", "--save-gait", "--export-sna", "--cycles", "--shard", "--modules"})
            if (seen.contains(gait_option))
                return fail(std::string("--replay plays what the recording sent: give no ") + gait_option);
        if (undulation_given) return fail("--replay plays what the recording sent: give no gait's values");
        // With the gait's options, --modules and --cycles refused above, only link sizes, servo
        // values and friction are left. set_numeric_option takes those for any gait, so its result
        // needs no test.
        for (const auto& [name, v] : numeric) set_numeric_option(o, name, v);
        return o;
    }
    for (const auto& [name, v] : numeric)
        if (!set_numeric_option(o, name, v)) return fail("--" + name + " belongs to the undulation gait");
    // A given --over has at least one entry, because parse_over refuses an empty list, so a
    // non-empty over is enough to tell that it was there.
    if (!goal && (!over.empty() || budget || at_least))
        return fail("--over, --budget and --at-least belong to --optimise: give --optimise too");
    if (goal) {
        if (!o.sweeps.empty()) return fail("--optimise and --sweep: give one");
        if (o.shard) return fail("--shard runs a part of a sweep's grid: give --sweep, not --optimise");
        if (o.gait != GaitKind::Undulation)
            return fail("--optimise searches the undulation: give no --sine-table or --script");
        // The other goals do not ask for a least speed, so the option is refused rather than
        // silently ignored.
        if (at_least && *goal != SearchGoal::Economy)
            return fail("--at-least is the speed --optimise economy asks for: give it with economy only");
        if (!o.csv_file.empty()) return fail("--csv writes a sweep's table: give --sweep, not --optimise");
        if (!o.record_file.empty()) return fail("--record records one run: give no --optimise");
        Search search;
        search.goal = *goal;
        // An option cannot be both held at a value and searched: "--lag 40 --over lag=20:180" is
        // refused. The bound's name carries no dashes, so they are added to match the entries in
        // seen.
        for (const SearchBound& b : over)
            if (seen.contains("--" + b.name))
                return fail("--over " + b.name + " and a value given for " + b.name + " clash: give one");
        search.over = over;
        // Without --over: the default ranges of the options not given a value.
        if (over.empty())
            for (const SearchBound& b : default_search_bounds(*goal, o.undulation.family))
                if (!seen.contains("--" + b.name)) search.over.push_back(b);
        // Happens when the given values use up the defaults, for example --amplitude, --lag and
        // --period together with the speed goal.
        if (search.over.empty()) return fail("--optimise has every option given a value: give --over");
        // The cast loses nothing: kBudgetRange admits whole numbers from 1 to 5000 only.
        if (budget) search.budget = static_cast<int>(*budget);
        if (at_least) search.at_least = *at_least;
        o.search = search;
    } else if (!o.sweeps.empty()) {
        // These checks come after the gait is settled and the numbers are applied, since both
        // decide what can be swept.
        for (const Sweep& s : o.sweeps) {
            const NumericRange* range = numeric_range(s.name);
            // A copy takes the trial value, so the real options keep theirs. The trial finds
            // options that exist but do not fit the gait, such as lag together with --script.
            LabOptions probe = o;
            if (!range || !set_numeric_option(probe, s.name, s.from))
                return fail("--sweep: '" + s.name + "' is no numeric option of this gait");
            // Two forms are looked up because options stand in seen with dashes and friction parts
            // without: "--lag" for the first, "forward" from --friction for the second.
            if (seen.contains("--" + s.name) || seen.contains(s.name))
                return fail("--sweep " + s.name + " and a value given for " + s.name + " clash: give one");
            // Must come before the loop over the values, since values() is empty for a sweep that
            // is too long and the loop would then pass it unchecked.
            if (s.points() > kMaxSweepPoints)
                return fail("--sweep " + s.name + " gives more than " + std::to_string(kMaxSweepPoints) +
                            " values: take a larger STEP");
            // Testing both ends would not be enough. A period swept -2:2:1 has good ends but meets
            // 0 on the way, and modules swept by 0.5 meet fractions; the message gives the first
            // value that fails.
            for (double v : s.values())
                if (const std::string why = refusal(*range, v); !why.empty())
                    return fail("--sweep " + s.name + " needs every value " + why);
        }
        // Bounded as a whole, before anything runs.
        if (grid_points(o.sweeps) > kMaxSweepPoints) {
            // Spells out the counts, for example "50 x 60", so the user sees which sweep to thin
            // out.
            std::string product;
            for (const Sweep& s : o.sweeps)
                product += (product.empty() ? "" : " x ") + std::to_string(s.points());
            return fail("the sweeps give more than " + std::to_string(kMaxSweepPoints) +
                        " points together (" + product + "): take larger steps");
        }
        if (!o.record_file.empty()) return fail("--record records one run: give no --sweep");
        if (!o.plot_file.empty() && o.sweeps.size() > 2)
            return fail("--plot draws one or two sweeps, not " + std::to_string(o.sweeps.size()) +
                        ": give --csv and draw it from there");
        if (o.shard && !o.plot_file.empty())
            return fail("--plot draws the whole grid: give it to --merge, not to a --shard");
    } else if (o.shard) {
        return fail("--shard runs a part of a sweep's grid: give --sweep too");
    } else if (!o.csv_file.empty() || !o.plot_file.empty()) {
        // Only a single run gets here. A merge and a replay, which may take --plot without a
        // sweep, have returned further up.
        return fail("--csv and --plot draw a sweep or a search: give --sweep or --optimise too");
    }
    // Last, because saved_gait_refusal is handed the options whole, with the gait, the profile,
    // the numbers and any search or sweeps in place. An empty answer means no objection.
    if (const std::string why = saved_gait_refusal(o); !why.empty()) return fail(why);
    return o;
}

}  // namespace snake::lab
