#include "gait/sine_gait.h"

#include "base/int_text.h"
#include "base/message.h"
#include "gait/gait_counter.h"
#include "gait/prepare_servos.h"
#include "link/wire_clock.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>

namespace snake {

namespace {

constexpr double kPi = 3.1416;  // not the exact pi: the widths sent depend on it

// Truncation toward zero that stays defined for any double.
int truncate_to_int(double value) {
    if (std::isnan(value)) return 0;
    constexpr double lo = std::numeric_limits<int>::min();
    constexpr double hi = std::numeric_limits<int>::max();
    return static_cast<int>(std::clamp(value, lo, hi));
}

QString module_digit(int module) { return QString(QChar(u'0' + module)); }

QString not_an_integer(const QString& field) { return QStringLiteral("Kein Integer-Wert im Feld ") + field; }

}  // namespace

int sine_width(double amplitude, double phase, double offset, double period, std::int32_t tick) {
    const double s = tick / period + phase / 360;
    const double angle = s * 2 * kPi;
    // Without a period there is no position on the wave: hold the offset.
    const double wave = std::isfinite(angle) ? std::sin(angle) : 0.0;
    return truncate_to_int(amplitude * wave + offset);
}

double sine_line_demand(int modules, int interval_ms) {
    if (modules <= 0) return 0;
    return wire::asked_bytes_per_second(modules, interval_ms);
}

SineInputs designed_sine_inputs(int modules, const QString& timer) {
    SineInputs in;
    in.amplitude.fill(QStringLiteral("500"));
    in.phase.fill(QStringLiteral("0"));
    in.offset.fill(QStringLiteral("1500"));
    in.timer = timer;
    in.period = QStringLiteral("20");
    in.module_count = modules;
    return in;
}

SineGait::SineGait(Console& console) : console_(console) {
    console_.sine_timer().on_tick(&tick_context_, [this] { tick(); });
}

int SineGait::driven_modules() const { return std::clamp(module_count_, 0, kMaxModules); }

bool SineGait::running() const { return console_.sine_timer().is_on(); }

int SineGait::interval() const { return console_.sine_timer().interval(); }

void SineGait::start(const SineInputs& inputs) {
    module_count_ = inputs.module_count;
    const int modules = driven_modules();
    const auto field = [&](const std::array<QString, kMaxModules>& column, int module) {
        return text_to_int(column[static_cast<size_t>(module)]);
    };

    // All amplitudes before any phase or offset: a bad amplitude of the last
    // module is reported before a bad offset of the first.
    for (int i = 0; i < modules; ++i) {
        const std::optional<int> v = field(inputs.amplitude, i);
        if (!v) return show_message(not_an_integer(QStringLiteral("amp") + module_digit(i)));
        if (*v < 0 || *v > 1000) {
            return show_message(QStringLiteral(" Ungültiger Wert im Feld Amp") + module_digit(i));
        }
        amplitude_[i] = *v;
    }
    for (int i = 0; i < modules; ++i) {
        const std::optional<int> v = field(inputs.phase, i);
        if (!v) return show_message(not_an_integer(QStringLiteral("phase") + module_digit(i)));
        phase_[i] = *v;
    }
    for (int i = 0; i < modules; ++i) {
        const std::optional<int> v = field(inputs.offset, i);
        if (!v) return show_message(not_an_integer(QStringLiteral("offset") + module_digit(i)));
        // The whole swing must stay within the controller's 500 .. 2500.
        if (*v < 500 || *v > 2500 || *v - amplitude_[i] < 500 || *v + amplitude_[i] > 2500) {
            return show_message(QStringLiteral(" Ungültiger Wert im Feld Offset") + module_digit(i));
        }
        offset_[i] = *v;
    }

    TickTimer& timer = console_.sine_timer();
    const std::optional<int> interval_ms = text_to_int(inputs.timer);
    if (!interval_ms) return show_message(not_an_integer(QStringLiteral("Timer")));
    if (*interval_ms < 0) return show_message(QStringLiteral(" Ungültiger Wert im Feld Timer"));
    timer.set_interval(*interval_ms);  // takes effect now, even if the period is rejected below

    const std::optional<int> ticks = text_to_int(inputs.period);
    if (!ticks) return show_message(not_an_integer(QStringLiteral("Periode")));
    if (*ticks <= 0) return show_message(QStringLiteral(" Ungültiger Wert im Feld Periode"));
    period_ = *ticks;

    console_.log().clear_log();
    prepare_servos(console_, modules);
    sine_tick_ = 0;
    held_widths_ = 0;
    timer.switch_on();
    // Tick 0 counts as a tick in progress: a timer tick that falls due while
    // it waits for replies is skipped, not sent in between.
    const TickTimer::Sending sending(timer);
    send_widths(0);
}

bool SineGait::send_widths(std::int32_t tick) {
    const int modules = driven_modules();
    for (int i = 0; i < modules; ++i) {
        const std::optional<int> channel = console_.profile().channel_of_joint(i);
        if (!channel) continue;  // this robot has no servo for that module
        const int width = sine_width(amplitude_[i], phase_[i], offset_[i], period_, tick);
        const WidthSent sent = console_.send_width(*channel, width, WidthSource::Computed);
        if (sent.held) ++held_widths_;
        if (!sent.ok) return false;
    }
    return true;
}

void SineGait::stop() {
    console_.sine_timer().switch_off();
    console_.link().discard_output();
}

void SineGait::tick() {
    // As for the wave gaits: a tick due while the previous one still sends,
    // or while the line still carries it, is skipped and counted.
    TickTimer& timer = console_.sine_timer();
    const auto sending = timer.begin_tick();
    if (!sending) return;
    sine_tick_ = next_tick(sine_tick_);
    send_widths(sine_tick_);
}

}  // namespace snake
