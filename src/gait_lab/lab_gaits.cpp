#include "gait_lab/lab_gaits.h"

#include "base/int_text.h"
#include "base/servo_facts.h"
#include "gait/gait_counter.h"
#include "script/script_runner.h"

#include <cmath>
#include <cstdio>
#include <numbers>

namespace snake::lab {

double LabLine::send(const std::string& frame, double now) {
    free_at_ = std::max(free_at_, now) + static_cast<double>(frame.size()) * byte_s_;
    bytes_ += static_cast<double>(frame.size());
    int channel = 0;
    unsigned width = 0;
    if (frame.size() == std::size_t{kWidthFrameBytes} &&
        std::sscanf(frame.c_str(), "SW0%1d%4x\r", &channel, &width) == 2)
        pending_.push_back({free_at_, channel, static_cast<int>(width)});
    return free_at_;
}

bool LabLine::next_arrived(double t, ArrivedWidth* out) {
    if (pending_.empty() || pending_.front().at_s > t) return false;
    *out = pending_.front();
    pending_.pop_front();
    return true;
}

std::string sw_frame(int channel, int width) {
    char frame[16];
    std::snprintf(frame, sizeof frame, "SW0%d%04x\r", channel,
                  static_cast<unsigned>(servo::clamp_width(width)));
    return frame;
}

namespace {

std::string se_frame(int channel) {
    char frame[16];
    std::snprintf(frame, sizeof frame, "SE0%d\r", channel);
    return frame;
}

// SO, SE for every module, SC: what the console sends before a gait's first tick.
void prepare(LabLine& line, int modules, double now) {
    line.send("SO\r", now);
    for (int i = 0; i < modules; ++i) line.send(se_frame(i), now);
    line.send("SC\r", now);
}

// A timer that fires every interval; a tick that finds the line busy is
// skipped. Both periodic gaits share it.
class TickedGait : public LabGait {
public:
    void run_until(double t, LabLine& line) override {
        if (!started_) {
            started_ = true;
            start(line);
        }
        while (next_tick_s_ <= t) {
            const double now = next_tick_s_;
            next_tick_s_ += interval_s_;
            if (!line.busy(now)) tick(line, now);
        }
    }

protected:
    explicit TickedGait(double interval_s) : interval_s_(interval_s), next_tick_s_(interval_s) {}
    virtual void start(LabLine& line) = 0;
    virtual void tick(LabLine& line, double now) = 0;
    double interval_s() const { return interval_s_; }

    // The time between ticks once the line sets the pace: a round of
    // bytes takes this long, and ticks falling due meanwhile are lost.
    double paced_interval_s(double bytes) const {
        const double on_line = bytes * kBitsPerByte / kLabBaud;
        const double intervals = std::max(1.0, std::ceil(on_line / interval_s_ - 1e-9));
        return intervals * interval_s_;
    }

private:
    double interval_s_;
    double next_tick_s_;
    bool started_ = false;
};

class UndulationGait : public TickedGait {
public:
    explicit UndulationGait(const UndulationSettings& s) : TickedGait(kUndulationTickMs / 1000.0), s_(s) {}
    double cycle_s() const override { return std::abs(s_.period_s); }
    // A round of widths at least kLeastRoundsPerCycle times a cycle, and no
    // more often than the ticks come.
    double asked_bytes_per_s() const override {
        return double{kWidthFrameBytes} * s_.modules *
               std::min(kLeastRoundsPerCycle / cycle_s(), 1 / interval_s());
    }

private:
    void start(LabLine& line) override {
        prepare(line, s_.modules, 0);
        tick(line, 0);
    }
    void tick(LabLine& line, double now) override {
        const double phase = 2 * std::numbers::pi * now / s_.period_s;
        for (int i = 0; i < s_.modules; ++i)
            line.send(sw_frame(i, plain_width_for_angle(undulation_angle(s_.wave, i, phase))), now);
    }

