#pragma once
// Lets the line's commands end: replies come from the event loop, so a test
// that sends over a real terminal (or waits for a time-out) runs the loop
// until the line is idle again.
#include "link/csnake.h"
#include "support/event_loop.h"

#include <optional>

namespace snake::testing {

// Runs the event loop until every command given has ended; whether it did.
inline bool settle(const CSnake& link, int ms = 5000) {
    return run_until([&link] { return link.idle(); }, ms);
}

// Gives one command on a bare link (give() calls one write_XX or
// read_reply) and lets the line run until it has ended: its outcome, as the
// link tells it. Not for a console's link, whose end listener logs.
template <typename Give>
bool finish(CSnake& link, Give give) {
    std::optional<bool> ended;
    link.set_end_listener([&ended](const CommandTag&, CommandEnd end) { ended = succeeded(end); });
    const bool given = give();
    settle(link);
    link.set_end_listener({});
    return given && ended.value_or(false);
}

}  // namespace snake::testing
