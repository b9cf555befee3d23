/*
 * Writes widths as SW rows with TIMER rows that space them one tick apart and then wait out the
 * step.
 */
#include "script/timed_widths.h"

#include "script/script_runner.h"

#include <algorithm>

namespace snake {

int timed_widths_rows(int widths) { return widths + (widths > 1 ? 2 : 1); }

int append_timed_widths(QByteArray& out, const std::vector<std::pair<int, int>>& widths, int duration_ms) {
    constexpr int kTickMs = ScriptRunner::kMinIntervalMs;
    const int frames = int(widths.size());
    bool first = true;
    for (const auto& [channel, width] : widths) {
        out += "SW " + QByteArray::number(channel) + ' ' + QByteArray::number(width) + '\n';
        if (first && frames > 1) out += "TIMER " + QByteArray::number(kTickMs) + '\n';
        first = false;
    }
    // Three widths in a 300 ms step leave 300 - 20 * 2 = 260 ms after the last one.
    const int rest = std::max(kTickMs, duration_ms - kTickMs * (frames - 1));
    out += "TIMER " + QByteArray::number(rest) + '\n';
    return timed_widths_rows(frames);
}

}  // namespace snake