    UndulationSettings s_;
};

class SineTableGait : public TickedGait {
public:
    SineTableGait(int modules, int interval_ms, int period_ticks, std::vector<double> amplitude,
                  std::vector<double> phase, std::vector<double> offset)
        : TickedGait(interval_ms / 1000.0),
          modules_(modules),
          period_(period_ticks),
          amplitude_(std::move(amplitude)),
          phase_(std::move(phase)),
          offset_(std::move(offset)) {
        cycle_s_ = period_ * paced_interval_s(double{kWidthFrameBytes} * modules_);
    }
    double cycle_s() const override { return cycle_s_; }
    // Every tick's round: a tick lost to a busy line stretches the table's period.
    double asked_bytes_per_s() const override { return double{kWidthFrameBytes} * modules_ / interval_s(); }

private:
    void start(LabLine& line) override {
        prepare(line, modules_, 0);
        send_widths(line, 0);
    }
    void tick(LabLine& line, double now) override {
        tick_ = next_tick(tick_);
        send_widths(line, now);
    }
    void send_widths(LabLine& line, double now) {
        for (int i = 0; i < modules_; ++i) {
            const auto m = static_cast<std::size_t>(i);
            line.send(sw_frame(i, sine_width(amplitude_[m], phase_[m], offset_[m], period_, tick_)), now);
        }
    }

