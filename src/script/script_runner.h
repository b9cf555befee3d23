#pragma once
// Executes script_program: "Step" runs one step, "Auto" runs one step per tick
// of the window's Timer2, "Reset" stops the timer and rewinds. A step executes
// the row at pc whatever its kind, then every control row that follows, so it
// sends at most one command.
#include <QTimer>

namespace snake {

class ScriptRunner {
public:
    // A step that carries out this many control rows without reaching a
    // device row or the end of the table is going round in circles.
    static constexpr int kMaxControlRowsPerStep = 10000;
    static constexpr int kAutoIntervalMs = 300;
    static constexpr int kMinIntervalMs = 20;

    // timer2 is the window's script timer; the window connects its timeout to
    // Timer2Timer. The runner only sets its interval, starts and stops it.
    explicit ScriptRunner(QTimer& timer2);

    // Runs one step from pc; does nothing when pc is not on a loaded row.
    void StepScript();
    // "Step": one step while rows remain. Ignored while a step is in progress
    // (a message box or reply wait of that step is still open).
    void STEP_butClick();
    // "Auto": clears the log and starts Timer2 at 300 ms from wherever pc is.
    void AUTO_butClick();
    // One tick: a step while rows remain, otherwise the end of the run.
    // A tick that falls due while a step is in progress is skipped.
    void Timer2Timer();
    // "Reset": stops Timer2 and rewinds pc to the first row.
    void Button7Click();

private:
    QTimer& timer2_;
    bool stepping_ = false;  // a step (or tick) is in progress
};

}  // namespace snake
