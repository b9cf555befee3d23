#include "script/script_runner.h"

#include "base/message.h"
#include "base/tick_guard.h"

#include <cstdint>
#include <limits>

namespace snake {

namespace {

std::int32_t row_after(std::int32_t row) {
    return row == std::numeric_limits<std::int32_t>::max() ? row : row + 1;
}

// The loaded file's line that became row, as the loader names a bad line.
QString line_of_row(const ScriptListing& listing, int row) {
    for (const ScriptLine& line : listing)
        if (line.row == row) return QStringLiteral("Line %1: %2").arg(line.number).arg(line.text);
    return QStringLiteral("Row %1").arg(row);
}

}  // namespace

ScriptRunner::ScriptRunner(Console& console) : console_(console) {
    console_.script_timer().on_tick(&tick_context_, [this] { tick(); });
}

bool ScriptRunner::pc_on_loaded_row() const {
    const ScriptProgram& p = console_.script();
    return p.pc >= 0 && p.pc < p.instruction_count && p.pc < kScriptRows;
}

void ScriptRunner::run_step() {
    ScriptProgram& p = console_.script();
    TickTimer& timer = console_.script_timer();
    if (!pc_on_loaded_row()) return;
    last_step_row_ = p.pc;
    int control_rows = 0;
    for (;;) {
        const int row = p.pc;
        const std::int32_t opcode = p.opcode[row];
        std::int32_t next = row_after(row);
        switch (opcode) {
        case OP_SO: console_.dispatch(&CSnake::write_SO); break;
        case OP_SE: console_.dispatch(&CSnake::write_SE, p.operand1[row]); break;
        case OP_SC: console_.dispatch(&CSnake::write_SC); break;
        case OP_SW:
            // A width outside the robot's limits ends the run at its row.
            if (console_
                    .send_width(p.operand1[row], p.operand2[row], WidthSource::Script,
                                line_of_row(console_.script_listing(), row))
                    .refused) {
                return;
            }
            break;
        case OP_GO:
            next = p.operand1[row];
            console_.log_debug("Goto");
            break;
        case OP_DO:
            p.loop_start = row;
            p.loop_count = p.operand2[row];
            console_.log_debug("Loop");
            break;
        case OP_OD:
            // A count of zero or less runs away from zero; it stops at the
            // bottom of its range instead of wrapping.
            if (p.loop_count != std::numeric_limits<std::int32_t>::min()) --p.loop_count;
            if (p.loop_count != 0) next = row_after(p.loop_start);
            console_.log_debug("EndLoop");
            break;
        case OP_TIMER:
            timer.set_interval(p.operand2[row] >= kMinIntervalMs ? p.operand2[row] : kMinIntervalMs);
            console_.log_debug("Timer");
            break;
        default: break;
        }
        if (opcode < 0) ++control_rows;
        p.pc = next;
        // The step ends just before the next device row or at the table's end.
        if (!pc_on_loaded_row() || p.opcode[p.pc] >= 0) return;
        if (control_rows >= kMaxControlRowsPerStep) {
            // Control rows alone are going round in circles and nothing will
            // be sent again. The run stops before the operator is told, so
            // the message comes once.
            timer.switch_off();
            show_message(QStringLiteral(" Skript hängt in Zeile %1").arg(p.pc));
            return;
        }
    }
}

void ScriptRunner::step() {
    TickGuard guard(stepping_);
    if (!guard.entered()) return;
    if (pc_on_loaded_row()) run_step();
}

void ScriptRunner::start_auto() {
    console_.log().clear_log();
    console_.script_timer().set_interval(kAutoIntervalMs);
    console_.script_timer().switch_on();
}

void ScriptRunner::tick() {
    TickTimer& timer = console_.script_timer();
    TickGuard guard(stepping_);
    if (!guard.entered()) return timer.count_skipped();
    // The script's commands wait for the line as a gait's do; its end does not.
    const auto sending = timer.begin_tick(pc_on_loaded_row());
    if (!sending) return;
    if (pc_on_loaded_row()) {
        run_step();
        return;
    }
    timer.switch_off();
    if (on_finished) on_finished();
    show_message(QStringLiteral(" Skript abgearbeitet"));
}

void ScriptRunner::rewind() {
    // Stopped before any message, so no tick can end the run inside the box.
    console_.script_timer().switch_off();
    console_.link().discard_output();
    if (console_.script().instruction_count == 0) {
        show_message(QStringLiteral("Keine Werte"));
    } else {
        console_.script().pc = 0;
        last_step_row_ = -1;
    }
}

}  // namespace snake
