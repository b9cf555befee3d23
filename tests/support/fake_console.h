#pragma once
// A console whose link runs over an in-memory device, with a recording log
// window (Debug ticked) and a message recorder. Suites derive their fixture
// from FakeConsoleTest and use the members directly; a suite of the windows,
// which command the station's senders, from FakeStationTest.
#include "console/console.h"
#include "station/station.h"
#include "support/fake_serial_device.h"
#include "support/line_wait.h"
#include "support/recorders.h"

#include <gtest/gtest.h>

#include <memory>

namespace snake::testing {

// The line, the log and the recorder, around the console that owner
// (a Console, or a Station that holds one) makes.
template <typename Owner>
struct FakeLineOf {
    // The in-memory line takes any number of bytes at once, so ticks do not
    // wait for it unless a test switches pacing on.
    FakeLineOf() {
        console.set_log_window(&window);
        console.set_line_pacing(false);
    }
    FakeLineOf(const FakeLineOf&) = delete;
    FakeLineOf& operator=(const FakeLineOf&) = delete;

    // Feedback on or off through the feedback button, as the operator does;
    // what that sends and logs is then forgotten.
    void switch_feedback(bool on) {
        if (console.feedback() == on) return;
        device->pending = "FE OK\r";
        console.toggle_feedback();
        device->pending.clear();
        device->written.clear();
        window.lines.clear();
        recorder.messages.clear();
    }
    // Replies on: every frame is answered, replies reach the log.
    void answer_every_frame(const QByteArray& replies) {
        switch_feedback(true);
        device->pending = replies;
    }

    RecordingLogWindow window;
    MessageRecorder recorder;
    FakeSerialDevice* device = new FakeSerialDevice;  // owned by the console's link
    Owner owner{QStringLiteral("fake"), std::unique_ptr<SerialDevice>(device)};
    Console& console = console_of(owner);
    CSnake& link = console.link();

private:
    static Console& console_of(Console& console) { return console; }
    static Console& console_of(Station& station) { return station.console(); }
};

// A console alone: a test builds the sender it tries over it.
using FakeConsole = FakeLineOf<Console>;
// The operator's station, whose senders the windows command.
struct FakeStation : FakeLineOf<Station> {
    Station& station = owner;
};

class FakeConsoleTest : public ::testing::Test, public FakeConsole {};
class FakeStationTest : public ::testing::Test, public FakeStation {};

}  // namespace snake::testing
