#pragma once
// The script as it was read: the file's lines with their numbers and the
// rows they became, with the row being executed marked during "Step" and
// "Auto". A companion window of the main window, placed and opened by the
// workspace.
#include "console/console.h"
#include "script/script_runner.h"

#include <QLabel>
#include <QTableWidget>
#include <QTimer>
#include <QWidget>

namespace snake {

class ScriptView final : public QWidget {
    Q_OBJECT
public:
    static constexpr int kFollowIntervalMs = 50;

    ScriptView(const Console& console, const ScriptRunner& runner, QWidget* parent = nullptr);

    // Fills in the listing of the script just read from path.
    void show_script(const QString& path);
    // The table row (file line) marked as being executed, or -1.
    int marked_line() const { return marked_line_; }
    // The table row (file line) whose command the robot profile refused,
    // ending the run there, or -1.
    int refused_line() const { return refused_line_; }
    // The table row (file line) where loading stopped early, or -1.
    int stopped_line() const { return stopped_line_; }

    QTableWidget* lines;
    QLabel* status;

private:
    // Marks the line whose row the runner carried out last, or the one where
    // the robot profile stopped the run.
    void follow();

    const Console& console_;
    const ScriptRunner& runner_;
    QTimer follow_timer_;
    int marked_line_ = -1;
    int stopped_line_ = -1;
    int refused_line_ = -1;
    int shown_row_ = -2;
    int shown_refused_ = -1;
};

}  // namespace snake