    int modules_;
    double period_;
    std::vector<double> amplitude_, phase_, offset_;
    std::int32_t tick_ = 0;
    double cycle_s_ = 0;
};

}  // namespace

std::unique_ptr<LabGait> make_undulation_gait(const UndulationSettings& settings) {
    return std::make_unique<UndulationGait>(settings);
}

std::unique_ptr<LabGait> make_sine_gait(const SineInputs& table, std::string* error) {
    const auto fail = [&](const QString& field, const char* what) -> std::unique_ptr<LabGait> {
        if (error) *error = std::string(what) + " in the table's field " + field.toStdString();
        return nullptr;
    };
    const int modules = std::clamp(table.module_count, 0, kMaxSineModules);
    if (modules == 0) {
        if (error) *error = "the table drives no module";
        return nullptr;
    }
    // The same checks, in the same order, as the sine window's Start.
    std::vector<double> amplitude, phase, offset;
    for (int i = 0; i < modules; ++i) {
        const QString name = QStringLiteral("Amp%1").arg(i);
        const auto v = text_to_int(table.amplitude[static_cast<std::size_t>(i)]);
        if (!v) return fail(name, "no whole number");
        if (*v < 0 || *v > 1000) return fail(name, "a value outside 0..1000");
        amplitude.push_back(*v);
    }
    for (int i = 0; i < modules; ++i) {
        const auto v = text_to_int(table.phase[static_cast<std::size_t>(i)]);
        if (!v) return fail(QStringLiteral("Phase%1").arg(i), "no whole number");
        phase.push_back(*v);
    }
    for (int i = 0; i < modules; ++i) {
        const QString name = QStringLiteral("Offset%1").arg(i);
        const auto v = text_to_int(table.offset[static_cast<std::size_t>(i)]);
        if (!v) return fail(name, "no whole number");
        const double a = amplitude[static_cast<std::size_t>(i)];
        if (*v < 500 || *v > 2500 || *v - a < 500 || *v + a > 2500)
            return fail(name, "a swing outside 500..2500");
        offset.push_back(*v);
    }
    const auto interval = text_to_int(table.timer);
    if (!interval) return fail(QStringLiteral("Timer"), "no whole number");
    // A Timer of 0 gives no ticks: the gait would stand still.
    if (*interval <= 0) return fail(QStringLiteral("Timer"), "no ticks from the value");
    const auto period = text_to_int(table.period);
    if (!period) return fail(QStringLiteral("Periode"), "no whole number");
    if (*period <= 0) return fail(QStringLiteral("Periode"), "a value below 1");
    return std::make_unique<SineTableGait>(modules, *interval, *period, std::move(amplitude),
                                           std::move(phase), std::move(offset));
}

ScriptStep step_script(ScriptProgram& p) {
    ScriptStep out;
    const StepEnd end = step_script_rows(
        p,
        [&](int row, std::int32_t opcode) {
            const int channel = p.operand1[row];
            switch (opcode) {
            case OP_SO: out.frame = "SO\r"; break;
            case OP_SE:
                if (servo::valid_channel(channel)) out.frame = se_frame(channel);
                break;
            case OP_SC: out.frame = "SC\r"; break;
            case OP_SW:
                if (servo::valid_channel(channel)) out.frame = sw_frame(channel, p.operand2[row]);
                break;
            case OP_TIMER:
                out.interval_ms =
                    std::max(p.operand2[row], static_cast<std::int32_t>(ScriptRunner::kMinIntervalMs));
                break;
            default: break;
            }
            return true;
        },
        [&](int, std::int32_t to) { out.jumped_back_to.push_back(to); });
    out.stuck = end == StepEnd::Stuck;
    return out;
}

namespace {

class ScriptGait : public LabGait {
public:
    explicit ScriptGait(const ScriptProgram& program) : program_(std::make_unique<ScriptProgram>(program)) {
        program_->pc = 0;
    }
    // Plays a copy without a line's other traffic to find when the script
    // returns to the same row for the second time.
    bool find_cycle(std::string* error) {
        ScriptGait dry(*program_);
        LabLine line;
        std::vector<std::pair<int, double>> returns;
        constexpr int kMaxDrySteps = 200000;
        for (int i = 0; i < kMaxDrySteps && !dry.ended(); ++i) {
            dry.tick_once(line, &returns);
            for (std::size_t a = 0; a < returns.size(); ++a)
                for (std::size_t b = a + 1; b < returns.size(); ++b)
                    if (returns[a].first == returns[b].first && returns[b].second > returns[a].second) {
                        cycle_s_ = returns[b].second - returns[a].second;
                        return true;
                    }
        }
        if (error)
            *error = dry.stuck_ ? "the script goes round without sending"
                                : "the script does not repeat itself: a gait needs a GO or a DO loop";
        return false;
    }
    void run_until(double t, LabLine& line) override {
        while (!ended() && next_tick_s_ <= t) tick_once(line, nullptr);
    }
    double cycle_s() const override { return cycle_s_; }
    bool ended() const override { return ended_; }

private:
    void tick_once(LabLine& line, std::vector<std::pair<int, double>>* returns) {
        const double now = next_tick_s_;
        next_tick_s_ += interval_s_;
        if (!pc_on_loaded_row(*program_)) {
            ended_ = true;
            return;
        }
        if (line.busy(now)) return;
        const ScriptStep step = step_script(*program_);
        if (!step.frame.empty()) line.send(step.frame, now);
        if (step.interval_ms) {
            // A new interval restarts the timer from this tick.
            interval_s_ = *step.interval_ms / 1000.0;
            next_tick_s_ = now + interval_s_;
        }
        if (returns)
            for (int row : step.jumped_back_to) returns->push_back({row, now});
        if (step.stuck) {
            stuck_ = true;
            ended_ = true;
        }
    }

    std::unique_ptr<ScriptProgram> program_;
    double interval_s_ = ScriptRunner::kAutoIntervalMs / 1000.0;
    double next_tick_s_ = ScriptRunner::kAutoIntervalMs / 1000.0;
    double cycle_s_ = 0;
    bool ended_ = false;
    bool stuck_ = false;
};

}  // namespace

std::unique_ptr<LabGait> make_script_gait(const ScriptProgram& program, std::string* error) {
    auto gait = std::make_unique<ScriptGait>(program);
    if (!gait->find_cycle(error)) return nullptr;
    return gait;
}

}  // namespace snake::lab
