#pragma once
// Executes the console's loaded script: step runs one step, start_auto runs
// one step per tick of the console's script timer, rewind stops the timer and
// returns to the first row. A step executes the row at pc whatever its kind,
// then every control row that follows, so it sends at most one command.
#include "console/console.h"
#include "script/script_step.h"

#include <functional>

namespace snake {

class ScriptRunner {
public:
    // A step that carries out this many control rows without reaching a
    // device row or the end of the table is going round in circles.
    static constexpr int kMaxControlRowsPerStep = snake::kMaxControlRowsPerStep;
    static constexpr int kAutoIntervalMs = 300;
    static constexpr int kMinIntervalMs = 20;

    // Ticks of the console's script timer run tick() while the runner lives.
    explicit ScriptRunner(Console& console);
    ScriptRunner(const ScriptRunner&) = delete;
    ScriptRunner& operator=(const ScriptRunner&) = delete;

    // One step while rows remain.
    void step();
    // Clears the log and runs the script from wherever pc is, one step every
    // 300 ms until a TIMER row sets another pace.
    void start_auto();
    // One tick: a step while rows remain, otherwise the end of the run.
    // A tick that falls due while the line still carries the last step's
    // frame is skipped.
    void tick();
    // Stops the run, discards what has not gone out and rewinds pc to the
    // first row.
    void rewind();
    // The row the last step began with (the one it carried out first), or -1
    // before any step since loading or rewinding.
    int last_step_row() const { return last_step_row_; }
    // The row where the robot profile refused the last step's command and
    // the run stopped, or -1.
    int refused_row() const { return refused_row_; }
    // The row where a step went round in control rows without sending and
    // the run stopped, or -1.
    int stuck_row() const { return stuck_row_; }

    // Ticks skipped in the current run.
    std::uint64_t skipped_ticks() const { return console_.script_timer().skipped_ticks(); }

    // A run reached the end of the table: a tick found no row left and
    // stopped the timer. Called before the operator is told
    // " Skript abgearbeitet", so that whoever waits for the end knows that
    // message for what it is.
    std::function<void()> on_finished;

private:
    void run_step();
    bool pc_on_loaded_row() const;

    Console& console_;
    QObject tick_context_;  // ends the timer connection with the runner
    int last_step_row_ = -1;
    int refused_row_ = -1;
    int stuck_row_ = -1;
};

}  // namespace snake
