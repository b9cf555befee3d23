#include "gait_lab/lab_gaits.h"

#include "base/message.h"
#include "drive/drive.h"
#include "script/script_runner.h"
#include "script/script_step.h"

#include <cmath>
#include <map>
#include <tuple>

namespace snake::lab {

bool LabGait::begin(const std::string& record_file, std::string* error) {
    if (!record_file.empty() && !lab_.record_to(record_file, error)) return false;
    if (start()) return true;
    if (error) *error = lab_.said().join(QStringLiteral("; ")).trimmed().toStdString();
    return false;
}

namespace {

class DriveGait : public LabGait {
public:
    DriveGait(int modules, const DriveTargets& targets, const RobotProfile& profile)
        : LabGait(profile), modules_(modules), targets_(targets) {}
    double cycle_s() const override { return 1 / std::abs(targets_.speed_cps); }
    // A round of widths at least kLeastRoundsPerCycle times a cycle.
    double asked_bytes_per_s() const override {
        return double{wire::kWidthFrameBytes} * modules_ * kLeastRoundsPerCycle / cycle_s();
    }
    // The drive's own slew limits bring speed, amplitude and turn in from rest.
    double settle_s() const override {
        const SlewLimits& limits = drive_.motion().limits();
        return std::max({limits.ramp_s, std::abs(targets_.speed_cps) / limits.speed_cps_per_s,
                         std::abs(targets_.turn_deg) / limits.turn_deg_per_s});
    }
    bool travels_along_body() const override { return travels_along_axis(targets_.family); }

private:
    bool start() override {
        drive_.set_modules(modules_);
        drive_.set_targets(targets_);
        drive_.start();
        return drive_.running();
    }

    int modules_;
    DriveTargets targets_;
    Drive& drive_ = lab_.station().drive();
};

class SineTableGait : public LabGait {
public:
    SineTableGait(const SineInputs& table, const RobotProfile& profile) : LabGait(profile), table_(table) {}
    double cycle_s() const override { return cycle_s_; }

    // Plays the table on a console of its own and times the ticks it really
    // sent: a cycle is a period's worth of them, however the line paced
    // them (at the pacing's edge ticks go out one or two intervals apart).
    // Measured over kMeasuredCycles after the first.
    bool find_cycle(std::string* error) {
        SineTableGait dry(table_, lab_.console().profile());
        if (!dry.start()) {
            if (error) *error = dry.lab_.said().join(QStringLiteral("; ")).trimmed().toStdString();
            return false;
        }
        SineGait& gait = dry.gait_;
        const auto period = static_cast<std::int64_t>(std::llround(gait.period()));
        const std::int64_t first = period;  // the second cycle's first tick
        const std::int64_t last = period * (1 + kMeasuredCycles);
        std::int64_t sent = 0;  // ticks sent after tick 0, which the start sent
        double first_at = 0;
        std::int32_t seen = gait.sine_tick();
        const bool timed = dry.lab_.run_alarms_until([&] {
            if (gait.sine_tick() == seen) return false;  // a tick skipped, or none due
            seen = gait.sine_tick();
            if (++sent == first) first_at = dry.lab_.now_s();
            return sent == last;
        });
        if (!timed) {
            if (error)
                *error = "the sine gait's cycle of " + std::to_string(period) + " ticks is too long to time";
            return false;
        }
        cycle_s_ = (dry.lab_.now_s() - first_at) / kMeasuredCycles;
        return true;
    }
    // Every tick's round.
    double asked_bytes_per_s() const override {
        return sine_line_demand(gait_.module_count(), gait_.interval());
    }

private:
    bool start() override {
        gait_.start(table_);
        if (!gait_.running()) return false;
        if (gait_.interval() > 0) return true;
        // The sine window runs it, and the snake stands still.
        show_message(QStringLiteral("Timer %1 gives no ticks: the gait stands still").arg(gait_.interval()));
        gait_.stop();
        return false;
    }

    static constexpr int kMeasuredCycles = 2;
    SineInputs table_;
    SineGait& gait_ = lab_.station().sine_gait();
    double cycle_s_ = 0;
};

class ScriptGait : public LabGait {
public:
    // listing: the file's lines, so that a refused row is told by its line.
    ScriptGait(const ScriptProgram& program, const RobotProfile& profile, ScriptListing listing)
        : LabGait(profile), program_(program), listing_(std::move(listing)) {
        runner_.on_finished = [this] { ended_ = true; };
    }
    double cycle_s() const override { return cycle_s_; }
    bool ended() const override { return ended_; }
    // The script repeats itself from the moment its repeating cycle first
    // began: after Auto's first tick and the rows before the loop.
    double settle_s() const override { return cycle_start_s_; }

