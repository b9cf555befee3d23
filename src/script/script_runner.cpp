#include "script/script_runner.h"

#include "console/dispatch.h"
#include "console/tick_guard.h"
#include "link/message.h"
#include "script/script_program.h"

#include <cstdint>
#include <limits>

namespace snake {

namespace {

bool pc_on_loaded_row() {
    const ScriptProgram& p = script_program;
    return p.pc >= 0 && p.pc < p.instruction_count && p.pc < kScriptRows;
}

void log_word(const char* word) {
    if (log_window && log_window->debug_ticked()) log_window->append_line(QLatin1String(word));
}

std::int32_t row_after(std::int32_t row) {
    return row == std::numeric_limits<std::int32_t>::max() ? row : row + 1;
}

}  // namespace

ScriptRunner::ScriptRunner(QTimer& timer2) : timer2_(timer2) {}

void ScriptRunner::StepScript() {
    ScriptProgram& p = script_program;
    if (!pc_on_loaded_row()) return;
    int control_rows = 0;
    for (;;) {
        const int row = p.pc;
        const std::int32_t opcode = p.opcode[row];
        std::int32_t next = row_after(row);
        switch (opcode) {
        case OP_SO: dispatch(&CSnake::write_SO); break;
        case OP_SE: dispatch(&CSnake::write_SE, p.operand1[row]); break;
        case OP_SC: dispatch(&CSnake::write_SC); break;
        case OP_SW: dispatch(&CSnake::write_SW, p.operand1[row], p.operand2[row]); break;
        case OP_GO:
            next = p.operand1[row];
            log_word("Goto");
            break;
        case OP_DO:
            p.loop_start = row;
            p.loop_count = p.operand2[row];
            log_word("Loop");
            break;
        case OP_OD:
            // A count of zero or less runs away from zero; it stops at the
            // bottom of its range instead of wrapping.
            if (p.loop_count != std::numeric_limits<std::int32_t>::min()) --p.loop_count;
            if (p.loop_count != 0) next = row_after(p.loop_start);
            log_word("EndLoop");
            break;
        case OP_TIMER:
            timer2_.setInterval(p.operand2[row] >= kMinIntervalMs ? p.operand2[row]
                                                                  : kMinIntervalMs);
            log_word("Timer");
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
            timer2_.stop();
            show_message(QStringLiteral(" Skript hängt in Zeile %1").arg(p.pc));
            return;
        }
    }
}

void ScriptRunner::STEP_butClick() {
    TickGuard guard(stepping_);
    if (!guard.entered()) return;
    if (pc_on_loaded_row()) StepScript();
}

void ScriptRunner::AUTO_butClick() {
    if (log_window) log_window->clear_log();
    timer2_.setInterval(kAutoIntervalMs);
    timer2_.start();
}

void ScriptRunner::Timer2Timer() {
    TickGuard guard(stepping_);
    if (!guard.entered()) return;
    if (pc_on_loaded_row()) {
        StepScript();
        return;
    }
    timer2_.stop();
    show_message(QStringLiteral(" Skript abgearbeitet"));
}

void ScriptRunner::Button7Click() {
    // Stopped before any message, so no tick can end the run inside the box.
    timer2_.stop();
    if (script_program.instruction_count == 0) {
        show_message(QStringLiteral("Keine Werte"));
    } else {
        script_program.pc = 0;
    }
}

}  // namespace snake
