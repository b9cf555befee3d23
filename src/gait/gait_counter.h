#pragma once
// The gaits' tick counters are signed 32-bit values that only ever count up.
#include <cstdint>

namespace snake {

// One step up; past the largest value the counter wraps to the smallest
// instead of overflowing (which would be undefined behaviour).
inline std::int32_t next_tick(std::int32_t tick) {
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(tick) + 1u);
}

}  // namespace snake
