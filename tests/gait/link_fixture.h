#pragma once
// A link over an in-memory device, a recording log window (Debug ticked) and
// a message recorder, installed in the console's globals for one test.
#include "console/dispatch.h"
#include "gait/wave_gait.h"
#include "support/fake_serial_device.h"
#include "support/recorders.h"

#include <gtest/gtest.h>
#include <QByteArray>
#include <initializer_list>
#include <memory>

namespace snake::testing {

// "SW" frame for a channel and width as the controller receives it.
inline QByteArray sw_frame(int channel, int width) {
    return QString::asprintf("SW0%d%04x\r", channel, width).toLatin1();
}

// One frame per channel, channels from 0 up.
inline QByteArray sw_frames(std::initializer_list<int> widths) {
    QByteArray out;
    int channel = 0;
    for (int w : widths) out += sw_frame(channel++, w);
    return out;
}

inline QByteArray prepare_frames(int n) {
    QByteArray out = "SO\r";
    for (int i = 0; i < n; ++i) out += QString::asprintf("SE0%d\r", i).toLatin1();
    return out + "SC\r";
}

class LinkFixture : public ::testing::Test {
protected:
    void SetUp() override {
        snake::link = &snake_link;
        snake::log_window = &window;
        snake::feedback = false;
        snake::disconnected = false;
        snake::gait_tick = 0;
    }
    void TearDown() override {
        snake::link = nullptr;
        snake::log_window = nullptr;
        snake::feedback = false;
        snake::disconnected = true;
        snake::gait_tick = 0;
    }

    // Replies on: every frame is answered, replies reach the log.
    void answer_every_frame(const QByteArray& replies) {
        snake_link.await_reply = true;
        snake::feedback = true;
        dev->pending = replies;
    }

    FakeSerialDevice* dev = new FakeSerialDevice;
    CSnake snake_link{QStringLiteral("fake"), std::unique_ptr<SerialDevice>(dev)};
    RecordingLogWindow window;
    MessageRecorder rec;
};

}  // namespace snake::testing
