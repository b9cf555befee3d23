#include "gait/sine_gait.h"

#include "console/dispatch.h"
#include "console/int_text.h"
#include "console/tick_guard.h"
#include "gait/gait_counter.h"
#include "gait/wave_gait.h"
#include "link/message.h"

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

QString not_an_integer(const QString& field) {
    return QStringLiteral("Kein Integer-Wert im Feld ") + field;
}

}  // namespace

int sine_width(double amplitude, double phase, double offset, double period, std::int32_t tick) {
    const double s = tick / period + phase / 360;
    const double angle = s * 2 * kPi;
    // Without a period there is no position on the wave: hold the offset.
    const double wave = std::isfinite(angle) ? std::sin(angle) : 0.0;
    return truncate_to_int(amplitude * wave + offset);
}

SineGait::SineGait(QTimer& timer1) : timer_(timer1) { timer_.set_interval(kTimer1IntervalMs); }

int SineGait::driven_modules() const { return std::clamp(module_count, 0, kMaxModules); }

void SineGait::Button2Click(const std::function<QString(int)>& param_text,
                            const QString& timer_text, const QString& period_text) {
    const int modules = driven_modules();
    const auto field = [&](int column, int module) {
        return text_to_int(param_text(kMaxModules * column + module));
    };

    // All amplitudes before any phase or offset: a bad amplitude of the last
    // module is reported before a bad offset of the first.
    for (int i = 0; i < modules; ++i) {
        const std::optional<int> v = field(0, i);
        if (!v) return show_message(not_an_integer(QStringLiteral("amp") + module_digit(i)));
        if (*v < 0 || *v > 1000) {
            return show_message(QStringLiteral(" Ungültiger Wert im Feld Amp") + module_digit(i));
        }
        amplitude[i] = *v;
    }
    for (int i = 0; i < modules; ++i) {
        const std::optional<int> v = field(1, i);
        if (!v) return show_message(not_an_integer(QStringLiteral("phase") + module_digit(i)));
        phase[i] = *v;
    }
    for (int i = 0; i < modules; ++i) {
        const std::optional<int> v = field(2, i);
        if (!v) return show_message(not_an_integer(QStringLiteral("offset") + module_digit(i)));
        // The whole swing must stay within the controller's 500 .. 2500.
        if (*v < 500 || *v > 2500 || *v - amplitude[i] < 500 || *v + amplitude[i] > 2500) {
            return show_message(QStringLiteral(" Ungültiger Wert im Feld Offset") + module_digit(i));
        }
        offset[i] = *v;
    }

    const std::optional<int> interval_ms = text_to_int(timer_text);
    if (!interval_ms) return show_message(not_an_integer(QStringLiteral("Timer")));
    if (*interval_ms < 0) return show_message(QStringLiteral(" Ungültiger Wert im Feld Timer"));
    timer_.set_interval(*interval_ms);  // takes effect now, even if Start is rejected below

    const std::optional<int> ticks = text_to_int(period_text);
    if (!ticks) return show_message(not_an_integer(QStringLiteral("Periode")));
    if (*ticks <= 0) return show_message(QStringLiteral(" Ungültiger Wert im Feld Periode"));
    period = *ticks;

    if (log_window) log_window->clear_log();
    PrepareServos(modules);
    sine_tick = 0;
    timer_.switch_on();
    SineTick(0);
}

void SineGait::SineTick(std::int32_t tick) {
    const int modules = driven_modules();
    for (int i = 0; i < modules; ++i) {
        dispatch(&CSnake::write_SW, i, sine_width(amplitude[i], phase[i], offset[i], period, tick));
    }
}

void SineGait::stop() { timer_.switch_off(); }

void SineGait::Timer1Timer() {
    // As for the wave gaits: a tick due while the previous one still sends is
    // dropped without counting.
    TickGuard guard(tick_busy_);
    if (!guard.entered()) return;
    sine_tick = next_tick(sine_tick);
    SineTick(sine_tick);
}

}  // namespace snake
