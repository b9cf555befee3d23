#pragma once
// A console whose link runs over an in-memory device, with a recording log
// window (Debug ticked) and a message recorder. Suites derive their fixture
// from FakeConsoleTest and use the members directly.
#include "console/console.h"
#include "support/fake_serial_device.h"
#include "support/line_wait.h"
#include "support/recorders.h"

#include <gtest/gtest.h>

#include <memory>

namespace snake::testing {

struct FakeConsole {
    // The in-memory line takes any number of bytes at once, so ticks do not
    // wait for it unless a test switches pacing on.
    FakeConsole() {
        console.set_log_window(&window);
        console.set_line_pacing(false);
    }
    FakeConsole(const FakeConsole&) = delete;
    FakeConsole& operator=(const FakeConsole&) = delete;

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
    Console console{QStringLiteral("fake"), std::unique_ptr<SerialDevice>(device)};
    CSnake& link = console.link();
};

class FakeConsoleTest : public ::testing::Test, public FakeConsole {};

}  // namespace snake::testing
