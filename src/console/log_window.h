#pragma once
// What the send-and-log sequence needs from the main window. The window
// implements it; tests use a plain recorder.
#include <QString>
#include <QStringList>

namespace snake {

class LogWindow {
public:
    virtual ~LogWindow() = default;
    virtual bool debug_ticked() const = 0;              // the "Debug" box
    virtual void append_line(const QString& line) = 0;  // end of the log
    // Several lines at once: a window lays them out in one go.
    virtual void append_lines(const QStringList& lines) {
        for (const QString& line : lines) append_line(line);
    }
    virtual void clear_log() = 0;                                   // empty the log
    virtual void set_feedback_caption(const QString& caption) = 0;  // FEBut
    // The console ended the connection by itself (the device went away):
    // show the disconnected state, where "Connect" opens the port again.
    virtual void show_disconnected() = 0;
    // The console connected by itself (the device came back).
    virtual void show_connected() = 0;
};

}  // namespace snake