    // Plays the script on a console of its own, without any other traffic,
    // until it stands in a state it stood in after an earlier step: from
    // there on it repeats itself.
    bool find_cycle(std::string* error) {
        ScriptGait dry(program_, lab_.console().profile(), listing_);
        if (!dry.start()) {
            if (error) *error = dry.lab_.said().join(QStringLiteral("; ")).trimmed().toStdString();
            return false;
        }
        Console& console = dry.lab_.console();
        // A loop's passes count as returns to the same state: a long DO
        // loop is a cycle of its own.
        using State = std::tuple<std::int32_t, std::int32_t, int>;
        std::map<State, double> seen;
        std::uint64_t written = console.link().bytes_written();
        bool repeats = false;
        dry.lab_.run_alarms_until([&] {
            if (dry.ended_) return true;
            if (console.link().bytes_written() == written) return false;  // a tick skipped, or control rows
            written = console.link().bytes_written();
            const ScriptProgram& p = console.script();
            const State state{p.pc, p.loop_start, console.script_timer().interval()};
            const auto [at, fresh] = seen.try_emplace(state, dry.lab_.now_s());
            if (!fresh) {
                cycle_s_ = dry.lab_.now_s() - at->second;
                cycle_start_s_ = at->second;
            }
            repeats = !fresh;
            return repeats;
        });
        if (repeats) return true;
        if (error && dry.runner_.refused_row() >= 0) {
            // The console's own words: a row the profile refused names its
            // line and the limit.
            *error = dry.lab_.said().join(QStringLiteral("; ")).trimmed().toStdString();
        } else if (error) {
            const int stuck = dry.runner_.stuck_row();
            *error = stuck >= 0 ? "the script goes round without sending (row " + std::to_string(stuck) + ")"
                                : "the script does not repeat itself: a gait needs a GO or a DO loop";
        }
        return false;
    }

private:
    bool start() override {
        Console& console = lab_.console();
        console.script() = program_;
        console.script_listing() = listing_;
        console.script().pc = 0;
        runner_.start_auto();
        return console.script_timer().is_on();
    }

    ScriptProgram program_;
    ScriptListing listing_;
    ScriptRunner& runner_ = lab_.station().script_runner();
    double cycle_s_ = 0;
    double cycle_start_s_ = 0;
    bool ended_ = false;
};

}  // namespace

std::unique_ptr<LabGait> make_undulation_gait(const UndulationSettings& settings, std::string* error,
                                              const RobotProfile& profile) {
    if (!(std::abs(settings.period_s) * DriveRanges::kMaxSpeed >= 1)) {
        if (error) *error = "the drive runs at most 1.5 cycles a second: the period must be at least 0.67 s";
        return nullptr;
    }
    const Undulation& w = settings.wave;
    return make_drive_gait(settings.modules,
                           {w.amplitude_deg, w.lag_deg, 1 / settings.period_s, w.turn_deg, settings.family,
                            settings.pitch_amplitude_deg},
                           error, profile);
}

std::unique_ptr<LabGait> make_drive_gait(int modules, const DriveTargets& targets, std::string* error,
                                         const RobotProfile& profile) {
    const auto refuse = [&](const std::string& why) -> std::unique_ptr<LabGait> {
        if (error) *error = why;
        return nullptr;
    };
    if (modules < Drive::kMinModules || modules > Drive::kMaxModules)
        return refuse("the drive moves " + std::to_string(Drive::kMinModules) + " to " +
                      std::to_string(Drive::kMaxModules) + " modules, not " + std::to_string(modules));
    // A gait that stands still has no cycle to measure.
    if (!(std::abs(targets.speed_cps) > 0) || std::abs(targets.speed_cps) > DriveRanges::kMaxSpeed)
        return refuse("the drive's speed must be above 0 and at most 1.5 cycles a second, not " +
                      std::to_string(targets.speed_cps));
    return std::make_unique<DriveGait>(modules, targets, profile);
}

std::unique_ptr<LabGait> make_sine_gait(const SineInputs& table, std::string* error,
                                        const RobotProfile& profile) {
    if (table.module_count < 1) {
        if (error) *error = "the table drives no module";
        return nullptr;
    }
    auto gait = std::make_unique<SineTableGait>(table, profile);
    if (!gait->find_cycle(error)) return nullptr;
    return gait;
}

std::unique_ptr<LabGait> make_script_gait(const ScriptProgram& program, std::string* error,
                                          const RobotProfile& profile, const ScriptListing& listing) {
    auto gait = std::make_unique<ScriptGait>(program, profile, listing);
    if (!gait->find_cycle(error)) return nullptr;
    return gait;
}

}  // namespace snake::lab
