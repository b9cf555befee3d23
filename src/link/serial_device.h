#pragma once
// The platform side of the link: one serial device, opened exclusively, written
// in one call per frame and read one byte at a time without blocking. The real
// device sits on QSerialPort; tests put a fake behind the same interface to
// produce faults a terminal cannot (short writes, failed reads).
#include "link/port_list.h"

#include <QString>

#include <functional>

namespace snake {

enum class LineDirection { Sent, Received };
// Sees every byte that crosses the line, as it crosses.
using LineTap = std::function<void(LineDirection direction, const char* data, qint64 n)>;

struct IoResult {
    bool ok = false;         // false: the call failed; error_text() says why
    qint64 transferred = 0;  // bytes written, or 0/1 for a byte read
    // The call failed because the device went away while open (hang-up, a
    // read of nothing after the port said it was readable, a resource
    // error): nothing more will come. The link decides on this alone.
    bool gone = false;
};

class SerialDevice {
public:
    virtual ~SerialDevice() = default;

    // Opens name for reading and writing, held by this process alone.
    virtual bool open(const QString& name) = 0;
    // Why the last open failed.
    virtual OpenFailure open_failure() const = 0;
    // baud (9600 for the controller), 8 data bits, no parity, one stop bit;
    // flow control untouched.
    virtual bool set_line_settings(int baud) = 0;
    virtual bool close() = 0;
    virtual bool is_open() const = 0;
    virtual IoResult write(const char* data, qint64 n) = 0;
    // Throws away what was written but has not left yet (the driver's queue).
    virtual void discard_output() = 0;
    // Throws away what was received but not yet read.
    virtual void discard_input() = 0;
    // Takes at most one received byte; never waits.
    virtual IoResult read_byte(char* byte) = 0;
    // The system's text for the last failed call.
    virtual QString error_text() const = 0;

    // Called from the event loop once the device is gone (see
    // IoResult::gone), so that it is noticed also while nobody reads.
    virtual void set_gone_handler(std::function<void()> handler) = 0;
    // Called from the event loop when bytes have come in, so that a reply
    // is taken when it arrives. A device without notice is read when the
    // link looks (after each write, and at each time-out).
    virtual void set_input_handler(std::function<void()> handler) { (void)handler; }

    // Whether the far end can answer a frame only once the frame has crossed
    // the line at its rate (a real board, the simulated one): a reply line
    // that begins sooner belongs to an earlier frame. A test's stand-in that
    // answers at once says no.
    virtual bool answers_follow_frames() const { return true; }
    void set_tap(LineTap tap) { tap_ = std::move(tap); }

protected:
    void tapped(LineDirection direction, const char* data, qint64 n) const {
        if (tap_ && n > 0) tap_(direction, data, n);
    }

private:
    LineTap tap_;
};

}  // namespace snake
