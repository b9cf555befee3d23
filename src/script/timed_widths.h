#pragma once
// Widths that go out together, written as motion-script rows. The runner
// sends one row a tick: the widths leave ScriptRunner::kMinIntervalMs apart
// (a TIMER row after the first sets that pace) and a last TIMER row holds
// the rest of the step's time. What exports a pose sequence or a gait as a
// script writes its steps here.
#include <QByteArray>

#include <utility>
#include <vector>

namespace snake {

// The rows a step of `widths` widths takes.
int timed_widths_rows(int widths);

// Appends "SW channel width" for each (channel, width), paced as above, for
// a step of duration_ms (never less than one tick after the last width);
// the rows it appended.
int append_timed_widths(QByteArray& out, const std::vector<std::pair<int, int>>& widths, int duration_ms);

}  // namespace snake
