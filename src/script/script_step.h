#pragma once
// How one step of a loaded script walks its rows, shared by the runner and
// anything that plays a script without a line (the gait lab): the row at the
// pointer, whatever its kind, then every control row after it, so that a step
// sends at most one command. Jumps, loops and the pointer live here; what a
// row does beside moving the pointer (sending, logging, the timer) is the
// caller's.
#include "console/script_program.h"

#include <cstdint>
#include <limits>

namespace snake {

inline constexpr int kMaxControlRowsPerStep = 10000;

inline bool pc_on_loaded_row(const ScriptProgram& p) {
    return p.pc >= 0 && p.pc < p.instruction_count && p.pc < kScriptRows;
}

inline std::int32_t row_after(std::int32_t row) {
    return row == std::numeric_limits<std::int32_t>::max() ? row : row + 1;
}

enum class StepEnd {
    Done,     // before the next device row, or at the table's end
    Stopped,  // the caller stopped at a row; the pointer stays on it
    Stuck,    // control rows alone go round in circles
};

// Calls on_row(row, opcode) for every row the step meets, before the pointer
// moves on; a false answer stops the step there. on_jump(from, to) hears of
// every control row that leads back to itself or an earlier row.
template <typename OnRow, typename OnJump>
StepEnd step_script_rows(ScriptProgram& p, OnRow&& on_row, OnJump&& on_jump) {
    if (!pc_on_loaded_row(p)) return StepEnd::Done;
    int control_rows = 0;
    for (;;) {
        const int row = p.pc;
        const std::int32_t opcode = p.opcode[row];
        if (!on_row(row, opcode)) return StepEnd::Stopped;
        std::int32_t next = row_after(row);
        switch (opcode) {
        case OP_GO: next = p.operand1[row]; break;
        case OP_DO:
            p.loop_start = row;
            p.loop_count = p.operand2[row];
            break;
        case OP_OD:
            // A count of zero or less runs away from zero; it stops at the
            // bottom of its range instead of wrapping.
            if (p.loop_count != std::numeric_limits<std::int32_t>::min()) --p.loop_count;
            if (p.loop_count != 0) next = row_after(p.loop_start);
            break;
        default: break;
        }
        if (opcode < 0) {
            ++control_rows;
            if (next <= row) on_jump(row, next);
        }
        p.pc = next;
        if (!pc_on_loaded_row(p) || p.opcode[p.pc] >= 0) return StepEnd::Done;
        if (control_rows >= kMaxControlRowsPerStep) return StepEnd::Stuck;
    }
}

template <typename OnRow>
StepEnd step_script_rows(ScriptProgram& p, OnRow&& on_row) {
    return step_script_rows(p, on_row, [](int, std::int32_t) {});
}

}  // namespace snake
