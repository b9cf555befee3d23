#pragma once
// A link over an in-memory device, a recording log window (Debug ticked) and
// a message recorder, installed as the console's link and log while alive.
#include "console/dispatch.h"
#include "support/fake_serial_device.h"
#include "support/recorders.h"

#include <memory>

namespace snake::testing {

struct FakeLink {
    FakeLink() {
        snake::link = &serial;
        snake::log_window = &window;
        snake::feedback = false;
    }
    ~FakeLink() {
        snake::link = nullptr;
        snake::log_window = nullptr;
        snake::feedback = false;
    }
    FakeLink(const FakeLink&) = delete;
    FakeLink& operator=(const FakeLink&) = delete;

    FakeSerialDevice* device = new FakeSerialDevice;
    CSnake serial{QStringLiteral("fake"), std::unique_ptr<SerialDevice>(device)};
    RecordingLogWindow window;
    MessageRecorder recorder;
};

}  // namespace snake::testing
