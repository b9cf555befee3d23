#include "script/script_runner.h"

#include "base/message.h"
#include "script/script_step.h"

#include <cstdint>

namespace snake {

namespace {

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

bool ScriptRunner::pc_on_loaded_row() const { return snake::pc_on_loaded_row(console_.script()); }

void ScriptRunner::run_step() {
    ScriptProgram& p = console_.script();
    TickTimer& timer = console_.script_timer();
    if (!pc_on_loaded_row()) return;
    last_step_row_ = p.pc;
    refused_row_ = -1;
    const auto where = [&](int row) { return line_of_row(console_.script_listing(), row); };
    // A command the robot profile refuses ends the run at its row.
    const auto sent = [&](int row, Console::RowSent outcome) {
        if (outcome == Console::RowSent::Refused) refused_row_ = row;
        return outcome != Console::RowSent::Refused;
    };
    const StepEnd end = step_script_rows(p, [&](int row, std::int32_t opcode) {
        switch (opcode) {
        case OP_SO: return sent(row, console_.dispatch_row(where(row), &CSnake::write_SO));
        case OP_SE: return sent(row, console_.dispatch_row(where(row), &CSnake::write_SE, p.operand1[row]));
        case OP_SC: return sent(row, console_.dispatch_row(where(row), &CSnake::write_SC));
        case OP_SW: {
            const WidthSent result =
                console_.send_width(p.operand1[row], p.operand2[row], WidthSource::Script, where(row));
            return sent(row, result.refused ? Console::RowSent::Refused : Console::RowSent::Sent);
        }
        case OP_GO: console_.log_in_turn("Goto"); break;
        case OP_DO: console_.log_in_turn("Loop"); break;
        case OP_OD: console_.log_in_turn("EndLoop"); break;
        case OP_TIMER:
            timer.set_interval(p.operand2[row] >= kMinIntervalMs ? p.operand2[row] : kMinIntervalMs);
            console_.log_in_turn("Timer");
            break;
        default: break;
        }
        return true;
    });
    if (end == StepEnd::Stuck) {
        // Control rows alone are going round in circles and nothing will be
        // sent again. The run stops before the operator is told, so the
        // message comes once.
        timer.switch_off();
        stuck_row_ = p.pc;
        show_message(QStringLiteral(" Skript hängt in Zeile %1").arg(p.pc));
    }
}

void ScriptRunner::step() {
    if (pc_on_loaded_row()) run_step();
}

void ScriptRunner::start_auto() {
    console_.log().clear_log();
    console_.script_timer().set_interval(kAutoIntervalMs);
    console_.script_timer().switch_on();
}

void ScriptRunner::tick() {
    TickTimer& timer = console_.script_timer();
    // The script's commands wait for the line as a gait's do; its end waits
    // only for the last command to end, so that its reply is in the log.
    if (timer.is_on() && !pc_on_loaded_row() && !console_.link().idle()) return timer.count_skipped();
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
        refused_row_ = -1;
        stuck_row_ = -1;
    }
}

}  // namespace snake
