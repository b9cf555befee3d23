#pragma once
// The one way the console runs without a window (--run, --drive): it records
// the line if asked, opens the port with advice for a terminal, switches the
// controller's replies on if asked, runs the event loop until the work ends
// or fails, and measures the time it really ran. Every operator message
// before the work's end is a failure: it goes to standard error, whatever
// moves the robot stops, and the run exits 1. Needs a QCoreApplication.
#include "base/message.h"
#include "console/console.h"
#include "console/log_window.h"
#include "profile/robot_profile.h"
#include "station/station.h"

#include <QElapsedTimer>
#include <QString>

#include <cstdint>
#include <cstdio>

namespace snake {

struct HeadlessLine {
    QString port;
    int baud = CSnake::kDefaultBaud;
    bool feedback = false;  // switch the controller's replies on first
    QString record;         // record the line to this file, if not empty
    std::uint64_t record_limit = std::uint64_t{1} << 30;
    RobotProfile profile;
    bool quiet = false;  // the summary only: the log is not printed
};

// Writes text to a terminal, one line for each of its lines, with what could
// act on the terminal (an escape sequence from a script line or a reply)
// made visible.
void print_lines(std::FILE* to, const QString& text);

class HeadlessSession {
public:
    explicit HeadlessSession(const HeadlessLine& line);
    ~HeadlessSession();
    HeadlessSession(const HeadlessSession&) = delete;
    HeadlessSession& operator=(const HeadlessSession&) = delete;

    Station& station() { return station_; }
    Console& console() { return console_; }

    // Starts the recording and opens the port: false, with the reason on
    // standard error, when either fails.
    bool open();
    // Runs until finish() or a failure; the clock of seconds() runs from
    // here to the loop's end.
    void exec();
    // The work is through: a message from now on (the runner's closing
    // " Skript abgearbeitet") is no failure, and the loop ends.
    void finish();
    bool failed() const { return failed_; }
    // How long exec() ran, in seconds.
    double seconds() const { return seconds_; }
    // 0 when the work ran to its end, else 1.
    int exit_code() const { return finished_ && !failed_ ? 0 : 1; }

private:
    // The log as the window shows it with Debug ticked, on standard output.
    struct StandardOutputLog final : LogWindow {
        bool quiet = false;
        bool debug_ticked() const override { return true; }
        void append_line(const QString& line) override {
            if (!quiet) print_lines(stdout, line);
        }
        void clear_log() override {}
        void set_feedback_caption(const QString&) override {}
        void show_disconnected() override {}
        void show_connected() override {}
    };

    StandardOutputLog log_;
    Station station_;
    Console& console_;
    const HeadlessLine& line_;
    bool failed_ = false;
    bool finished_ = false;
    double seconds_ = 0;
    MessageSink previous_sink_;
};

}  // namespace snake
