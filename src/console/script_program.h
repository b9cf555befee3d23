#pragma once
// The loaded motion script: one fixed table of rows plus the labels and the
// runner's registers. The console holds the one that the loader fills and the
// runner executes.
#include <QString>

#include <cstdint>
#include <vector>

namespace snake {

// The sign carries the design: positive rows send one command to the
// controller, negative rows only change the runner's state.
enum ScriptOpcode : std::int32_t {
    OP_SO = 1,
    OP_SE = 3,
    OP_SC = 5,
    OP_SW = 6,
    OP_GO = -1,
    OP_DO = -2,
    OP_OD = -3,
    OP_TIMER = -4,
};

inline constexpr int kScriptRows = 1000;
inline constexpr int kScriptLabels = 10;

struct ScriptProgram {
    std::int32_t instruction_count;      // valid rows, 0..kScriptRows
    std::int32_t operand1[kScriptRows];  // SE/SW channel, GO target row
    std::int32_t operand2[kScriptRows];  // SW width, DO count, TIMER interval
    std::int32_t opcode[kScriptRows];    // a ScriptOpcode
    std::int32_t labels[kScriptLabels];  // row index of each label's definition
    std::int32_t pc;                     // next row to execute
    std::int32_t loop_count;             // remaining passes of the one loop
    std::int32_t loop_start;             // row of the DO that opened it
};

// One line of the loaded file as the loader read it, and the row it became
// (-1: a label, a comment, a blank line or the line where loading stopped,
// which add no row).
struct ScriptLine {
    int number = 0;  // from 1
    QString text;
    int row = -1;
    QString stop;  // why loading stopped at this line; empty where it went on
    bool operator==(const ScriptLine&) const = default;
};
using ScriptListing = std::vector<ScriptLine>;

}  // namespace snake
